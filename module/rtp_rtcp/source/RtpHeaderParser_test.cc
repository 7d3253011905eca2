/*
 * Builds RTP packets byte by byte and checks which fields the parser fills, which packets it
 * refuses and how far it reads into extension elements. FixedHeader and WithExtension make the
 * packets, and RtpHeaderParserParse runs one parser over one of them. The OneByteExtensions
 * fixture adds a map with both element types registered. Several packet sizes sit right at the
 * limits of the length checks, so a bound that is off by one shows up here.
 */
#include "module/rtp_rtcp/source/RtpHeaderParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RtpHeaderExtension.h"

namespace tessaromedia {
namespace {

using RtpHeaderParserBytes = std::vector<uint8_t>;

// A fixed header: version 2, marker and payload type 96, sequence 0x1234, timestamp 0x01020304,
// SSRC 0xAABBCCDD; `first` adds P, X and CC bits to 0x80.
RtpHeaderParserBytes FixedHeader(uint8_t first = 0x80) {
  return {first, 0xE0, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xCC, 0xDD};
}

RtpHeaderParserBytes WithExtension(uint16_t profile, const RtpHeaderParserBytes& body) {
  RtpHeaderParserBytes packet = FixedHeader(0x90);
  // The length field counts 32-bit words, so the body has to be a multiple of four bytes; a
  // remainder would be read as payload.
  const auto words = static_cast<uint16_t>(body.size() / 4);
  packet.insert(packet.end(), {static_cast<uint8_t>(profile >> 8), static_cast<uint8_t>(profile),
                               static_cast<uint8_t>(words >> 8), static_cast<uint8_t>(words)});
  packet.insert(packet.end(), body.begin(), body.end());
  packet.insert(packet.end(), {0xDE, 0xAD});  // payload
  return packet;
}

bool RtpHeaderParserParse(const RtpHeaderParserBytes& packet, ParsedRtpHeader& header,
                          const RtpHeaderExtensionMap* map = nullptr) {
  RtpHeaderParser parser(packet.data(), static_cast<uint32_t>(packet.size()));
  return parser.Parse(header, map);
}

TEST(RtpHeaderParser, ReadsTheFixedHeaderAndCsrcs) {
  RtpHeaderParserBytes packet = FixedHeader(0x82);
  // 0x82 announces two CSRCs: their eight bytes bring the header to 20, and 0x55 is the first
  // payload byte.
  packet.insert(packet.end(), {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0x55});
  ParsedRtpHeader header;
  ASSERT_TRUE(RtpHeaderParserParse(packet, header));
  EXPECT_TRUE(header.markerBit);
  EXPECT_EQ(header.payloadType, 96);
  EXPECT_EQ(header.sequenceNumber, 0x1234);
  EXPECT_EQ(header.fuaFirstSequenceNumber, 0x1234) << "a packet carries only its own number";
  EXPECT_EQ(header.timestamp, 0x01020304u);
  EXPECT_EQ(header.ssrc, 0xAABBCCDDu);
  EXPECT_EQ(header.numCSRCs, 2);
  EXPECT_EQ(header.arrOfCSRCs[0], 1u);
  EXPECT_EQ(header.arrOfCSRCs[1], 0xFFFFFFFEu);
  EXPECT_EQ(header.type.Audio.numEnergy, 2);
  EXPECT_EQ(header.headerLength, 20);
  EXPECT_EQ(header.paddingLength, 0);
}

TEST(RtpHeaderParser, RejectsMalformedPackets) {
  struct Case {
    const char* what;
    RtpHeaderParserBytes bytes;
  };
  RtpHeaderParserBytes csrc15 = FixedHeader(0x8F);
  // 15 CSRCs end at byte 72, so 71 bytes is one too few.
  csrc15.resize(71);
  RtpHeaderParserBytes shortExtensionHeader = FixedHeader(0x90);
  shortExtensionHeader.insert(shortExtensionHeader.end(), {0xBE, 0xDE, 0x00});
  RtpHeaderParserBytes shortExtensionBody = WithExtension(0xBEDE, {0x22, 0, 0, 0});
  // Byte 15 is the low byte of the length word. The parser then wants 4 + 8 = 12 bytes after the
  // fixed header and finds 4 + 4 + 2 = 10.
  shortExtensionBody[15] = 2;  // announces eight body bytes, four present plus the payload
  const Case cases[] = {
      {"eleven bytes",
       [] {
         RtpHeaderParserBytes b = FixedHeader();
         b.pop_back();
         return b;
       }()},
      {"version 1",
       [] {
         RtpHeaderParserBytes b = FixedHeader();
         b[0] = 0x40;
         return b;
       }()},
      {"version 3",
       [] {
         RtpHeaderParserBytes b = FixedHeader();
         b[0] = 0xC0;
         return b;
       }()},
      {"fifteen CSRCs in 71 bytes", csrc15},
      {"extension header cut", shortExtensionHeader},
      {"extension body cut", shortExtensionBody},
      {"no bytes", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedRtpHeader header;
    EXPECT_FALSE(RtpHeaderParserParse(c.bytes, header));
  }
  RtpHeaderParser nullParser(nullptr, 100);
  ParsedRtpHeader header;
  EXPECT_FALSE(nullParser.Parse(header));
  EXPECT_FALSE(nullParser.IsRtcp());
}

TEST(RtpHeaderParser, FifteenCsrcsFitSeventyTwoBytes) {
  RtpHeaderParserBytes packet = FixedHeader(0x8F);
  packet.resize(72, 0x07);
  ParsedRtpHeader header;
  ASSERT_TRUE(RtpHeaderParserParse(packet, header));
  EXPECT_EQ(header.numCSRCs, 15);
  EXPECT_EQ(header.arrOfCSRCs[14], 0x07070707u);
  EXPECT_EQ(header.headerLength, 72);
}

TEST(RtpHeaderParser, PaddingLengthIsTheLastByteWhateverThePayload) {
  // 0xA0 is version 2 with the padding bit set, so the last byte, 9, becomes the padding length
  // although only four bytes follow the header.
  RtpHeaderParserBytes packet = FixedHeader(0xA0);
  packet.insert(packet.end(), {0x00, 0x00, 0x00, 0x09});
  ParsedRtpHeader header;
  ASSERT_TRUE(RtpHeaderParserParse(packet, header));
  EXPECT_EQ(header.paddingLength, 9) << "not compared with the packet length here";
}

TEST(RtpHeaderParser, TellsRtcpByTheSecondByte) {
  struct Case {
    uint8_t secondByte;
    bool rtcp;
  };
  // The values lie on and next to the edges of the accepted set. 0xE0 is how an RTP packet with
  // the marker bit and payload type 96 looks in this byte.
  const Case cases[] = {{192, true},  {195, true},  {200, true},  {201, true},   {207, true},
                        {193, false}, {199, false}, {208, false}, {0xE0, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.secondByte));
    RtpHeaderParserBytes packet = FixedHeader();
    packet[1] = c.secondByte;
    EXPECT_EQ(RtpHeaderParser(packet.data(), static_cast<uint32_t>(packet.size())).IsRtcp(),
              c.rtcp);
  }
  const uint8_t one = 0x80;
  EXPECT_FALSE(RtpHeaderParser(&one, 1).IsRtcp());
}

class OneByteExtensions : public ::testing::Test {
 protected:
  // Id 2 is the offset and id 1 the audio level, which the element bytes in the tests rely on.
  void SetUp() override {
    ASSERT_EQ(map_.Register(kRtpExtensionTransmissionTimeOffset, 2), 0);
    ASSERT_EQ(map_.Register(kRtpExtensionAudioLevel, 1), 0);
  }
  RtpHeaderExtensionMap map_;
};

TEST_F(OneByteExtensions, ReadsTheTransmissionTimeOffsetUntilAnElementGoesWrong) {
  struct Case {
    const char* what;
    RtpHeaderParserBytes body;
    int32_t offset;
  };
  // The high four bits of an element byte are the id and the low four the data length less one:
  // 0x22 is an offset with three bytes, 0x10 an audio level with one, 0x32 the unregistered id 3.
  // In the last case the first element yields 5, the zeros are skipped, and the final 0x22 has no
  // data behind it, so 5 stays.
  const Case cases[] = {
      {"offset FF FF FF is unsigned", {0x22, 0xFF, 0xFF, 0xFF}, 16777215},
      {"offset len 1 stops", {0x21, 0x01, 0x02, 0x00}, 0},
      {"audio level, then offset", {0x10, 0x85, 0x22, 0x00, 0x01, 0x02, 0, 0}, 0x102},
      {"id 15 stops", {0xF0, 0x22, 0x01, 0x02, 0x03, 0, 0, 0}, 0},
      {"padding between elements", {0x10, 0x85, 0x00, 0x00, 0x22, 0x00, 0x00, 0x07}, 7},
      {"unknown id stops", {0x32, 0x01, 0x02, 0x03, 0x22, 0x00, 0x00, 0x07}, 0},
      {"element running past the extension",
       {0x22, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RtpHeaderParserBytes packet = WithExtension(0xBEDE, c.body);
    ParsedRtpHeader header;
    ASSERT_TRUE(RtpHeaderParserParse(packet, header, &map_))
        << "element faults never fail the header";
    EXPECT_EQ(header.transmissionTimeOffset, c.offset);
    // The full body counts even where reading stopped at its first element.
    EXPECT_EQ(header.headerLength, 12 + 4 + c.body.size());
  }
}

TEST_F(OneByteExtensions, OtherProfilesAndMissingMapsAreSkippedWhole) {
  const RtpHeaderParserBytes twoByte =
      WithExtension(0x1000, {0x02, 0x03, 0x00, 0x01, 0x02, 0x03, 0, 0});
  ParsedRtpHeader header;
  ASSERT_TRUE(RtpHeaderParserParse(twoByte, header, &map_));
  EXPECT_EQ(header.transmissionTimeOffset, 0);
  EXPECT_EQ(header.headerLength, 24);

  // With a map this element would give an offset of 5; the 0 below shows that it was not read.
  const RtpHeaderParserBytes oneByte = WithExtension(0xBEDE, {0x22, 0x00, 0x00, 0x05});
  ParsedRtpHeader noMap;
  ASSERT_TRUE(RtpHeaderParserParse(oneByte, noMap, nullptr));
  EXPECT_EQ(noMap.transmissionTimeOffset, 0);
  EXPECT_EQ(noMap.headerLength, 20);
}

}  // namespace
}  // namespace tessaromedia
