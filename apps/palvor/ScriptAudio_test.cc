/*
 * Checks the script runner's sound functions against signals whose pitch and level can be worked
 * out by hand. `scriptAudioTone` makes the sines, and the expected levels follow from amplitude /
 * sqrt(2) against 32768. The speech test runs the real espeak-ng and sox, so both must be
 * installed for it to pass. The WAV test writes a file and reads it back through SoundFile.
 */
#include "apps/palvor/ScriptAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/SoundFile.h"

namespace {

constexpr int kScriptAudioRate = 16000;

// `seconds` of a tone at `amplitude`, with white noise of `noise` peak added.
std::vector<int16_t> scriptAudioTone(double hz, double seconds, double amplitude,
                                     double noise = 0) {
  // The fixed seed gives the same noise on every run, so the tolerances below never meet a new
  // random case.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> spread(-noise, noise);
  std::vector<int16_t> samples(static_cast<size_t>(seconds * kScriptAudioRate));
  for (size_t n = 0; n < samples.size(); ++n) {
    const double value = amplitude * std::sin(2 * M_PI * hz * n / kScriptAudioRate);
    samples[n] = static_cast<int16_t>(std::lround(value + (noise > 0 ? spread(random) : 0)));
  }
  return samples;
}

TEST(ScriptAudio, MeasuresPitchLevelAndTheQuietestTenth) {
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
    double pitchHz;  // 0: none expected
    double levelDbfs;
    double quietestDbfs;
  };
  std::vector<int16_t> gapped = scriptAudioTone(440, 1, 8000);
  // Samples 8000 to 9599 are exactly the sixth block of 1600, so one block is wholly silent. They
  // also hold 44 full periods of 440 Hz, which keeps the mean near zero.
  std::fill(gapped.begin() + 8000, gapped.begin() + 9600, 0);  // 100 ms gone mid-second
  std::vector<int16_t> offset = scriptAudioTone(660, 1, 4000);
  // The peak of 7000 still fits 16 bits. Were the mean not removed, the RMS would be about 4123
  // and the lowest sample, -1000, would stay above the arming level of -1237, so no pitch would be
  // found.
  for (int16_t& sample : offset) sample = static_cast<int16_t>(sample + 3000);  // DC
  // For steady tones the quietest tenth equals the whole. In the noise case 8000 * 0.0316 is an
  // RMS of about 253, and 1.7, close to sqrt(3), turns that into the peak of evenly spread noise.
  const Case cases[] = {
      {"440 Hz at 8000", scriptAudioTone(440, 1, 8000), 440, -15.26, -15.26},
      {"660 Hz in noise 30 dB below", scriptAudioTone(660, 1, 8000, 8000 * 0.0316 * 1.7), 660,
       -15.26, -15.26},
      {"3400 Hz, few samples a period", scriptAudioTone(3400, 1, 8000), 3400, -15.26, -15.26},
      {"a tone riding on an offset", offset, 660, -21.28, -21.28},
      {"silence", std::vector<int16_t>(16000, 0), 0, ScriptAudio::kSilentDbfs,
       ScriptAudio::kSilentDbfs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScriptAudio::Measure heard =
        ScriptAudio::measure(c.samples.data(), c.samples.size(), kScriptAudioRate);
    if (c.pitchHz > 0) {
      // A tenth of a percent, so 0.44 Hz at 440 Hz.
      EXPECT_NEAR(heard.pitchHz, c.pitchHz, c.pitchHz * 0.001);
    } else {
      EXPECT_EQ(heard.pitchHz, 0);
    }
    EXPECT_NEAR(heard.levelDbfs, c.levelDbfs, 0.2);
    EXPECT_NEAR(heard.quietestDbfs, c.quietestDbfs, 0.3);
  }
  // A gap keeps the pitch of the rest but shows as a silent tenth.
  const ScriptAudio::Measure heard =
      ScriptAudio::measure(gapped.data(), gapped.size(), kScriptAudioRate);
  EXPECT_LT(heard.quietestDbfs, -100);
  // Losing a tenth of the energy costs about 0.46 dB, from -15.26 to about -15.72, so the overall
  // level hardly shows the gap.
  EXPECT_GT(heard.levelDbfs, -16.0);
}

TEST(ScriptAudio, FindsEachToneOfAMixByItsPitchAndLevel) {
  std::vector<int16_t> mix = scriptAudioTone(440, 1, 6000, 250);
  const std::vector<int16_t> second = scriptAudioTone(660, 1, 3000);
  const std::vector<int16_t> offPitch = scriptAudioTone(1106, 1, 3000);
  for (size_t n = 0; n < mix.size(); ++n) {
    // Halving gives the third tone an amplitude of 1500. The peaks add up to at most about 10750,
    // so the sum does not overflow 16 bits.
    mix[n] = static_cast<int16_t>(mix[n] + second[n] + offPitch[n] / 2);
  }
  struct Case {
    const char* what;
    double near;
    double hz;  // 0: no tone there
    // Where `hz` is 0 this is an upper bound, not an expected value.
    double levelDbfs;
  };
  const Case cases[] = {
      {"the loudest tone, in noise", 440, 440, -17.76},
      {"a weaker tone", 660, 660, -23.78},
      {"a tone 0.55 % off, found where it is", 1100, 1106, -29.80},
      {"no tone: only the noise's share of the band", 880, 0, -65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A span of 0.01 keeps the other tones out of each search: around 1100 it covers 1089 to 1111,
    // and around 880 it holds none of the three.
    const ScriptAudio::Tone tone =
        ScriptAudio::toneNear(mix.data(), mix.size(), kScriptAudioRate, c.near, 0.01);
    if (c.hz > 0) {
      EXPECT_NEAR(tone.hz, c.hz, 0.1);
      EXPECT_NEAR(tone.levelDbfs, c.levelDbfs, 0.5);
    } else {
      EXPECT_LT(tone.levelDbfs, c.levelDbfs);
    }
  }
  // The level of silence is the floor constant itself, so exact equality holds.
  const std::vector<int16_t> silence(16000, 0);
  EXPECT_EQ(
      ScriptAudio::toneNear(silence.data(), silence.size(), kScriptAudioRate, 440, 0.01).levelDbfs,
      ScriptAudio::kSilentDbfs);
}

TEST(ScriptAudio, SpeaksAnyTextAsTextOnly) {
  platform::test::ScopedTemporaryHome home;
  platform::test::TemporaryFolder folder;
  // Lies in a folder made for this test, so a shell that ran the third text would leave a file
  // there for the last check to find.
  const std::string planted = folder.file("planted");
  // A text like an option or a shell command is spoken, never run.
  for (const std::string& text :
       {std::string("hello there"), std::string("--version"), "$(touch " + planted + ")"}) {
    SCOPED_TRACE(text);
    std::string problem;
    auto speech = ScriptAudio::speak(text, kScriptAudioRate, &problem);
    ASSERT_TRUE(speech) << problem;
    // Between a quarter of a second and ten seconds, 4000 to 160000 samples: wide enough for any
    // voice, yet it catches an empty or runaway result.
    EXPECT_GT(speech->size(), static_cast<size_t>(kScriptAudioRate / 4));
    EXPECT_LT(speech->size(), static_cast<size_t>(kScriptAudioRate * 10));
    EXPECT_GT(ScriptAudio::measure(speech->data(), speech->size(), kScriptAudioRate).levelDbfs,
              -40);
  }
  EXPECT_FALSE(std::filesystem::exists(planted));
}

TEST(ScriptAudio, WritesAMonoWavFileThatReadsBack) {
  platform::test::TemporaryFolder folder;
  const std::vector<int16_t> samples = scriptAudioTone(440, 0.5, 8000);
  ASSERT_TRUE(ScriptAudio::writeWav(folder.file("a.wav"), samples, kScriptAudioRate));
  auto read = platform::media::SoundFile::read(folder.file("a.wav"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sampleRate, static_cast<uint32_t>(kScriptAudioRate));
  // 16-bit samples are stored unchanged, so the comparison is exact.
  EXPECT_EQ(read->samples, samples);
  // The parent folder does not exist and is not created, so the writer cannot open the file and
  // the call returns false.
  EXPECT_FALSE(
      ScriptAudio::writeWav(folder.file("no/such/folder/a.wav"), samples, kScriptAudioRate));
}

}  // namespace
