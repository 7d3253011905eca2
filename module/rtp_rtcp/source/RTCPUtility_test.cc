/*
 * Exercises RTCPParser and RtcpPacketWriter against each other and against hand-built bytes.
 * Complete compounds are walked and their fields compared, then cut short, altered or given
 * impossible counts and lengths, where what matters is that the walk ends within its bound. The
 * writer tests fill a fixed buffer through a running position, then check the bytes directly or
 * feed them back to the parser. Walk serves the cases that need only the kinds of items; tests
 * that compare fields run their own loop, because Packet() shows just the current item.
 */
#include "module/rtp_rtcp/source/RTCPUtility.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "module/rtp_rtcp/source/RtcpPacketWriter.h"
#include "module/rtp_rtcp/test/RtcpCompounds.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

using namespace RTCPUtility;

// Walks `bytes` to the end; the kinds yielded. Stops (and fails) past `limit` items.
std::vector<RTCPPacketTypes> Walk(const std::vector<uint8_t>& bytes, bool reducedSize = false,
                                  size_t limit = 2000) {
  // The parser points into `bytes` and copies nothing, so the vector has to stay alive and
  // unchanged until the loop is done. A rejected datagram gives an empty list, the same as one
  // without items.
  RTCPParser parser(bytes.data(), static_cast<uint32_t>(bytes.size()), reducedSize);
  std::vector<RTCPPacketTypes> kinds;
  if (!parser.IsValid()) return kinds;
  for (RTCPPacketTypes kind = parser.Begin(); kind != kRtcpNotValidCode; kind = parser.Iterate()) {
    kinds.push_back(kind);
    if (kinds.size() > limit) {
      // ADD_FAILURE records the failure without leaving the function, so the break is what stops
      // an endless walk.
      ADD_FAILURE() << "the walk does not end";
      break;
    }
  }
  return kinds;
}

TEST(RTCPParser, ReadsEveryKindTheWritersProduce) {
  const std::vector<uint8_t> compound = test::EveryRtcpKind();
  ASSERT_FALSE(compound.empty());
  RTCPParser parser(compound.data(), static_cast<uint32_t>(compound.size()), false);
  ASSERT_TRUE(parser.IsValid());
  std::vector<RTCPPacketTypes> kinds;
  std::vector<uint16_t> nackIds;
  for (RTCPPacketTypes kind = parser.Begin(); kind != kRtcpNotValidCode; kind = parser.Iterate()) {
    kinds.push_back(kind);
    const RTCPPacket& p = parser.Packet();
    switch (kind) {
      case kRtcpSrCode:
        EXPECT_EQ(p.SR.SenderSSRC, test::kCompoundSender);
        EXPECT_EQ(p.SR.NumberOfReportBlocks, 2);
        EXPECT_EQ(p.SR.SenderOctetCount, 8000u);
        break;
      case kRtcpReportBlockItemCode:
        EXPECT_EQ(p.ReportBlockItem.FractionLost, 25);
        EXPECT_EQ(p.ReportBlockItem.ExtendedHighestSequenceNumber, 0x10005u);
        EXPECT_EQ(p.ReportBlockItem.LastSR, 0xABCD1234u);
        break;
      case kRtcpRtpfbNackItemCode:
        nackIds.push_back(p.NACKItem.PacketID);
        // Bit n of the mask stands for PacketID + n + 1. The cast keeps the sum in 16 bits: for id
        // 65534, bit 0 gives 65535, bit 1 wraps to 0 and bit 4 gives 3.
        for (int bit = 0; bit < 16; ++bit) {
          if (p.NACKItem.BitMask & (1 << bit)) {
            nackIds.push_back(static_cast<uint16_t>(p.NACKItem.PacketID + bit + 1));
          }
        }
        break;
      case kRtcpRtpfbTmmbrItemCode:
        EXPECT_EQ(p.TMMBRItem.MaxTotalMediaBitRate, 450u);
        EXPECT_EQ(p.TMMBRItem.MeasuredOverhead, 40u);
        break;
      case kRtcpPsfbRpsiCode:
        // RPSI yields two items of the same kind. Payload type and bit count are filled in only
        // for the one with HasBitString set, so the check skips the other.
        if (p.RPSI.HasBitString) {
          EXPECT_EQ(p.RPSI.PayloadType, 120);
          EXPECT_GT(p.RPSI.NumberOfValidBits, 0);
        }
        break;
      case kRtcpPsfbRembItemCode:
        EXPECT_EQ(p.REMBItem.BitRate, 1500000u);
        // An ASSERT, since SSRCs[0] below has meaning only when the count is at least one.
        ASSERT_EQ(p.REMBItem.NumberOfSSRCs, 1);
        EXPECT_EQ(p.REMBItem.SSRCs[0], test::kCompoundMedia);
        break;
      case kRtcpXrVoipMetricCode:
        EXPECT_EQ(p.XRVOIPMetricItem.lossRate, 12);
        EXPECT_EQ(p.XRVOIPMetricItem.JBabsMax, 300);
        break;
      case kRtcpAppItemCode:
        EXPECT_EQ(p.APP.Size, 8);
        EXPECT_EQ(p.APP.Data[7], 8);
        break;
      default:
        break;
    }
  }
  // 40 lies 42 after 65534, beyond the 16 numbers a mask can reach, so it has to come from an
  // entry of its own.
  EXPECT_EQ(nackIds, (std::vector<uint16_t>{65534, 65535, 0, 3, 40}));
  // The value checks above run only for kinds that turn up. This loop makes a kind that is missing
  // altogether fail the test.
  for (RTCPPacketTypes kind :
       {kRtcpSrCode, kRtcpReportBlockItemCode, kRtcpSdesChunkCode, kRtcpExtendedIjItemCode,
        kRtcpRtpfbNackItemCode, kRtcpRtpfbTmmbrItemCode, kRtcpRtpfbTmmbnItemCode, kRtcpPsfbPliCode,
        kRtcpPsfbSliItemCode, kRtcpPsfbRpsiCode, kRtcpPsfbFirItemCode, kRtcpPsfbRembItemCode,
        kRtcpXrVoipMetricCode, kRtcpAppItemCode, kRtcpByeCode}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << "kind " << kind;
  }
}

TEST(RTCPParser, EveryTruncationAndFlippedByteEndsTheWalkInsideTheData) {
  const std::vector<uint8_t> compound = test::EveryRtcpKind();
  ASSERT_FALSE(compound.empty());
  // Each prefix as its own allocation, so that a read past it is caught by the address checker.
  for (size_t length = 0; length < compound.size(); ++length) {
    // The result is ignored: a prefix may be rejected or yield some items, as long as the walk
    // ends and stays inside its allocation. Length 0 covers the empty datagram.
    Walk(std::vector<uint8_t>(compound.begin(), compound.begin() + length));
  }
  for (size_t at = 0; at < compound.size(); ++at) {
    // In a packet's first byte these values change version, padding and count together: 0x80 is
    // version 2 with count 0, 0x1F is version 0 with count 31, and 0xFF sets every bit.
    for (uint8_t value : {0x00, 0x1F, 0x80, 0xFF}) {
      std::vector<uint8_t> bytes = compound;
      bytes[at] = value;
      Walk(bytes);
      // Reduced size lifts the demand for a leading SR or RR, so a compound whose first packet
      // type was overwritten can still be walked.
      Walk(bytes, true);
    }
  }
}

TEST(RTCPParser, HostileItemsAreBounded) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // An upper bound only: a datagram rejected as a whole yields no items and passes too.
    size_t maxItems;
  };
  // An RR without report blocks: length field 1 means two 32-bit words, 8 bytes. It goes in front
  // because Walk runs here without reduced size, where the first packet must be an SR or RR.
  const std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0, 1};
  auto after = [&](std::vector<uint8_t> more) {
    std::vector<uint8_t> bytes = rr;
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  // Each case announces more than its bytes can back. In the first, 0x9F claims 31 report blocks
  // while length 1 ends the packet after the sender SSRC; in the second, 0x20 claims 33 words, or
  // 132 bytes, in a datagram of 8.
  const Case cases[] = {
      {"report count 31, no blocks", {0x9F, 201, 0, 1, 0, 0, 0, 1}, 2},
      {"length past the datagram", {0x80, 201, 0x00, 0x20, 0, 0, 0, 1}, 1},
      {"SDES item length past its packet", after({0x81, 202, 0, 2, 0, 0, 0, 1, 1, 200, 'a', 'b'}),
       4},
      // RPSI of 3 words with 48 padding bits: more than the string holds, no id.
      {"RPSI padding past its bits",
       after({0x83, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 48, 120, 0x81, 0x00}), 4},
      {"REMB announcing 255 SSRCs, holding one",
       after({0x8F, 206, 0,   5,   0,    0,    0,    1,    0, 0, 0, 0,
              'R',  'E', 'M', 'B', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}),
       4},
      {"TMMBR with exponent 63",
       after({0x83, 205, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}), 4},
      {"APP longer than an item", after({0x80, 204, 0, 2, 0, 0, 0, 1, 'T', 'E', 'S', 'T'}), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LE(Walk(c.bytes).size(), c.maxItems);
  }
}

TEST(RTCPParser, SaturatesLargeBitRates) {
  // TMMBR: exponent 63, mantissa 0x1FFFF; REMB: exponent 63, mantissa 0x3FFFF.
  const std::vector<uint8_t> tmmbr = {0x80, 201, 0, 1, 0,    0,    0,    1,   0x83, 205,
                                      0,    4,   0, 0, 0,    1,    0,    0,   0,    0,
                                      0,    0,   0, 2, 0xFD, 0xFF, 0xFE, 0x00};
  RTCPParser parser(tmmbr.data(), static_cast<uint32_t>(tmmbr.size()), false);
  // Without this flag the test would pass when the TMMBR item is never yielded.
  bool seen = false;
  for (RTCPPacketTypes kind = parser.Begin(); kind != kRtcpNotValidCode; kind = parser.Iterate()) {
    if (kind == kRtcpRtpfbTmmbrItemCode) {
      seen = true;
      // The field is in kbit/s, so the ceiling is the largest 32-bit bit rate divided by 1000,
      // 4294967.
      EXPECT_EQ(parser.Packet().TMMBRItem.MaxTotalMediaBitRate, UINT32_MAX / 1000);
    }
  }
  EXPECT_TRUE(seen);
}

TEST(RtcpPacketWriter, LongListsAndManyItemsStayWithinTheirFieldsAndTheBuffer) {
  namespace w = RtcpPacketWriter;
  // 256 numbers, one every 17: one entry each, all read back.
  std::vector<uint16_t> numbers;
  // An entry covers its id and the 16 numbers after it, so a step of 17 always falls just outside
  // the mask. The cast wraps the sequence: i = 31 gives 65527 and i = 32 gives 8.
  for (int i = 0; i < 256; ++i) numbers.push_back(static_cast<uint16_t>(65000 + 17 * i));
  uint8_t buffer[w::kBufferSize];
  int32_t pos = 0;
  // Each writer appends at `pos` and moves it on. The RR comes first so that the parser accepts
  // the compound.
  ASSERT_EQ(w::RR(buffer, pos, 1, {}), 0);
  ASSERT_EQ(w::NACK(buffer, pos, 1, 2, numbers.data(), 256), 0);
  std::vector<uint16_t> read;
  {
    RTCPParser parser(buffer, static_cast<uint32_t>(pos), false);
    for (RTCPPacketTypes kind = parser.Begin(); kind != kRtcpNotValidCode;
         kind = parser.Iterate()) {
      if (kind == kRtcpRtpfbNackItemCode) read.push_back(parser.Packet().NACKItem.PacketID);
    }
  }
  EXPECT_EQ(read, numbers);

  // 40 report blocks: 31 are written.
  std::vector<w::ReportBlockToWrite> blocks(40);
  for (uint32_t i = 0; i < 40; ++i) blocks[i].sourceSSRC = i + 1;
  pos = 0;
  ASSERT_EQ(w::RR(buffer, pos, 1, blocks), 0);
  // The count field has five bits, so 31 is the most one packet can announce. The size confirms
  // that the other nine blocks left no bytes behind: 8 + 31 * 24 = 752.
  EXPECT_EQ(buffer[0] & 0x1F, 31);
  EXPECT_EQ(pos, 8 + 31 * 24);

  // A CNAME and 15 mixed CNAMEs of 255 characters each never pass the buffer.
  const std::string longName(255, 'x');
  std::map<uint32_t, const char*> mixed;
  // The map holds bare pointers into longName, which must outlive the SDES call.
  for (uint32_t i = 0; i < 15; ++i) mixed[i + 10] = longName.c_str();
  pos = 0;
  ASSERT_EQ(w::RR(buffer, pos, 1, {}), 0);
  const int32_t result = w::SDES(buffer, pos, 1, longName.c_str(), mixed);
  // Either outcome is accepted; the checks below hold for both. RTCP packets are whole 32-bit
  // words, hence the test on `pos`.
  EXPECT_TRUE(result == 0 || result == w::kNoRoom);
  EXPECT_LE(pos, w::kBufferSize);
  EXPECT_EQ(pos % 4, 0);
  if (result == 0) {
    EXPECT_FALSE(Walk(std::vector<uint8_t>(buffer, buffer + pos)).empty());
  }
}

// The (packet id, mask) entries of the NACK packet starting at `at`, by its length field.
std::vector<std::pair<uint16_t, uint16_t>> NackEntries(const uint8_t* buffer, int32_t at) {
  // The length field counts 32-bit words minus one. Taking off the two SSRC words leaves the
  // entries: a field of 4 means two.
  const int entries = ((buffer[at + 2] << 8) | buffer[at + 3]) - 2;
  std::vector<std::pair<uint16_t, uint16_t>> read;
  for (int e = 0; e < entries; ++e) {
    // Entries start after the 4-byte header and two SSRCs, 12 bytes in, and take 4 bytes each.
    const uint8_t* entry = buffer + at + 12 + 4 * e;
    read.emplace_back((entry[0] << 8) | entry[1], (entry[2] << 8) | entry[3]);
  }
  return read;
}

TEST(RtcpPacketWriter, NackTracesANumberOutOfOrderAndFillsTheLastFourBytes) {
  namespace w = RtcpPacketWriter;
  using Entries = std::vector<std::pair<uint16_t, uint16_t>>;
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  uint8_t buffer[w::kBufferSize];

  // 90 and a repeated 101 sit at or before the packet id 100 whose mask they would join.
  const uint16_t disordered[] = {100, 90, 101, 101};
  int32_t pos = 0;
  ASSERT_EQ(w::NACK(buffer, pos, 1, 2, disordered, 4, 7), 0);
  // 101 is one past the id and sets bit 0. 90 would need bit 90 - 100 - 1 = -11, so it is traced
  // and left out.
  EXPECT_EQ(NackEntries(buffer, 0), (Entries{{100, 0x0001}}));
  EXPECT_EQ(trace.CountEndingWith("BuildNACK nack nackList[i]=90 nack=100 shift=-11 invalid"), 1);
  EXPECT_EQ(trace.CountEndingWith("invalid"), 1) << "a repeated number is in the mask already";

  // Four bytes left after the first entry: the second fits exactly, the third is left out.
  const uint16_t far[] = {100, 200, 300};
  // Header and SSRCs take 12 bytes and two entries take 8, which makes 20. The numbers are over 16
  // apart, so each needs its own entry.
  const int32_t start = w::kBufferSize - 20;
  pos = start;
  EXPECT_EQ(w::NACK(buffer, pos, 1, 2, far, 3, 7), w::kNoRoom);
  EXPECT_EQ(pos, w::kBufferSize);
  // Even with kNoRoom the packet stays readable: its length field counts just the two entries
  // written.
  EXPECT_EQ(NackEntries(buffer, start), (Entries{{100, 0}, {200, 0}}));
}

}  // namespace
}  // namespace tessaromedia
