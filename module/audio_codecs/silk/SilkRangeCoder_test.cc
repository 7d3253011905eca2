/*
 * Checks the range coder and the pulse tree by encoding, flushing and decoding again, and by
 * setting coder states by hand where a rare case is wanted. Random streams and blocks use fixed
 * seeds, so a failure repeats. The remaining tests pin down exact values at the edges: an empty
 * stream, a carry, a full buffer, an invalid code value, missing termination bits and a split
 * above its limit.
 */
#include "module/audio_codecs/silk/SilkRangeCoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "module/audio_codecs/silk/SilkTables.h"

namespace tessaromedia {
namespace {

constexpr uint16_t kWholeTable[2] = {0, 65535};
constexpr uint16_t kSkewed[4] = {0, 1, 2, 65535};  // two symbols of width 1

// The byte count must be taken before the flush, which moves position and would change the result.
std::vector<uint8_t> Flushed(SilkRangeCoderState& encoder) {
  int32_t bytes;
  SilkRangeCoderBits(&encoder, &bytes);
  SilkRangeEncoderFlush(&encoder);
  return std::vector<uint8_t>(encoder.buffer, encoder.buffer + bytes);
}

// Random tables of 2..40 symbols, some of width 1.
std::vector<std::vector<uint16_t>> RandomTables(std::mt19937& random) {
  std::vector<std::vector<uint16_t>> tables;
  for (int t = 0; t < 12; ++t) {
    const int symbols = 2 + static_cast<int>(random() % 39);
    std::vector<uint16_t> cdf(symbols + 1, 0);
    // One unit per symbol is set aside first, so no symbol gets an empty slice, which could not be
    // decoded.
    int spare = 65535 - symbols;
    for (int s = 0; s < symbols; ++s) {
      // The last symbol takes all that is left, which makes the table end at exactly 65535. Of the
      // others, about a quarter get no extra and keep width 1.
      const int extra =
          s + 1 == symbols ? spare
                           : (random() % 4 == 0 ? 0 : static_cast<int>(random() % (spare / 2 + 1)));
      spare -= extra;
      cdf[s + 1] = static_cast<uint16_t>(cdf[s] + 1 + extra);
    }
    tables.push_back(cdf);
  }
  return tables;
}

TEST(SilkRangeCoder, AnEmptyStreamFlushesToOneByte) {
  SilkRangeCoderState encoder;
  SilkRangeEncoderReset(&encoder);
  int32_t bytes;
  EXPECT_EQ(SilkRangeCoderBits(&encoder, &bytes), 2);
  // Two bits round the base up to 0x40, and the six unused bits are filled with ones.
  EXPECT_EQ(Flushed(encoder), std::vector<uint8_t>{0x7F});
}

TEST(SilkRangeCoder, TheWholeTableNarrowsTheRangeByOneWithoutOutput) {
  SilkRangeCoderState encoder;
  SilkRangeEncoderReset(&encoder);
  SilkRangeEncode(&encoder, 0, kWholeTable);
  // 65535 * 65535 is 0xFFFE0001; its top byte is set, so the range becomes the upper half, 0xFFFE,
  // and no byte goes out.
  EXPECT_EQ(encoder.range, 65534u);
  EXPECT_EQ(encoder.base, 0u);
  EXPECT_EQ(encoder.position, 0);
}

TEST(SilkRangeCoder, ACarryRunsThroughBytesOfAllOnes) {
  SilkRangeCoderState encoder;
  SilkRangeEncoderReset(&encoder);
  const uint8_t written[] = {0x12, 0xFF, 0xFF};
  std::memcpy(encoder.buffer, written, sizeof(written));
  encoder.position = 3;
  encoder.base = 0xFFFFFF00u;
  // The sum wraps to 0xFEFF. The symbol also writes two bytes of its own after the three compared
  // below.
  SilkRangeEncode(&encoder, 1, kSkewed);  // base + 65535 passes 2^32
  EXPECT_EQ(std::vector<uint8_t>(encoder.buffer, encoder.buffer + 3),
            (std::vector<uint8_t>{0x13, 0x00, 0x00}));
  EXPECT_EQ(encoder.error, 0);
}

TEST(SilkRangeCoder, SymbolsRoundTripWhateverFollowsThePayload) {
  std::mt19937 random(11);
  const auto tables = RandomTables(random);
  for (int stream = 0; stream < 200; ++stream) {
    SCOPED_TRACE(stream);
    // A symbol writes at most two bytes, so 299 symbols stay well inside the 1024-byte buffer.
    const int count = static_cast<int>(random() % 300);
    std::vector<int32_t> symbols(count), which(count);
    SilkRangeCoderState encoder;
    SilkRangeEncoderReset(&encoder);
    for (int i = 0; i < count; ++i) {
      which[i] = static_cast<int32_t>(random() % tables.size());
      const auto& cdf = tables[which[i]];
      symbols[i] = static_cast<int32_t>(random() % (cdf.size() - 1));
      SilkRangeEncode(&encoder, symbols[i], cdf.data());
    }
    std::vector<uint8_t> payload = Flushed(encoder);
    // With padding 0 the extra bytes lie beyond the given length and must not be read. With
    // padding 3 they belong to the payload, and the flushed value must still decode the same
    // whether zeros or ones follow.
    for (int trailing : {0, 0xFF}) {
      std::vector<uint8_t> padded = payload;
      padded.insert(padded.end(), 3, static_cast<uint8_t>(trailing));
      for (int padding : {0, 3}) {
        SilkRangeCoderState decoder;
        SilkRangeDecoderLoad(&decoder, padded.data(),
                             static_cast<int32_t>(payload.size()) + padding);
        for (int i = 0; i < count; ++i) {
          const auto& cdf = tables[which[i]];
          int32_t symbol;
          // Starting in the middle makes the search run both down and up the tables.
          SilkRangeDecode(&decoder, &symbol, cdf.data(), static_cast<int>(cdf.size() - 1) / 2);
          ASSERT_EQ(symbol, symbols[i]) << "symbol " << i;
        }
        int32_t bytes;
        SilkRangeCoderBits(&decoder, &bytes);
        // The decoder must arrive at the encoder's byte count even when it was given padding.
        EXPECT_EQ(bytes, static_cast<int32_t>(payload.size()));
        if (padding == 0) SilkRangeDecoderVerify(&decoder);
        EXPECT_EQ(decoder.error, 0);
      }
    }
  }
}

TEST(SilkRangeCoder, ErrorsStopTheCoder) {
  SilkRangeCoderState encoder;
  SilkRangeEncoderReset(&encoder);
  // A symbol of width 1 leaves the range at 0xFFFF and writes two bytes each time, so 512 symbols
  // fill the buffer and the next one sets the error.
  for (int i = 0; i < 20000 && encoder.error == 0; ++i) SilkRangeEncode(&encoder, 1, kSkewed);
  EXPECT_EQ(encoder.error, kSilkRangeErrorEncoderFull);
  EXPECT_LE(encoder.position, kSilkMaxPayloadBytes);

  SilkRangeCoderState decoder;
  std::vector<uint8_t> big(kSilkMaxPayloadBytes + 1, 0);
  SilkRangeDecoderLoad(&decoder, big.data(), static_cast<int32_t>(big.size()));
  EXPECT_EQ(decoder.error, kSilkRangeErrorPayloadTooLong);

  const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // A successful load clears the error from the oversized payload, so the decoder can be used
  // again.
  SilkRangeDecoderLoad(&decoder, ones, 4);
  int32_t symbol = -1;
  // A base of 0xFFFFFFFF lies above 65535 * 65535, the end of any table at full range, so no
  // symbol matches.
  SilkRangeDecode(&decoder, &symbol, kSilkRateCdf, kSilkRateStart);
  EXPECT_EQ(decoder.error, kSilkRangeErrorSearch);
  EXPECT_EQ(symbol, 0);
  // The first error must survive a further call.
  SilkRangeDecode(&decoder, &symbol, kWholeTable, 0);
  EXPECT_EQ(symbol, 0);
  EXPECT_EQ(decoder.error, kSilkRangeErrorSearch);
}

TEST(SilkRangeCoder, ShortPayloadsAreZeroPaddedAndTheCheckNeedsTheTerminationBits) {
  const uint8_t one = 0xAB;
  SilkRangeCoderState decoder;
  SilkRangeDecoderLoad(&decoder, &one, 1);
  // The single byte goes to the top of base, with zeros in place of the three missing ones.
  EXPECT_EQ(decoder.base, 0xAB000000u);

  SilkRangeCoderState encoder;
  SilkRangeEncoderReset(&encoder);
  for (int i = 0; i < 5; ++i) SilkRangeEncode(&encoder, i % 4, kSilkRateCdf);
  int32_t bytes;
  const int32_t bits = SilkRangeCoderBits(&encoder, &bytes);
  // With a whole number of bytes there would be no filler ones to clear, and the check would have
  // nothing to test.
  ASSERT_NE(bits % 8, 0);
  std::vector<uint8_t> payload = Flushed(encoder);
  // What is left is the rounded value itself, still inside the interval, so the symbols decode as
  // before and only the check can notice.
  payload.back() &= static_cast<uint8_t>(~(0xFF >> (bits % 8)));  // the termination's ones
  SilkRangeDecoderLoad(&decoder, payload.data(), static_cast<int32_t>(payload.size()));
  // The check relies on the position and range reached after the last symbol, so the whole stream
  // has to be decoded first.
  for (int i = 0; i < 5; ++i) {
    int32_t symbol;
    SilkRangeDecode(&decoder, &symbol, kSilkRateCdf, kSilkRateStart);
  }
  SilkRangeDecoderVerify(&decoder);
  EXPECT_EQ(decoder.error, kSilkRangeErrorCheck);
}

TEST(SilkShellCoder, CodesOnlyTheSplitsOfNonZeroParents) {
  SilkRangeCoderState encoder;
  SilkRangeEncoderReset(&encoder);
  const int32_t zeros[16] = {};
  SilkPulseTreeEncode(&encoder, zeros);
  // An untouched range and position show that nothing was coded, which also lets the same encoder
  // be compared with a fresh one further down.
  EXPECT_EQ(encoder.range, 0xFFFFu);
  EXPECT_EQ(encoder.position, 0);

  int32_t last[16] = {};
  // All six pulses sit in the last sample, so each split on the way down has a parent of 6 and a
  // first child of 0. Six is also the most a pair may hold.
  last[15] = 6;
  SilkRangeCoderState manual;
  SilkRangeEncoderReset(&manual);
  // Splits 1, 9, 13 and 15: the block, the second half, its second quad, its last pair.
  for (int level = 3; level >= 0; --level) {
    SilkRangeEncode(&manual, 0, kSilkShellCdf[level] + kSilkShellOffsets[6]);
  }
  SilkPulseTreeEncode(&encoder, last);
  EXPECT_EQ(Flushed(encoder), Flushed(manual));
}

TEST(SilkShellCoder, BlocksRoundTripAndOversizedChildrenAreRejected) {
  std::mt19937 random(5);
  for (int block = 0; block < 500; ++block) {
    int32_t counts[16] = {};
    int total = static_cast<int>(random() % 19);
    // Spread the total so that no level's parent passes its limit.
    for (int left = total; left > 0; --left) counts[random() % 16] += 1;
    int32_t pairs[8];
    bool valid = true;
    // The &= does not short-circuit, so all eight pairs are filled in even after one fails; the
    // loops below read them.
    for (int i = 0; i < 8; ++i) valid &= (pairs[i] = counts[2 * i] + counts[2 * i + 1]) <= 6;
    for (int i = 0; i < 4 && valid; ++i) valid &= pairs[2 * i] + pairs[2 * i + 1] <= 8;
    for (int i = 0; i < 2 && valid; ++i) {
      valid &= pairs[4 * i] + pairs[4 * i + 1] + pairs[4 * i + 2] + pairs[4 * i + 3] <= 12;
    }
    // Random blocks that break a limit have no code in the tables, so they are skipped.
    if (!valid) continue;
    SilkRangeCoderState encoder;
    SilkRangeEncoderReset(&encoder);
    SilkPulseTreeEncode(&encoder, counts);
    const std::vector<uint8_t> payload = Flushed(encoder);
    SilkRangeCoderState decoder;
    SilkRangeDecoderLoad(&decoder, payload.data(), static_cast<int32_t>(payload.size()));
    int32_t decoded[16];
    SilkPulseTreeDecode(decoded, &decoder, total);
    EXPECT_EQ(std::vector<int32_t>(decoded, decoded + 16),
              std::vector<int32_t>(counts, counts + 16));
    EXPECT_EQ(decoder.error, 0);
  }
  // The block's 18 split 13 + 5: a half of 13 passes the limit of 12.
  SilkRangeCoderState encoder;
  SilkRangeEncoderReset(&encoder);
  // Coded by hand because the tree encoder would go on to split the 13 with a table family that
  // ends at 12.
  SilkRangeEncode(&encoder, 13, kSilkShellCdf[3] + kSilkShellOffsets[18]);
  const std::vector<uint8_t> payload = Flushed(encoder);
  SilkRangeCoderState decoder;
  SilkRangeDecoderLoad(&decoder, payload.data(), static_cast<int32_t>(payload.size()));
  int32_t decoded[16];
  SilkPulseTreeDecode(decoded, &decoder, 18);
  EXPECT_EQ(decoder.error, kSilkRangeErrorInvalidValue);
  // The rejected block must come back as zeros, not partly filled.
  EXPECT_EQ(std::vector<int32_t>(decoded, decoded + 16), std::vector<int32_t>(16, 0));
}

}  // namespace
}  // namespace tessaromedia
