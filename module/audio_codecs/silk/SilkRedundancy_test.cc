/*
 * Checks the redundant copy that a SILK packet can carry behind its own frames, by encoding
 * speech-like signals and reading the packets back through the decoder. One helper cuts the input
 * into 20 ms packets; another decodes a packet and reports where its frames ended. At a reported
 * loss of 5 percent the copy must replace the preceding packet better than concealment does, while
 * at 0 and 1 percent packets must end with their frames. Decoder states are duplicated as
 * snapshots, so that one packet can be decoded in several ways from the same history.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/SilkCodec.h"

namespace tessaromedia {
namespace {

struct SilkRedPacket {
  std::vector<uint8_t> bytes;
};

// Only whole blocks of 320 samples, 20 ms at 16 kHz, are encoded: 1000 input samples give 3
// packets and the last 40 samples are left out.
std::vector<SilkRedPacket> SilkRedEncode(const std::vector<int16_t>& input, int lossPercent) {
  auto state = std::make_unique<SilkEncoderState>();
  SilkEncoderControl control;
  EXPECT_EQ(SilkInitEncoder(state.get(), &control), 0);
  control.apiRateHz = control.maxInternalRateHz = 16000;
  control.packetSamples = 320;
  control.targetRateBps = 20000;
  control.lossPercent = lossPercent;
  control.complexity = 2;
  control.fecEnabled = 1;
  control.dtxEnabled = 0;
  std::vector<SilkRedPacket> packets;
  for (size_t at = 0; at + 320 <= input.size(); at += 320) {
    uint8_t out[kSilkMaxPacketBytes];
    // Goes in as the byte budget and comes back as the packet's size, so it has to be set again
    // for every packet.
    int32_t bytes = kSilkEncodeByteBudget;
    EXPECT_EQ(SilkEncode(state.get(), control, input.data() + at, 320, out, &bytes), 0);
    EXPECT_GT(bytes, 0);
    packets.push_back({std::vector<uint8_t>(out, out + bytes)});
  }
  return packets;
}

// One 20 ms packet through the decoder: its samples, the last frame's terminator and where the
// bytes behind the frames start.
struct SilkRedDecoded {
  std::vector<int16_t> samples;
  int32_t code = 0;
  int32_t terminator = 0;
  size_t tail = 0;
  int32_t fecOffset = 0;
};

SilkRedDecoded SilkRedDecode(SilkDecoderState* state, const uint8_t* payload, size_t size) {
  SilkDecoderControl control;
  control.apiRateHz = 16000;
  SilkRedDecoded result;
  int16_t out[960];
  int32_t count = 0;
  result.code = SilkDecode(state, &control, payload == nullptr ? 1 : 0, payload,
                           static_cast<int32_t>(size), out, &count);
  EXPECT_EQ(control.moreFrames, 0);
  result.samples.assign(out, out + count);
  result.terminator = state->frameTermination;
  // The decoder leaves the number of unread bytes in its state: a 60-byte packet with 20 left has
  // its tail at offset 40, and a tail equal to size means that nothing follows the frames.
  result.tail = size - static_cast<size_t>(state->bytesLeft);
  result.fecOffset = control.fecOffset;
  return result;
}

double SilkRedErrorEnergy(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double e = 0;
  // The difference of two samples can reach 65535, whose square does not fit an int, so the
  // product is formed in double. The longer vector's excess is ignored.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) e += double(a[i] - b[i]) * (a[i] - b[i]);
  return e;
}

TEST(SilkRedundancy, PacketsAfterSpeechCarryTheCopyThatReplacesALostPacket) {
  const auto speech = test::MakeSpeechLike(16000, 4.0, 21).samples;
  const auto packets = SilkRedEncode(speech, 5);
  auto decoder = std::make_unique<SilkDecoderState>();
  ASSERT_EQ(SilkInitDecoder(decoder.get()), 0);

  int withCopy = 0;
  int fecOffsetOne = 0;
  double copyError = 0, concealError = 0;
  for (size_t n = 0; n + 1 < packets.size(); ++n) {
    // The decoder as it stands before packet n: packet n is what the copy in n + 1 replaces.
    const SilkDecoderState before = *decoder;
    const auto clean = SilkRedDecode(decoder.get(), packets[n].bytes.data(), packets[n].bytes.size());
    ASSERT_EQ(clean.code, 0);
    EXPECT_NE(clean.terminator, 3);
    if (clean.terminator == 2) fecOffsetOne += clean.fecOffset == 1;

    const SilkDecoderState afterClean = *decoder;
    // Looking ahead happens on a throwaway state, because the main decoder must still meet packet
    // n + 1 with nothing later than packet n in its history.
    SilkDecoderState probe = afterClean;
    const auto& next = packets[n + 1].bytes;
    const auto nextDecoded = SilkRedDecode(&probe, next.data(), next.size());
    if (nextDecoded.terminator != 2) continue;
    ++withCopy;
    ASSERT_LT(nextDecoded.tail, next.size());
    const size_t copyBytes = next.size() - nextDecoded.tail;
    EXPECT_LE(copyBytes, 1024u);

    SilkDecoderState fromCopy = before;
    // The tail is handed over as a packet of its own, and its terminator of 0 shows that no
    // further copy is nested in it.
    const auto copy = SilkRedDecode(&fromCopy, next.data() + nextDecoded.tail, copyBytes);
    EXPECT_EQ(copy.code, 0) << "packet " << n;
    EXPECT_EQ(copy.terminator, 0);
    SilkDecoderState concealing = before;
    const auto concealed = SilkRedDecode(&concealing, nullptr, 0);
    copyError += SilkRedErrorEnergy(copy.samples, clean.samples);
    concealError += SilkRedErrorEnergy(concealed.samples, clean.samples);
  }
  std::printf("%d of %zu packets carry a copy; copy error %.3g, concealment error %.3g\n",
              withCopy, packets.size(), copyError, concealError);
  EXPECT_GT(withCopy, static_cast<int>(packets.size()) / 4);
  EXPECT_GT(fecOffsetOne, 0);
  // Less than half the error energy means that the copies come out more than 3 dB better than
  // concealment over the same packets.
  EXPECT_LT(copyError, concealError / 2);
}

TEST(SilkRedundancy, NoCopyAtTheSystemsLoss) {
  const auto speech = test::MakeSpeechLike(16000, 2.0, 22).samples;
  for (int loss : {0, 1}) {
    const auto packets = SilkRedEncode(speech, loss);
    auto decoder = std::make_unique<SilkDecoderState>();
    ASSERT_EQ(SilkInitDecoder(decoder.get()), 0);
    for (const auto& packet : packets) {
      const auto decoded = SilkRedDecode(decoder.get(), packet.bytes.data(), packet.bytes.size());
      EXPECT_EQ(decoded.terminator, 0) << loss;
      EXPECT_EQ(decoded.tail, packet.bytes.size()) << loss;
    }
  }
}

}  // namespace
}  // namespace tessaromedia
