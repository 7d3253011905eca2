/*
 * Feeds hand-built and ProducerFec-made RED packets to a ReceiverFEC and checks what its owner
 * gets back. Fixture::Add plays the receiver's part: it parses the RTP header, adds the packet and
 * processes at once. RecordingOwner stores what is delivered, so the tests compare headers and
 * payloads there. A fresh Fixture is made for each scenario, because the FEC state carries over
 * from one packet to the next.
 */
#include "module/rtp_rtcp/source/ReceiverFEC.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/ProducerFec.h"
#include "module/rtp_rtcp/source/RTPReceiverVideo.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"
#include "module/rtp_rtcp/source/RtpUtility.h"

namespace tessaromedia {
namespace {

using ReceiverFECBytes = std::vector<uint8_t>;

constexpr uint8_t kReceiverFECVp8 = 120;
constexpr uint8_t kReceiverFECRed = 116;
constexpr uint8_t kReceiverFECUlpfec = 117;

// Keeps every packet the receiver FEC hands back.
class RecordingOwner : public RTPReceiverVideo {
 public:
  struct Delivered {
    ParsedRtpHeader header;
    ReceiverFECBytes payload;
  };
  RecordingOwner() : RTPReceiverVideo(1, nullptr) {}

  int32_t ReceiveRecoveredPacket(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                                 uint16_t payloadDataLength) override {
    // Header and bytes are copied because neither outlives the call for certain: the header is a
    // local of ParseAndReceivePacket and the payload points into a packet record's buffer.
    delivered.push_back(
        {*rtpHeader, ReceiverFECBytes(payloadData, payloadData + payloadDataLength)});
    // Any other value would turn ProcessReceivedFEC's result into -1.
    return 0;
  }

  std::vector<Delivered> delivered;

 protected:
  // ReceiverFEC calls nothing on its owner but ReceiveRecoveredPacket, so these fixed answers have
  // no bearing on the results.
  int32_t DeliverPayloadData(const uint8_t*, uint16_t, ParsedRtpHeader*) override { return 0; }
  uint32_t LastReceivedTimestamp() const override { return 0; }
  uint16_t LastReceivedSequenceNumber() const override { return 0; }
  int32_t LookupPayload(int8_t, ModuleRTPUtility::Payload&) const override { return -1; }
  bool IsOldPacket(uint16_t, uint32_t) override { return false; }
  int8_t RedPayloadType() const override { return kReceiverFECRed; }
};

// Builds a bare 12-byte header: 0x80 means RTP version 2 without padding, extension or CSRCs.
// Timestamp and SSRC are constants, so a test can check that they come through unchanged.
ReceiverFECBytes RtpHeader(uint8_t payloadType, uint16_t seq, bool marker) {
  ReceiverFECBytes header(12);
  header[0] = 0x80;
  header[1] = static_cast<uint8_t>(payloadType | (marker ? 0x80 : 0));
  ModuleRTPUtility::WriteUInt16BigEndian(header.data() + 2, seq);
  ModuleRTPUtility::WriteUInt32BigEndian(header.data() + 4, 1234567);
  ModuleRTPUtility::WriteUInt32BigEndian(header.data() + 8, 0xABCD);
  return header;
}

ReceiverFECBytes ReceiverFECConcat(ReceiverFECBytes a, const ReceiverFECBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Fixture {
  Fixture() { fec.SetPayloadTypeFEC(kReceiverFECUlpfec); }
  // Adds one RED packet (whole RTP bytes) and processes; the two results.
  std::pair<int32_t, int32_t> Add(const ReceiverFECBytes& packet, bool* isFec = nullptr) {
    ParsedRtpHeader header;
    RtpHeaderParser parser(packet.data(), static_cast<uint32_t>(packet.size()));
    EXPECT_TRUE(parser.Parse(header, nullptr));
    bool fecFlag = false;
    const int32_t added = fec.AddReceivedFECPacket(
        &header, packet.data(), static_cast<uint16_t>(packet.size() - header.headerLength), fecFlag);
    if (isFec != nullptr) *isFec = fecFlag;
    // Processing runs even after a refused add, so a test would also notice a bad packet that had
    // been left in the queue.
    return {added, fec.ProcessReceivedFEC()};
  }

  // Declared before `fec`, so it is built before and destroyed after the object that keeps its
  // address.
  RecordingOwner owner;
  ReceiverFEC fec{1, &owner};
};

TEST(ReceiverFEC, MediaInsideRedIsHandedOnAtOnce) {
  Fixture f;
  const ReceiverFECBytes media = ReceiverFECBytes(50, 0x5A);
  // Starts as true, so the check below proves that the call cleared it.
  bool isFec = true;
  EXPECT_EQ(f.Add(ReceiverFECConcat(RtpHeader(kReceiverFECRed, 77, true),
                                    ReceiverFECConcat({kReceiverFECVp8}, media)),
                  &isFec),
            std::make_pair(0, 0));
  EXPECT_FALSE(isFec);
  ASSERT_EQ(f.owner.delivered.size(), 1u);
  const auto& delivered = f.owner.delivered[0];
  // The type comes from the RED header byte, replacing 116; the fields checked after it come from
  // the RED packet's own RTP header.
  EXPECT_EQ(delivered.header.payloadType, kReceiverFECVp8);
  EXPECT_TRUE(delivered.header.markerBit);
  EXPECT_EQ(delivered.header.sequenceNumber, 77);
  EXPECT_EQ(delivered.header.timestamp, 1234567u);
  EXPECT_EQ(delivered.header.ssrc, 0xABCDu);
  EXPECT_EQ(delivered.payload, media);
}

// The RED packets a sender makes for two media packets and their FEC packet.
std::vector<ReceiverFECBytes> RedGroup() {
  ForwardErrorCorrection engine(1);
  ProducerFec producer(&engine);
  const FecParameters params{128, false, 1};
  producer.SetFecParameters(&params, 0);
  std::vector<ReceiverFECBytes> out;
  // Packet 10 carries 30 bytes of value 10, packet 11 carries 31 bytes of value 11 and the marker.
  // The differing lengths and markers show whether a rebuild restored the right packet in full.
  for (uint16_t seq = 10; seq < 12; ++seq) {
    const ReceiverFECBytes media = ReceiverFECConcat(RtpHeader(kReceiverFECVp8, seq, seq == 11),
                                                     ReceiverFECBytes(20 + seq, seq));
    const auto red = ProducerFec::BuildRedPacket(
        media.data(), static_cast<uint16_t>(media.size() - 12), 12, kReceiverFECRed);
    out.emplace_back(red->data(), red->data() + red->length());
    EXPECT_EQ(producer.AddRtpPacketAndGenerateFec(media.data(),
                                                  static_cast<uint16_t>(media.size() - 12), 12),
              0);
  }
  // Requested only once both media packets are in, with the sequence number that follows theirs.
  const auto fecPacket = producer.GetFecPacket(kReceiverFECRed, kReceiverFECUlpfec, 12);
  EXPECT_NE(fecPacket, nullptr);
  out.emplace_back(fecPacket->data(), fecPacket->data() + fecPacket->length());
  return out;
}

TEST(ReceiverFEC, LostPacketIsRebuiltWhenItsFecPacketArrives) {
  const std::vector<ReceiverFECBytes> group = RedGroup();
  for (size_t lost = 0; lost < 2; ++lost) {
    SCOPED_TRACE(lost);
    Fixture f;
    bool isFec = false;
    // With lost = 0, packet 11 arrives and is delivered first, then the FEC packet must yield
    // packet 10 with 30 bytes and no marker. With lost = 1 the roles swap, and packet 11 must come
    // back with its marker.
    f.Add(group[1 - lost]);
    ASSERT_EQ(f.owner.delivered.size(), 1u);
    EXPECT_EQ(f.Add(group[2], &isFec), std::make_pair(0, 0));
    EXPECT_TRUE(isFec);
    ASSERT_EQ(f.owner.delivered.size(), 2u);
    const auto& rebuilt = f.owner.delivered[1];
    EXPECT_EQ(rebuilt.header.sequenceNumber, 10 + lost);
    EXPECT_EQ(rebuilt.header.payloadType, kReceiverFECVp8);
    EXPECT_EQ(rebuilt.header.markerBit, lost == 1);
    EXPECT_EQ(rebuilt.payload, ReceiverFECBytes(20 + 10 + lost, static_cast<uint8_t>(10 + lost)));
  }
  // An FEC packet that rebuilds nothing hands nothing on.
  Fixture f;
  f.Add(group[0]);
  f.Add(group[1]);
  f.Add(group[2]);
  EXPECT_EQ(f.owner.delivered.size(), 2u);
}

TEST(ReceiverFEC, ReadsOneAndTwoBlockRedHeaders) {
  const ReceiverFECBytes media(30, 0x33);
  // F set, timestamp offset 0, block length 0: one block after a 4-byte header.
  Fixture single;
  EXPECT_EQ(
      single.Add(ReceiverFECConcat(RtpHeader(kReceiverFECRed, 5, false),
                                   ReceiverFECConcat({0x80 | kReceiverFECVp8, 0, 0, 0}, media))),
      std::make_pair(0, 0));
  ASSERT_EQ(single.owner.delivered.size(), 1u);
  EXPECT_EQ(single.owner.delivered[0].payload, media);

  // Two blocks: 30 media bytes, then an FEC block (here too short to be stored).
  Fixture two;
  // The fourth byte, 30, is the block length. The fifth has no follow bit, so it is the final
  // block's header and the media starts right after it.
  const ReceiverFECBytes twoBlocks = ReceiverFECConcat(
      RtpHeader(kReceiverFECRed, 6, false),
      ReceiverFECConcat(
          ReceiverFECConcat({0x80 | kReceiverFECVp8, 0, 0, 30, kReceiverFECUlpfec}, media),
          {1, 2, 3}));
  EXPECT_EQ(two.Add(twoBlocks), std::make_pair(0, 0));
  // Just the media block is delivered; the FEC block goes to the engine and never to the owner.
  ASSERT_EQ(two.owner.delivered.size(), 1u);
  EXPECT_EQ(two.owner.delivered[0].payload, media);
  EXPECT_EQ(two.owner.delivered[0].header.payloadType, kReceiverFECVp8);
}

TEST(ReceiverFEC, RefusesMalformedRedWithoutReadingPastIt) {
  struct Case {
    const char* what;
    ReceiverFECBytes red;  // the bytes after the RTP header
  };
  ReceiverFECBytes oversize(1490, 0x44);
  oversize[0] = kReceiverFECVp8;  // 12 + 1489 media bytes: one past a packet buffer
  // The 1- and 3-byte cases fail the 4-byte minimum. Bytes 0, 4 shifted right by 2 give a
  // timestamp offset of 1. A block of 9 exceeds 9 - 4 = 5. A block of 4 in 8 bytes passes that
  // bound but not the stricter 8 - 5 = 3. With three blocks, the fifth byte has the follow bit set
  // again.
  const Case cases[] = {
      {"no RED header", {}},
      {"F set, 1 byte", {0x80 | kReceiverFECVp8}},
      {"F set, 3 bytes", {0x80 | kReceiverFECVp8, 0, 0}},
      {"timestamp offset", {0x80 | kReceiverFECVp8, 0, 4, 0, kReceiverFECUlpfec}},
      {"block longer than the payload",
       {0x80 | kReceiverFECVp8, 0, 0, 9, kReceiverFECUlpfec, 1, 2, 3, 4}},
      {"block with no room for the final header", {0x80 | kReceiverFECVp8, 0, 0, 4, 1, 2, 3, 4}},
      {"three blocks", {0x80 | kReceiverFECVp8, 0, 0, 1, 0x80 | kReceiverFECVp8, 0, 0, 1}},
      {"rebuilt packet past 1500 bytes", oversize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // Only the add's result is compared, since processing an empty queue returns 0 regardless.
    EXPECT_EQ(f.Add(ReceiverFECConcat(RtpHeader(kReceiverFECRed, 9, false), c.red)).first, -1);
    EXPECT_TRUE(f.owner.delivered.empty());
  }
  // Without an FEC payload type nothing is taken.
  RecordingOwner owner;
  // SetPayloadTypeFEC is not called, so the type stays -1 and a well-formed packet is refused
  // before its RED byte is looked at.
  ReceiverFEC unset(1, &owner);
  const ReceiverFECBytes packet =
      ReceiverFECConcat(RtpHeader(kReceiverFECRed, 9, false), {kReceiverFECVp8, 1, 2});
  ParsedRtpHeader header;
  ASSERT_TRUE(
      RtpHeaderParser(packet.data(), static_cast<uint32_t>(packet.size())).Parse(header, nullptr));
  bool isFec = false;
  EXPECT_EQ(unset.AddReceivedFECPacket(&header, packet.data(), 3, isFec), -1);
}

}  // namespace
}  // namespace tessaromedia
