/*
 * Runs the platform's AVAudioRecorder with WavRecordingWriter installed and checks the files it
 * leaves, byte by byte and through soxi. The sound is a sine from the virtual audio device, and
 * recording time passes by advancing a manual clock, so the expected sizes are exact. The fixture
 * sets up the writer factory and the device before each test and resets them afterwards, because
 * both are shared by the whole process.
 */
#include "module/media_file/source/WavRecordingWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/VirtualAudioDevice.h"

namespace {

using namespace std::chrono_literals;

// The settings ask for float samples, yet the first test expects integer PCM in the file: the
// writer takes int16_t whatever this key says.
const nlohmann::json kVoiceCaption = {
    {platform::AVSampleRateKey, 8000},
    {platform::AVFormatIDKey, platform::kAudioFormatLinearPCM},
    {platform::AVNumberOfChannelsKey, 2},
    {platform::AVLinearPCMBitDepthKey, 16},
    {platform::AVLinearPCMIsBigEndianKey, false},
    {platform::AVLinearPCMIsFloatKey, true},
};

std::vector<uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is made unsigned before its shift, as a value of 128 or more shifted by 24 does
  // not fit an int. Bytes 00 FA 00 00 read as 64000.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Runs soxi once per option and joins the answers in that order: type, rate, channels, bits,
// encoding. Error output is included, so a failed check prints the reason.
std::string soxInfo(const std::string& path) {
  std::string out;
  for (const char* option : {"-t", "-r", "-c", "-b", "-e"}) {
    const std::string command = std::string("soxi ") + option + " '" + path + "' 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[256];
      while (fgets(line, sizeof line, pipe)) out += line;
      pclose(pipe);
    }
  }
  return out;
}

class AudioRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    tessaromedia::WavRecordingWriter::Install();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::media::VirtualAudioDevice::shared().setSine(440, 8000);
  }
  void TearDown() override {
    platform::AVAudioRecorder::setWriterFactory({});
    platform::media::VirtualAudioDevice::shared().resetForTest();
  }
  platform::test::ScopedManualClock clock;
  platform::test::TemporaryFolder folder;
};

TEST_F(AudioRecorder, RecordsTheCaptureAsEightKilohertzStereoSixteenBitWav) {
  const std::string path = folder.file("record.wav");
  auto recorder = platform::AVAudioRecorder::recorderWithURL(path, kVoiceCaption, nullptr);
  ASSERT_TRUE(recorder);
  ASSERT_TRUE(recorder->prepareToRecord());
  ASSERT_TRUE(recorder->record());
  EXPECT_TRUE(recorder->isRecording());
  clock.advance(1500ms);
  EXPECT_DOUBLE_EQ(recorder->currentTime(), 1.5);
  clock.advance(500ms);
  recorder->stop();
  EXPECT_FALSE(recorder->isRecording());

  const std::vector<uint8_t> wav = bytesOf(path);
  // A 44-byte header, then 2 s of 8000 frames with 2 channels of 2 bytes: 64044 bytes.
  ASSERT_EQ(wav.size(), 44u + 2 * 8000 * 2 * 2);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(le16(wav, 20), 1);       // integer PCM
  EXPECT_EQ(le16(wav, 22), 2);       // channels
  EXPECT_EQ(le32(wav, 24), 8000u);   // rate
  EXPECT_EQ(le16(wav, 34), 16);      // bits
  EXPECT_EQ(le32(wav, 40), 64000u);  // data bytes
  // Both channels carry the tone: sample 2 of 440 Hz at 8 kHz, amplitude 8000.
  const int16_t left = static_cast<int16_t>(le16(wav, 44 + 2 * 4));
  // A stereo frame takes 4 bytes, so frame 2 starts 8 bytes into the data, and its right sample
  // lies 2 bytes after the left.
  const int16_t right = static_cast<int16_t>(le16(wav, 44 + 2 * 4 + 2));
  EXPECT_EQ(left, right);
  // About 5099; the tolerance of 1 allows for rounding to an integer.
  EXPECT_NEAR(left, 8000 * std::sin(2 * M_PI * 440 * 2 / 8000.0), 1);

  const std::string info = soxInfo(path);
  EXPECT_NE(info.find("wav\n8000\n2\n16\nSigned Integer PCM"), std::string::npos) << info;
}

TEST_F(AudioRecorder, ANewRecordingReplacesTheFileAndDeleteRemovesIt) {
  const std::string path = folder.file("record.wav");
  auto recorder = platform::AVAudioRecorder::recorderWithURL(path, kVoiceCaption, nullptr);
  ASSERT_TRUE(recorder->record());
  clock.advance(3s);
  recorder->stop();
  ASSERT_TRUE(recorder->record());
  clock.advance(1s);
  recorder->stop();
  // Just the second recording is left: 1 s of 4-byte frames, 32044 bytes with the header.
  // Appending to the first would have kept its 3 s as well.
  EXPECT_EQ(bytesOf(path).size(), 44u + 8000 * 4);
  EXPECT_TRUE(recorder->deleteRecording());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(recorder->deleteRecording());
}

TEST_F(AudioRecorder, RefusesWhatNoWavHoldsAndReportsAMissingWriter) {
  struct Case {
    const char* what;
    const char* key;
    nlohmann::json value;
  };
  const Case cases[] = {
      {"other format", platform::AVFormatIDKey, 1633772320},
      {"eight bits", platform::AVLinearPCMBitDepthKey, 8},
      {"big-endian", platform::AVLinearPCMIsBigEndianKey, true},
      {"three channels", platform::AVNumberOfChannelsKey, 3},
      {"no rate", platform::AVSampleRateKey, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes one value in settings that are otherwise accepted, so the refusal must
    // come from that value.
    nlohmann::json settings = kVoiceCaption;
    settings[c.key] = c.value;
    std::string error;
    EXPECT_EQ(platform::AVAudioRecorder::recorderWithURL(folder.file("x.wav"), settings, &error),
              nullptr);
    EXPECT_NE(error, "");
  }
  // A path that cannot be opened does not stop the recorder from being made; the failure shows
  // when recording starts.
  auto unwritable = platform::AVAudioRecorder::recorderWithURL(folder.file("missing/folder/x.wav"),
                                                               kVoiceCaption, nullptr);
  ASSERT_TRUE(unwritable);
  EXPECT_FALSE(unwritable->record());
  // With no factory a recorder can still be created, but preparing it fails.
  platform::AVAudioRecorder::setWriterFactory({});
  auto recorder =
      platform::AVAudioRecorder::recorderWithURL(folder.file("x.wav"), kVoiceCaption, nullptr);
  EXPECT_FALSE(recorder->prepareToRecord());
}

}  // namespace
