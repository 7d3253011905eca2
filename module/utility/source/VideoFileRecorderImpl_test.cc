/*
 * Records synthetic pictures and a tone through the recorder's public interface, then checks the
 * AVI files both with the ffmpeg tools and with the project's own player. RecordTwoSeconds
 * supplies the input, and the tests rebuild the same pictures from their index to compare them
 * with what was decoded. Coded pictures are judged by their average PSNR, raw ones byte for byte.
 * The fixture skips its tests when the shell finds no ffmpeg tools; the refusal test stands
 * outside it and runs regardless.
 */
#include "module/utility/source/VideoFileRecorderImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "module/interface/AudioFrame.h"
#include "module/interface/CodecInst.h"
#include "module/interface/VideoFrame.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/utility/source/FilePlayer.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {
namespace {

// Lets unique_ptr release a recorder through DestroyFileRecorder instead of plain delete, also
// when a failing ASSERT leaves the test early.
struct VideoFileRecorderDeleter {
  void operator()(FileRecorder* recorder) const { FileRecorder::DestroyFileRecorder(recorder); }
};
using VideoFileRecorderPtr = std::unique_ptr<FileRecorder, VideoFileRecorderDeleter>;

constexpr uint16_t kRecorderWidth = 320;
constexpr uint16_t kRecorderHeight = 240;
constexpr uint8_t kRecorderFps = 15;
constexpr int kRecorderFrames = 30;
// 160 samples at 16000 Hz make a 10 ms block, and 16000 samples of 16 bits on one channel make
// 256000 bit/s.
const CodecInst kRecorderL16{96, "L16", 16000, 160, 1, 256000};

// The bit rates stay zero, so coded recordings run at the recorder's own default. Copying one byte
// less than the name field holds leaves its last zero as the terminator.
VideoCodec RecorderCodec(VideoCodecType type, const char* name, uint16_t width = kRecorderWidth,
                         uint16_t height = kRecorderHeight) {
  VideoCodec codec{};
  codec.codecType = type;
  std::strncpy(codec.plName, name, sizeof(codec.plName) - 1);
  codec.width = width;
  codec.height = height;
  codec.maxFramerate = kRecorderFps;
  return codec;
}

// Two seconds: a synthetic picture every frame interval and 10 ms of a tone between them.
void RecordTwoSeconds(FileRecorder& recorder, bool withAudio, uint16_t width = kRecorderWidth,
                      uint16_t height = kRecorderHeight) {
  const testbed::SyntheticPictureSource source(width, height);
  VideoFrame frame;
  AudioFrame audio;
  int audioBlocks = 0;
  for (int i = 0; i < kRecorderFrames; ++i) {
    const std::vector<uint8_t> picture = source.Picture(static_cast<uint32_t>(i));
    // A failing ASSERT returns from this helper only; the calling test carries on and fails in its
    // later checks or at its end.
    ASSERT_EQ(frame.CopyFrame(static_cast<uint32_t>(picture.size()), picture.data()), 0);
    frame.SetWidth(width);
    frame.SetHeight(height);
    // Multiplying before dividing keeps the rounding from adding up: the times run 1000, 1066,
    // 1133 and end at 2933 ms, where steps of a rounded 66 ms would drift.
    frame.SetRenderTime(1000 + i * 1000 / kRecorderFps);
    // 90 ticks per millisecond, the 90 kHz clock usual for video timestamps.
    frame.SetTimeStamp(static_cast<uint32_t>(90 * frame.RenderTimeMs()));
    ASSERT_EQ(recorder.RecordVideoToFile(frame), 0) << i;
    // The total number of 10 ms blocks due by the end of picture i: 6, 13, 20 and so on up to 200.
    // The blocks per picture vary between 6 and 7, yet the sound comes to exactly two seconds.
    const int blocksDue = (i + 1) * 100 / kRecorderFps;
    for (; withAudio && audioBlocks < blocksDue; ++audioBlocks) {
      int16_t samples[160];
      for (int s = 0; s < 160; ++s) {
        // The sample index runs on across blocks, so the 440 Hz tone has no jump in phase where
        // one block meets the next.
        samples[s] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (audioBlocks * 160 + s) /
                                                           16000.0));
      }
      audio.UpdateFrame(0, 0, samples, 160, 16000, AudioFrame::kNormalSpeech,
                        AudioFrame::kVadActive, 1);
      ASSERT_EQ(recorder.RecordAudioToFile(audio), 0);
    }
  }
}

class VideoFileRecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The shell prints where it finds a tool, so empty output means there is nothing to check the
    // files with. Skipping in SetUp keeps the test body from running.
    if (test::RunCommand("command -v ffmpeg ffprobe").empty()) GTEST_SKIP() << "needs ffmpeg";
  }
  // The entries ffprobe gives for the file's first stream of a kind ("v" or "a"): "key=value"
  // lines, empty when there is no such stream.
  std::map<std::string, std::string> Probe(const std::string& path, const char* kind) {
    // With -count_frames ffprobe reads the whole stream and counts its frames, so nb_read_frames
    // doesn't rest on what the file's header claims.
    const std::string lines = test::RunCommand(
        std::string("ffprobe -v error -count_frames -select_streams ") + kind +
        ":0 -show_entries stream=codec_name,width,height,pix_fmt,nb_read_frames,sample_rate,"
        "channels,duration -of default=noprint_wrappers=1 " +
        path);
    std::map<std::string, std::string> entries;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
      const size_t equals = line.find('=');
      // Splits at the first equals sign, so a value may contain more of them; lines without one
      // are passed over.
      if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
  }
  void ExpectVideoStream(const std::string& path, const char* codecName,
                         uint16_t width = kRecorderWidth, uint16_t height = kRecorderHeight) {
    // Looking up a missing key yields an empty string, so an absent stream shows up as failed
    // comparisons and a duration of 0, not as a crash.
    std::map<std::string, std::string> video = Probe(path, "v");
    EXPECT_EQ(video["codec_name"], codecName);
    EXPECT_EQ(video["width"], std::to_string(width));
    EXPECT_EQ(video["height"], std::to_string(height));
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(kRecorderFrames));
    // 30 pictures at 15 per second last 2.0 seconds.
    EXPECT_NEAR(std::atof(video["duration"].c_str()), 2.0, 0.001);
  }
  platform::test::TemporaryFolder folder;
};

TEST_F(VideoFileRecorderTest, WritesFilesThatFfmpegReadsAndThePlayerPlays) {
  struct Case {
    VideoCodecType type;
    const char* name;
    const char* ffprobeName;
    uint16_t width;
    uint16_t height;
    double minimumPsnr;  // I420 is compared byte for byte
  };
  // Odd sides have chroma planes of the rounded-up half: 161 x 121 pictures of 29,363 bytes.
  const Case cases[] = {
      {kVideoCodecVP8, "VP8", "vp8", kRecorderWidth, kRecorderHeight, 35.0},
      {kVideoCodecH264, "H264", "h264", kRecorderWidth, kRecorderHeight, 30.0},
      {kVideoCodecI420, "I420", "rawvideo", kRecorderWidth, kRecorderHeight, 0.0},
      {kVideoCodecVP8, "VP8", "vp8", 161, 121, 35.0},
      {kVideoCodecI420, "I420", "rawvideo", 161, 121, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    // The name depends on the codec alone, so the 161 x 121 cases record over the files of the
    // earlier cases with the same codec.
    const std::string path = folder.file(std::string(c.name) + ".avi");
    VideoFileRecorderPtr recorder(FileRecorder::CreateFileRecorder(7, MediaFileFormat::Avi));
    ASSERT_EQ(recorder->StartRecordingVideoFile(path.c_str(), kRecorderL16,
                                                RecorderCodec(c.type, c.name, c.width, c.height)),
              0);
    EXPECT_TRUE(recorder->IsRecording());
    RecordTwoSeconds(*recorder, /*withAudio=*/true, c.width, c.height);
    // The file is examined only after the stop, while the recorder itself lives until the end of
    // this pass.
    ASSERT_EQ(recorder->StopRecording(), 0);

    ExpectVideoStream(path, c.ffprobeName, c.width, c.height);
    std::map<std::string, std::string> probed = Probe(path, "a");
    EXPECT_EQ(probed["codec_name"], "pcm_s16le");
    EXPECT_EQ(probed["sample_rate"], "16000");
    EXPECT_EQ(probed["channels"], "1");
    // 200 blocks of 160 samples are 32000 samples, 2.0 seconds at 16000 Hz.
    EXPECT_NEAR(std::atof(probed["duration"].c_str()), 2.0, 0.001);

    const std::vector<uint8_t> decoded = test::FfmpegPictures(path, folder.file("out.yuv"));
    const size_t bytes = platform::media::I420Size(c.width, c.height);
    // The decoded pictures lie back to back. This has to hold before the loop below indexes them:
    // at 320 x 240 a picture takes 115,200 bytes and all 30 take 3,456,000.
    ASSERT_EQ(decoded.size(), static_cast<size_t>(kRecorderFrames) * bytes);
    const testbed::SyntheticPictureSource source(c.width, c.height);
    // What ffmpeg decodes and what the file's player hands out are the recorded pictures.
    const auto expectRecorded = [&](const uint8_t* out, int i, double& psnrSum) {
      const std::vector<uint8_t> picture = source.Picture(static_cast<uint32_t>(i));
      // Raw pictures add nothing to the sum, which is why the average is checked for coded ones
      // only.
      if (c.type == kVideoCodecI420) {
        EXPECT_EQ(std::memcmp(out, picture.data(), bytes), 0) << i;
      } else {
        psnrSum += testbed::I420PsnrOf(out, picture.data(), c.width, c.height);
      }
    };
    double psnrSum = 0;
    for (int i = 0; i < kRecorderFrames; ++i) {
      expectRecorded(decoded.data() + static_cast<size_t>(i) * bytes, i, psnrSum);
    }
    if (c.type != kVideoCodecI420) {
      // The limit applies to the mean: at 35 dB the 30 pictures must sum to at least 1050, so one
      // weaker picture can be made up for by others.
      EXPECT_GE(psnrSum / kRecorderFrames, c.minimumPsnr);
    }

    FilePlayer* player = FilePlayer::CreateFilePlayer(8, MediaFileFormat::Avi);
    ASSERT_EQ(player->StartPlayingVideoFile(path.c_str(), false, false), 0);
    VideoCodec video{};
    ASSERT_EQ(player->video_codec_info(video), 0);
    // The player gives the codec's name as the recording was started with, "VP8", and not the
    // "VP80" of the file's chunks.
    EXPECT_STREQ(video.plName, c.name);
    CodecInst audio{};
    ASSERT_EQ(player->FileCodec(audio), 0);
    EXPECT_EQ(audio.plfreq, 16000);
    VideoFrame frame;
    double playedPsnrSum = 0;
    for (int i = 0; i < kRecorderFrames; ++i) {
      ASSERT_EQ(player->GetVideoFromFile(frame), 0) << i;
      // Size and length are asserted before the comparison, which reads a full picture from the
      // frame's buffer.
      ASSERT_EQ(frame.Width(), c.width);
      ASSERT_EQ(frame.Height(), c.height);
      ASSERT_EQ(frame.Length(), bytes);
      expectRecorded(frame.Buffer(), i, playedPsnrSum);
    }
    if (c.type != kVideoCodecI420) {
      EXPECT_GE(playedPsnrSum / kRecorderFrames, c.minimumPsnr);
    }
    FilePlayer::DestroyFilePlayer(player);
  }
}

// An audio codec is passed here as well, to show that videoOnly overrides it: audio is refused
// with -1 and the file ends up with no audio stream.
TEST_F(VideoFileRecorderTest, RecordsVideoAloneWhenAsked) {
  const std::string path = folder.file("alone.avi");
  VideoFileRecorderPtr recorder(FileRecorder::CreateFileRecorder(7, MediaFileFormat::Avi));
  ASSERT_EQ(recorder->StartRecordingVideoFile(path.c_str(), kRecorderL16,
                                              RecorderCodec(kVideoCodecVP8, "VP8"),
                                              /*videoOnly=*/true),
            0);
  AudioFrame audio;
  // No samples are needed, since the block is expected to be refused.
  audio.UpdateFrame(0, 0, nullptr, 160, 16000, AudioFrame::kNormalSpeech, AudioFrame::kVadActive,
                    1);
  EXPECT_EQ(recorder->RecordAudioToFile(audio), -1);
  RecordTwoSeconds(*recorder, /*withAudio=*/false);
  ASSERT_EQ(recorder->StopRecording(), 0);
  ExpectVideoStream(path, "vp8");
  EXPECT_TRUE(Probe(path, "a").empty());
}

// One recorder serves all the attempts, so each also shows that the refusals before it left
// nothing behind that blocks a later start.
TEST(VideoFileRecorder, RefusesWhatItCannotRecord) {
  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("r.avi");
  VideoFileRecorderPtr recorder(FileRecorder::CreateFileRecorder(7, MediaFileFormat::Avi));
  VideoCodec noSize = RecorderCodec(kVideoCodecVP8, "VP8");
  noSize.width = 0;
  // Paired below with raw I420 video, which the recorder accepts with L16, so that the audio codec
  // is the only reason to refuse.
  const CodecInst pcmu{0, "PCMU", 8000, 160, 1, 64000};
  struct Case {
    const char* what;
    CodecInst audio;
    VideoCodec video;
  };
  const Case cases[] = {
      {"a codec without a handler", kRecorderL16, RecorderCodec(kVideoCodecULPFEC, "ulpfec")},
      {"a picture without a size", kRecorderL16, noSize},
      // The H.264 encoder takes only even sides.
      {"H.264 at an odd size", kRecorderL16, RecorderCodec(kVideoCodecH264, "H264", 161, 121)},
      {"coded audio", pcmu, RecorderCodec(kVideoCodecI420, "I420")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(recorder->StartRecordingVideoFile(path.c_str(), c.audio, c.video), -1);
    // A refusal can come from the encoder after the file was opened; the recorder must then have
    // closed it again.
    EXPECT_FALSE(recorder->IsRecording());
  }
  // An audio recording of an AVI file has no video stream to describe.
  EXPECT_EQ(recorder->StartRecording(path.c_str(), kRecorderL16, 0), -1);

  ASSERT_EQ(recorder->StartRecordingVideoFile(path.c_str(), kRecorderL16,
                                              RecorderCodec(kVideoCodecI420, "I420")),
            0);
  // A second start is refused without disturbing the first recording, which is still running
  // further down.
  EXPECT_EQ(recorder->StartRecordingVideoFile(path.c_str(), kRecorderL16,
                                              RecorderCodec(kVideoCodecI420, "I420")),
            -1);
  VideoFrame small;
  // 64 x 48 takes 3072 + 2 x 768 = 4608 bytes. The picture is complete in itself, so only its size
  // differs from the recording's.
  const auto smallBytes = static_cast<uint32_t>(platform::media::I420Size(64, 48));
  small.VerifyAndAllocate(smallBytes);
  small.SetLength(smallBytes);
  small.SetWidth(64);
  small.SetHeight(48);
  EXPECT_EQ(recorder->RecordVideoToFile(small), -1);
  EXPECT_TRUE(recorder->IsRecording());
  EXPECT_EQ(recorder->StopRecording(), 0);
  // Refused for another reason than before: with no recording running, the call returns before it
  // looks at the size.
  EXPECT_EQ(recorder->RecordVideoToFile(small), -1);
}

}  // namespace
}  // namespace tessaromedia
