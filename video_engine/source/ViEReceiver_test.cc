/*
 * Checks the receiver's gate, its delivery order and its decryption limits with a recording module
 * and a scripted cipher in place of real ones. ReceiverFixture wires a receiver to a main module,
 * and every ReceiverModule writes its name into one shared list, so that list shows who got a
 * packet and in which order. The cipher reports whatever length a test sets, which lets the tests
 * reach the limits without a real cipher.
 */
#include "video_engine/source/ViEReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "voice_engine/main/source/VoEEncryption.h"

namespace tessaromedia {
namespace {

// An RTP/RTCP module that keeps the order in which packets reached it, by name.
class ReceiverModule : public ModuleRtpRtcpImpl {
 public:
  ReceiverModule(std::vector<std::string>* order, std::string name)
      : ModuleRtpRtcpImpl(RtpRtcp::Configuration{}), order_(order), name_(std::move(name)) {}
  // Replaces the real parsing, so the tests can send bytes that are not valid RTP or RTCP and
  // still get 0 back.
  int32_t IncomingPacket(const uint8_t* packet, uint16_t length) override {
    order_->push_back(name_);
    last.assign(packet, packet + length);
    return 0;
  }
  std::vector<uint8_t> last;

 private:
  std::vector<std::string>* order_;
  std::string name_;
};

class ReceiverCipher : public Encryption {
 public:
  void encrypt(int, const uint8_t*, uint8_t*, int, int*) override {}
  // The reported length is independent of the bytes written, which stop at 1500, so a test can
  // claim 1501 without a real overrun.
  void decrypt(int, const uint8_t in[], uint8_t out[], int bytes_in, int* bytes_out) override {
    ++calls;
    for (int i = 0; i < bytes_in && i < 1500; ++i) out[i] = in[i] ^ 0xFF;
    *bytes_out = reported_length;
  }
  void encrypt_rtcp(int, const uint8_t*, uint8_t*, int, int*) override {}
  void decrypt_rtcp(int channel, const uint8_t in[], uint8_t out[], int bytes_in,
                    int* bytes_out) override {
    decrypt(channel, in, out, bytes_in, bytes_out);
  }
  int reported_length = 0;
  int calls = 0;
};

// Member order matters: the list exists before the module that points to it, and the coding module
// before the receiver that refers to it.
struct ReceiverFixture {
  ReceiverFixture() : vcm(VideoCodingModule::Create(1)), receiver(0, *vcm) {
    receiver.SetRtpRtcpModule(&main);
  }
  ~ReceiverFixture() { VideoCodingModule::Destroy(vcm); }
  std::vector<std::string> order;
  ReceiverModule main{&order, "main"};
  VideoCodingModule* vcm;
  ViEReceiver receiver;
};

TEST(ViEReceiver, RefusesPacketsUntilReceivingAndFeedsRtcpToEveryModule) {
  ReceiverFixture f;
  const std::vector<uint8_t> packet(40, 0x80);
  EXPECT_EQ(f.receiver.ReceivedRTPPacket(packet.data(), 40), -1);
  EXPECT_TRUE(f.order.empty());

  ReceiverModule first(&f.order, "first");
  ReceiverModule second(&f.order, "second");
  f.receiver.RegisterSimulcastRtpRtcpModules({&first, &second});
  f.receiver.StartReceive();
  EXPECT_EQ(f.receiver.ReceivedRTCPPacket(packet.data(), 40), 0);
  // RTCP goes to the simulcast modules in list order and to the main module last.
  EXPECT_EQ(f.order, (std::vector<std::string>{"first", "second", "main"}));
  f.order.clear();
  EXPECT_EQ(f.receiver.ReceivedRTPPacket(packet.data(), 40), 0);
  // RTP skips the simulcast modules, though they are still registered.
  EXPECT_EQ(f.order, std::vector<std::string>{"main"});
  EXPECT_EQ(f.receiver.OnReceivedPayloadData(packet.data(), 40, nullptr), 0);
  f.receiver.StopReceive();
  EXPECT_EQ(f.receiver.ReceivedRTPPacket(packet.data(), 40), -1);
}

TEST(ViEReceiver, DecryptedLengthMustFitTheBuffer) {
  ReceiverFixture f;
  ReceiverCipher cipher;
  ASSERT_EQ(f.receiver.RegisterExternalDecryption(&cipher), 0);
  EXPECT_EQ(f.receiver.RegisterExternalDecryption(&cipher), -1);
  f.receiver.StartReceive();
  const std::vector<uint8_t> packet(40, 0x0F);
  struct Case {
    int reported;
    int result;
  };
  // Covers both ends of the accepted range: 0 counts as a failed decryption, 1500 just fills the
  // buffer and 1501 is one byte too many.
  for (const Case c : {Case{0, -1}, Case{40, 0}, Case{1500, 0}, Case{1501, -1}}) {
    SCOPED_TRACE(c.reported);
    cipher.reported_length = c.reported;
    // Emptied each round, so that bytes left from an accepted case cannot hide a refused one.
    f.main.last.clear();
    EXPECT_EQ(f.receiver.ReceivedRTPPacket(packet.data(), 40), c.result);
    if (c.result == 0) {
      ASSERT_EQ(f.main.last.size(), static_cast<size_t>(c.reported));
      // The cipher flips every bit, so 0x0F becomes 0xF0; seeing it here proves that the decrypted
      // bytes were delivered and not the received ones.
      EXPECT_EQ(f.main.last[0], 0xF0);
    } else {
      EXPECT_TRUE(f.main.last.empty());
    }
  }
  // A packet longer than the buffer never reaches the cipher.
  const int calls = cipher.calls;
  const std::vector<uint8_t> oversize(1501, 0x0F);
  EXPECT_EQ(f.receiver.ReceivedRTPPacket(oversize.data(), 1501), -1);
  // An unchanged call count shows that the packet was turned away before decryption, not after it.
  EXPECT_EQ(cipher.calls, calls);

  EXPECT_EQ(f.receiver.DeregisterExternalDecryption(), 0);
  EXPECT_EQ(f.receiver.DeregisterExternalDecryption(), -1);
  EXPECT_EQ(f.receiver.ReceivedRTPPacket(packet.data(), 40), 0);
  // With the cipher gone the packet arrives unchanged, at its own length of 40.
  EXPECT_EQ(f.main.last, packet);
}

}  // namespace
}  // namespace tessaromedia
