/*
 * Plays small generated files and streams through the public player interface and checks the
 * samples, traces and positions that result. WriteWav makes the input with sox, PlayAll collects
 * whole files, and sine fits judge the resampled sound. CountingInStream shows when the player
 * reads, and CountingFileCallback records the end of a file. Many checks depend on order, since a
 * stop, a refused start or the end of a file leaves state that the following calls reveal.
 */
#include "module/utility/source/FilePlayerImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/media_file/source/FileCallback.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

// Players are released through the factory's own destroy function, so tests that end early free
// them too.
struct PlayerDeleter {
  void operator()(FilePlayer* player) const { FilePlayer::DestroyFilePlayer(player); }
};
using PlayerPtr = std::unique_ptr<FilePlayer, PlayerDeleter>;

// The instance id 4 comes back later as the id in the end-of-file callback.
PlayerPtr NewPlayer(MediaFileFormat format) {
  return PlayerPtr(FilePlayer::CreateFilePlayer(4, format));
}

// A 16-bit mono WAV file of these samples.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rateHz) {
  const std::string raw = path + ".raw";
  test::WriteSamples(raw, samples);
  // sox has to be installed for this. The assertion ends just this helper, so after a failed
  // conversion the calling test goes on without its file.
  ASSERT_EQ(test::RunTool("sox -t raw -r " + std::to_string(rateHz) + " -e signed -b 16 -c 1 " +
                          raw + " " + path)
                .status,
            0);
}

// Every block of the file at `rateHz` until the player answers 0 samples.
std::vector<int16_t> PlayAll(FilePlayer& player, int rateHz, int maxBlocks = 1000) {
  std::vector<int16_t> out;
  // The limit keeps a player that never reports the end from hanging the test; 1000 blocks are 10
  // seconds of audio.
  for (int i = 0; i < maxBlocks; ++i) {
    int16_t block[1920];
    // The impossible length shows up in the check below if a successful call forgets to set it.
    int32_t length = -1;
    // An error ends the loop just as the end of the file does, so callers compare the total size
    // to tell them apart.
    if (player.Get10msAudioFromFile(block, length, rateHz) != 0 || length == 0) break;
    EXPECT_EQ(length, rateHz / 100);
    out.insert(out.end(), block, block + length);
  }
  return out;
}

class CountingFileCallback : public FileCallback {
 public:
  void PlayNotification(int32_t, uint32_t) override {}
  void RecordNotification(int32_t, uint32_t) override {}
  void PlayFileEnded(int32_t id) override { endedIds.push_back(id); }
  void RecordFileEnded(int32_t) override {}
  std::vector<int32_t> endedIds;
};

// An in-memory stream that reports how far it has been read.
class CountingInStream : public InStream {
 public:
  explicit CountingInStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int Read(void* buf, int len) override {
    // Negative lengths count as 0 and the rest of the data is the upper limit, so the stream
    // answers 0 once it is used up.
    const size_t n = std::min(static_cast<size_t>(std::max(len, 0)), bytes_.size() - position);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position), n,
                static_cast<uint8_t*>(buf));
    position += n;
    return static_cast<int>(n);
  }
  // Tests read this between calls to see how many bytes the player has taken so far.
  size_t position = 0;

 private:
  std::vector<uint8_t> bytes_;
};

class FilePlayerTest : public testing::Test {
 protected:
  platform::test::TemporaryFolder folder;
};

TEST_F(FilePlayerTest, CreatesPlayersForEveryFileFormat) {
  for (const MediaFileFormat format :
       {MediaFileFormat::Wav, MediaFileFormat::Compressed, MediaFileFormat::PreEncoded,
        MediaFileFormat::Pcm16kHz, MediaFileFormat::Pcm8kHz, MediaFileFormat::Pcm32kHz,
        MediaFileFormat::Avi}) {
    EXPECT_NE(NewPlayer(format), nullptr);
  }
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  EXPECT_EQ(NewPlayer(static_cast<MediaFileFormat>(5)), nullptr);
  // The number is refused before a media file module is created, so no complaint about the format
  // is traced.
  EXPECT_EQ(trace.CountEndingWith("Invalid file format: 5"), 0);
  FilePlayer::DestroyFilePlayer(nullptr);
}

TEST_F(FilePlayerTest, RefusesWhatItCannotDo) {
  PlayerPtr player = NewPlayer(MediaFileFormat::Wav);
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  int16_t block[320];
  int32_t length = 7;
  EXPECT_EQ(player->Get10msAudioFromFile(block, length, 16000), -1);
  EXPECT_EQ(trace.CountEndingWith("FilePlayerImpl::Get10msAudioFromFile() playing not started! "
                                  "codecFreq = 0, wantedFreq = 16000"),
            1);
  EXPECT_EQ(player->Frequency(), -1);
  CodecInst codec;
  EXPECT_EQ(player->FileCodec(codec), 0);
  // FileCodec succeeds without a file and hands out the zeroed description.
  EXPECT_EQ(codec.plfreq, 0);

  struct Scale {
    float factor;
    int32_t result;
  };
  // Both ends of the range are allowed. The last three factors are refused, which gives the three
  // traces counted below.
  for (const Scale& s : {Scale{0.0f, 0}, Scale{2.0f, 0}, Scale{2.01f, -1}, Scale{-0.1f, -1},
                         Scale{std::numeric_limits<float>::quiet_NaN(), -1}}) {
    SCOPED_TRACE(s.factor);
    EXPECT_EQ(player->SetAudioScaling(s.factor), s.result);
  }
  EXPECT_EQ(trace.CountEndingWith("FilePlayerImpl::SetAudioScaling() not allowed scale factor"), 3);

  const std::string missing = folder.file("missing.wav");
  EXPECT_EQ(player->StartPlayingFile(missing.c_str(), false, 0, 1.0f, 0), -1);
  EXPECT_EQ(trace.CountEndingWith("FilePlayerImpl::StartPlayingFile() failed to initialize file " +
                                  missing + " playout."),
            1);
  // The stream opens but yields no bytes, so there is no WAV header to start from.
  CountingInStream empty({});
  EXPECT_EQ(player->StartPlayingFile(empty, 0, 1.0f, 0), -1);
  EXPECT_EQ(trace.CountEndingWith(
                "FilePlayerImpl::StartPlayingFile() failed to initialize stream playout."),
            1);
  EXPECT_FALSE(player->IsPlayingFile());
  // The audio player does not override the video calls, so the base class answers -1.
  EXPECT_EQ(player->TimeUntilNextVideoFrame(), -1);
  EXPECT_EQ(player->StartPlayingVideoFile(missing.c_str(), false, false), -1);
}

TEST_F(FilePlayerTest, RefusedPreEncodedFilesLeaveThePlayerStopped) {
  const std::string pre = folder.file("voice.pre");
  test::WriteFileBytes(pre, {7, 2, 0, 0xFF, 0xFF});  // PCMU, one 2-byte frame
  PlayerPtr player = NewPlayer(MediaFileFormat::PreEncoded);
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  // The file's first byte announces PCMU, so a PCMA description is refused when the file is
  // opened, before the decoder is involved.
  CodecInst pcma{8, "PCMA", 8000, 160, 1, 64000};
  EXPECT_EQ(player->StartPlayingFile(pre.c_str(), false, 0, 1.0f, 0, 0, &pcma), -1);
  EXPECT_EQ(trace.CountEndingWith("FilePlayerImpl::StartPlayingPreEncodedFile() failed to "
                                  "initialize pre-encoded file " +
                                  pre + " playout."),
            1);
  // The file opens, but the decoder refuses the description.
  CodecInst badType{300, "PCMU", 8000, 160, 1, 64000};
  EXPECT_EQ(player->StartPlayingFile(pre.c_str(), false, 0, 1.0f, 0, 0, &badType), -1);
  EXPECT_EQ(trace.CountEndingWith("FilePlayerImpl::StartPlayingFile() codec PCMU not supported"),
            1);
  // The file had been opened when the decoder refused, so this shows that the failed start stopped
  // it again.
  EXPECT_FALSE(player->IsPlayingFile());
  EXPECT_EQ(player->Frequency(), -1);
}

TEST_F(FilePlayerTest, RawPcmPlaysAtTheRateAskedFor) {
  const std::string pcm = folder.file("tone.pcm");
  // One second of a 440 Hz sine, 8000 samples at 8000 Hz.
  test::WriteSamples(pcm, test::Sine(440, 8000, 8000, 9000));
  PlayerPtr player = NewPlayer(MediaFileFormat::Pcm8kHz);
  ASSERT_EQ(player->StartPlayingFile(pcm.c_str(), false, 0, 1.0f, 0), 0);
  EXPECT_EQ(player->Frequency(), 8000);
  CodecInst codec;
  player->FileCodec(codec);
  EXPECT_STREQ(codec.plname, "L16");
  EXPECT_EQ(codec.plfreq, 8000);
  const std::vector<int16_t> out = PlayAll(*player, 16000);
  // The same second at twice the rate is 100 blocks of 160 samples.
  EXPECT_EQ(out.size(), 16000u);
  // The fit leaves out 1600 samples at either end, a tenth of a second each, so that the edges of
  // the resampled signal do not count.
  const test::SineFit fit = test::FitSine(out.data() + 1600, 12800, 16000, 440);
  EXPECT_NEAR(fit.frequencyHz, 440, 0.5);
  EXPECT_GT(fit.snrDb, 50);
  uint32_t position = 0;
  EXPECT_EQ(player->PlayoutPosition(position), -1);  // ended
  // The file has already ended, so the module answers -1, yet the player's codec is cleared and
  // Frequency turns to -1.
  EXPECT_EQ(player->StopPlayingFile(), -1);
  EXPECT_EQ(player->Frequency(), -1);
}

// A 16 kHz WAV played at 8 and 32 kHz keeps its sine.
TEST_F(FilePlayerTest, WavKeepsItsSineAtOtherRates) {
  const std::string wav = folder.file("sine.wav");
  WriteWav(wav, test::Sine(1000, 16000, 16000, 12000), 16000);
  for (const int rate : {8000, 32000}) {
    SCOPED_TRACE(rate);
    PlayerPtr player = NewPlayer(MediaFileFormat::Wav);
    CountingFileCallback callback;
    player->RegisterFileCallback(&callback);
    ASSERT_EQ(player->StartPlayingFile(wav.c_str(), false, 0, 1.0f, 0), 0);
    EXPECT_EQ(player->Frequency(), 16000);
    const std::vector<int16_t> out = PlayAll(*player, rate);
    // One second of input must come out as one second, 8000 or 32000 samples.
    ASSERT_EQ(out.size(), static_cast<size_t>(rate));
    // The middle eight tenths are fitted, skipping the first and last tenth.
    const test::SineFit fit = test::FitSine(out.data() + rate / 10, rate * 8 / 10, rate, 1000);
    EXPECT_NEAR(fit.frequencyHz, 1000, 0.5);
    EXPECT_GE(fit.snrDb, 50);
    // The end is reported exactly once, with the id given to NewPlayer.
    EXPECT_EQ(callback.endedIds, std::vector<int32_t>{4});
    EXPECT_FALSE(player->IsPlayingFile());
    int16_t block[320];
    int32_t length;
    // The player has not been stopped, so it still holds the codec; the refusal comes from reading
    // the ended file.
    EXPECT_EQ(player->Get10msAudioFromFile(block, length, rate), -1);
  }
}

TEST_F(FilePlayerTest, VolumeScalesAndSaturates) {
  const std::string wav = folder.file("level.wav");
  std::vector<int16_t> samples(1600, 20000);
  // Even samples are negative and odd ones positive, so block[0] and block[1] test both limits.
  for (size_t i = 0; i < samples.size(); i += 2) samples[i] = -20000;
  WriteWav(wav, samples, 16000);
  struct Case {
    float factor;
    int16_t positive;
    int16_t negative;
  };
  // Factor 2.0 would give 40000 and -40000, which must saturate, while 0.0 is an allowed way to
  // silence the file.
  for (const Case& c : {Case{1.0f, 20000, -20000}, Case{0.5f, 10000, -10000},
                        Case{2.0f, 32767, -32768}, Case{0.0f, 0, 0}}) {
    SCOPED_TRACE(c.factor);
    PlayerPtr player = NewPlayer(MediaFileFormat::Wav);
    ASSERT_EQ(player->StartPlayingFile(wav.c_str(), false, 0, c.factor, 0), 0);
    int16_t block[160];
    int32_t length = 0;
    // The file's own rate is asked for, so the volume factor is what changes the samples.
    ASSERT_EQ(player->Get10msAudioFromFile(block, length, 16000), 0);
    ASSERT_EQ(length, 160);
    EXPECT_EQ(block[0], c.negative);
    EXPECT_EQ(block[1], c.positive);
  }
  // A refused factor at the start keeps the one set before; the factor survives a stop.
  PlayerPtr player = NewPlayer(MediaFileFormat::Wav);
  ASSERT_EQ(player->SetAudioScaling(0.5f), 0);
  // The factor 3.0 is refused, but the start succeeds with 0.5 still set.
  ASSERT_EQ(player->StartPlayingFile(wav.c_str(), false, 0, 3.0f, 0), 0);
  player->StopPlayingFile();
  ASSERT_EQ(player->StartPlayingFile(wav.c_str(), false, 0, 3.0f, 0), 0);
  int16_t block[160];
  int32_t length = 0;
  ASSERT_EQ(player->Get10msAudioFromFile(block, length, 16000), 0);
  // 20000 times the surviving 0.5, after a stop and two refused factors.
  EXPECT_EQ(block[1], 10000);
}

TEST_F(FilePlayerTest, RatesWithoutARatioGiveSilenceAndRatesAreReported) {
  const std::string wav44 = folder.file("cd.wav");
  WriteWav(wav44, test::Sine(500, 44100, 4410, 8000), 44100);
  PlayerPtr player = NewPlayer(MediaFileFormat::Wav);
  ASSERT_EQ(player->StartPlayingFile(wav44.c_str(), false, 0, 1.0f, 0), 0);
  EXPECT_EQ(player->Frequency(), 32000);
  int16_t block[1920];
  int32_t length = 0;
  ASSERT_EQ(player->Get10msAudioFromFile(block, length, 16000), 0);
  EXPECT_EQ(length, 160);

  const std::string wav16 = folder.file("wide.wav");
  WriteWav(wav16, std::vector<int16_t>(1600, 5000), 16000);
  player = NewPlayer(MediaFileFormat::Wav);
  ASSERT_EQ(player->StartPlayingFile(wav16.c_str(), false, 0, 1.0f, 0), 0);
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  // The block is filled with ones so that the zeros counted later must have been written by the
  // player.
  std::fill_n(block, 441, int16_t{1});
  ASSERT_EQ(player->Get10msAudioFromFile(block, length, 44100), 0);
  // 10 ms at 44100 Hz is 441 samples, the length reported even though the resampler refused the
  // rates.
  EXPECT_EQ(length, 441);
  EXPECT_EQ(std::count(block, block + 441, 0), 441);
  EXPECT_EQ(trace.CountEndingWith("FilePlayerImpl::Get10msAudioFromFile() unexpected codec"), 1);
}

// Pre-encoded PCMU in 20 ms frames: a frame is read on every second call, the calls between take
// the decoder's next 10 ms.
TEST_F(FilePlayerTest, PreEncodedTwentyMillisecondFramesAreReadEverySecondCall) {
  const int kFrames = 25;
  std::vector<uint8_t> bytes{7};  // PCMU
  for (int i = 0; i < kFrames; ++i) {
    // Two bytes give the frame length, low byte first, here 160. PCMU uses one byte per sample, so
    // that is 20 ms at 8000 Hz and 162 bytes for each frame in the stream.
    bytes.push_back(160);
    bytes.push_back(0);
    bytes.insert(bytes.end(), 160, static_cast<uint8_t>(i % 2 ? 0x80 : 0x10));
  }
  CountingInStream stream(bytes);
  PlayerPtr player = NewPlayer(MediaFileFormat::PreEncoded);
  CodecInst pcmu{0, "PCMU", 8000, 160, 1, 64000};
  ASSERT_EQ(player->StartPlayingFile(stream, 0, 1.0f, 0, 0, &pcmu), 0);
  EXPECT_EQ(player->Frequency(), 8000);
  std::vector<size_t> positions;
  for (int i = 0; i < 6; ++i) {
    int16_t block[320];
    int32_t length = 0;
    ASSERT_EQ(player->Get10msAudioFromFile(block, length, 32000), 0);
    // A full block comes back even from the first call, before any frame has been read.
    EXPECT_EQ(length, 320);
    positions.push_back(stream.position);
  }
  // Starting has taken the type byte, position 1. The first call reads nothing, the second takes
  // 162 bytes to 163, and the fourth and sixth move on to 325 and 487.
  EXPECT_EQ(positions, (std::vector<size_t>{1, 163, 163, 325, 325, 487}));
}

}  // namespace
}  // namespace tessaromedia
