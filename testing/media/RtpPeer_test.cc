/*
 * Checks the packet builders byte for byte against vectors written out by hand, then sends one
 * datagram between two loopback peers to see what the receiver records of it.
 */
#include "testing/media/RtpPeer.h"

#include <gtest/gtest.h>

namespace testbed {
namespace {

TEST(RtpPeer, BuildsPacketsFieldByField) {
  RtpFields fields;
  fields.marker = true;
  fields.payloadType = 96;
  fields.sequenceNumber = 0x0102;
  fields.timestamp = 0x03040506;
  fields.ssrc = 0x0708090A;
  fields.csrcs = {0x11121314};
  fields.extension = {0x22, 0x00, 0x00, 0x05, 0x10};
  fields.padding = 3;
  fields.payload = {0xAB};
  // The first byte is 0x80 for version 2, plus 0x20 for padding, 0x10 for the extension and a CSRC
  // count of 1; 0xE0 is the marker, 0x80, over payload type 96, 0x60.
  const std::vector<uint8_t> expected = {
      0xB1, 0xE0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,  // P, X, CC 1
      0x11, 0x12, 0x13, 0x14,                                                  // CSRC
      0xBE, 0xDE, 0x00, 0x02, 0x22, 0x00, 0x00, 0x05, 0x10, 0x00, 0x00, 0x00,  // two words
      0xAB, 0x00, 0x00, 0x03};                                                 // padding
  EXPECT_EQ(BuildRtp(fields), expected);
  EXPECT_EQ(BuildRtcpReceiverReport(0x01020304),
            (std::vector<uint8_t>{0x80, 201, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}));
  // An RTCP header and SSRC take 8 bytes and the sender information 20, without report blocks.
  EXPECT_EQ(BuildRtcpSenderReport(1, 2, 3, 4, 5, 6).size(), 28u);
}

TEST(RtpPeer, RecordsWhatArrivesAndWhence) {
  RtpPeer a;
  RtpPeer b;
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(a.SendRaw(b.port(RtpPeer::kRtcp), {1, 2, 3}, RtpPeer::kSecond));
  ASSERT_TRUE(b.WaitForCount(1));
  const PeerDatagram got = b.Received()[0];
  EXPECT_EQ(got.socket, RtpPeer::kRtcp);
  EXPECT_EQ(got.bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(got.fromIp, "127.0.0.1");
  EXPECT_EQ(got.fromPort, a.port(RtpPeer::kSecond));
  EXPECT_EQ(got.tos, 0);
}

}  // namespace
}  // namespace testbed
