/*
 * Builds repeatable 16-bit signals for tests. Generators work in double and convert at the end
 * through one rounding and saturating step; noise is first scaled to its requested level. Random
 * values come from a generator made afresh from the seed in each call, so the order of draws is
 * part of the result: adding or moving one changes the signal that follows. The speech-like signal
 * also records which blocks are words or pauses, and the pause selection relies on those marks
 * instead of measuring the sound.
 */
#include "common_audio/test/AudioTestSignals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tessaromedia::test {
namespace {

constexpr double kFullScale = 32767.0;

// Rounds first and then limits, so 40000.0 becomes 32767 instead of wrapping in the cast.
int16_t Clamped(double value) {
  return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

// Uniform and Gaussian numbers from mt19937's raw output, whose sequence the standard fixes.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  // The added half keeps the value strictly between 0 and 1, so the logarithm in Gaussian() never
  // sees 0.
  double Uniform() { return (static_cast<double>(engine_()) + 0.5) / 4294967296.0; }
  // Box-Muller transform, using only the cosine half of the pair. The two draws are separate
  // statements because the order of calls within one expression is not fixed, and swapping them
  // would change the sequence.
  double Gaussian() {
    const double u1 = Uniform();
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
  }

 private:
  std::mt19937 engine_;
};

// Scales by the ratio of wanted to measured RMS: -20 dB asks for 3276.7. An empty or all-zero
// signal gets gain 0 instead of a division by zero. Peaks that saturate afterwards lower the level
// slightly.
std::vector<int16_t> ToLevel(const std::vector<double>& signal, double levelDb) {
  double meanSquare = 0;
  for (double v : signal) meanSquare += v * v;
  meanSquare /= std::max<size_t>(signal.size(), 1);
  const double target = kFullScale * std::pow(10.0, levelDb / 20.0);
  const double gain = meanSquare > 0 ? target / std::sqrt(meanSquare) : 0.0;
  std::vector<int16_t> out(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) out[i] = Clamped(signal[i] * gain);
  return out;
}

// A two-pole resonator at `frequency` with `bandwidth`, normalised to unit gain at its peak.
class Resonator {
 public:
  Resonator(double frequency, double bandwidth, double rate) {
    // The pole radius falls as the bandwidth grows and stays below 1 for a positive one, so the
    // ringing dies away: 90 Hz at 16 kHz gives about 0.982.
    const double r = std::exp(-M_PI * bandwidth / rate);
    a1_ = 2 * r * std::cos(2 * M_PI * frequency / rate);
    a2_ = -r * r;
    gain_ = 1 - r;
  }
  double Step(double x) {
    const double y = gain_ * x + a1_ * y1_ + a2_ * y2_;
    // The older output must be saved before y1_ is overwritten, or both delays would hold the same
    // value.
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double a1_ = 0, a2_ = 0, gain_ = 1, y1_ = 0, y2_ = 0;
};

struct Vowel {
  double f1, f2, f3;
};
// MakeSpeechLike picks a row with a literal 5, so a change in the number of rows has to be made
// there too.
constexpr Vowel kVowels[] = {
    {730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}, {570, 840, 2410}};

}  // namespace

std::vector<int16_t> Sine(double frequencyHz, int rateHz, int samples, double amplitude,
                          double phase) {
  std::vector<int16_t> out(samples);
  for (int n = 0; n < samples; ++n) {
    out[n] = Clamped(amplitude * std::sin(2 * M_PI * frequencyHz * n / rateHz + phase));
  }
  return out;
}

// The frequency is multiplied by a constant factor per sample, so halfway through it is the
// geometric mean: 100 to 6400 Hz passes 800 Hz. Both ends must be positive for the logarithm.
std::vector<int16_t> SineSweep(double fromHz, double toHz, int rateHz, int samples,
                               double amplitude) {
  std::vector<int16_t> out(samples);
  const double growth = std::log(toHz / fromHz) / samples;
  double phase = 0;
  for (int n = 0; n < samples; ++n) {
    out[n] = Clamped(amplitude * std::sin(phase));
    // The phase is accumulated because the frequency changes with every sample; this keeps the
    // waveform continuous.
    phase += 2 * M_PI * fromHz * std::exp(growth * n) / rateHz;
  }
  return out;
}

std::vector<int16_t> WhiteNoise(int samples, double levelDb, uint32_t seed) {
  // With a pole of 0 the recursion passes its input through, so the samples stay independent.
  return LowPassedNoise(samples, levelDb, 0.0, seed);
}

std::vector<int16_t> LowPassedNoise(int samples, double levelDb, double pole, uint32_t seed) {
  Random random(seed);
  std::vector<double> signal(samples);
  double previous = 0;
  // The pole's magnitude must be below 1 or the recursion grows without limit. A pole of 0.9
  // raises the variance about 5.3 times, which is why the level is set afterwards.
  for (int n = 0; n < samples; ++n) previous = signal[n] = random.Gaussian() + pole * previous;
  return ToLevel(signal, levelDb);
}

// The result has the length of the shorter input, and sums saturate: 30000 + 10000 gives 32767.
std::vector<int16_t> Mixed(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  std::vector<int16_t> out(std::min(a.size(), b.size()));
  for (size_t i = 0; i < out.size(); ++i) out[i] = Clamped(static_cast<double>(a[i]) + b[i]);
  return out;
}

// Alternates words and silent gaps until the length is used up, filtering a harmonic source
// through three resonators in series. Levels and block marks are worked out afterwards, from the
// finished signal and the record of word samples.
SpeechLike MakeSpeechLike(int rateHz, double seconds, uint32_t seed) {
  Random random(seed);
  const int total = static_cast<int>(seconds * rateHz);
  std::vector<double> signal(total, 0.0);
  std::vector<bool> inWord(total, false);
  const int ramp = rateHz * 30 / 1000;
  int position = rateHz * 300 / 1000;  // a short pause first
  double phase = 0;
  while (position < total) {
    // Gives 1 to 3 syllables of 180 to 330 ms, all of equal length within a word. The last word is
    // cut where the signal ends.
    const int syllables = 1 + static_cast<int>(random.Uniform() * 3);
    const int syllableLength = static_cast<int>((0.18 + 0.15 * random.Uniform()) * rateHz);
    const int wordLength = std::min(syllables * syllableLength, total - position);
    const double pitchStart = 95 + 90 * random.Uniform();
    const double pitchEnd = pitchStart * (0.75 + 0.5 * random.Uniform());
    for (int s = 0; s < syllables; ++s) {
      const Vowel& vowel = kVowels[static_cast<int>(random.Uniform() * 5) % 5];
      Resonator f1(vowel.f1, 90, rateHz), f2(vowel.f2, 110, rateHz), f3(vowel.f3, 170, rateHz);
      for (int i = 0; i < syllableLength; ++i) {
        const int word = s * syllableLength + i;
        if (word >= wordLength) break;
        const int n = position + word;
        const double pitch = pitchStart + (pitchEnd - pitchStart) * word / wordLength;
        // The phase carries on through syllables and words, so a new pitch causes no jump. Taking
        // off a full turn changes nothing for the harmonics, as k is a whole number.
        phase += 2 * M_PI * pitch / rateHz;
        if (phase > 2 * M_PI) phase -= 2 * M_PI;
        double source = 0;
        // Harmonics stop 100 Hz below half the rate so that none folds back: at 8000 Hz with a
        // pitch of 100 Hz, the last is k = 38.
        for (int k = 1; k * pitch < rateHz / 2.0 - 100; ++k) source += std::cos(k * phase) / k;
        const double y = f3.Step(f2.Step(f1.Step(source)) * 4) * 4;
        double envelope = 1.0;
        if (word < ramp) envelope = 0.5 - 0.5 * std::cos(M_PI * word / ramp);
        // This fade-out replaces the fade-in where they overlap, which can happen only in a last
        // word cut shorter than two ramps.
        if (wordLength - word < ramp)
          envelope = 0.5 - 0.5 * std::cos(M_PI * (wordLength - word) / ramp);
        // The sound dips a little where one syllable meets the next.
        const double dip = 1.0 - 0.3 * std::pow(std::cos(M_PI * i / syllableLength), 8);
        signal[n] = y * envelope * dip;
        // Marks by position, not by loudness, so the quiet fades at a word's ends still belong to
        // the word.
        inWord[n] = true;
      }
    }
    position += wordLength + static_cast<int>((0.3 + 0.5 * random.Uniform()) * rateHz);
  }
  // Speech at -20 dB over the word samples.
  double meanSquare = 0;
  int wordSamples = 0;
  for (int n = 0; n < total; ++n) {
    if (inWord[n]) {
      meanSquare += signal[n] * signal[n];
      ++wordSamples;
    }
  }
  // The mean runs over word samples only, so the share of pauses in the signal does not alter the
  // speech level.
  const double gain =
      kFullScale * std::pow(10.0, -20.0 / 20.0) / std::sqrt(meanSquare / std::max(wordSamples, 1));
  SpeechLike speech;
  speech.samples.resize(total);
  for (int n = 0; n < total; ++n) speech.samples[n] = Clamped(signal[n] * gain);
  const int block = rateHz / 100;
  double speechSquare = 0;
  int speechCount = 0;
  for (int b = 0; b + block <= total; b += block) {
    const int words =
        static_cast<int>(std::count(inWord.begin() + b, inWord.begin() + b + block, true));
    // A block stays an edge unless it lies wholly in a word or wholly outside. An incomplete block
    // at the end gets no mark.
    SpeechLike::Block kind = SpeechLike::Block::kEdge;
    if (words == block) kind = SpeechLike::Block::kSpeech;
    if (words == 0) kind = SpeechLike::Block::kPause;
    speech.blocks.push_back(kind);
    if (kind == SpeechLike::Block::kSpeech) {
      for (int n = b; n < b + block; ++n)
        speechSquare += double(speech.samples[n]) * speech.samples[n];
      speechCount += block;
    }
  }
  // Measured from the final samples in whole speech blocks, so it can differ from the -20 dB aimed
  // at: edge blocks are left out and peaks may have saturated.
  speech.speechLevelDb =
      10 * std::log10(speechSquare / std::max(speechCount, 1) / (kFullScale * kFullScale));
  return speech;
}

std::vector<bool> SettledPauses(const SpeechLike& speech, int quietBlocks) {
  std::vector<bool> settled(speech.blocks.size(), false);
  int run = 0;
  for (size_t b = 0; b < speech.blocks.size(); ++b) {
    run = speech.blocks[b] == SpeechLike::Block::kPause ? run + 1 : 0;
    // The run includes the current block: with quietBlocks = 2, four pauses in a row give false,
    // false, true, true. A speech or edge block starts the count again.
    settled[b] = run > quietBlocks;
  }
  return settled;
}

double LevelDb(const int16_t* samples, int count) {
  double meanSquare = 0;
  for (int i = 0; i < count; ++i) meanSquare += static_cast<double>(samples[i]) * samples[i];
  // Returns before the logarithm and the division by count, so silence and an empty span give the
  // same result.
  if (meanSquare <= 0 || count <= 0) return -std::numeric_limits<double>::infinity();
  return 10 * std::log10(meanSquare / count / (kFullScale * kFullScale));
}

double LevelDb(const std::vector<int16_t>& samples) {
  return LevelDb(samples.data(), static_cast<int>(samples.size()));
}

}  // namespace tessaromedia::test
