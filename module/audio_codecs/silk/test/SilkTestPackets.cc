/*
 * Builds SILK payloads for the decoder tests and decodes them. Frame indices and pulses, random
 * from a seed or steady by hand, go through SilkPacketWriter, which range-codes one frame after
 * another and hands out the bytes at Finish. DecodeSilkPacket decodes a payload frame by frame on
 * a state that carries over between packets, and DecodeSilkRecords does so for a byte stream of
 * framed packets.
 */
#include "module/audio_codecs/silk/test/SilkTestPackets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "module/audio_codecs/silk/SilkTables.h"

namespace tessaromedia::test {
namespace {

// Chance that a sample carries a pulse, by rate: about 20 kbit/s at each.
double PulseDensity(int rateKhz) {
  // The chance is per sample, so it falls as the rate rises: 0.29 at 8 kHz is about 2.3 pulses per
  // ms, 0.095 at 16 kHz about 1.5.
  switch (rateKhz) {
    case 8:
      return 0.29;
    case 12:
      return 0.15;
    case 16:
      return 0.095;
    default:
      return 0.05;
  }
}

}  // namespace

SilkPacketWriter::SilkPacketWriter(int rateKhz) {
  writer_.rateKhz = rateKhz;
  writer_.nlsfCodebooks[0] = rateKhz == 8 ? &kSilkNlsfVoiced10 : &kSilkNlsfVoiced16;
  writer_.nlsfCodebooks[1] = rateKhz == 8 ? &kSilkNlsfUnvoiced10 : &kSilkNlsfUnvoiced16;
  SilkRangeEncoderReset(&encoder_);
}

void SilkPacketWriter::AddFrame(SilkFrameIndices* indices, const int8_t* pulses, int vadFlag,
                                bool more, int last) {
  writer_.vadFlag = vadFlag;
  SilkWriteFrame(&writer_, indices, &encoder_, pulses);
  // Only the value 1 makes the decode loop go on to another frame; `last` counts just when `more`
  // is false.
  SilkRangeEncode(&encoder_, more ? 1 : last, kSilkFrameTerminationCdf);
  ++writer_.framesInPacket;
}

void SilkPacketWriter::Symbol(int32_t symbol, const uint16_t* cdf) {
  SilkRangeEncode(&encoder_, symbol, cdf);
}

std::vector<uint8_t> SilkPacketWriter::Finish() {
  int32_t bytes;
  SilkRangeCoderBits(&encoder_, &bytes);
  SilkRangeEncoderFlush(&encoder_);
  std::vector<uint8_t> packet(encoder_.buffer, encoder_.buffer + bytes);
  SilkRangeEncoderReset(&encoder_);
  writer_.framesInPacket = 0;
  return packet;
}

SilkRandomFrames::SilkRandomFrames(int rateKhz, uint32_t seed) : rateKhz_(rateKhz), random_(seed) {}

int SilkRandomFrames::Uniform(int low, int high) {
  // The range is inclusive, so -3..3 takes the draw modulo 7; `high` must not be below `low`.
  // Plain modulo on mt19937 gives the same frames with every standard library, which the standard
  // distributions do not promise.
  return low + static_cast<int>(random_() % static_cast<uint32_t>(high - low + 1));
}

// The order and number of draws are part of the result: one draw more or less changes what follows
// for the same seed.
void SilkRandomFrames::Next(bool first, SilkFrameIndices* indices, std::vector<int8_t>* pulses,
                            int* vadFlag) {
  constexpr int kLowestLevel = 8;
  constexpr int kHighestLevel = 56;
  SilkFrameIndices& f = *indices;
  f = SilkFrameIndices{};
  f.signalType = Uniform(0, 1);
  f.offsetType = Uniform(0, 1);
  for (int k = 0; k < kSilkSubframes; ++k) {
    if (k == 0 && first) {
      // A packet's first subframe carries the level itself as its index, yet the level walks on
      // from the previous packet's last one.
      gainLevel_ = std::clamp(gainLevel_ + Uniform(-3, 3), kLowestLevel, kHighestLevel);
      f.gainIndices[0] = gainLevel_;
      continue;
    }
    int delta = Uniform(0, 19) == 0 ? Uniform(-4, 12) : Uniform(-3, 3);
    // The bounds lie on either side of zero, so the clamp only shrinks a step. At level 55 a step
    // of 12 becomes 1, stored below as index 5; steps of -4..12 map to 0..16.
    delta = std::clamp(delta, kLowestLevel - gainLevel_, kHighestLevel - gainLevel_);
    gainLevel_ += delta;
    f.gainIndices[k] = delta + 4;
  }
  const SilkNlsfCodebook& codebook =
      rateKhz_ == 8 ? (f.signalType == 0 ? kSilkNlsfVoiced10 : kSilkNlsfUnvoiced10)
                    : (f.signalType == 0 ? kSilkNlsfVoiced16 : kSilkNlsfUnvoiced16);
  for (int s = 0; s < codebook.stages; ++s) {
    f.nlsfIndices[s] = Uniform(0, codebook.stage[s].vectors - 1);
  }
  f.nlsfInterpolation = Uniform(0, 4);
  if (f.signalType == 0) {
    const int contours = rateKhz_ == 8 ? 11 : 34;
    f.contourIndex = Uniform(0, contours - 1);
    const int offset0 =
        rateKhz_ == 8 ? kSilkContour8[0][f.contourIndex] : kSilkContour[0][f.contourIndex];
    // The encoder keeps subframe 0's lag within 18 ms.
    f.lagIndex = Uniform(0, 16 * rateKhz_ - offset0);
    // A negative contour offset widens the range drawn above: at 8 kHz an offset of -2 gives
    // 0..130, and 129 and 130 are cut to 128 here.
    f.lagIndex = std::min(f.lagIndex, 16 * rateKhz_);
    f.periodicityIndex = Uniform(0, 2);
    for (int k = 0; k < kSilkSubframes; ++k) {
      f.ltpIndex[k] = Uniform(0, kSilkLtpCodebookSize[f.periodicityIndex] - 1);
    }
    f.ltpScaleIndex = Uniform(0, 2);
  }
  f.seed = Uniform(0, 3);
  const int length = 20 * rateKhz_;
  pulses->assign(length, 0);
  const uint32_t density = static_cast<uint32_t>(PulseDensity(rateKhz_) * 1000);
  for (int i = 0; i < length; ++i) {
    if (random_() % 1000 >= density) continue;
    // Each further unit has a 45% chance, so magnitudes average about 1.8 before the rare large
    // ones. The limit of 127 lets either sign fit int8_t.
    int magnitude = 1;
    while (random_() % 100 < 45 && magnitude < 127) ++magnitude;
    if (random_() % 500 == 0) magnitude = Uniform(20, 127);
    (*pulses)[i] = static_cast<int8_t>(Uniform(0, 1) ? magnitude : -magnitude);
  }
  *vadFlag = Uniform(0, 4) == 0 ? 0 : 1;
}

std::vector<uint8_t> RandomPacket(SilkRandomFrames& source, int rateKhz, int frames) {
  SilkPacketWriter writer(rateKhz);
  for (int f = 0; f < frames; ++f) {
    SilkFrameIndices indices;
    std::vector<int8_t> pulses;
    int vadFlag;
    source.Next(f == 0, &indices, &pulses, &vadFlag);
    writer.AddFrame(&indices, pulses.data(), vadFlag, f + 1 < frames);
  }
  return writer.Finish();
}

SilkFrameIndices SteadyFrame(int rateKhz, int signalType, int gainIndex, int nlsfFirst) {
  SilkFrameIndices f;
  f.signalType = signalType;
  f.offsetType = signalType == 0 ? 0 : 1;
  f.gainIndices[0] = gainIndex;
  // Index 4 is a gain step of 0, by the same + 4 shift as in SilkRandomFrames::Next.
  for (int k = 1; k < kSilkSubframes; ++k) f.gainIndices[k] = 4;
  f.nlsfIndices[0] = nlsfFirst;
  f.nlsfInterpolation = 4;
  f.contourIndex = rateKhz == 8 ? 0 : 17;  // both leave every subframe at the base lag
  return f;
}

std::vector<int8_t> RandomPulses(int length, double density, std::mt19937& random) {
  std::vector<int8_t> pulses(length, 0);
  const uint32_t threshold = static_cast<uint32_t>(density * 1000);
  for (int8_t& p : pulses) {
    if (random() % 1000 >= threshold) continue;
    const int magnitude = 1 + static_cast<int>(random() % 3);
    p = static_cast<int8_t>(random() % 2 ? magnitude : -magnitude);
  }
  return pulses;
}

std::vector<uint8_t> OneFramePacket(int rateKhz, SilkFrameIndices frame,
                                    const std::vector<int8_t>& pulses, int vadFlag) {
  SilkPacketWriter writer(rateKhz);
  writer.AddFrame(&frame, pulses.data(), vadFlag, false);
  return writer.Finish();
}

int StrongestLtpRow() {
  int best = 0, strongest = INT32_MIN;
  for (int v = 0; v < kSilkLtpCodebookSize[2]; ++v) {
    const int16_t* taps = kSilkLtpCodebook[2] + v * kSilkLtpTaps;
    int sum = 0, others = 0;
    for (int t = 0; t < kSilkLtpTaps; ++t) {
      sum += taps[t];
      if (t != 2) others += std::abs(taps[t]);
    }
    // A tap sum of 16384 is a gain of 1. Taps 0, 100, 15000, 200, 0 would sum to 15300 and score
    // 14700. Ties keep the earlier row.
    if (sum <= 16384 && taps[2] - others > strongest) {
      strongest = taps[2] - others;
      best = v;
    }
  }
  return best;
}

double NormalisedCorrelation(const std::vector<int16_t>& x, size_t from, int lag) {
  double cross = 0, a = 0, b = 0;
  for (size_t n = std::max<size_t>(from, lag); n < x.size(); ++n) {
    cross += static_cast<double>(x[n]) * x[n - lag];
    a += static_cast<double>(x[n]) * x[n];
    b += static_cast<double>(x[n - lag]) * x[n - lag];
  }
  // The small term turns the 0 / 0 of silence or an empty range into 0; a signal that repeats
  // exactly at `lag` gives almost 1.
  return cross / std::sqrt(a * b + 1e-9);
}

SilkPacketResult DecodeSilkPacket(SilkDecoderState* state, const uint8_t* payload, int bytes) {
  SilkPacketResult result;
  const int lost = payload == nullptr ? 1 : 0;
  state->framesDecoded = 0;
  int16_t out[kSilkMaxFrameLength];
  for (;;) {
    int32_t count = 0, used = 0;
    result.codes.push_back(SilkDecodeFrame(state, out, &count, payload, bytes, lost, &used));
    result.samples.insert(result.samples.end(), out, out + count);
    // A lost packet yields exactly one frame. The frame limit ends a payload whose terminations
    // keep saying 1.
    if (lost || state->bytesLeft <= 0 || state->frameTermination != 1 ||
        state->framesDecoded >= kSilkMaxFramesPerPacket) {
      break;
    }
  }
  state->moreFrames = 0;
  return result;
}

std::vector<SilkPacketResult> DecodeSilkRecords(const uint8_t* data, size_t size) {
  auto state = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(state.get());
  std::vector<SilkPacketResult> results;
  size_t at = 0;
  while (at < size) {
    const uint8_t control = data[at];
    // Missing length bytes count as 0 and the length is cut to what is left, so any input splits
    // into records: a length of 261 with 10 bytes left takes 10.
    const size_t high = at + 1 < size ? data[at + 1] : 0;
    const size_t low = at + 2 < size ? data[at + 2] : 0;
    at = std::min(at + 3, size);
    const size_t length = std::min((high << 8) | low, size - at);
    // An exact copy, so that a read past the payload shows.
    const std::vector<uint8_t> payload(data + at, data + at + length);
    at += length;
    static const uint8_t kEmpty = 0;
    // DecodeSilkPacket takes null as lost, and an empty vector's data() may be null, so a received
    // but empty payload needs a real address.
    const uint8_t* bytes = (control & 1) ? nullptr : (payload.empty() ? &kEmpty : payload.data());
    results.push_back(DecodeSilkPacket(state.get(), bytes, static_cast<int>(payload.size())));
  }
  return results;
}

std::vector<uint8_t> SilkRecord(const std::vector<uint8_t>& packet, bool lost) {
  std::vector<uint8_t> record(3 + packet.size());
  record[0] = static_cast<uint8_t>(lost ? 1 : 0);
  // High byte first: 300 bytes give 1 and 44. The field holds at most 65535.
  record[1] = static_cast<uint8_t>(packet.size() >> 8);
  record[2] = static_cast<uint8_t>(packet.size() & 0xFF);
  std::copy(packet.begin(), packet.end(), record.begin() + 3);
  return record;
}

uint64_t SampleDigest(const std::vector<int16_t>& samples) {
  uint64_t hash = 14695981039346656037ull;
  for (int16_t s : samples) {
    for (int b = 0; b < 2; ++b) {
      // Shifting out the low byte first makes the digest independent of the host's byte order: -2
      // feeds 0xFE, then 0xFF.
      hash ^= static_cast<uint8_t>(static_cast<uint16_t>(s) >> (8 * b));
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

}  // namespace tessaromedia::test
