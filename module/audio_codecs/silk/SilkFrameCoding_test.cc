/*
 * Writes frames with SilkPacketWriter, reads them back with SilkReadFrame and compares indices,
 * pulses and rebuilt parameters. FrameReader stands in for the frame decoder by doing its
 * bookkeeping between frames, and Expected keeps a parallel copy of the gain and NLSF history.
 * Both carry state from one frame to the next, so frames must be read and checked in the order
 * they were written. The remaining tests cover unvoiced frames, escapes, the final payload check,
 * the first frame after a reset and the lag arithmetic.
 */
#include "module/audio_codecs/silk/SilkFrameCoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkGainQuantiser.h"
#include "module/audio_codecs/silk/SilkNlsf.h"
#include "module/audio_codecs/silk/test/SilkTestPackets.h"

namespace tessaromedia {
namespace {

using test::SilkPacketWriter;
using test::SilkRandomFrames;

// A decoder state positioned to read the frames of packets with SilkReadFrame directly.
class FrameReader {
 public:
  FrameReader() : state_(std::make_unique<SilkDecoderState>()) { SilkResetDecoder(state_.get()); }

  void Load(const std::vector<uint8_t>& packet) {
    // Marks the next frame as a packet's first. The gain and NLSF history is left alone, since it
    // runs on across packets.
    state_->framesDecoded = 0;
    SilkRangeDecoderLoad(&state_->rangeDecoder, packet.data(), static_cast<int32_t>(packet.size()));
  }
  // Reads the next frame as the frame decoder does for a good one.
  int32_t Read(SilkDecoderFrameParams* params, int32_t* pulses) {
    SilkReadFrame(state_.get(), params, pulses, 1);
    // Only a good frame advances the counters. Without this step the second frame would be parsed
    // as a packet's first, and interpolation would stay off.
    if (state_->rangeDecoder.error == 0) {
      ++state_->framesDecoded;
      state_->firstFrameAfterReset = 0;
    }
    return state_->rangeDecoder.error;
  }
  SilkDecoderState& state() { return *state_; }

 private:
  std::unique_ptr<SilkDecoderState> state_;
};

// Only the first `stages` NLSF indices are coded, so the rest are not compared. For unvoiced
// frames the reader leaves the pitch indices untouched; they match only if params is freshly
// constructed and the written fields are zero.
void ExpectSameIndices(const SilkFrameIndices& a, const SilkFrameIndices& b, int stages) {
  EXPECT_EQ(a.signalType, b.signalType);
  EXPECT_EQ(a.offsetType, b.offsetType);
  EXPECT_EQ(std::vector<int32_t>(a.gainIndices, a.gainIndices + 4),
            std::vector<int32_t>(b.gainIndices, b.gainIndices + 4));
  EXPECT_EQ(std::vector<int32_t>(a.nlsfIndices, a.nlsfIndices + stages),
            std::vector<int32_t>(b.nlsfIndices, b.nlsfIndices + stages));
  EXPECT_EQ(a.nlsfInterpolation, b.nlsfInterpolation);
  EXPECT_EQ(a.lagIndex, b.lagIndex);
  EXPECT_EQ(a.contourIndex, b.contourIndex);
  EXPECT_EQ(a.periodicityIndex, b.periodicityIndex);
  EXPECT_EQ(std::vector<int32_t>(a.ltpIndex, a.ltpIndex + 4),
            std::vector<int32_t>(b.ltpIndex, b.ltpIndex + 4));
  EXPECT_EQ(a.ltpScaleIndex, b.ltpScaleIndex);
  EXPECT_EQ(a.seed, b.seed);
  EXPECT_EQ(a.rateLevel, b.rateLevel);
}

// What the reader must rebuild from the written indices: the writer's own dequantisation.
struct Expected {
  // Must equal the decoder's gain index after a reset, or the first dequantised gains may differ.
  int32_t previousGain = 1;
  int32_t previousNlsf[16] = {};
  // The first frame since the reset, not the first of a packet: interpolation may reach back
  // across packets.
  bool firstFrame = true;

  void Check(const SilkFrameIndices& written, int framesInPacket, int rateKhz,
             const SilkDecoderFrameParams& read) {
    // The LPC order is 10 at 8 kHz and 16 at the other rates, and it also decides which pair of
    // codebooks applies.
    const int d = rateKhz == 8 ? 10 : 16;
    int32_t gains[4];
    SilkGainDequantise(gains, written.gainIndices, &previousGain, framesInPacket);
    EXPECT_EQ(std::vector<int32_t>(gains, gains + 4),
              std::vector<int32_t>(read.gainsQ16, read.gainsQ16 + 4));
    const SilkNlsfCodebook& codebook =
        d == 10 ? (written.signalType == 0 ? kSilkNlsfVoiced10 : kSilkNlsfUnvoiced10)
                : (written.signalType == 0 ? kSilkNlsfVoiced16 : kSilkNlsfUnvoiced16);
    int32_t nlsf[16];
    SilkNlsfDecode(nlsf, codebook, written.nlsfIndices, d);
    int16_t lpc[2][16];
    SilkNlsfToLpcStable(lpc[1], nlsf, d);
    const int interpolation = firstFrame ? 4 : written.nlsfInterpolation;
    EXPECT_EQ(read.nlsfInterpolation, interpolation);
    if (interpolation < 4) {
      int32_t mid[16];
      // The shift rounds down, also for negative differences: factor 1, previous 1000 and new 997
      // give 1000 + (-3 >> 2) = 999. Dividing by 4 would give 1000 and miss the reader's result.
      for (int i = 0; i < d; ++i)
        mid[i] = previousNlsf[i] + ((interpolation * (nlsf[i] - previousNlsf[i])) >> 2);
      SilkNlsfToLpcStable(lpc[0], mid, d);
    } else {
      std::copy(lpc[1], lpc[1] + d, lpc[0]);
    }
    for (int set = 0; set < 2; ++set) {
      EXPECT_EQ(std::vector<int16_t>(lpc[set], lpc[set] + d),
                std::vector<int16_t>(read.lpcQ12[set], read.lpcQ12[set] + d));
    }
    // Updated after the interpolation has used the old vector, as in the reader.
    std::copy(nlsf, nlsf + d, previousNlsf);
    firstFrame = false;
    // Stays zero for unvoiced frames, where the reader must deliver zero lags.
    int32_t lags[4] = {};
    if (written.signalType == 0)
      SilkPitchLagsFromIndices(written.lagIndex, written.contourIndex, lags, rateKhz);
    EXPECT_EQ(std::vector<int32_t>(lags, lags + 4),
              std::vector<int32_t>(read.pitchLags, read.pitchLags + 4));
    for (int k = 0; k < 4 && written.signalType == 0; ++k) {
      const int16_t* row = kSilkLtpCodebook[written.periodicityIndex] + 5 * written.ltpIndex[k];
      EXPECT_EQ(std::vector<int16_t>(row, row + 5),
                std::vector<int16_t>(read.ltpTapsQ14 + 5 * k, read.ltpTapsQ14 + 5 * k + 5));
    }
    EXPECT_EQ(read.ltpScaleQ14,
              written.signalType == 0 ? kSilkLtpScaleQ14[written.ltpScaleIndex] : 0);
  }
};

TEST(SilkFrameCoding, TenThousandRandomFramesPerRateRoundTrip) {
  // One reader and one Expected serve all the packets of a rate, so an error in the carried state
  // shows up in later frames.
  for (int rate : {8, 12, 16, 24}) {
    SCOPED_TRACE(rate);
    SilkRandomFrames frames(rate, 1000u + rate);
    std::mt19937 sizes(rate);
    FrameReader reader;
    Expected expected;
    // The number of NLSF stages in the codebooks: 6 for order 10 and 10 for order 16.
    const int stages = rate == 8 ? 6 : 10;
    int total = 0;
    int64_t bytes = 0;
    // Packets are not cut short, so the total may end a little above 10000, at most 10004.
    while (total < 10000) {
      const int count = 1 + static_cast<int>(sizes() % 5);
      SilkPacketWriter writer(rate);
      std::vector<SilkFrameIndices> written(count);
      std::vector<std::vector<int8_t>> pulses(count);
      std::vector<int> vad(count);
      for (int f = 0; f < count; ++f) {
        frames.Next(f == 0, &written[f], &pulses[f], &vad[f]);
        // The writer stores the chosen rate level in written[f], which is compared later. The last
        // argument says that another frame follows and comes back as a frame termination of 1.
        writer.AddFrame(&written[f], pulses[f].data(), vad[f], f + 1 < count);
      }
      ASSERT_EQ(writer.encoder().error, 0);
      const std::vector<uint8_t> packet = writer.Finish();
      bytes += static_cast<int64_t>(packet.size());
      reader.Load(packet);
      for (int f = 0; f < count; ++f) {
        SCOPED_TRACE("frame " + std::to_string(total + f));
        // Fresh for each frame, so no pitch index from an earlier voiced frame is left in it.
        SilkDecoderFrameParams params;
        int32_t read[kSilkMaxFrameLength];
        ASSERT_EQ(reader.Read(&params, read), 0);
        ExpectSameIndices(params.indices, written[f], stages);
        EXPECT_EQ(std::vector<int32_t>(read, read + 20 * rate),
                  std::vector<int32_t>(pulses[f].begin(), pulses[f].end()));
        EXPECT_EQ(reader.state().vadFlag, vad[f]);
        EXPECT_EQ(reader.state().frameTermination, f + 1 < count ? 1 : 0);
        expected.Check(written[f], f, rate, params);
        // Stops at the first mismatch, because the carried state would make the following frames
        // fail as well.
        if (HasFatalFailure() || HasFailure()) return;
      }
      // With no bytes left, the read of the last frame has also passed the coder's final check.
      EXPECT_EQ(reader.state().bytesLeft, 0);
      total += count;
    }
    // Each frame lasts 20 ms: 500000 bytes over 10000 frames are 4000000 bits in 200 s, or 20
    // kbit/s.
    const double kbps = bytes * 8.0 / (total * 0.020) / 1000;
    std::printf("%2d kHz: %d frames, %.1f kbit/s\n", rate, total, kbps);
    // A wide band around the expected rate. It catches a change that still round-trips but spends
    // far more or fewer bits.
    EXPECT_GT(kbps, 16.0);
    EXPECT_LT(kbps, 24.0);
  }
}

TEST(SilkFrameCoding, UnvoicedFramesCarryNoPitchSymbols) {
  SilkRandomFrames frames(16, 7);
  SilkFrameIndices unvoiced;
  std::vector<int8_t> pulses;
  int vad;
  // Draws frames until one is unvoiced.
  do frames.Next(true, &unvoiced, &pulses, &vad);
  while (unvoiced.signalType != 1);
  // The same frame with pitch fields filled in. If any of them reached the stream, the two packets
  // would differ.
  SilkFrameIndices withPitch = unvoiced;
  withPitch.lagIndex = 77;
  withPitch.contourIndex = 12;
  withPitch.periodicityIndex = 2;
  withPitch.ltpIndex[1] = 30;
  withPitch.ltpScaleIndex = 1;
  SilkPacketWriter a(16), b(16);
  a.AddFrame(&unvoiced, pulses.data(), vad, false);
  b.AddFrame(&withPitch, pulses.data(), vad, false);
  const auto packet = a.Finish();
  EXPECT_EQ(packet, b.Finish());
  FrameReader reader;
  reader.Load(packet);
  SilkDecoderFrameParams params;
  int32_t read[kSilkMaxFrameLength];
  ASSERT_EQ(reader.Read(&params, read), 0);
  // The reader must set these to zero itself rather than leave them to the synthesis.
  EXPECT_EQ(params.pitchLags[0], 0);
  EXPECT_EQ(params.ltpTapsQ14[7], 0);
  EXPECT_EQ(params.ltpScaleQ14, 0);
}

TEST(SilkFrameCoding, EscapedBlocksRoundTrip) {
  std::vector<int8_t> pulses(320, 0);
  pulses[3] = 127;                                 // one large magnitude
  // -128 has no positive counterpart in int8_t, and a full block of it needs the most halvings.
  for (int i = 16; i < 32; ++i) pulses[i] = -128;  // a full block
  for (int i = 32; i < 48; ++i) pulses[i] = static_cast<int8_t>(i % 2 ? 7 : 0);  // pairs over 6
  SilkFrameIndices indices;
  // Unvoiced, so the default pitch indices play no part.
  indices.signalType = 1;
  indices.gainIndices[0] = 20;
  SilkPacketWriter writer(16);
  writer.AddFrame(&indices, pulses.data(), 1, false);
  FrameReader reader;
  reader.Load(writer.Finish());
  SilkDecoderFrameParams params;
  int32_t read[kSilkMaxFrameLength];
  ASSERT_EQ(reader.Read(&params, read), 0);
  EXPECT_EQ(std::vector<int32_t>(read, read + 320),
            std::vector<int32_t>(pulses.begin(), pulses.end()));
}

TEST(SilkFrameCoding, TheFinalCheckRunsOnlyWhenThePayloadEndsWithTheFrame) {
  SilkRandomFrames frames(12, 3);
  SilkFrameIndices indices;
  std::vector<int8_t> pulses;
  int vad;
  frames.Next(true, &indices, &pulses, &vad);
  SilkPacketWriter writer(12);
  // The last argument is the frame termination value, which is read back as 2 at the end of this
  // test.
  writer.AddFrame(&indices, pulses.data(), vad, false, 2);
  std::vector<uint8_t> packet = writer.Finish();
  SilkDecoderFrameParams params;
  int32_t read[kSilkMaxFrameLength];
  FrameReader plain;
  plain.Load(packet);
  ASSERT_EQ(plain.Read(&params, read), 0);
  int32_t bytes;
  const int32_t bits = SilkRangeCoderBits(&plain.state().rangeDecoder, &bytes);
  ASSERT_EQ(bytes, static_cast<int32_t>(packet.size()));
  // The test needs unused bits in the last byte. With bits % 8 at 0 the mask below would clear the
  // whole byte, data included.
  ASSERT_NE(bits % 8, 0);
  // The termination's trailing ones cleared: wrong when the payload ends with the frame, left
  // alone when bytes (a redundant copy) follow it.
  std::vector<uint8_t> broken = packet;
  // Keeps the used high bits and clears the rest: with bits % 8 at 3, 0xFF >> 3 is 0x1F and the
  // mask is 0xE0.
  broken.back() &= static_cast<uint8_t>(~(0xFF >> (bits % 8)));
  FrameReader exact;
  exact.Load(broken);
  EXPECT_EQ(exact.Read(&params, read), kSilkRangeErrorCheck);
  // With three more bytes the frame no longer ends the payload, so the same cleared bits must go
  // unnoticed and the termination must still decode.
  broken.insert(broken.end(), {0x00, 0x13, 0x37});
  FrameReader spare;
  spare.Load(broken);
  EXPECT_EQ(spare.Read(&params, read), 0);
  EXPECT_EQ(spare.state().bytesLeft, 3);
  EXPECT_EQ(spare.state().frameTermination, 2);
}

TEST(SilkFrameCoding, AResetForcesInterpolationOff) {
  SilkRandomFrames frames(16, 9);
  std::vector<SilkFrameIndices> indices(2);
  std::vector<int8_t> pulses;
  int vad;
  SilkPacketWriter writer(16);
  for (int f = 0; f < 2; ++f) {
    frames.Next(f == 0, &indices[f], &pulses, &vad);
    // Set to 1 in both frames, so that the reset alone explains the different results.
    indices[f].nlsfInterpolation = 1;
    writer.AddFrame(&indices[f], pulses.data(), vad, f == 0);
  }
  FrameReader reader;
  reader.Load(writer.Finish());
  SilkDecoderFrameParams params;
  int32_t read[kSilkMaxFrameLength];
  ASSERT_EQ(reader.Read(&params, read), 0);
  EXPECT_EQ(params.nlsfInterpolation, 4);
  // The index as sent is still reported; only the value used for synthesis is overridden.
  EXPECT_EQ(params.indices.nlsfInterpolation, 1);
  // The first good read ended the state after the reset, so the second frame follows its own
  // index.
  ASSERT_EQ(reader.Read(&params, read), 0);
  EXPECT_EQ(params.nlsfInterpolation, 1);
}

TEST(SilkFrameCoding, LagsFromIndices) {
  int32_t lags[4];
  SilkPitchLagsFromIndices(0, 1, lags, 8);
  // The base is 2 * 8 + 0 = 16, and contour 1 adds 2, 1, 0 and -1.
  EXPECT_EQ(std::vector<int32_t>(lags, lags + 4), (std::vector<int32_t>{18, 17, 16, 15}));
  SilkPitchLagsFromIndices(192, 33, lags, 12);
  // The base is 2 * 12 + 192 = 216, and contour 33 adds 8, 3, -2 and -7.
  EXPECT_EQ(std::vector<int32_t>(lags, lags + 4), (std::vector<int32_t>{224, 219, 214, 209}));
  int32_t sums[2];
  const int32_t values[4] = {3, 3, 6, 1};
  // The sums are 6 and 7: the first equals the limit and passes, the second exceeds it. With limit
  // 7 both pass.
  EXPECT_EQ(SilkCombinePulseSums(sums, values, 6, 2), 1);
  EXPECT_EQ(SilkCombinePulseSums(sums, values, 7, 2), 0);
}

}  // namespace
}  // namespace tessaromedia
