/*
 * Exercises the media file module through its public interface, with real files in a temporary
 * folder. The fixture supplies a module, a callback that logs events as strings and a helper that
 * records short WAV files, which several tests then play back. Playback tests pull blocks until a
 * successful call returns length 0, and recording tests push blocks and then check durations,
 * events or the bytes on disk. One module can hold a single session, so a test that moves from
 * playing to recording must first stop or reach the end of the data.
 */
#include "module/media_file/source/MediaFileImpl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/media_file/source/FileCallback.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

using test::ReadFileBytes;
using test::RunCommand;

// Turns each callback into a line of text, so a test can compare the order, the ids and the times
// in a single vector comparison.
class RecordingFileCallback : public FileCallback {
 public:
  void PlayNotification(int32_t id, uint32_t ms) override {
    // Adds the number of the block being played, which pins down when the notification came and
    // not just that it came.
    events.push_back("play " + std::to_string(id) + " " + std::to_string(ms) + " @" +
                     std::to_string(blocks));
  }
  void RecordNotification(int32_t id, uint32_t ms) override {
    events.push_back("record " + std::to_string(id) + " " + std::to_string(ms));
  }
  void PlayFileEnded(int32_t id) override { events.push_back("play ended " + std::to_string(id)); }
  void RecordFileEnded(int32_t id) override {
    events.push_back("record ended " + std::to_string(id));
  }
  std::vector<std::string> events;
  // Set by the test before each playout call, because the notification arrives during that call.
  int blocks = 0;
};

// The last value is the bit rate: 16000 samples a second of 16 bits make 256000.
const CodecInst kL16At16k{-1, "L16", 16000, 320, 1, 256000};

class MediaFileTest : public testing::Test {
 protected:
  // The id 9 comes back in the callbacks, hence "play 9 500" in the expected events.
  void SetUp() override { module.reset(MediaFile::CreateMediaFile(9)); }
  // Records `blocks` 10 ms blocks of 16 kHz mono L16 into a WAV file.
  std::string RecordWav(const std::string& name, int blocks, uint32_t notification = 0) {
    const std::string path = folder.file(name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // helper returns a string.
    EXPECT_EQ(module->StartRecordingAudioFile(path.c_str(), MediaFileFormat::Wav, kL16At16k,
                                              notification),
              0);
    std::vector<int8_t> block(320, 3);
    for (int i = 0; i < blocks; ++i) EXPECT_EQ(module->IncomingAudioData(block.data(), 320), 0);
    // The file is only ready to be read after this, since stopping rewrites the header with the
    // final data size.
    EXPECT_EQ(module->StopRecording(), 0);
    return path;
  }

  platform::test::TemporaryFolder folder;
  RecordingFileCallback callback;
  // Declared last so that it is destroyed first, while the callback it may still point to and the
  // folder holding its files exist.
  std::unique_ptr<MediaFile> module;
};

// 100 blocks of 10 ms make one second, and the 500 ms notification is due at block 50. The
// callback is registered after the recording, so the events come from playback alone.
TEST_F(MediaFileTest, PlaysAOneSecondWavWithItsNotificationAndEnd) {
  const std::string path = RecordWav("second.wav", 100);
  module->SetModuleFileCallback(&callback);
  ASSERT_EQ(module->StartPlayingAudioFile(path.c_str(), 500, false, MediaFileFormat::Wav), 0);
  int8_t buffer[640];
  for (int i = 1; i <= 100; ++i) {
    callback.blocks = i;
    // Reset on each pass, as the call overwrites it with the bytes delivered. The buffer has room
    // for 640, but a call yields one 10 ms block of 320.
    uint32_t length = sizeof(buffer);
    ASSERT_EQ(module->PlayoutAudioData(buffer, length), 0);
    ASSERT_EQ(length, 320u);
  }
  uint32_t length = sizeof(buffer);
  // The end is not an error: the call after the last block returns 0 with length 0, and it is this
  // call that reports the end and stops playback.
  EXPECT_EQ(module->PlayoutAudioData(buffer, length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(callback.events, (std::vector<std::string>{"play 9 500 @50", "play ended 9"}));
  EXPECT_FALSE(module->IsPlaying());
  uint32_t duration = 0;
  EXPECT_EQ(module->FileDurationMs(path.c_str(), duration, MediaFileFormat::Wav), 0);
  EXPECT_EQ(duration, 1000u);
}

// The 30 ms notification falls on the third block and must not repeat on the fourth, at 40 ms.
TEST_F(MediaFileTest, RecordingCountsDurationNotifiesAndRewritesTheHeader) {
  module->SetModuleFileCallback(&callback);
  const std::string path = folder.file("rec.wav");
  ASSERT_EQ(module->StartRecordingAudioFile(path.c_str(), MediaFileFormat::Wav, kL16At16k, 30), 0);
  std::vector<int8_t> block(320, 1);
  uint32_t duration = 0;
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(module->IncomingAudioData(block.data(), 320), 0);
    ASSERT_EQ(module->RecordDurationMs(duration), 0);
    EXPECT_EQ(duration, 10u * i);
  }
  EXPECT_EQ(callback.events, (std::vector<std::string>{"record 9 30"}));
  // Playing is refused while the recording runs, even for the same file.
  EXPECT_EQ(module->StartPlayingAudioFile(path.c_str(), 0, false, MediaFileFormat::Wav), -1);
  ASSERT_EQ(module->StopRecording(), 0);
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  // A 44-byte header and four blocks of 320 bytes.
  ASSERT_EQ(bytes.size(), 44u + 1280u);
  // The data size is little-endian at offset 40 of the header. 1280 is 0x0500, so the two low
  // bytes are 0x00 and 0x05; the upper two are not checked.
  EXPECT_EQ(bytes[40] | bytes[41] << 8, 1280);
}

// The limit of 364 bytes holds the header and exactly one block. The second block fails, and that
// failure alone ends the recording and sends the event, without a StopRecording call.
TEST_F(MediaFileTest, AFailedWriteEndsTheRecordingWithAnError) {
  module->SetModuleFileCallback(&callback);
  const std::string path = folder.file("limited.wav");
  ASSERT_EQ(
      module->StartRecordingAudioFile(path.c_str(), MediaFileFormat::Wav, kL16At16k, 0, 44 + 320),
      0);
  std::vector<int8_t> block(320, 1);
  EXPECT_EQ(module->IncomingAudioData(block.data(), 320), 0);
  EXPECT_EQ(module->IncomingAudioData(block.data(), 320), -1);
  EXPECT_EQ(callback.events, (std::vector<std::string>{"record ended 9"}));
  EXPECT_FALSE(module->IsRecording());
}

TEST_F(MediaFileTest, RefusesStartsThatCannotWork) {
  const std::string wav = RecordWav("ok.wav", 10);
  CodecInst stereoPcmu{0, "PCMU", 8000, 160, 2, 64000};
  CodecInst stereoG729{18, "G729", 8000, 80, 2, 8000};
  // The start is kept as a callable so that it runs inside the loop, once the trace callback is in
  // place.
  struct Case {
    const char* what;
    std::function<int32_t()> start;
    const char* trace;
  };
  const Case cases[] = {
      {"20 ms minimum",
       [&] {
         // Only 10 ms lie between the two positions.
         return module->StartPlayingAudioFile(wav.c_str(), 0, false, MediaFileFormat::Wav, nullptr,
                                              1000, 1010);
       },
       "minimum play duration for files is 20 ms!"},
      {"notification after the stop",
       [&] {
         // From 100 to 500 only 400 ms are played, so a notification at 600 could not come.
         return module->StartPlayingAudioFile(wav.c_str(), 600, false, MediaFileFormat::Wav,
                                              nullptr, 100, 500);
       },
       "specified notification time is longer than amount of ms that will be played"},
      {"no file name",
       [&] { return module->StartPlayingAudioFile("", 0, false, MediaFileFormat::Wav); },
       "FileName not specified!"},
      {"PCM without a codec", [&] { return module->StartPlayingAudioFile(wav.c_str(), 0, false); },
       "Codec info required for file format specified!"},
      {"stereo pre-encoded",
       [&] {
         return module->StartRecordingAudioFile(folder.file("s.pre").c_str(),
                                                MediaFileFormat::PreEncoded, stereoPcmu);
       },
       "Stereo is only allowed for WAV files"},
      {"stereo G729 WAV",
       [&] {
         // Stereo itself is allowed in WAV, so this case gets past that check and fails on the
         // codec, with a different trace.
         return module->StartRecordingAudioFile(folder.file("g.wav").c_str(), MediaFileFormat::Wav,
                                                stereoG729);
       },
       "Failed to initialize WAV file!"},
      {"32 kHz PCM recording",
       [&] {
         return module->StartRecordingAudioFile(folder.file("p.pcm").c_str(),
                                                MediaFileFormat::Pcm32kHz, kL16At16k);
       },
       "Invalid file format 9 specified!"},
      {"AVI recording",
       [&] {
         return module->StartRecordingAudioFile(folder.file("r.avi").c_str(), MediaFileFormat::Avi,
                                                kL16At16k);
       },
       "Failed to initialize AVI file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new trace for each case keeps an earlier case's message from being counted. The scope is
    // declared after it and so ends first.
    RecordingTraceCallback trace;
    EarlyTraceCallbackScope scope(trace);
    EXPECT_EQ(c.start(), -1);
    EXPECT_EQ(trace.CountEndingWith(c.trace), 1);
    // The cases share one module: a refused start that left it busy would make the next case fail
    // for the wrong reason.
    EXPECT_FALSE(module->IsPlaying());
    EXPECT_FALSE(module->IsRecording());
  }
  // access returns 0 for an existing file, so this checks that the refused AVI recording leaves
  // none behind.
  EXPECT_NE(access(folder.file("r.avi").c_str(), F_OK), 0);
  // With a loop, or from the start, the same notification is accepted.
  EXPECT_EQ(
      module->StartPlayingAudioFile(wav.c_str(), 600, true, MediaFileFormat::Wav, nullptr, 0, 0),
      0);
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  // The looping playback started above is still running, so a second start must fail and name the
  // file in its trace.
  EXPECT_EQ(module->StartPlayingAudioFile(wav.c_str(), 0, false, MediaFileFormat::Wav), -1);
  EXPECT_EQ(
      trace.CountEndingWith("StartPlaying called, but already playing or recording file " + wav),
      1);
  uint32_t duration;
  EXPECT_EQ(module->FileDurationMs(wav.c_str(), duration, MediaFileFormat::Wav, 44100), -1);
  EXPECT_EQ(module->TimeUntilNextProcess(), -1);
  EXPECT_EQ(module->Process(), -1);
}

// Plays one stereo file both ways: split into two buffers, then mixed into one. Both calls give
// 320 bytes, which is 10 ms per buffer, although the split call delivers twice the data.
TEST_F(MediaFileTest, StereoWavPlaysMixedOrSplit) {
  // RunCommand gives an empty string when the command fails, so a machine without sox skips the
  // test.
  if (RunCommand("command -v sox").empty()) GTEST_SKIP() << "sox is needed";
  const std::string path = folder.file("stereo.wav");
  // With two channels, sox gives each its own sine, 440 and 880 Hz.
  RunCommand("sox -n -r 16000 -c 2 -b 16 " + path + " synth 0.2 sine 440 sine 880");
  ASSERT_EQ(module->StartPlayingAudioFile(path.c_str(), 0, false, MediaFileFormat::Wav), 0);
  EXPECT_TRUE(module->IsStereo());
  int8_t left[320], right[320];
  uint32_t length = 320;
  EXPECT_EQ(module->PlayoutStereoData(left, right, length), 0);
  EXPECT_EQ(length, 320u);
  length = 320;
  EXPECT_EQ(module->PlayoutAudioData(left, length), 0);
  EXPECT_EQ(length, 320u);
  // Needed before RecordWav, which cannot start while the stereo file is playing.
  module->StopPlaying();

  const std::string mono = RecordWav("mono.wav", 5);
  ASSERT_EQ(module->StartPlayingAudioFile(mono.c_str(), 0, false, MediaFileFormat::Wav), 0);
  length = 320;
  // A mono file has no second channel to split off, so the call fails.
  EXPECT_EQ(module->PlayoutStereoData(left, right, length), -1);
}

// Covers the formats that need a codec from the caller. The 3200 raw bytes at 320 per block give
// ten blocks.
TEST_F(MediaFileTest, RawPcmAndPreEncodedPlayout) {
  const std::string pcm = folder.file("tone.pcm");
  test::WriteFileBytes(pcm, std::vector<uint8_t>(3200, 9));
  ASSERT_EQ(
      module->StartPlayingAudioFile(pcm.c_str(), 0, false, MediaFileFormat::Pcm16kHz, &kL16At16k),
      0);
  int8_t buffer[640];
  int blocks = 0;
  for (;;) {
    uint32_t length = sizeof(buffer);
    ASSERT_EQ(module->PlayoutAudioData(buffer, length), 0);
    // Reaching length 0 also ends playback, which is why the recording below can start without
    // StopPlaying.
    if (length == 0) break;
    ++blocks;
  }
  EXPECT_EQ(blocks, 10);

  CodecInst pcmu{0, "PCMU", 8000, 160, 1, 64000};
  const std::string pre = folder.file("voice.pre");
  ASSERT_EQ(module->StartRecordingAudioFile(pre.c_str(), MediaFileFormat::PreEncoded, pcmu), 0);
  std::vector<int8_t> frame(160, 5);
  ASSERT_EQ(module->IncomingAudioData(frame.data(), 160), 0);
  // Half the size of the first frame, to show that frame boundaries survive: playback returns 160
  // and then 80 bytes, not one joined block, though the buffer could hold both.
  ASSERT_EQ(module->IncomingAudioData(frame.data(), 80), 0);
  ASSERT_EQ(module->StopRecording(), 0);
  // 240 bytes of frames and 5 that the format adds.
  EXPECT_EQ(ReadFileBytes(pre).size(), 245u);
  ASSERT_EQ(
      module->StartPlayingAudioFile(pre.c_str(), 0, false, MediaFileFormat::PreEncoded, &pcmu), 0);
  uint32_t length = sizeof(buffer);
  ASSERT_EQ(module->PlayoutAudioData(buffer, length), 0);
  EXPECT_EQ(length, 160u);
  length = sizeof(buffer);
  ASSERT_EQ(module->PlayoutAudioData(buffer, length), 0);
  EXPECT_EQ(length, 80u);
  length = sizeof(buffer);
  ASSERT_EQ(module->PlayoutAudioData(buffer, length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(module->IsPlaying());
}

}  // namespace
}  // namespace tessaromedia
