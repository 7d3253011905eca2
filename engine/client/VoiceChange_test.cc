// The voice change measured on a harmonic tone that went through AMR (pitch, tempo and rate),
// the sound file's audio taken without its header, the tail kept by the flush, and the
// background operation's result files and hand-over.

#include "engine/client/VoiceChange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "common_audio/test/AudioAnalysis.h"
#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/SoundTouchMultiThread.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace {

using namespace std::chrono_literals;

// Four harmonics of `f0` at 8 kHz, through the AMR encoder and decoder as a voice message is.
std::vector<int16_t> VoiceChangeHarmonicAmrTone(double f0, double seconds) {
  const int count = static_cast<int>(seconds * 8000);
  std::vector<uint8_t> pcm;
  for (int n = 0; n < count; ++n) {
    double x = 0;
    // The amplitudes are 4000, 2000, 1333 and 1000, so the sum stays below 8334 and cannot
    // overflow 16 bits.
    for (int h = 1; h <= 4; ++h) x += 4000.0 / h * std::sin(2 * M_PI * f0 * h * n / 8000);
    const auto s = static_cast<int16_t>(std::lround(x));
    pcm.push_back(static_cast<uint16_t>(s) & 0xff);
    pcm.push_back(static_cast<uint16_t>(s) >> 8);
  }
  const std::vector<uint8_t> wav = *amrToWav(*pcmToAmr(pcm, 1, 16));
  // The decoder's WAV header is 48 bytes long, not the 44 of makeWavHeader, so the first sample
  // lies at byte 48.
  std::vector<int16_t> samples((wav.size() - 48) / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(wav[48 + 2 * i] | (wav[49 + 2 * i] << 8));
  }
  return samples;
}

// The fundamental's frequency over the middle half of the samples.
double VoiceChangeF0(const std::vector<int16_t>& samples, double approximateHz) {
  // Leaves out the first and last quarter, where the codec's or the processor's start and end
  // would disturb the fit.
  const size_t quarter = samples.size() / 4;
  return tessaromedia::test::FitSine(samples.data() + quarter, static_cast<int>(2 * quarter), 8000,
                                     approximateHz)
      .frequencyHz;
}

// `bits` only goes into the header; the caller must supply data already laid out in that width.
std::vector<uint8_t> VoiceChangeWav(const std::vector<uint8_t>& data, int bits) {
  std::vector<uint8_t> file = makeWavHeader(static_cast<int32_t>(data.size()), 1, 8000, bits);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace

// Runs the same tone through one setting at a time and checks length and fundamental as ratios to
// the input, which shows that pitch leaves the duration alone, tempo leaves the pitch alone, and
// rate moves both.
TEST(VoiceChange, PitchTempoAndRateMeasured) {
  const std::vector<int16_t> tone = VoiceChangeHarmonicAmrTone(200, 2.0);
  // Makes sure the codec itself kept the 200 Hz, so that later shifts can be put down to the voice
  // change.
  ASSERT_NEAR(VoiceChangeF0(tone, 200), 200, 1);
  struct Case {
    int tempo, pitch, rate;
    // Output length over input length, and output fundamental over 200 Hz. Five semitones up is
    // 2^(5/12), about 1.335, so roughly 267 Hz is expected; a tempo or rate change of 100 means
    // twice as fast, hence half the length.
    double durationRatio, f0Ratio;
  } cases[] = {
      {0, 5, 0, 1.0, std::pow(2.0, 5 / 12.0)},
      {0, -5, 0, 1.0, std::pow(2.0, -5 / 12.0)},
      {0, 12, 0, 1.0, 2.0},
      {100, 0, 0, 0.5, 1.0},
      {0, 0, 100, 0.5, 2.0},
  };
  for (const Case& c : cases) {
    const auto changed = changeVoiceSamples(tone, {8000, c.tempo, c.pitch, c.rate});
    const std::string name = "tempo " + std::to_string(c.tempo) + " pitch " +
                             std::to_string(c.pitch) + " rate " + std::to_string(c.rate);
    // The tolerance scales with the expected ratio: for 0.5 it is 0.01.
    EXPECT_NEAR(static_cast<double>(changed.size()) / tone.size(), c.durationRatio,
                0.02 * c.durationRatio)
        << name;
    // The expected frequency is also the starting point of the fit, so it has to follow the case:
    // 400 Hz for an octave.
    EXPECT_NEAR(VoiceChangeF0(changed, 200 * c.f0Ratio) / 200, c.f0Ratio, 0.01 * c.f0Ratio) << name;
  }
}

TEST(VoiceChange, OnlyTheAudioOfASoundFileIsChanged) {
  // Little-endian pairs at both ends of the range: 00 80 is -32768, ff 7f is 32767, 01 00 is 1.
  std::vector<uint8_t> sixteen = {0x00, 0x80, 0xff, 0x7f, 0x01, 0x00};
  // Lowest, middle and highest byte; the highest gives (255 - 128) x 256 = 32512, not 32767.
  std::vector<uint8_t> eight = {0, 128, 255};
  int32_t rate = 0;
  EXPECT_EQ(soundFileSamples(VoiceChangeWav(sixteen, 16), &rate),
            (std::vector<int16_t>{-32768, 32767, 1}));
  EXPECT_EQ(rate, 8000);
  EXPECT_EQ(soundFileSamples(VoiceChangeWav(eight, 8), nullptr),
            (std::vector<int16_t>{-32768, 0, 32512}));
  // The 48-byte header of decoded voice files, with its 20-byte format block.
  const std::vector<uint8_t> decoded = *amrToWav(*pcmToAmr(std::vector<uint8_t>(640, 0), 1, 16));
  // 640 bytes are 320 samples, exactly two AMR frames of 160, so the codec neither pads nor cuts.
  EXPECT_EQ(soundFileSamples(decoded, nullptr).size(), 320u);
  // Raw data is taken whole; a chunk running past the data or another layout gives nothing.
  EXPECT_EQ(soundFileSamples(sixteen, nullptr).size(), 3u);
  std::vector<uint8_t> cut = VoiceChangeWav(sixteen, 16);
  // The data chunk still claims 6 bytes while 5 are left, which refuses the whole file instead of
  // giving the two complete samples.
  cut.resize(cut.size() - 1);
  EXPECT_TRUE(soundFileSamples(cut, nullptr).empty());
  // One frame of two channels: the sizes are consistent, so the channel count alone causes the
  // refusal.
  std::vector<uint8_t> stereo = makeWavHeader(4, 2, 8000, 16);
  stereo.insert(stereo.end(), 4, 0);
  EXPECT_TRUE(soundFileSamples(stereo, nullptr).empty());

  // No change keeps the sound whole: the flush returns the processor's tail.
  const std::vector<int16_t> tone = VoiceChangeHarmonicAmrTone(200, 1.0);
  const auto same = changeVoiceSamples(tone, {8000, 0, 0, 0});
  EXPECT_NEAR(static_cast<double>(same.size()), static_cast<double>(tone.size()),
              0.01 * tone.size());
  // No samples and a sample rate of 0 both return before a processor is set up.
  EXPECT_TRUE(changeVoiceSamples({}, {8000, 0, 5, 0}).empty());
  EXPECT_TRUE(changeVoiceSamples(tone, {0, 0, 5, 0}).empty());
}

// Runs three operations on a queue within one clock second and checks names, contents and
// hand-over, then calls main() directly on a cancelled one. The numbers taken by the first three
// decide the name expected for the fourth.
TEST(SoundTouchMultiThread, ResultFilesTakeFreeNamesAndReachTheMainThread) {
  platform::test::ScopedTemporaryHome home;
  // Keeps the second from moving on between the operations and the later reading of the clock, on
  // which the expected names depend.
  platform::test::ScopedManualClock clock;
  const std::vector<int16_t> tone = VoiceChangeHarmonicAmrTone(200, 1.0);
  std::vector<uint8_t> data;
  for (int16_t s : tone) {
    data.push_back(static_cast<uint16_t>(s) & 0xff);
    data.push_back(static_cast<uint16_t>(s) >> 8);
  }
  const std::string source = home.path() + "/tone.wav";
  ASSERT_TRUE(writeVoiceFile(source, VoiceChangeWav(data, 16)));

  // Needs no lock: the actions run on the main queue, which this test drives itself through the
  // run loop.
  std::map<std::string, std::string> heard;  // operation -> result path
  auto record = [&heard](const char* operation) {
    return [&heard, operation](const std::string& path) { heard[operation] = path; };
  };
  auto octave = std::make_shared<SoundTouchMultiThread>(record("octave"),
                                                        sountTouchConfig{8000, 0, 12, 0}, source);
  auto faster = std::make_shared<SoundTouchMultiThread>(record("faster"),
                                                        sountTouchConfig{8000, 100, 0, 0}, source);
  auto unreadable = std::make_shared<SoundTouchMultiThread>(
      record("unreadable"), sountTouchConfig{8000, 0, 5, 0}, home.path() + "/missing.wav");
  // Known before the operation is queued, since the constructor does the reading.
  EXPECT_FALSE(unreadable->voicefileData());
  platform::OperationQueue queue;
  for (const auto& operation : {octave, faster, unreadable}) queue.addOperation(operation);
  // Waits for the operations only. Their actions are still queued for the main thread and run in
  // the runUntil that follows.
  queue.waitUntilAllOperationsAreFinished();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return heard.size() >= 3; }, 10s));

  // All three started within one second: each took its own number from that second's on.
  const std::string folder = platform::Folders::documents() + "/SoundTouch";
  // createFileName truncates where this rounds; the two agree while the clock's fraction is below
  // half a second.
  const long long seconds =
      std::llround(platform::Date::now().timeIntervalSince1970()) - 978307200LL;
  std::set<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    expected.insert(folder + "/voiceFile" + std::to_string(seconds + i) + ".wav");
  }
  std::set<std::string> paths;
  for (const auto& [operation, path] : heard) paths.insert(path);
  // Which operation gets which number depends on scheduling, so the names are compared as a set.
  EXPECT_EQ(paths, expected);
  // Counting the folder's entries also shows that no scratch file with the ending ".writing" was
  // left behind.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    EXPECT_TRUE(
        std::regex_match(entry.path().filename().string(), std::regex("voiceFile[0-9]+\\.wav")))
        << entry.path();
  }
  EXPECT_EQ(files, 3u);
  int32_t rate = 0;
  const auto octaveSamples =
      soundFileSamples(tessaromedia::test::ReadBytes(heard["octave"]), &rate);
  EXPECT_EQ(rate, 8000);
  EXPECT_NEAR(static_cast<double>(octaveSamples.size()), static_cast<double>(tone.size()),
              0.02 * tone.size());
  // Twelve semitones double 200 Hz to 400; the tolerance of 4 Hz is 1 percent.
  EXPECT_NEAR(VoiceChangeF0(octaveSamples, 400), 400, 4);
  EXPECT_NEAR(static_cast<double>(
                  soundFileSamples(tessaromedia::test::ReadBytes(heard["faster"]), nullptr).size()),
              tone.size() / 2.0, 0.02 * tone.size() / 2);
  // The header alone: without source data there are no samples to follow it.
  EXPECT_EQ(tessaromedia::test::ReadBytes(heard["unreadable"]).size(), 44u);

  // Cancelled while it runs, an operation still writes its file but tells no one.
  auto cancelled = std::make_shared<SoundTouchMultiThread>(record("cancelled"),
                                                           sountTouchConfig{8000, 0, 5, 0}, source);
  // main() is called directly, not through a queue, so that its body runs although the operation
  // is already cancelled.
  cancelled->cancel();
  cancelled->main();
  // The first three numbers are taken, so the search for a free name ends at the fourth.
  EXPECT_TRUE(
      std::filesystem::exists(folder + "/voiceFile" + std::to_string(seconds + 3) + ".wav"));
  // A block posted now runs after anything the operation posted.
  bool marker = false;
  platform::DispatchQueue::main().async([&marker] { marker = true; });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return marker; }, 10s));
  EXPECT_EQ(heard.count("cancelled"), 0u);
}
