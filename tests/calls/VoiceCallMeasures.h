#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/interface/CodecInst.h"

// Measures of the voice call tests on what a device played, at 16 kHz.
namespace voicecall {

// A device's played samples with the place of the first in everything it played since its reset.
struct Played {
  std::vector<int16_t> samples;
  uint64_t first = 0;

  uint64_t end() const { return first + samples.size(); }
  // The samples from `from` to `to` (counts since the reset), cut to what is held.
  std::vector<int16_t> from(uint64_t from, uint64_t to) const;
};

// The level (dB full scale) a tone of `hz` at the calls' amplitude keeps after a bare encode and
// decode by `codec`: two coding modules handing each other the packets, nothing else.
double RoundTripLevelDb(const tessaromedia::CodecInst& codec, double hz);

// The tone over the last `seconds` of `samples`, 200 ms at a time: its pitch within 0.5 % and its
// level within 2 dB of `levelDb`, in three windows of four (a shared machine may make a block
// late now and then).
void ExpectTone(const std::vector<int16_t>& samples, double hz, double levelDb, const char* side,
                int seconds);
// The same for the pitch alone, over all of `samples`, the tone above -50 dBFS.
void ExpectPitch(const std::vector<int16_t>& samples, double hz, const char* side);

// The longest run (ms) of 5 ms blocks more than 20 dB under the median block, from `skipMs` after
// the first block above that floor.
double LongestGapMs(const std::vector<int16_t>& samples, int skipMs);
// The loudest 10 ms block (dBFS); -200 for none.
double LoudestBlockDb(const std::vector<int16_t>& samples);
// The strongest 50 ms window's power at `hz` (dB against a full-scale sine).
double StrongestWindowDb(const std::vector<int16_t>& samples, double hz);

// The round trip (samples) of each click of a callaudio::ClickTrain the device began to capture
// at `started` (its played count then) and heard back in `played`, the first click left out (it
// meets a jitter buffer still settling), in the clicks' order; empty when none came back.
std::vector<double> ClickRoundTrips(const Played& played, uint64_t started, int clicks);

// Speech of `text` made by espeak-ng through sox into a 16 kHz mono WAVE file at `path`; its
// samples, empty when either program failed.
std::vector<int16_t> MakeSpeech(const std::string& text, const std::string& path);

// How well `played` carries `source`, on their 10 ms envelopes: the lag (in 10 ms blocks, within
// the first `maxLagBlocks`) where the whole envelopes match best; then second by second over the
// seconds of the source holding speech, each aligned within about a hundred milliseconds of the
// lag of the one before, the first of the whole's (a jitter buffer stretches and shortens the
// audio, so the delay moves in a call): their correlation and the median of them; and the
// source's settled pauses (blocks under -60 dBFS after five such) against the played blocks at
// their second's lag.
struct SpeechMatch {
  int lagBlocks = -1;
  double correlation = 0;
  int pauses = 0;       // settled pause blocks of the source that the played span covers
  int quietPauses = 0;  // of those, played under -50 dBFS
  // Per second of the source holding speech: its lag and correlation, as text for messages.
  std::string seconds;
};
SpeechMatch MatchSpeech(const std::vector<int16_t>& source, const std::vector<int16_t>& played,
                        int maxLagBlocks);

}  // namespace voicecall
