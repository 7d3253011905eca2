// Hostile and golden SILK payloads through the frame decoder's packet loop: every hostile payload
// gives the frame-level code it should and the next good packet decodes; the golden packets
// (committed as the decoder fuzz target's seeds) decode to fixed digests.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/test/SilkTestPackets.h"

namespace tessaromedia {
namespace {

using test::DecodeSilkPacket;
using test::SilkPacketWriter;

// A frame's parameters written as they stand, then raw pulse symbols.
std::vector<uint8_t> FrameThenSymbols(int rate, const SilkFrameIndices& frame,
                                      const std::vector<std::pair<int, const uint16_t*>>& symbols) {
  SilkPacketWriter writer(rate);
  // The parameters go through the normal writer, but the pulse symbols are coded one by one with
  // the table paired with each, so sequences that break the pulse format can be written.
  SilkWriteFrameParameters(&writer.writer(), frame, &writer.encoder());
  for (const auto& [symbol, cdf] : symbols) writer.Symbol(symbol, cdf);
  return writer.Finish();
}

std::vector<uint8_t> ShellSplitAboveTheLimit() {
  // A block of 18 whose halves would be 13 and 5; halves hold at most 12.
  std::vector<std::pair<int, const uint16_t*>> symbols = {{0, kSilkRateLevelCdf[1]},
                                                          {18, kSilkPulseSumCdf[0]}};
  // A 320-sample frame has 20 blocks of 16. The sums of all blocks come before any split, so the
  // 19 empty blocks must be written before block 0's split.
  for (int b = 1; b < 20; ++b) symbols.push_back({0, kSilkPulseSumCdf[0]});
  symbols.push_back({13, kSilkShellCdf[3] + kSilkShellOffsets[18]});
  return FrameThenSymbols(16, test::SteadyFrame(16, 1, 30, 1), symbols);
}

std::vector<uint8_t> TwentyEscapes() {
  std::vector<std::pair<int, const uint16_t*>> symbols = {{0, kSilkRateLevelCdf[1]},
                                                          {kSilkPulseEscape, kSilkPulseSumCdf[0]}};
  // With the escape above this makes 21 in a row for block 0. The first uses rate level 0's table,
  // the later ones the table at index kSilkRateLevels.
  for (int i = 0; i < 20; ++i)
    symbols.push_back({kSilkPulseEscape, kSilkPulseSumCdf[kSilkRateLevels]});
  return FrameThenSymbols(16, test::SteadyFrame(16, 1, 30, 1), symbols);
}

std::vector<uint8_t> LagBeforeTheHistory() {
  // At 12 kHz, index 192 with contour 33 puts subframe 0's lag at 224: its re-whitening would
  // start two samples before the output history.
  SilkFrameIndices frame = test::SteadyFrame(12, 0, 30, 1);
  // The shortest lag at 12 kHz is 24, so index 192 is a base lag of 216 and the contour adds 8.
  // Two more samples for the five-tap filter and 16 for the prediction order reach 242 samples
  // back, while a 20 ms frame holds 240.
  frame.lagIndex = 192;
  frame.contourIndex = 33;
  std::mt19937 random(1);
  return test::OneFramePacket(12, frame, test::RandomPulses(240, 0.1, random));
}

std::vector<uint8_t> ThreeFramesCutShort() {
  std::mt19937 random(2);
  SilkPacketWriter writer(16);
  int32_t firstFrameBytes = 0;
  for (int f = 0; f < 3; ++f) {
    SilkFrameIndices frame = test::SteadyFrame(16, 1, f == 0 ? 30 : 4, 2);
    const auto pulses = test::RandomPulses(320, 0.3, random);
    writer.AddFrame(&frame, pulses.data(), 1, f < 2);
    // The byte count is taken before the second frame is written, so it marks where the first one
    // ends.
    if (f == 0) SilkRangeCoderBits(&writer.encoder(), &firstFrameBytes);
  }
  std::vector<uint8_t> packet = writer.Finish();
  // Two bytes past the first frame let that frame decode while the second runs out of data. The
  // expected codes are therefore 0 and then corrupt, with no entry for the third frame.
  packet.resize(static_cast<size_t>(firstFrameBytes) + 2);
  return packet;
}

TEST(SilkPayloads, HostilePayloadsGiveFrameCodesAndTheNextPacketDecodes) {
  std::mt19937 random(3);
  const auto good = test::OneFramePacket(16, test::SteadyFrame(16, 1, 30, 2),
                                         test::RandomPulses(320, 0.2, random));
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    std::vector<int32_t> codes;
  };
  // `codes` has one entry for each frame the decoder attempts, not for each frame the packet was
  // built with.
  const Case cases[] = {
      {"0 bytes", {}, {kSilkErrPayloadCorrupt}},
      {"1 byte", {0x5A}, {kSilkErrPayloadCorrupt}},
      {"2 bytes", {0x00, 0x00}, {kSilkErrPayloadCorrupt}},
      {"3 bytes", {0xC3, 0x11, 0x7E}, {kSilkErrPayloadCorrupt}},
      {"1025 bytes", std::vector<uint8_t>(1025, 0x35), {kSilkErrPayloadTooLarge}},
      {"all 0xFF", std::vector<uint8_t>(200, 0xFF), {kSilkErrPayloadCorrupt}},
      {"a shell split above the next level's limit",
       ShellSplitAboveTheLimit(),
       {kSilkErrPayloadCorrupt}},
      {"20 escapes", TwentyEscapes(), {kSilkErrPayloadCorrupt}},
      {"12 kHz lag index 192 with contour 33", LagBeforeTheHistory(), {kSilkErrPayloadCorrupt}},
      {"a three-frame packet cut short", ThreeFramesCutShort(), {0, kSilkErrPayloadCorrupt}},
      // All zeros read as a frame of the most likely symbols with bytes to spare behind it.
      {"all 0x00", std::vector<uint8_t>(200, 0x00), {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoder = std::make_unique<SilkDecoderState>();
    SilkResetDecoder(decoder.get());
    // An empty vector's data() may be null, so the 0-byte case passes a real address with a length
    // of 0.
    const uint8_t none = 0;
    const auto r = DecodeSilkPacket(decoder.get(), c.payload.empty() ? &none : c.payload.data(),
                                    static_cast<int>(c.payload.size()));
    EXPECT_EQ(r.codes, c.codes);
    EXPECT_EQ(r.samples.size() % 160, 0u);
    // A frame that fails still yields a full frame length of samples, so the output keeps its
    // timing.
    EXPECT_EQ(r.samples.size(), c.codes.size() * decoder->frameLength);
    // The same decoder state is used again, which shows that a failed payload leaves nothing
    // behind that stops a good packet.
    const auto next = DecodeSilkPacket(decoder.get(), good.data(), static_cast<int>(good.size()));
    EXPECT_EQ(next.codes, std::vector<int32_t>{0});
    EXPECT_EQ(next.samples.size(), 320u);
  }
}

// Packets of 1 to 5 frames at each rate with a lost packet among them, as fuzz records.
std::vector<uint8_t> GoldenRecords(int rate) {
  // The seed depends only on the rate, so each run builds the same records.
  test::SilkRandomFrames frames(rate, 77u * rate);
  std::vector<uint8_t> records;
  for (int p = 0; p < 6; ++p) {
    // The six packets hold 1, 2, 3, 4, 5 and 1 frames.
    const auto record = test::SilkRecord(test::RandomPacket(frames, rate, 1 + p % 5), false);
    records.insert(records.end(), record.begin(), record.end());
    // The loss follows the third packet, so both the concealment and the recovery in the
    // four-frame packet after it enter the digest.
    if (p == 2) {
      const auto lost = test::SilkRecord({}, true);
      records.insert(records.end(), lost.begin(), lost.end());
    }
  }
  return records;
}

TEST(SilkPayloads, GoldenPacketsDecodeToTheirDigests) {
  struct Golden {
    int rate;
    uint64_t digest;
  };
  const Golden golden[] = {{8, 0xe23c84ea0dc66533ull},
                           {12, 0xb7184baa26a91170ull},
                           {16, 0x5a8d5ee9100030bdull},
                           {24, 0xb5a4f88803733f83ull}};
  const char* source = std::getenv("PALVOR_SOURCE_DIR");
  // Asserted because building a std::string from a null pointer is undefined.
  ASSERT_NE(source, nullptr);
  for (const Golden& g : golden) {
    SCOPED_TRACE(g.rate);
    const std::string path = std::string(source) + "/fuzz/seeds/silk_decoder_fuzzer/golden-" +
                             std::to_string(g.rate) + "khz";
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector and fails the comparison below.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    // This ties the stored files to the generator; the digest further down ties the decoder to the
    // stored files.
    EXPECT_EQ(bytes, GoldenRecords(g.rate)) << path;
    std::vector<int16_t> all;
    for (const auto& packet : test::DecodeSilkRecords(bytes.data(), bytes.size())) {
      // The lost record must report 0 as well: concealing a loss is not an error.
      for (int32_t code : packet.codes) EXPECT_EQ(code, 0);
      all.insert(all.end(), packet.samples.begin(), packet.samples.end());
    }
    // A mismatch prints the computed digest in hex, the form used in the table above.
    EXPECT_EQ(test::SampleDigest(all), g.digest) << std::hex << test::SampleDigest(all);
  }
}

}  // namespace
}  // namespace tessaromedia
