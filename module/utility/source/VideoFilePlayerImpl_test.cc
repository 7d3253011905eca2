/*
 * Exercises AVI playback through the FilePlayer interface, from factory to destruction. The
 * fixture tests have ffmpeg make a file and compare the player's pictures and samples with what
 * ffmpeg itself decodes; they are skipped where ffmpeg is not found. The others use a tiny I420
 * file written here, whose picture bytes hold the frame number and whose samples count upwards, so
 * that a skipped frame, a loop or a lost sample can be read straight from the values.
 */
#include "module/utility/source/VideoFilePlayerImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/media_file/source/AviFile.h"
#include "module/media_file/source/FileCallback.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/TickTime.h"

namespace tessaromedia {
namespace {

// Players come from a factory, so they go back through DestroyFilePlayer instead of delete.
struct VideoFilePlayerDeleter {
  void operator()(FilePlayer* player) const { FilePlayer::DestroyFilePlayer(player); }
};
using VideoFilePlayerPtr = std::unique_ptr<FilePlayer, VideoFilePlayerDeleter>;

VideoFilePlayerPtr NewAviPlayer() {
  return VideoFilePlayerPtr(FilePlayer::CreateFilePlayer(3, MediaFileFormat::Avi));
}

// Counts the end-of-file notices for playback, so a test can tell one from none or two; the other
// notices are ignored.
class VideoFilePlayerEndCounter : public FileCallback {
 public:
  void PlayNotification(int32_t, uint32_t) override {}
  void RecordNotification(int32_t, uint32_t) override {}
  void PlayFileEnded(int32_t) override { ++ended; }
  void RecordFileEnded(int32_t) override {}
  int ended = 0;
};

constexpr int kVideoFilePlayerWidth = 320;
constexpr int kVideoFilePlayerHeight = 240;
constexpr int kVideoFilePlayerFps = 15;
// 115200 bytes: 76800 of luma and twice 19200 of chroma.
constexpr uint32_t kVideoFilePlayerPictureBytes =
    static_cast<uint32_t>(platform::media::I420Size(kVideoFilePlayerWidth, kVideoFilePlayerHeight));

class VideoFilePlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running.
    if (test::RunCommand("command -v ffmpeg ffprobe").empty()) GTEST_SKIP() << "needs ffmpeg";
  }
  platform::test::TemporaryFolder folder;
};

TEST_F(VideoFilePlayerTest, PlaysFfmpegFilesAsFfmpegDecodesThem) {
  std::string unmeasured;
  for (const test::AviVideo video :
       {test::AviVideo::VP8, test::AviVideo::H264, test::AviVideo::I420}) {
    const test::AviVideoOptions options = test::OptionsOf(video);
    SCOPED_TRACE(options.name);
    const std::string path = folder.file(std::string(options.name) + ".avi");
    ASSERT_TRUE(test::MakeAviWithFfmpeg(path, video, kVideoFilePlayerWidth,
                                        kVideoFilePlayerHeight, kVideoFilePlayerFps, 2));
    const std::vector<uint8_t> reference = test::FfmpegPictures(path, folder.file("ref.yuv"));
    const size_t referenceFrames = reference.size() / kVideoFilePlayerPictureBytes;
    // Two seconds at 15 frames a second make 30 pictures; a different count would put the
    // comparison below out of step.
    ASSERT_EQ(referenceFrames, 2u * kVideoFilePlayerFps);

    VideoFilePlayerPtr player = NewAviPlayer();
    VideoFilePlayerEndCounter ends;
    player->RegisterFileCallback(&ends);
    ASSERT_EQ(player->StartPlayingVideoFile(path.c_str(), /*loop=*/false, /*videoOnly=*/true), 0);
    VideoCodec codec{};
    ASSERT_EQ(player->video_codec_info(codec), 0);
    EXPECT_STREQ(codec.plName, options.name);
    EXPECT_EQ(codec.width, kVideoFilePlayerWidth);
    EXPECT_EQ(codec.height, kVideoFilePlayerHeight);
    EXPECT_EQ(codec.maxFramerate, kVideoFilePlayerFps);
    // The first frame is due at once, the next one frame interval after it.
    EXPECT_LE(player->TimeUntilNextVideoFrame(), 0);

    VideoFrame frame;
    double psnrSum = 0;
    size_t played = 0;
    int64_t previousRenderTime = 0;
    // The file's clock starts at the first read. A read that returns more than a frame interval
    // after its frame's time may have moved it on: its step is the machine's, not the file's.
    const int64_t firstReadMs = TickTime::MillisecondTimestamp();
    int64_t heldMs = 0;
    // The loop does not wait for due times. The player hands out frames early too, and their
    // render times still lie one interval apart, so behindMs is normally negative.
    for (size_t i = 0; i < referenceFrames; ++i) {
      ASSERT_EQ(player->GetVideoFromFile(frame), 0) << "frame " << i;
      const int64_t behindMs = TickTime::MillisecondTimestamp() - firstReadMs -
                               static_cast<int64_t>(i) * 1000 / kVideoFilePlayerFps;
      // The player moves its clock once a read comes more than 66 ms late, so a smaller lag means
      // the step was the file's own.
      const bool keptPace = behindMs < 1000 / kVideoFilePlayerFps;
      if (!keptPace) heldMs = std::max(heldMs, behindMs);
      if (i == 0) {
        EXPECT_LE(player->TimeUntilNextVideoFrame(), 1000 / kVideoFilePlayerFps);
      }
      ASSERT_EQ(frame.Length(), kVideoFilePlayerPictureBytes);
      ASSERT_EQ(frame.Width(), static_cast<uint32_t>(kVideoFilePlayerWidth));
      const uint8_t* expected = reference.data() + i * kVideoFilePlayerPictureBytes;
      // I420 chunks are copied and must match to the byte. Decoded pictures are judged by their
      // average PSNR after the loop.
      if (video == test::AviVideo::I420) {
        EXPECT_EQ(std::memcmp(frame.Buffer(), expected, kVideoFilePlayerPictureBytes), 0);
      }
      psnrSum += testbed::I420PsnrOf(frame.Buffer(), expected, kVideoFilePlayerWidth,
                                     kVideoFilePlayerHeight);
      if (i > 0) {
        // A reader that keeps pace gets the file's own steps. One slowed by a sanitizer on a busy
        // machine falls behind and the file's clock moves on: a step is never shorter.
        const int64_t step = frame.RenderTimeMs() - previousRenderTime;
        // 1000 / 15 is not whole: frames due at 0, 66, 133 and 200 ms give steps of 66, 67 and 67.
        EXPECT_GE(step, 66);
        if (platform::test::kRealTimeFiguresMeasured && keptPace) {
          EXPECT_TRUE(step == 66 || step == 67) << step;
        }
      }
      EXPECT_EQ(frame.TimeStamp(), static_cast<uint32_t>(90 * frame.RenderTimeMs()));
      previousRenderTime = frame.RenderTimeMs();
      ++played;
    }
    EXPECT_GE(psnrSum / static_cast<double>(played), 30.0);
    // Reading the last frame does not yet report the end; the read after it finds the end, fails
    // and notifies once. A further read fails without a second notice.
    EXPECT_EQ(ends.ended, 0);
    EXPECT_EQ(player->GetVideoFromFile(frame), -1);
    EXPECT_EQ(frame.Length(), 0u);
    EXPECT_EQ(ends.ended, 1);
    EXPECT_FALSE(player->IsPlayingFile());
    EXPECT_EQ(player->GetVideoFromFile(frame), -1);
    EXPECT_EQ(ends.ended, 1);
    if (heldMs > 0) unmeasured += std::string(" ") + options.name + " " + std::to_string(heldMs) + " ms;";
  }
  // Comes after the loop, so that a slow run with one codec does not keep the others from being
  // checked.
  if (!unmeasured.empty()) {
    GTEST_SKIP() << "frame steps not measured: the reader was held behind its frames' time:"
                 << unmeasured;
  }
}

TEST_F(VideoFilePlayerTest, HandsOutTheAudioIn10MsBlocksAtAnyRate) {
  const std::string path = folder.file("tone.avi");
  ASSERT_TRUE(test::MakeAviWithFfmpeg(path, test::AviVideo::VP8, kVideoFilePlayerWidth,
                                      kVideoFilePlayerHeight, kVideoFilePlayerFps, 2));
  const std::vector<int16_t> reference = test::FfmpegSamples(path, folder.file("ref.pcm"));
  // Two seconds of one channel at 16 kHz.
  ASSERT_EQ(reference.size(), 32000u);

  VideoFilePlayerPtr player = NewAviPlayer();
  ASSERT_EQ(player->StartPlayingVideoFile(path.c_str(), /*loop=*/false, /*videoOnly=*/false), 0);
  CodecInst codec{};
  ASSERT_EQ(player->FileCodec(codec), 0);
  EXPECT_STREQ(codec.plname, "L16");
  EXPECT_EQ(codec.plfreq, 16000);
  std::vector<int16_t> played;
  int16_t block[1920];
  int32_t length = 0;
  while (player->Get10msAudioFromFile(block, length, 16000) == 0 && length > 0) {
    ASSERT_EQ(length, 160);
    played.insert(played.end(), block, block + length);
    // Ends the test if the player keeps giving audio: no more than one block beyond the reference
    // is accepted.
    ASSERT_LE(played.size(), reference.size() + 160);
  }
  ASSERT_GE(played.size(), reference.size());
  // Drops the silence that may complete the last block, leaving the samples the reference has.
  played.resize(reference.size());
  EXPECT_EQ(played, reference);

  // Played again at 8 kHz, each block holds 80 samples.
  ASSERT_EQ(player->StartPlayingVideoFile(path.c_str(), /*loop=*/false, /*videoOnly=*/false), 0);
  ASSERT_EQ(player->Get10msAudioFromFile(block, length, 8000), 0);
  EXPECT_EQ(length, 80);
}

// A small I420 file written here: three frames, the second of the wrong size, and audio in
// chunks of 250 samples.
std::string WriteVideoFilePlayerFixture(const std::string& path) {
  AviFile writer;
  AviFile::AviStreamHeader videoHeader;
  videoHeader.fccType = AviFile::MakeFourCc('v', 'i', 'd', 's');
  videoHeader.fccHandler = AviFile::MakeFourCc('I', '4', '2', '0');
  // Rate over scale gives 10 frames a second.
  videoHeader.scale = 1;
  videoHeader.rate = 10;
  // The right and bottom edges of the frame rectangle serve as width and height, with left and top
  // not set here.
  videoHeader.right = 64;
  videoHeader.bottom = 48;
  AviFile::BitmapInfoHeader bitmap;
  bitmap.width = 64;
  bitmap.height = 48;
  bitmap.compression = videoHeader.fccHandler;
  writer.CreateVideoStream(videoHeader, bitmap);
  AviFile::AviStreamHeader audioHeader;
  audioHeader.fccType = AviFile::MakeFourCc('a', 'u', 'd', 's');
  audioHeader.scale = 1;
  audioHeader.rate = 16000;
  // PCM, one channel, 16000 samples and 32000 bytes a second, 2 bytes per sample, 16 bits; the
  // byte rate has to agree with the others, 16000 * 2.
  writer.CreateAudioStream(audioHeader, AviFile::WaveFormat{1, 1, 16000, 32000, 2, 16, 0});
  writer.Create(path.c_str());
  for (int frame = 0; frame < 3; ++frame) {
    // A full picture has 64 * 48 * 3 / 2 = 4608 bytes, the middle one 100. Each byte holds the
    // frame number, so the first byte tells which frame was read.
    const std::vector<uint8_t> picture(frame == 1 ? 100 : platform::media::I420Size(64, 48),
                                       static_cast<uint8_t>(frame));
    writer.WriteVideo(picture.data(), static_cast<int32_t>(picture.size()));
  }
  std::vector<uint8_t> audio(500);
  for (int chunk = 0; chunk < 4; ++chunk) {
    for (size_t i = 0; i < audio.size(); i += 2) {
      // Samples count on across chunks, from 0 to 999: chunk 1 starts at 250. They are stored low
      // byte first.
      const int16_t sample = static_cast<int16_t>(chunk * 250 + i / 2);
      audio[i] = static_cast<uint8_t>(sample);
      audio[i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    writer.WriteAudio(audio.data(), static_cast<int32_t>(audio.size()));
  }
  writer.Close();
  return path;
}

TEST(VideoFilePlayer, SkipsAnI420FrameOfTheWrongSize) {
  platform::test::TemporaryFolder folder;
  const std::string path = WriteVideoFilePlayerFixture(folder.file("short.avi"));
  VideoFilePlayerPtr player = NewAviPlayer();
  ASSERT_EQ(player->StartPlayingVideoFile(path.c_str(), /*loop=*/false, /*videoOnly=*/true), 0);
  VideoFrame frame;
  ASSERT_EQ(player->GetVideoFromFile(frame), 0);
  EXPECT_EQ(frame.Buffer()[0], 0);
  // The faulty chunk is used up by the failed read, so the next read gives frame 2 instead of
  // failing on the same chunk again.
  EXPECT_EQ(player->GetVideoFromFile(frame), -1);
  EXPECT_EQ(frame.Length(), 0u);
  ASSERT_EQ(player->GetVideoFromFile(frame), 0);
  EXPECT_EQ(frame.Buffer()[0], 2);
  EXPECT_EQ(frame.Length(), platform::media::I420Size(64, 48));
}

TEST(VideoFilePlayer, LoopsBackToTheFirstFrame) {
  platform::test::TemporaryFolder folder;
  const std::string path = WriteVideoFilePlayerFixture(folder.file("loop.avi"));
  VideoFilePlayerPtr player = NewAviPlayer();
  ASSERT_EQ(player->StartPlayingVideoFile(path.c_str(), /*loop=*/true, /*videoOnly=*/true), 0);
  VideoFrame frame;
  std::vector<int> firstBytes;
  // Six reads cover the three-frame file twice.
  for (int i = 0; i < 6; ++i) {
    firstBytes.push_back(player->GetVideoFromFile(frame) == 0 ? frame.Buffer()[0] : -1);
  }
  // Each -1 is the chunk of the wrong size. The jump from 2 to 0 shows that returning to the start
  // costs no failed read.
  EXPECT_EQ(firstBytes, (std::vector<int>{0, -1, 2, 0, -1, 2}));
  EXPECT_TRUE(player->IsPlayingFile());
}

TEST(VideoFilePlayer, CutsAudioChunksInto10MsBlocks) {
  platform::test::TemporaryFolder folder;
  const std::string path = WriteVideoFilePlayerFixture(folder.file("chunks.avi"));
  VideoFilePlayerPtr player = NewAviPlayer();
  ASSERT_EQ(player->StartPlayingVideoFile(path.c_str(), /*loop=*/false, /*videoOnly=*/false), 0);
  std::vector<int16_t> played;
  int16_t block[1920];
  int32_t length = 0;
  // The bound of 10 blocks, above the 7 expected, ends the loop even if the audio does not.
  for (int i = 0; i < 10 && player->Get10msAudioFromFile(block, length, 16000) == 0 && length > 0;
       ++i) {
    ASSERT_EQ(length, 160);
    played.insert(played.end(), block, block + length);
  }
  // 1000 samples: six full blocks and a seventh completed with silence.
  ASSERT_EQ(played.size(), 7u * 160);
  for (size_t i = 0; i < played.size(); ++i) {
    // Sample values equal their position, so one lost or repeated where a block spans two chunks
    // shifts what follows and fails here.
    EXPECT_EQ(played[i], i < 1000 ? static_cast<int16_t>(i) : 0) << i;
  }
}

TEST(VideoFilePlayer, RefusesWhatItCannotPlay) {
  platform::test::TemporaryFolder folder;
  const std::string fixture = WriteVideoFilePlayerFixture(folder.file("ok.avi"));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> good = test::ReadFileBytes(fixture);
  std::vector<uint8_t> huge = good;
  // The frame rectangle's right edge (the width) in the video stream header.
  const size_t strh = std::string(good.begin(), good.end()).find("strh");
  // Past the 4-byte tag and 4-byte size, offset 52 of the stream header holds the right edge, low
  // byte first: 0x7FFF is 32767, above the limit of 4096. The first "strh" is the video's, as that
  // stream was created first.
  huge[strh + 8 + 52] = 0xFF;
  huge[strh + 8 + 53] = 0x7F;
  const Case cases[] = {
      {"not an AVI file", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"a frame wider than any played", huge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.file("bad.avi");
    test::WriteFileBytes(path, c.bytes);
    // A new player for each case, so a refusal cannot come from what an earlier file left behind.
    VideoFilePlayerPtr player = NewAviPlayer();
    EXPECT_EQ(player->StartPlayingVideoFile(path.c_str(), false, true), -1);
    EXPECT_FALSE(player->IsPlayingFile());
    VideoFrame frame;
    EXPECT_EQ(player->GetVideoFromFile(frame), -1);
  }
  // A video-only player gives no audio.
  VideoFilePlayerPtr player = NewAviPlayer();
  ASSERT_EQ(player->StartPlayingVideoFile(fixture.c_str(), false, /*videoOnly=*/true), 0);
  int16_t block[1920];
  int32_t length = 0;
  EXPECT_EQ(player->Get10msAudioFromFile(block, length, 16000), -1);
  // The file is still playing, so a second start is refused.
  EXPECT_EQ(player->StartPlayingVideoFile(fixture.c_str(), false, true), -1);
}

}  // namespace
}  // namespace tessaromedia
