#pragma once

#include <cstdint>
#include <vector>

// Signals the audio tests and benchmarks generate: sines and sweeps, white and low-passed noise
// at set levels, and a speech-like signal with its speech and pause blocks marked. Levels are in
// dB relative to full scale, where 0 dB is a mean square of 32767² (a full-scale square wave).
// Every generator is deterministic for its seed.
namespace tessaromedia::test {

std::vector<int16_t> Sine(double frequencyHz, int rateHz, int samples, double amplitude,
                          double phase = 0.0);

// A sine whose frequency glides exponentially from `fromHz` to `toHz`.
std::vector<int16_t> SineSweep(double fromHz, double toHz, int rateHz, int samples,
                               double amplitude);

// Gaussian white noise of the given level.
std::vector<int16_t> WhiteNoise(int samples, double levelDb, uint32_t seed);

// White noise through the one-pole low-pass y[n] = x[n] + pole × y[n-1], then set to the level.
std::vector<int16_t> LowPassedNoise(int samples, double levelDb, double pole, uint32_t seed);

// Sample-wise saturating sum of two signals of the same length.
std::vector<int16_t> Mixed(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

// A speech-like signal: words of vowel-like voiced sound (harmonics of a gliding pitch through
// three formant resonators, one vowel per syllable) separated by silent pauses. `blocks` marks
// each 10 ms block: speech (wholly inside a word), pause (wholly inside a pause) or edge.
struct SpeechLike {
  enum class Block { kSpeech, kPause, kEdge };
  std::vector<int16_t> samples;
  std::vector<Block> blocks;
  double speechLevelDb = 0;  // level over the speech blocks
};
SpeechLike MakeSpeechLike(int rateHz, double seconds, uint32_t seed);

// The pause blocks that follow at least `quietBlocks` other pause blocks: noise alone, away from
// the tail that speech processing keeps after a word.
std::vector<bool> SettledPauses(const SpeechLike& speech, int quietBlocks);

// Level in dB of a span of samples (-inf for silence).
double LevelDb(const int16_t* samples, int count);
double LevelDb(const std::vector<int16_t>& samples);

}  // namespace tessaromedia::test
