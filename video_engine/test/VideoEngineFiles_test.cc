// Files in a call between two engines: an AVI file played into A's channel in place of a camera
// reaches B's channel, and each side records what it sends and what it renders into AVI files
// that ffmpeg reads. The far sink is the receiving channel's own frame callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "video_engine/source/ViEFile.h"
#include "video_engine/test/VideoEngineLink.h"

namespace vietest {
namespace {

constexpr uint32_t kFilesWidth = 320;
constexpr uint32_t kFilesHeight = 240;
constexpr uint32_t kFilesFps = 15;
constexpr auto kFilesPictureBytes =
    static_cast<uint32_t>(platform::media::I420Size(kFilesWidth, kFilesHeight));

// Keeps every picture the receiving channel renders.
class FilesPictureSink : public tessaromedia::ViEFrameCallback {
 public:
  void DeliverFrame(int, tessaromedia::VideoFrame& video_frame, int, const uint32_t*) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (video_frame.Width() != kFilesWidth || video_frame.Height() != kFilesHeight) return;
    pictures_.emplace_back(video_frame.Buffer(), video_frame.Buffer() + kFilesPictureBytes);
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}
  std::vector<std::vector<uint8_t>> Pictures() {
    std::lock_guard<std::mutex> hold(lock_);
    return pictures_;
  }

 private:
  std::mutex lock_;
  std::vector<std::vector<uint8_t>> pictures_;
};

class FilesEndObserver : public tessaromedia::FilePlayObserver {
 public:
  void PlayFileEnded(int32_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++ends_;
    changed_.notify_all();
  }
  bool WaitForEnd() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return ends_ > 0; });
  }
  int Ends() {
    std::lock_guard<std::mutex> hold(lock_);
    return ends_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int ends_ = 0;
};

LinkConfig FilesLinkConfig(tessaromedia::VideoCodecType codec) {
  LinkConfig config;
  config.codec = codec;
  config.width = kFilesWidth;
  config.height = kFilesHeight;
  config.fps = kFilesFps;
  config.startKbit = 1200;
  config.maxKbit = 2500;
  return config;
}

tessaromedia::ViEFile& FileOf(Engine& engine) {
  return *static_cast<tessaromedia::VideoEngineImpl*>(engine.vie());
}

class VideoEngineFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (tessaromedia::test::RunCommand("command -v ffmpeg ffprobe").empty()) {
      GTEST_SKIP() << "needs ffmpeg";
    }
  }
  platform::test::TemporaryFolder folder;
};

TEST_F(VideoEngineFiles, AFilePlayedIntoAChannelReachesTheFarSink) {
  for (const tessaromedia::test::AviVideo video :
       {tessaromedia::test::AviVideo::VP8, tessaromedia::test::AviVideo::H264,
        tessaromedia::test::AviVideo::I420}) {
    SCOPED_TRACE(tessaromedia::test::OptionsOf(video).name);
    const std::string path = folder.file("source.avi");
    ASSERT_TRUE(tessaromedia::test::MakeAviWithFfmpeg(path, video, kFilesWidth, kFilesHeight,
                                                      kFilesFps, 2));
    const std::vector<uint8_t> reference =
        tessaromedia::test::FfmpegPictures(path, folder.file("ref.yuv"));
    const size_t reference_frames = reference.size() / kFilesPictureBytes;
    ASSERT_EQ(reference_frames, 2u * kFilesFps);

    // The sink outlives the link: deleting B's channel tells its callbacks that it is gone.
    FilesPictureSink sink;
    VideoEngineLink link(FilesLinkConfig(tessaromedia::kVideoCodecVP8));
    ASSERT_TRUE(link.ok()) << link.setUpError();
    // The file, not the link's own source, feeds A's encoder.
    link.a().WithChannel(link.channelA(),
                         [&](tessaromedia::ViEChannel&, tessaromedia::ViEEncoder& encoder) {
                           link.sourceA().DeregisterFrameCallback(&encoder);
                         });
    link.b().WithChannel(link.channelB(),
                         [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                           channel.RegisterFrameCallback(1, &sink);
                         });
    ASSERT_EQ(link.b().base().StartReceive(link.channelB()), 0);
    ASSERT_EQ(link.a().base().StartSend(link.channelA()), 0);

    tessaromedia::ViEFile& file = FileOf(link.a());
    int file_id = -1;
    ASSERT_EQ(file.StartPlayFile(path.c_str(), file_id), 0);
    FilesEndObserver ends;
    ASSERT_EQ(file.RegisterObserver(file_id, ends), 0);
    ASSERT_EQ(file.SendFileOnChannel(file_id, link.channelA()), 0);
    ASSERT_TRUE(ends.WaitForEnd());
    link.Stop();
    EXPECT_EQ(ends.Ends(), 1);

    // Each rendered picture is matched to the file's frame it resembles most; they come in order.
    const std::vector<std::vector<uint8_t>> pictures = sink.Pictures();
    // The player hands every frame to the encoder (its own tests count them); on a busy machine
    // the call's rate control may still drop a few of a two-second file, and under a sanitizer,
    // whose encoder runs several times slower than the file's pace, more.
    if (kRealTimeFiguresMeasured) {
      EXPECT_GE(pictures.size() * 100, reference_frames * 85) << pictures.size();
    }
    EXPECT_FALSE(pictures.empty());
    double psnr_sum = 0;
    size_t last = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
      double best = 0;
      size_t best_frame = 0;
      for (size_t f = 0; f < reference_frames; ++f) {
        const double psnr = testbed::I420PsnrOf(pictures[i].data(),
                                                reference.data() + f * kFilesPictureBytes,
                                                kFilesWidth, kFilesHeight);
        if (psnr > best) {
          best = psnr;
          best_frame = f;
        }
      }
      if (i > 0) {
        EXPECT_GT(best_frame, last) << i;
      }
      last = best_frame;
      psnr_sum += best;
    }
    if (!pictures.empty()) {
      EXPECT_GE(psnr_sum / static_cast<double>(pictures.size()), 30.0);
    }
    ASSERT_EQ(file.StopSendFileOnChannel(link.channelA()), 0);
    ASSERT_EQ(file.StopPlayFile(file_id), 0);
  }
}

// One entry of ffprobe's description of a file's first stream of a kind ("v" or "a").
std::string FilesProbe(const std::string& path, const char* kind, const char* entry) {
  std::string value = tessaromedia::test::RunCommand(
      std::string("ffprobe -v error -count_frames -select_streams ") + kind +
      ":0 -show_entries stream=" + entry + " -of default=noprint_wrappers=1:nokey=1 " + path);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

TEST_F(VideoEngineFiles, RecordsTheOutgoingAndTheIncomingVideoOfACall) {
  struct Case {
    tessaromedia::VideoCodecType type;
    const char* name;
    const char* ffprobe_name;
    uint32_t width;
    uint32_t height;
  };
  // An odd size's chroma planes round up: 161 x 121 pictures of 29,363 bytes.
  for (const Case& c : {Case{tessaromedia::kVideoCodecI420, "I420", "rawvideo", kFilesWidth,
                             kFilesHeight},
                        Case{tessaromedia::kVideoCodecVP8, "VP8", "vp8", kFilesWidth, kFilesHeight},
                        Case{tessaromedia::kVideoCodecI420, "I420", "rawvideo", 161, 121}}) {
    const std::string name = std::string(c.name) + "_" + std::to_string(c.width);
    SCOPED_TRACE(name);
    LinkConfig config = FilesLinkConfig(tessaromedia::kVideoCodecVP8);
    config.width = c.width;
    config.height = c.height;
    VideoEngineLink link(config);
    ASSERT_TRUE(link.ok()) << link.setUpError();
    tessaromedia::VideoCodec record_codec{};
    record_codec.codecType = c.type;
    std::strncpy(record_codec.plName, c.name, sizeof(record_codec.plName) - 1);
    record_codec.width = static_cast<uint16_t>(c.width);
    record_codec.height = static_cast<uint16_t>(c.height);
    record_codec.maxFramerate = kFilesFps;
    const tessaromedia::CodecInst l16{96, "L16", 16000, 160, 1, 256000};
    const std::string outgoing = folder.file("out_" + name + ".avi");
    const std::string incoming = folder.file("in_" + name + ".avi");
    ASSERT_EQ(FileOf(link.a()).StartRecordOutgoingVideo(link.channelA(), outgoing.c_str(),
                                                        tessaromedia::kNoAudio, l16, record_codec),
              0);
    ASSERT_EQ(FileOf(link.b()).StartRecordIncomingVideo(link.channelB(), incoming.c_str(),
                                                        tessaromedia::kNoAudio, l16, record_codec),
              0);
    link.Start();
    ASSERT_TRUE(WaitUntil([&] { return link.consumerB().Count() >= 2 * kFilesFps; },
                          std::chrono::seconds(20)));
    link.Stop();
    ASSERT_EQ(FileOf(link.a()).StopRecordOutgoingVideo(link.channelA()), 0);
    ASSERT_EQ(FileOf(link.b()).StopRecordIncomingVideo(link.channelB()), 0);

    const int sent = link.sourceA().FramesSent();
    const std::vector<DeliveredFrame> rendered = link.consumerB().Frames();
    EXPECT_EQ(FilesProbe(outgoing, "v", "codec_name"), c.ffprobe_name);
    EXPECT_EQ(FilesProbe(incoming, "v", "codec_name"), c.ffprobe_name);
    EXPECT_EQ(FilesProbe(incoming, "v", "width"), std::to_string(c.width));
    EXPECT_EQ(FilesProbe(incoming, "v", "height"), std::to_string(c.height));
    EXPECT_NEAR(std::atoi(FilesProbe(outgoing, "v", "nb_read_frames").c_str()), sent, 2);
    EXPECT_NEAR(std::atoi(FilesProbe(incoming, "v", "nb_read_frames").c_str()),
                static_cast<int>(rendered.size()), 2);

    // ffmpeg's decoding of the incoming recording is what B rendered: picture for picture the
    // same frame at the same quality (I420), or close to it (VP8).
    const std::vector<uint8_t> decoded =
        tessaromedia::test::FfmpegPictures(incoming, folder.file("in.yuv"));
    const size_t picture_bytes = platform::media::I420Size(c.width, c.height);
    const size_t recorded = decoded.size() / picture_bytes;
    ASSERT_GT(recorded, 0u);
    for (size_t i = 0; i < std::min(recorded, rendered.size()); ++i) {
      const uint8_t* picture = decoded.data() + i * picture_bytes;
      const int frame = testbed::SyntheticPictureSource::FrameNumberOf(picture, c.width, c.height);
      ASSERT_EQ(frame, rendered[i].frame) << i;
      const std::vector<uint8_t> source = link.pictures().Picture(static_cast<uint32_t>(frame));
      const double psnr = testbed::I420PsnrOf(source.data(), picture, c.width, c.height);
      if (c.type == tessaromedia::kVideoCodecI420) {
        EXPECT_NEAR(psnr, rendered[i].psnr, 0.01) << i;
      } else {
        EXPECT_GE(psnr, 30.0) << i;
      }
    }
  }
}

}  // namespace
}  // namespace vietest
