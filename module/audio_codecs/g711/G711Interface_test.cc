/*
 * Checks the G.711 encoders and decoders against fixed codes, against sox and against an
 * exhaustive search for the nearest level. Both laws sit in one table of function pointers, and
 * the tests take the law from there, so each check covers A-law and mu-law alike. Decoded runs our
 * decoder and SoxDecoded runs the external tool on the same codes, which makes their results
 * directly comparable. The sox tests need the sox program on the machine.
 */
#include "module/audio_codecs/g711/G711Interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "platform/foundation/testing/TemporaryFolder.h"

namespace tessaromedia {
namespace {

using EncodeFunction = int16_t (*)(void*, const int16_t*, int16_t, uint8_t*);
using DecodeFunction = int16_t (*)(void*, const uint8_t*, int16_t, int16_t*, int16_t, int16_t*);

struct Law {
  const char* name;
  const char* soxType;
  EncodeFunction encode;
  DecodeFunction decode;
};
const Law kLaws[] = {{"A-law", "al", TessaroG711_EncodeA, TessaroG711_DecodeA},
                     {"mu-law", "ul", TessaroG711_EncodeU, TessaroG711_DecodeU}};

// The decoder takes its counts as int16_t, so `codes` may hold at most 32767 bytes.
std::vector<int16_t> Decoded(const Law& law, const std::vector<uint8_t>& codes) {
  std::vector<int16_t> samples(codes.size());
  int16_t speechType = 0;
  EXPECT_EQ(law.decode(nullptr, codes.data(), static_cast<int16_t>(codes.size()), samples.data(),
                       static_cast<int16_t>(samples.size()), &speechType),
            static_cast<int16_t>(codes.size()));
  EXPECT_EQ(speechType, 1);
  return samples;
}

// sox's reading of a stream of codes (no dither).
std::vector<int16_t> SoxDecoded(const Law& law, const std::vector<uint8_t>& codes) {
  platform::test::TemporaryFolder folder;
  test::WriteBytes(folder.file("codes"), codes);
  // The redirect merges sox's error text into its output, so a failed run can explain itself in
  // the expectation below.
  const std::string command = std::string("sox -D -t ") + law.soxType + " -r 8000 -c 1 " +
                              folder.file("codes") + " -t s16 -L " + folder.file("pcm") + " 2>&1";
  const auto result = test::RunTool(command);
  EXPECT_EQ(result.status, 0) << result.output;
  return test::ReadSamples(folder.file("pcm"));
}

TEST(G711, KnownCodesAndSamples) {
  struct Case {
    const Law& law;
    int16_t sample;
    uint8_t code;
  };
  // Zero and -1 share the smallest interval and differ only in the sign bit. For A-law 32767 the
  // magnitude is 4095, giving segment 7 and mantissa 15, so 0x7F ^ 0xD5 = 0xAA.
  const Case encodes[] = {
      {kLaws[0], 0, 0xD5}, {kLaws[0], -1, 0x55}, {kLaws[0], 32767, 0xAA}, {kLaws[0], -32768, 0x2A},
      {kLaws[1], 0, 0xFF}, {kLaws[1], -1, 0x7F}, {kLaws[1], 32767, 0x80}, {kLaws[1], -32768, 0x00}};
  for (const Case& c : encodes) {
    SCOPED_TRACE(testing::Message() << c.law.name << " " << c.sample);
    // Two bytes for one sample, because an odd count also writes a padding byte.
    uint8_t code[2] = {0x11, 0x11};
    EXPECT_EQ(c.law.encode(nullptr, &c.sample, 1, code), 1);
    EXPECT_EQ(code[0], c.code);
  }
  // A-law has no zero level: its smallest codes decode to 8 and -8. Mu-law code 0x00 inverts to
  // 0xFF, which gives (252 << 7) - 132 = 32124 with a negative sign.
  const Case decodes[] = {{kLaws[0], 8, 0xD5},
                          {kLaws[0], -8, 0x55},
                          {kLaws[1], 0, 0xFF},
                          {kLaws[1], -32124, 0x00},
                          {kLaws[1], 32124, 0x80}};
  for (const Case& c : decodes) {
    SCOPED_TRACE(testing::Message() << c.law.name << " code " << int(c.code));
    EXPECT_EQ(Decoded(c.law, {c.code}), std::vector<int16_t>{c.sample});
  }
}

TEST(G711, OddCountsZeroTheLastWordsHighByteAndBadCountsAreRefused) {
  for (const Law& law : kLaws) {
    SCOPED_TRACE(law.name);
    const int16_t samples[3] = {0, 0, 0};
    // Filled with a nonzero value so that the 0 expected in the fourth byte must come from the
    // encoder.
    uint8_t codes[4] = {0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(law.encode(nullptr, samples, 3, codes), 3);
    EXPECT_EQ(codes[3], 0);
    EXPECT_EQ(law.encode(nullptr, samples, -1, codes), -1);

    int16_t out[2] = {5, 5}, speechType = 0;
    EXPECT_EQ(law.decode(nullptr, codes, 0, out, 2, &speechType), 0);
    EXPECT_EQ(speechType, 1);
    EXPECT_EQ(law.decode(nullptr, codes, -1, out, 2, &speechType), -1);
    EXPECT_EQ(law.decode(nullptr, codes, 3, out, 2, &speechType), -1);  // no room for 3
    // Still the initial value: the empty call had nothing to write and the refused calls stop
    // before the first sample.
    EXPECT_EQ(out[0], 5);
  }
}

TEST(G711, AllCodesDecodeAsSoxDecodesThem) {
  std::vector<uint8_t> codes(256);
  for (int c = 0; c < 256; ++c) codes[c] = static_cast<uint8_t>(c);
  for (const Law& law : kLaws) {
    SCOPED_TRACE(law.name);
    EXPECT_EQ(Decoded(law, codes), SoxDecoded(law, codes));
  }
}

TEST(G711, EverySampleEncodesToANearestLevel) {
  std::vector<uint8_t> codes(256);
  for (int c = 0; c < 256; ++c) codes[c] = static_cast<uint8_t>(c);
  for (const Law& law : kLaws) {
    SCOPED_TRACE(law.name);
    std::vector<int16_t> levels = Decoded(law, codes);
    std::sort(levels.begin(), levels.end());
    std::vector<int16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[i] = static_cast<int16_t>(i - 32768);
    std::vector<uint8_t> encoded(65536);
    // 65536 does not fit the int16_t count, so the range goes in four runs. Their even length also
    // keeps a padding byte from landing after each run.
    for (int start = 0; start < 65536; start += 16384) {
      ASSERT_EQ(law.encode(nullptr, all.data() + start, 16384, encoded.data() + start), 16384);
    }
    int misses = 0;
    for (int i = 0; i < 65536; ++i) {
      const int x = all[i];
      int16_t value, speechType;
      law.decode(nullptr, &encoded[i], 1, &value, 1, &speechType);
      // The nearest level is either the first one not below x or the one just before it; at the
      // ends of the range only one of them exists.
      const auto above = std::lower_bound(levels.begin(), levels.end(), x);
      int nearest = 1 << 20;
      if (above != levels.end()) nearest = std::min(nearest, std::abs(*above - x));
      if (above != levels.begin()) nearest = std::min(nearest, std::abs(*(above - 1) - x));
      // Distances are compared, not codes, so a tie passes either way: A-law 0 is 8 away from both
      // -8 and 8. Only the first four misses are printed, but all are counted.
      if (std::abs(value - x) != nearest && ++misses < 5) ADD_FAILURE() << x << " -> " << value;
    }
    EXPECT_EQ(misses, 0);
  }
}

TEST(G711, ASweepEncodedHereDecodesInSoxToOurSamples) {
  const auto sweep = test::SineSweep(50, 3900, 8000, 16000, 30000);
  for (const Law& law : kLaws) {
    SCOPED_TRACE(law.name);
    // There is no spare byte here, so the sweep must have an even length, as an odd one would add
    // a padding byte.
    std::vector<uint8_t> codes(sweep.size());
    ASSERT_EQ(law.encode(nullptr, sweep.data(), static_cast<int16_t>(sweep.size()), codes.data()),
              static_cast<int16_t>(sweep.size()));
    const auto ours = Decoded(law, codes);
    EXPECT_EQ(ours, SoxDecoded(law, codes));
  }
}

}  // namespace
}  // namespace tessaromedia
