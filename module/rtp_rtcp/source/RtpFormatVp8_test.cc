/*
 * Runs whole frames through the VP8 packetizer and compares the resulting bytes and sizes with
 * worked-out values. Packetize drains one packetizer as a sender would, and the table-driven tests
 * use it to check the descriptor variants and the split. The last test calls NextPacket directly,
 * because it is about rooms at and just below the minimum.
 */
#include "module/rtp_rtcp/source/RtpFormatVp8.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tessaromedia {
namespace {

using RtpFormatVp8Bytes = std::vector<uint8_t>;

// The starting point for the cases: with no optional field set, the descriptor is a single byte,
// as the first case below expects.
RTPVideoHeaderVP8 Header() {
  RTPVideoHeaderVP8 header;
  header.InitRTPVideoHeaderVP8();
  return header;
}

// Every packet of a frame: its bytes (descriptor and payload).
std::vector<RtpFormatVp8Bytes> Packetize(const RtpFormatVp8Bytes& frame,
                                         const RTPVideoHeaderVP8& header, int room) {
  RtpFormatVp8 packetizer(frame.data(), static_cast<uint32_t>(frame.size()), header, room);
  std::vector<RtpFormatVp8Bytes> packets;
  bool last = false;
  while (!last) {
    RtpFormatVp8Bytes buffer(static_cast<size_t>(room));
    int length = 0;
    // On a failure the packets gathered so far are returned, so the caller's check of count or
    // sizes reports it.
    if (packetizer.NextPacket(buffer.data(), &length, &last) != 0) return packets;
    buffer.resize(static_cast<size_t>(length));
    packets.push_back(buffer);
  }
  // One call beyond the last packet must fail rather than start the frame again.
  RtpFormatVp8Bytes spare(static_cast<size_t>(room));
  int length = 0;
  EXPECT_EQ(packetizer.NextPacket(spare.data(), &length, &last), -1) << "nothing after the last";
  return packets;
}

TEST(RtpFormatVp8, WritesTheDescriptorOfEachVariant) {
  struct Case {
    const char* what;
    void (*set)(RTPVideoHeaderVP8&);
    RtpFormatVp8Bytes first;  // descriptor of the first packet
    RtpFormatVp8Bytes later;  // descriptor of the second
  };
  // First and later descriptors differ just in 0x10, the start-of-partition bit. Oversized values
  // show the masking: key index 0x35 keeps five bits and becomes 0x15, and tl0PicIdx 0x1AB keeps
  // eight and becomes 0xAB.
  const Case cases[] = {
      {"no fields", [](RTPVideoHeaderVP8&) {}, {0x10}, {0x00}},
      {"non-reference", [](RTPVideoHeaderVP8& h) { h.nonReference = true; }, {0x30}, {0x20}},
      {"picture id 127", [](RTPVideoHeaderVP8& h) { h.pictureId = 127; }, {0x90, 0x80, 0x7F},
       {0x80, 0x80, 0x7F}},
      {"picture id 128", [](RTPVideoHeaderVP8& h) { h.pictureId = 128; },
       {0x90, 0x80, 0x80, 0x80}, {0x80, 0x80, 0x80, 0x80}},
      {"picture id 0x7FFF", [](RTPVideoHeaderVP8& h) { h.pictureId = 0x7FFF; },
       {0x90, 0x80, 0xFF, 0xFF}, {0x80, 0x80, 0xFF, 0xFF}},
      {"key index only", [](RTPVideoHeaderVP8& h) { h.keyIdx = 0x35; }, {0x90, 0x10, 0x15},
       {0x80, 0x10, 0x15}},
      {"tl0picidx", [](RTPVideoHeaderVP8& h) { h.tl0PicIdx = 0x1AB; }, {0x90, 0x40, 0xAB},
       {0x80, 0x40, 0xAB}},
      {"temporal index 2 with layer sync",
       [](RTPVideoHeaderVP8& h) {
         h.temporalIdx = 2;
         h.layerSync = true;
       },
       {0x90, 0x20, 0xA0}, {0x80, 0x20, 0xA0}},
      {"every field",
       [](RTPVideoHeaderVP8& h) {
         // 300 needs the two-byte form 0x81, 0x2C. All four flags make the extension byte 0xF0,
         // and temporal index 1 with key index 3 makes 0x43.
         h.pictureId = 300;
         h.tl0PicIdx = 7;
         h.temporalIdx = 1;
         h.keyIdx = 3;
       },
       {0x90, 0xF0, 0x81, 0x2C, 0x07, 0x43}, {0x80, 0xF0, 0x81, 0x2C, 0x07, 0x43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RTPVideoHeaderVP8 header = Header();
    c.set(header);
    RtpFormatVp8Bytes frame(30);
    // Bytes 1 to 30 all differ, so a lost, repeated or swapped piece would show in the comparison.
    std::iota(frame.begin(), frame.end(), 1);
    // The descriptor's size is added so that 20 bytes are left for payload in every case: 30 / 20
    // + 1 gives two fragments.
    const int room = static_cast<int>(c.first.size()) + 20;  // two packets of 15
    const std::vector<RtpFormatVp8Bytes> packets = Packetize(frame, header, room);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(RtpFormatVp8Bytes(packets[0].begin(), packets[0].begin() + c.first.size()), c.first);
    EXPECT_EQ(RtpFormatVp8Bytes(packets[1].begin(), packets[1].begin() + c.later.size()), c.later);
    // Joining both payloads without their descriptors must give back the frame.
    RtpFormatVp8Bytes payload(packets[0].begin() + c.first.size(), packets[0].end());
    payload.insert(payload.end(), packets[1].begin() + c.later.size(), packets[1].end());
    EXPECT_EQ(payload, frame);
  }
}

TEST(RtpFormatVp8, CutsFramesIntoNearlyEqualPackets) {
  struct Case {
    size_t frame;
    int room;  // descriptor and payload
    std::vector<size_t> payloads;
  };
  // The room includes one descriptor byte, so 1001 leaves 1000 for payload. A frame of 999 fits in
  // one packet, while 1000 is already split into two.
  const Case cases[] = {
      {3000, 1001, {750, 750, 750, 750}},  // an exact multiple of the room takes one more
      {2999, 1001, {1000, 1000, 999}},
      {1000, 1001, {500, 500}},
      {999, 1001, {999}},
      {1, 2, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " bytes in " << c.room);
    const RtpFormatVp8Bytes frame(c.frame, 0x42);
    const std::vector<RtpFormatVp8Bytes> packets = Packetize(frame, Header(), c.room);
    std::vector<size_t> sizes;
    // Takes off the one-byte descriptor of a header without optional fields.
    for (const RtpFormatVp8Bytes& packet : packets) sizes.push_back(packet.size() - 1);
    EXPECT_EQ(sizes, c.payloads);
  }
}

TEST(RtpFormatVp8, RoomWithoutSpaceForOnePayloadByteFails) {
  const RtpFormatVp8Bytes frame(10, 1);
  RTPVideoHeaderVP8 header = Header();
  uint8_t buffer[8];
  int length = 0;
  bool last = false;
  // A room of 1 holds the plain descriptor but no payload byte.
  RtpFormatVp8 plain(frame.data(), 10, header, 1);
  EXPECT_EQ(plain.NextPacket(buffer, &length, &last), -1);
  header.pictureId = 128;  // four descriptor bytes
  // Four descriptor bytes fill this room completely; the next packetizer has one byte more and
  // succeeds.
  RtpFormatVp8 tooSmall(frame.data(), 10, header, 4);
  EXPECT_EQ(tooSmall.NextPacket(buffer, &length, &last), -1);
  RtpFormatVp8 justEnough(frame.data(), 1, header, 5);
  EXPECT_EQ(justEnough.NextPacket(buffer, &length, &last), 0);
  EXPECT_EQ(length, 5);
  EXPECT_TRUE(last);
}

}  // namespace
}  // namespace tessaromedia
