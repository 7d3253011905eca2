/*
 * Records into real AVI files and reads them back with ffprobe, so that the file's own stream data
 * is checked and not just the recorder's answers. One test runs video without a voice engine, one
 * goes through refused starts and expects a trace line for each, and one ticks a voice engine's
 * device by hand so that audio and video advance in step. The tests are skipped when ffprobe is
 * not installed.
 */
#include "video_engine/source/ViEFileRecorder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "module/interface/VideoCodec.h"
#include "module/interface/VideoFrame.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "system_wrappers/test/RecordingTraceCallback.h"
#include "video_engine/test/ViEFileTestSupport.h"
#include "video_engine/test/ViETestSupport.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

constexpr uint16_t kRecorderTestWidth = 160;
constexpr uint16_t kRecorderTestHeight = 120;
constexpr uint8_t kRecorderTestFps = 10;
// 10 ms of 16-bit mono: 16000 / 100 = 160 samples a packet, 16000 x 16 = 256000 bits per second.
const CodecInst kRecorderTestL16{96, "L16", 16000, 160, 1, 256000};

VideoCodec RecorderTestI420() {
  VideoCodec codec{};
  codec.codecType = kVideoCodecI420;
  codec.width = kRecorderTestWidth;
  codec.height = kRecorderTestHeight;
  codec.maxFramerate = kRecorderTestFps;
  return codec;
}

void RecorderTestPicture(VideoFrame& frame, uint32_t index) {
  vietest::FileTestPicture(frame, kRecorderTestWidth, kRecorderTestHeight, index);
}

// "key=value" of one entry of the file's first stream of a kind ("v" or "a"), or "".
std::string RecorderTestProbe(const std::string& path, const char* kind, const char* entry) {
  // ffprobe fills in nb_read_frames only with -count_frames, which reads the stream through. The
  // two output options leave the bare value, without its key or section lines; a missing stream
  // prints nothing.
  std::string value = test::RunCommand(std::string("ffprobe -v error -count_frames -select_streams ") +
                                       kind + ":0 -show_entries stream=" + entry +
                                       " -of default=noprint_wrappers=1:nokey=1 " + path);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

class ViEFileRecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running.
    if (test::RunCommand("command -v ffprobe").empty()) GTEST_SKIP() << "needs ffprobe";
  }
  platform::test::TemporaryFolder folder;
};

TEST_F(ViEFileRecorderTest, RecordsFramesLeavingTheCallersFrameAsItWas) {
  const std::string path = folder.file("out.avi");
  ViEFileRecorder recorder(3);
  // A delay other than 0 makes the recorder really change the frame's times, so the checks in the
  // loop prove that they are put back.
  recorder.SetCaptureDelay(50);
  ASSERT_EQ(recorder.StartRecording(path.c_str(), RecorderTestI420(), kNoAudio, -1,
                                    kRecorderTestL16, nullptr, MediaFileFormat::Avi),
            0);
  EXPECT_TRUE(recorder.IsRecordingActive());
  EXPECT_TRUE(recorder.HasFileFormat(MediaFileFormat::Avi));
  // A second start changes nothing: the first recording goes on.
  EXPECT_EQ(recorder.StartRecording(folder.file("second.avi").c_str(), RecorderTestI420(),
                                    kNoAudio, -1, kRecorderTestL16, nullptr, MediaFileFormat::Avi),
            -1);
  VideoFrame frame;
  for (uint32_t i = 0; i < 20; ++i) {
    RecorderTestPicture(frame, i);
    const uint32_t timeStamp = frame.TimeStamp();
    const int64_t renderTime = frame.RenderTimeMs();
    recorder.RecordVideoFrame(frame);
    EXPECT_EQ(frame.TimeStamp(), timeStamp);
    EXPECT_EQ(frame.RenderTimeMs(), renderTime);
  }
  // Without audio, written audio is ignored.
  const std::vector<uint8_t> block(320, 1);
  // 320 bytes are a valid block length, so they are dropped because no audio stream was started.
  EXPECT_TRUE(recorder.Write(block.data(), 320));
  EXPECT_EQ(recorder.Rewind(), -1);
  ASSERT_EQ(recorder.StopRecording(), 0);
  EXPECT_FALSE(recorder.IsRecordingActive());
  // With no recorder left, a stop has nothing to do and succeeds.
  EXPECT_EQ(recorder.StopRecording(), 0);

  EXPECT_EQ(RecorderTestProbe(path, "v", "nb_read_frames"), "20");
  EXPECT_EQ(RecorderTestProbe(path, "a", "codec_name"), "");
  // The second start was refused before a recorder was made for it, so its file does not exist.
  EXPECT_NE(access(folder.file("second.avi").c_str(), F_OK), 0);
  // Frames after the stop are not recorded.
  recorder.RecordVideoFrame(frame);
  EXPECT_EQ(RecorderTestProbe(path, "v", "nb_read_frames"), "20");
}

TEST_F(ViEFileRecorderTest, RefusesStartsThatCannotRecord) {
  struct Case {
    const char* what;
    AudioSource source;
    MediaFileFormat format;
    const char* trace;
  };
  // Each case fails at a different step: the source check, the start of the media file, the
  // creation of the recorder.
  const Case cases[] = {
      {"an audio source that is none of the three", static_cast<AudioSource>(3),
       MediaFileFormat::Avi, "audio source 3 not supported"},
      {"an audio file format", kNoAudio, MediaFileFormat::Wav,
       "ViEFileRecorder::StartRecording() failed to StartRecordingVideoFile."},
      {"no recorder for the format", kNoAudio, static_cast<MediaFileFormat>(5),
       "ViEFileRecorder::StartRecording() failed to create recoder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingTraceCallback trace;
    EarlyTraceCallbackScope scope(trace);
    ViEFileRecorder recorder(3);
    EXPECT_EQ(recorder.StartRecording(folder.file("r.avi").c_str(), RecorderTestI420(), c.source,
                                      -1, kRecorderTestL16, nullptr, c.format),
              -1);
    EXPECT_EQ(trace.CountEndingWith(c.trace), 1);
    EXPECT_FALSE(recorder.IsRecordingActive());
    EXPECT_EQ(recorder.StopRecording(), 0);
  }
}

TEST_F(ViEFileRecorderTest, RecordsTheMicrophoneBesideTheVideo) {
  test::DrivenEngine voice;
  ASSERT_EQ(voice.Init(), 0);
  std::vector<int16_t> tone(16000 * 3);
  // 500 Hz at 16000 Hz is 32 samples a period; 48000 samples are 1500 whole periods, so the loop
  // has no jump at its seam.
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 500 * static_cast<double>(i) / 16000));
  }
  voice.device.SetSource(tone, /*loop=*/true);
  const std::string path = folder.file("mic.avi");
  vietest::TraceLines traces;
  ViEFileRecorder recorder(4);
  ASSERT_EQ(recorder.StartRecording(path.c_str(), RecorderTestI420(), kMicrophone, -1,
                                    kRecorderTestL16, voice.engine, MediaFileFormat::Avi),
            0);
  // A block that is not whole 10 ms is dropped; the recording goes on.
  const std::vector<uint8_t> odd(100, 0);
  EXPECT_TRUE(recorder.Write(odd.data(), 100));
  EXPECT_TRUE(traces.WaitForEnding("Audio length not supported: 100."));
  VideoFrame frame;
  // Two seconds: ten 10 ms capture blocks per frame.
  for (uint32_t i = 0; i < 20; ++i) {
    RecorderTestPicture(frame, i);
    recorder.RecordVideoFrame(frame);
    // Ten ticks are 100 ms, the length of one frame at 10 fps, so both streams stay equally long:
    // 20 frames and 200 blocks.
    for (int block = 0; block < 10; ++block) voice.device.Tick();
  }
  ASSERT_EQ(recorder.StopRecording(), 0);

  EXPECT_EQ(RecorderTestProbe(path, "a", "codec_name"), "pcm_s16le");
  EXPECT_EQ(RecorderTestProbe(path, "a", "sample_rate"), "16000");
  EXPECT_EQ(RecorderTestProbe(path, "a", "channels"), "1");
  const double audio = std::atof(RecorderTestProbe(path, "a", "duration").c_str());
  const double video = std::atof(RecorderTestProbe(path, "v", "duration").c_str());
  EXPECT_NEAR(video, 2.0, 0.001);
  // Audio may differ by 0.1 s, which is ten blocks or one frame.
  EXPECT_NEAR(audio, video, 0.1);
  const std::vector<int16_t> samples = test::FfmpegSamples(path, folder.file("a.pcm"));
  // More than one second of samples, out of about 32000 recorded, so the powers below are measured
  // on enough signal.
  ASSERT_GT(samples.size(), 16000u);
  // The tone has nothing at 900 Hz, so the power there serves as the floor: silence or noise would
  // not give 500 Hz a hundredfold lead.
  EXPECT_GT(test::GoertzelPower(samples, 500, 16000), 100 * test::GoertzelPower(samples, 900, 16000));
}

}  // namespace
}  // namespace tessaromedia
