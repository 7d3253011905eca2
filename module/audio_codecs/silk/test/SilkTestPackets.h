#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkFrameCoding.h"
#include "module/audio_codecs/silk/SilkRangeCoder.h"

// Test fixtures for the SILK decoder: a packet writer that codes frames through SilkWriteFrame
// with their terminations (and raw symbols for packets no encoder would write), seeded random
// valid frames near 20 kbit/s, and the per-packet decode loop of the codec interface.
namespace tessaromedia::test {

// Writes one packet of 1..5 frames.
class SilkPacketWriter {
 public:
  explicit SilkPacketWriter(int rateKhz);

  // Codes a frame; `more` writes the termination 1 (more frames follow), else `last`.
  void AddFrame(SilkFrameIndices* indices, const int8_t* pulses, int vadFlag, bool more,
                int last = 0);
  // A raw symbol (for hand-made payloads).
  void Symbol(int32_t symbol, const uint16_t* cdf);
  // The packet's bytes; the writer starts a new packet.
  std::vector<uint8_t> Finish();

  SilkFrameWriterState& writer() { return writer_; }
  SilkRangeCoderState& encoder() { return encoder_; }
  int rateKhz() const { return writer_.rateKhz; }

 private:
  SilkFrameWriterState writer_;
  SilkRangeCoderState encoder_;
};

// Seeded random frames that an encoder could write: every index within its range, lags that
// keep the long-term synthesis inside its history, gains on a gentle random walk, and sparse
// pulses near 20 kbit/s with an occasional large one that needs escapes.
class SilkRandomFrames {
 public:
  SilkRandomFrames(int rateKhz, uint32_t seed);
  // The next frame; `first` is the packet's first frame (absolute gain index).
  void Next(bool first, SilkFrameIndices* indices, std::vector<int8_t>* pulses, int* vadFlag);

 private:
  int Uniform(int low, int high);  // inclusive
  int rateKhz_;
  std::mt19937 random_;
  int gainLevel_ = 30;
};

// A packet of `frames` frames drawn from `source`.
std::vector<uint8_t> RandomPacket(SilkRandomFrames& source, int rateKhz, int frames);

// A frame of one signal type with a steady gain (index `gainIndex`, no change between subframes),
// the NLSF vector of first-stage index `nlsfFirst`, no interpolation and, voiced, the same lag in
// every subframe.
SilkFrameIndices SteadyFrame(int rateKhz, int signalType, int gainIndex, int nlsfFirst);
// Pulses of magnitude 1..3 with random signs on a `density` share of the samples.
std::vector<int8_t> RandomPulses(int length, double density, std::mt19937& random);
// One frame as a whole packet.
std::vector<uint8_t> OneFramePacket(int rateKhz, SilkFrameIndices frame,
                                    const std::vector<int8_t>& pulses, int vadFlag = 1);
// The row of LTP codebook 2 whose centre tap leads the others most, with a gain of at most 1.
int StrongestLtpRow();
// Normalised correlation of x[n] and x[n − lag] over n from `from` on.
double NormalisedCorrelation(const std::vector<int16_t>& x, size_t from, int lag);

// The decoder's per-packet loop: frames until the packet ends (the termination says no more,
// no bytes are left, five frames were decoded, or a frame failed). A null payload conceals one
// frame.
struct SilkPacketResult {
  std::vector<int32_t> codes;  // one per frame
  std::vector<int16_t> samples;
};
SilkPacketResult DecodeSilkPacket(SilkDecoderState* state, const uint8_t* payload, int bytes);

// The fuzz target's input: records of a control byte (bit 0: the packet is lost), a 16-bit
// big-endian length and that many payload bytes, decoded packet after packet on one decoder.
std::vector<SilkPacketResult> DecodeSilkRecords(const uint8_t* data, size_t size);
std::vector<uint8_t> SilkRecord(const std::vector<uint8_t>& packet, bool lost = false);

// 64-bit FNV-1a of samples, for golden outputs.
uint64_t SampleDigest(const std::vector<int16_t>& samples);

}  // namespace tessaromedia::test
