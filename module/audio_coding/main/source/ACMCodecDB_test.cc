/*
 * Pins down the codec table and the functions that read it. The first test compares each entry
 * with literal values and probes the indices just outside the codecs; the others cover lookup,
 * send validation with its messages, and wrapper creation. Most are driven by case tables, with
 * SCOPED_TRACE naming the row that failed. Because the expected values are written out instead of
 * taken from the table, a change to an entry or to the order shows up here.
 */
#include "module/audio_coding/main/source/ACMCodecDB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "module/audio_coding/main/source/ACMGenericCodec.h"

namespace tessaromedia {
namespace {

// Builds a record from its fields in the order of the table's columns, so a case can also hold
// values the table would never contain.
CodecInst Codec(int pltype, const char* name, int plfreq, int pacsize, int channels, int rate) {
  CodecInst codec;
  codec.pltype = pltype;
  std::strncpy(codec.plname, name, sizeof(codec.plname) - 1);
  codec.plfreq = plfreq;
  codec.pacsize = pacsize;
  codec.channels = channels;
  codec.rate = rate;
  return codec;
}

TEST(ACMCodecDB, HoldsFourteenCodecsWithAmrOnTheFirstDynamicPayloadType) {
  struct Row {
    int pltype;
    const char* name;
    // The last two are the jitter buffer's codec kind, as a plain number, and the basic coding
    // block, where 0 stands for a whole packet.
    int plfreq, pacsize, channels, rate, kind, block;
  };
  // Position matters: row i is compared with entry i. AMR's 105 is the first value of the dynamic
  // payload type list.
  const Row rows[] = {{0, "PCMU", 8000, 160, 1, 64000, 1, 0},
                      {8, "PCMA", 8000, 160, 1, 64000, 2, 0},
                      {110, "PCMU", 8000, 160, 2, 64000, 3, 0},
                      {118, "PCMA", 8000, 160, 2, 64000, 4, 0},
                      {97, "ILBC", 8000, 160, 1, 15200, 5, 0},
                      {105, "AMR", 8000, 160, 1, 12200, 41, 0},
                      {18, "G729", 8000, 160, 1, 8000, 21, 0},
                      {111, "SILK", 8000, 480, 1, 15000, 23, 0},
                      {112, "SILK", 12000, 240, 1, 20000, 24, 0},
                      {113, "SILK", 16000, 320, 1, 20000, 25, 0},
                      {13, "CN", 8000, 240, 1, 0, 19, 240},
                      {98, "CN", 16000, 480, 1, 0, 19, 480},
                      {99, "CN", 32000, 960, 1, 0, 19, 960},
                      {106, "telephone-event", 8000, 240, 1, 0, 18, 240}};
  for (int i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
    SCOPED_TRACE(i);
    CodecInst codec;
    ASSERT_EQ(ACMCodecDB::Codec(i, codec), 0);
    EXPECT_EQ(codec.pltype, rows[i].pltype);
    EXPECT_STREQ(codec.plname, rows[i].name);
    EXPECT_EQ(codec.plfreq, rows[i].plfreq);
    EXPECT_EQ(codec.pacsize, rows[i].pacsize);
    EXPECT_EQ(codec.channels, rows[i].channels);
    EXPECT_EQ(codec.rate, rows[i].rate);
    // Reads the parallel list at the same index, which would catch a kind that had slipped by a
    // row.
    EXPECT_EQ(ACMCodecDB::JitterEqCodecKinds()[i], rows[i].kind);
    EXPECT_EQ(ACMCodecDB::BasicCodingBlock(i), rows[i].block);
    EXPECT_EQ(ACMCodecDB::SamplingFrequency(i), rows[i].plfreq);
    EXPECT_EQ(ACMCodecDB::MirrorIndex(i), i);
  }
  CodecInst codec;
  EXPECT_EQ(ACMCodecDB::Codec(14, codec), -1);  // the end entry is no codec
  EXPECT_EQ(ACMCodecDB::Codec(-1, codec), -1);
  // The kinds cover all slots, so the end entry and the zero slot after it can be read directly,
  // although Codec refuses index 14.
  EXPECT_EQ(ACMCodecDB::JitterEqCodecKinds()[14], 43);
  EXPECT_EQ(ACMCodecDB::JitterEqCodecKinds()[15], 0);
  EXPECT_EQ(ACMCodecDB::SamplingFrequency(14), -1);
  EXPECT_EQ(ACMCodecDB::BasicCodingBlock(14), -1);
  // Settings likewise reaches the end entry, whereas BasicCodingBlock above rejects the same
  // index. Slot 50 is the first it refuses.
  EXPECT_EQ(ACMCodecDB::Settings(14)->num_packet_sizes, -1);
  EXPECT_EQ(ACMCodecDB::Settings(2)->channel_support, 2);
  EXPECT_EQ(ACMCodecDB::Settings(50), nullptr);
}

TEST(ACMCodecDB, FindsCodecsByNameFrequencyAndChannels) {
  struct Case {
    const char* name;
    int frequency, channels, index;
  };
  // Covers the wildcard frequency, names in another case, and misses by frequency, name or
  // channels. "pcmu" with two channels has to pass over entry 0 and give 2; "silk" at any
  // frequency stops at the first of its three entries, 7.
  const Case cases[] = {{"pcmu", -1, 2, 2},
                        {"PCMU", 16000, 1, -1},
                        {"silk", -1, 1, 7},
                        {"SILK", 16000, 1, 9},
                        {"cn", 32000, 1, 12},
                        {"L16", 16000, 1, -1},
                        {"Telephone-Event", 8000, 1, 13},
                        {"G729", 8000, 2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ACMCodecDB::FindCodec(c.name, c.frequency, c.channels), c.index);
  }
  EXPECT_TRUE(ACMCodecDB::IsValidPayloadType(0));
  EXPECT_TRUE(ACMCodecDB::IsValidPayloadType(127));
  EXPECT_FALSE(ACMCodecDB::IsValidPayloadType(128));
  EXPECT_FALSE(ACMCodecDB::IsValidPayloadType(-1));
}

TEST(ACMCodecDB, ValidatesSendCodecsInOrder) {
  struct Case {
    const char* what;
    CodecInst codec;
    int32_t result;
    const char* message;
  };
  // Several cases break more than one rule, to show which check comes first: payload type 128 with
  // 7 samples must report the payload type. Others sit on a boundary, such as SILK at 30000
  // against 32000, or 4999 just below the lower limit of 5000. A null message means that the text
  // is not compared.
  const Case cases[] = {
      {"iLBC 30 ms at the 20 ms rate", Codec(97, "ILBC", 8000, 240, 1, 15200), -50,
       "Call to ACMCodecDB::CodecNumber failed, rate=15200 is not a valid rate for ILBC"},
      {"iLBC 30 ms", Codec(97, "ILBC", 8000, 240, 1, 13300), 4, nullptr},
      {"CN is not checked further", Codec(98, "CN", 16000, 7, 1, 12345), 11, nullptr},
      {"payload type before packet size", Codec(128, "PCMU", 8000, 7, 1, 64000), -30,
       "Call to ACMCodecDB::CodecNumber failed, payload number 128 is out of range for PCMU"},
      {"PCMU at another rate", Codec(0, "PCMU", 8000, 160, 1, 32000), -50,
       "Call to ACMCodecDB::CodecNumber failed, rate=32000 is not a valid rate for PCMU"},
      {"SILK 16 kHz above 30000", Codec(113, "SILK", 16000, 320, 1, 32000), -50, nullptr},
      {"SILK 16 kHz at 30000", Codec(113, "SILK", 16000, 320, 1, 30000), 9, nullptr},
      {"SILK 8 kHz below 5000", Codec(111, "SILK", 8000, 480, 1, 4999), -50, nullptr},
      {"AMR at a mode's rate", Codec(105, "AMR", 8000, 480, 1, 7950), 5, nullptr},
      {"AMR at another rate", Codec(105, "AMR", 8000, 160, 1, 8000), -50, nullptr},
      {"AMR 10 ms", Codec(105, "AMR", 8000, 80, 1, 12200), -40,
       "Call to ACMCodecDB::CodecNumber failed, Packet size is out of range for AMR"},
      {"G.729 at 10000", Codec(18, "G729", 8000, 160, 1, 10000), -50, nullptr},
      {"G.729 at 32000", Codec(18, "G729", 8000, 240, 1, 32000), 6, nullptr},
      {"unknown codec", Codec(96, "OPUS", 48000, 960, 1, 32000), -10,
       "Call to ACMCodecDB::CodecNumber failed, Codec not found"},
      {"negative payload type", Codec(-1, "PCMA", 8000, 160, 1, 64000), -30, nullptr},
      {"telephone events", Codec(106, "telephone-event", 8000, 240, 1, 0), 13, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value that is no index, so a successful call that failed to set mirror would be noticed.
    int32_t mirror = -99;
    EXPECT_EQ(ACMCodecDB::CodecNumber(c.codec, mirror), c.result);
    // Checked on success only, because whether a failure writes mirror depends on which check
    // failed.
    if (c.result >= 0) {
      EXPECT_EQ(mirror, c.result);
    }
    // Shows that a successful call leaves the caller's text alone.
    char message[200] = "untouched";
    EXPECT_EQ(ACMCodecDB::CodecNumber(c.codec, mirror, message, sizeof(message)), c.result);
    if (c.result >= 0) {
      EXPECT_STREQ(message, "untouched");
    }
    if (c.message != nullptr) {
      EXPECT_STREQ(message, c.message);
    }
  }
  char shortMessage[10];
  int32_t mirror;
  // Ten bytes hold nine characters and the terminator, so the text must end after "Call to A". An
  // untruncated copy would overrun the array.
  EXPECT_EQ(ACMCodecDB::CodecNumber(Codec(1, "X", 8000, 160, 1, 0), mirror, shortMessage, 10), -10);
  EXPECT_EQ(std::string(shortMessage), "Call to A");

  // The receiving lookup ignores payload type -5 and packet size 0, both of which CodecNumber
  // would refuse. Name, frequency and the two channels alone lead to entry 3.
  EXPECT_EQ(ACMCodecDB::DecoderNumber(Codec(-5, "pcma", 8000, 0, 2, 0), mirror), 3);
  EXPECT_EQ(mirror, 3);
}

TEST(ACMCodecDB, CreatesTheWrapperOfEachName) {
  struct Case {
    CodecInst codec;
    bool created;
  };
  // Only the fields that choose a wrapper matter. SILK at 24000 and CN at 48000 have known names
  // but no entry for the frequency, and L16 has no wrapper at all.
  const Case cases[] = {{Codec(0, "pcmu", 8000, 160, 2, 64000), true},
                        {Codec(97, "ILBC", 8000, 160, 1, 15200), true},
                        {Codec(113, "SILK", 16000, 320, 1, 20000), true},
                        {Codec(113, "SILK", 24000, 480, 1, 20000), false},
                        {Codec(13, "CN", 8000, 240, 1, 0), true},
                        {Codec(13, "CN", 48000, 240, 1, 0), false},
                        {Codec(96, "L16", 16000, 160, 1, 256000), false},
                        {Codec(106, "telephone-event", 8000, 240, 1, 0), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec.plname);
    // The caller owns the wrapper, so each one is deleted at the end of its round.
    std::unique_ptr<ACMGenericCodec> wrapper(ACMCodecDB::CreateCodecInstance(c.codec));
    EXPECT_EQ(wrapper != nullptr, c.created);
  }
}

}  // namespace
}  // namespace tessaromedia
