// The voice recorder over the virtual microphone: a recording's file and seconds, the level,
// status texts, a start that cannot create its file, and a stop racing the queue's callback.

#include "engine/client/KVDRecorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "common_audio/test/AudioAnalysis.h"
#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/CAX4CCString.h"
#include "engine/client/CAXException.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/VirtualAudioDevice.h"

namespace {

using namespace std::chrono_literals;

// Advancing the manual clock does not wait for the callback, which runs on another thread, so this
// polls in real time. After 10 real seconds it gives up with false, and a stuck queue fails the
// test instead of hanging it.
bool RecorderWaitForSeconds(const KVDRecorder& recorder, double seconds) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (recorder.recordedSecondsNow() < seconds) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A missing file gives -1, which keeps it apart from an empty one.
long RecorderFileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Puts the shared virtual microphone into a known state for each test: a 300 Hz sine with a peak
// of 8000. The clock and the folder are members, so they exist before a test's recorder and
// outlive it.
class KVDRecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::media::VirtualAudioDevice::shared().setSine(300, 8000);
  }
  platform::test::ScopedManualClock clock_;
  platform::test::TemporaryFolder folder_;
};

// Four printable characters appear in quotes, numbers up to 199999 either side of zero in decimal,
// and those beyond in hexadecimal. A negative one shows its 32-bit two's complement: -200000
// becomes 0xfffcf2c0.
TEST(CAX4CCString, StatusTexts) {
  struct Case {
    int32_t status;
    const char* text;
  } cases[] = {{static_cast<int32_t>(FourCharCode("fmt?")), "'fmt?'"},
               {-50, "-50"},
               {0, "0"},
               {199999, "199999"},
               {-199999, "-199999"},
               {200000, "0x30d40"},
               {300000, "0x493e0"},
               {-200000, "0xfffcf2c0"},
               {1, "1"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(CAX4CCString(c.status), c.text) << c.status;
    char buffer[16];
    EXPECT_STREQ(CAXException("op", c.status).FormatError(buffer), c.text);
  }
  const std::string longText(300, 'x');
  // The exception keeps its own shortened text of at most 255 characters, and a null operation
  // reads as an empty one.
  EXPECT_EQ(std::string(CAXException(longText.c_str(), 0).mOperation), longText.substr(0, 255));
  EXPECT_STREQ(CAXException(nullptr, 0).mOperation, "");
}

TEST_F(KVDRecorderTest, RecordsTwoSecondsIntoAnAmrFile) {
  KVDRecorder recorder;
  EXPECT_EQ(recorder.PeakPowerDb(), 0.0f);  // no queue yet
  EXPECT_THROW(recorder.EndRecording(), CAXException);
  const std::string path = folder_.file("voice.amr");
  recorder.BeginRecording(path);
  ASSERT_TRUE(recorder.IsRunning());
  const CAStreamBasicDescription format = recorder.DataFormat();
  EXPECT_EQ(format.mSampleRate, 8000.0);
  EXPECT_EQ(format.mChannelsPerFrame, 1u);
  EXPECT_EQ(format.mBitsPerChannel, 16u);
  EXPECT_EQ(format.mFormatFlags, 12u);
  EXPECT_EQ(format.mFormatID, FourCharCode("lpcm"));

  // Two seconds fill four buffers while the queue owns three, so this also shows that the callback
  // hands buffers back.
  clock_.advance(2s);
  ASSERT_TRUE(RecorderWaitForSeconds(recorder, 2.0));
  EXPECT_DOUBLE_EQ(recorder.recordedSecondsNow(), 2.0);
  // The sine's peak of 8000 is -12.2 dB of full scale.
  EXPECT_NEAR(recorder.PeakPowerDb(), 20 * std::log10(8000 / 32768.0), 0.2);
  recorder.EndRecording();
  EXPECT_FALSE(recorder.IsRunning());
  EXPECT_EQ(recorder.PeakPowerDb(), 0.0f);  // the disposed queue is not asked again

  const std::vector<uint8_t> file = tessaromedia::test::ReadBytes(path);
  // 2 s are 100 frames of 20 ms: 6 + 100 * 13 = 1306 bytes.
  ASSERT_EQ(file.size(), 1306u);
  EXPECT_EQ(std::memcmp(file.data(), "#!AMR\n", 6), 0);
  // Steps from frame to frame: the same header byte every 13 bytes shows that all frames have one
  // mode and none is cut short.
  for (size_t at = 6; at < file.size(); at += 13) ASSERT_EQ(file[at], 0x04) << at;
  const auto wav = amrToWav(file);
  ASSERT_TRUE(wav);
  // Each frame decodes to 160 samples of 2 bytes, 320 in all, after 48 bytes that are not audio.
  EXPECT_EQ(wav->size(), 48u + 100 * 320);
  const auto probe = tessaromedia::test::RunTool(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration "
      "-of default=noprint_wrappers=1 " +
      path);
  ASSERT_EQ(probe.status, 0) << probe.output;
  // The duration is matched only up to its decimal point, since the digits after it depend on how
  // the tool works out the length.
  for (const char* field : {"codec_name=amr_nb", "sample_rate=8000", "channels=1", "duration=2."}) {
    EXPECT_NE(probe.output.find(field), std::string::npos) << field << "\n" << probe.output;
  }

  // A second stop finds no queue: it throws, as the message manager expects.
  try {
    recorder.EndRecording();
    ADD_FAILURE() << "no exception";
  } catch (const CAXException& e) {
    EXPECT_STREQ(e.mOperation, "AudioQueueStop failed");
  }
}

TEST_F(KVDRecorderTest, StartWithoutItsFileLeavesNothingRunning) {
  KVDRecorder recorder;
  testing::internal::CaptureStderr();
  // The parent folder does not exist, so opening the file fails when the queue and its buffers are
  // already set up. That makes the start's cleanup do real work.
  recorder.BeginRecording(folder_.file("missing/voice.amr"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Amr file create failed (1)\n");
  EXPECT_FALSE(recorder.IsRunning());
  EXPECT_EQ(recorder.PeakPowerDb(), 0.0f);
  EXPECT_THROW(recorder.EndRecording(), CAXException);
  // The recorder records again afterwards.
  recorder.BeginRecording(folder_.file("voice.amr"));
  ASSERT_TRUE(recorder.IsRunning());
  clock_.advance(500ms);
  ASSERT_TRUE(RecorderWaitForSeconds(recorder, 0.5));
  recorder.EndRecording();
  // One buffer of 0.5 s gives 25 frames, so 6 + 25 * 13 = 331 bytes; nothing of the failed start
  // is left in the count.
  EXPECT_EQ(RecorderFileSize(folder_.file("voice.amr")), 6 + 25 * 13);
}

TEST_F(KVDRecorderTest, StopRacingTheCallbackLeavesWholeBuffers) {
  KVDRecorder recorder;
  const std::string path = folder_.file("race.amr");
  recorder.BeginRecording(path);
  ASSERT_TRUE(recorder.IsRunning());
  std::atomic<bool> done{false};
  // Small steps from a second thread keep the clock moving during the stop, so a buffer may fall
  // due at any moment of it.
  std::thread ticker([&] {
    while (!done) {
      clock_.advance(10ms);
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(RecorderWaitForSeconds(recorder, 1.0));
  recorder.EndRecording();
  // Read after the stop has returned, when no callback can change it any more, yet while the
  // ticker still runs.
  const double seconds = recorder.recordedSecondsNow();
  done = true;
  ticker.join();
  // Nothing is written after the stop: the file holds exactly the buffers counted.
  const long size = RecorderFileSize(path);
  // There are 50 frames to a second: a stop at 1.0 s leaves 6 + 50 * 13 = 656 bytes.
  EXPECT_EQ(size, 6 + std::lround(seconds * 50) * 13);
  // A buffer adds 25 * 13 = 325 bytes, so a remainder would mean that the stop cut a callback off
  // halfway.
  EXPECT_EQ((size - 6) % (25 * 13), 0);
}

}  // namespace
