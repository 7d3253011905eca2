/*
 * Tests the sender with a fake transport that records packets and a fake cipher whose reported
 * length can be set freely. The first test follows the byte counters through a missing transport,
 * a Wi-Fi send, a non-Wi-Fi send and a failed send. The second checks what reaches the transport
 * as the cipher's reported length goes up to and past the buffer size.
 */
#include "video_engine/source/ViESender.h"

#include <gtest/gtest.h>

#include <vector>

#include "voice_engine/main/source/VoEEncryption.h"

namespace tessaromedia {
namespace {

// A transport that answers a set result and keeps the packets it is given.
class SenderTransport : public Transport {
 public:
  int32_t SendPacket(int32_t, const void* data, int32_t length) override {
    // The bytes are copied, because the sender's pointer may lead into its encryption buffer,
    // which the next packet overwrites.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    packets.emplace_back(bytes, bytes + length);
    // The default of -2 reports the full length as sent; -1 and above are returned as they are, so
    // a test can set a failure or a short send.
    return result < -1 ? length : result;
  }
  int32_t SendRTCPPacket(int32_t channel, const void* data, int32_t length) override {
    return SendPacket(channel, data, length);
  }
  int32_t result = -2;  // below -1: everything is sent
  std::vector<std::vector<uint8_t>> packets;
};

// A cipher that appends one byte and reports the length it is told to.
class SenderCipher : public Encryption {
 public:
  void encrypt(int, const uint8_t in[], uint8_t out[], int bytes_in, int* bytes_out) override {
    // The reported length has no bearing on how much is written: the loop stops at 1500 bytes, the
    // size of the sender's buffer, even when the test claims 1501.
    for (int i = 0; i < bytes_in && i < 1500; ++i) out[i] = in[i] ^ 0xFF;
    *bytes_out = reported_length;
  }
  void decrypt(int, const uint8_t*, uint8_t*, int, int*) override {}
  void encrypt_rtcp(int channel, const uint8_t in[], uint8_t out[], int bytes_in,
                    int* bytes_out) override {
    encrypt(channel, in, out, bytes_in, bytes_out);
  }
  void decrypt_rtcp(int, const uint8_t*, uint8_t*, int, int*) override {}
  int reported_length = 0;
};

TEST(ViESender, CountsWhatTheTransportSentPlusOverheadByNetworkType) {
  ViESender sender(3);
  const std::vector<uint8_t> packet(1000, 0x80);
  EXPECT_EQ(sender.SendPacket(3, packet.data(), 1000), -1);  // no transport yet
  int64_t start = -1, cellular = -1, wifi = -1;
  sender.GetSendStatistic(start, cellular, wifi);
  // The variables began at -1, so a sum of 0 shows that the getter wrote them and that the refused
  // packet was not counted.
  EXPECT_EQ(start + cellular + wifi, 0);

  SenderTransport transport;
  ASSERT_EQ(sender.RegisterSendTransport(&transport), 0);
  EXPECT_EQ(sender.RegisterSendTransport(&transport), -1);
  sender.SetNetworkType(true);
  EXPECT_EQ(sender.SendPacket(3, packet.data(), 1000), 1000);
  sender.GetSendStatistic(start, cellular, wifi);
  // 1000 bytes plus 42 of overhead.
  EXPECT_EQ(wifi, 1042);
  EXPECT_EQ(cellular, 0);
  EXPECT_GT(start, 0);

  sender.SetNetworkType(false);
  // RTCP goes into the same counters as RTP.
  EXPECT_EQ(sender.SendRTCPPacket(3, packet.data(), 100), 100);
  transport.result = -1;  // a failed send puts nothing on the wire
  EXPECT_EQ(sender.SendPacket(3, packet.data(), 1000), -1);
  sender.GetSendStatistic(start, cellular, wifi);
  // Only the RTCP packet counts here, 100 + 42; the failed send adds neither its length nor the
  // overhead.
  EXPECT_EQ(cellular, 142);
  EXPECT_EQ(wifi, 1042);
}

TEST(ViESender, CipherOutputReplacesThePacketUnlessLongerThanItsBuffer) {
  ViESender sender(1);
  SenderTransport transport;
  SenderCipher cipher;
  sender.RegisterSendTransport(&transport);
  ASSERT_EQ(sender.RegisterExternalEncryption(&cipher), 0);
  EXPECT_EQ(sender.RegisterExternalEncryption(&cipher), -1);
  const std::vector<uint8_t> packet(20, 0x0F);
  struct Case {
    int reported;
    int32_t result;
  };
  // 1500 fills the buffer exactly and passes, while 1501 is refused before the transport is
  // called.
  for (const Case c : {Case{24, 24}, Case{1500, 1500}, Case{1501, -1}}) {
    SCOPED_TRACE(c.reported);
    cipher.reported_length = c.reported;
    transport.packets.clear();
    EXPECT_EQ(sender.SendPacket(1, packet.data(), 20), c.result);
    if (c.result > 0) {
      ASSERT_EQ(transport.packets.size(), 1u);
      EXPECT_EQ(transport.packets[0].size(), static_cast<size_t>(c.reported));
      // 0x0F ^ 0xFF is 0xF0, so the transport got the cipher's output and not the input.
      EXPECT_EQ(transport.packets[0][0], 0xF0);
    } else {
      EXPECT_TRUE(transport.packets.empty());
    }
  }
  EXPECT_EQ(sender.DeregisterExternalEncryption(), 0);
  EXPECT_EQ(sender.DeregisterExternalEncryption(), -1);
  EXPECT_EQ(sender.StopRTPDump(), -1);
}

}  // namespace
}  // namespace tessaromedia
