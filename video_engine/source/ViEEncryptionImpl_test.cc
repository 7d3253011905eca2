/*
 * Checks the rules of cipher registration on a single engine, then runs video between two linked
 * engines with a cipher on each end. The cipher copies packets and counts them by direction and
 * kind, so the counters show which paths were used and the picture quality shows that the stream
 * survived.
 */
#include "video_engine/source/ViEEncryptionImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "video_engine/source/ViEErrors.h"
#include "video_engine/test/VideoEngineLink.h"
#include "voice_engine/main/source/VoEEncryption.h"

namespace tessaromedia {
namespace {

// Hands every packet on unchanged and counts them.
class EncryptionTestPassThrough : public Encryption {
 public:
  void encrypt(int, const uint8_t in[], uint8_t out[], int bytes_in, int* bytes_out) override {
    Copy(in, out, bytes_in, bytes_out, encrypted);
  }
  void decrypt(int, const uint8_t in[], uint8_t out[], int bytes_in, int* bytes_out) override {
    Copy(in, out, bytes_in, bytes_out, decrypted);
  }
  void encrypt_rtcp(int, const uint8_t in[], uint8_t out[], int bytes_in,
                    int* bytes_out) override {
    Copy(in, out, bytes_in, bytes_out, encrypted_rtcp);
  }
  void decrypt_rtcp(int, const uint8_t in[], uint8_t out[], int bytes_in,
                    int* bytes_out) override {
    Copy(in, out, bytes_in, bytes_out, decrypted_rtcp);
  }
  // Atomic because the engine's threads count packets while others may be counting too.
  std::atomic<int> encrypted{0}, decrypted{0}, encrypted_rtcp{0}, decrypted_rtcp{0};

 private:
  static void Copy(const uint8_t in[], uint8_t out[], int bytes_in, int* bytes_out,
                   std::atomic<int>& count) {
    // The output has the input's length, so the out buffer must hold at least bytes_in bytes and
    // must not overlap the input.
    memcpy(out, in, static_cast<size_t>(bytes_in));
    *bytes_out = bytes_in;
    ++count;
  }
};

TEST(ViEEncryptionImpl, OneCipherPerChannel) {
  vietest::Engine engine;
  ViEEncryption& encryption = engine.part<ViEEncryptionImpl>();
  EncryptionTestPassThrough cipher;
  // No channel has been created yet, so both calls fail at the lookup.
  EXPECT_EQ(encryption.RegisterExternalEncryption(0, cipher), -1);
  EXPECT_EQ(engine.base().LastError(), kViEEncryptionInvalidChannelId);
  EXPECT_EQ(encryption.DeregisterExternalEncryption(0), -1);
  EXPECT_EQ(engine.base().LastError(), kViEEncryptionInvalidChannelId);

  int channel = -1;
  ASSERT_EQ(engine.base().CreateChannel(channel), 0);
  // The channel now exists but has no cipher, so the refusal comes from the channel and the error
  // code differs.
  EXPECT_EQ(encryption.DeregisterExternalEncryption(channel), -1);
  EXPECT_EQ(engine.base().LastError(), kViEEncryptionUnknownError);
  ASSERT_EQ(encryption.RegisterExternalEncryption(channel, cipher), 0);
  EncryptionTestPassThrough second;
  EXPECT_EQ(encryption.RegisterExternalEncryption(channel, second), -1);
  EXPECT_EQ(engine.base().LastError(), kViEEncryptionUnknownError);
  // Returns 0 because the refused second cipher did not displace the first. Only after this is the
  // second accepted.
  ASSERT_EQ(encryption.DeregisterExternalEncryption(channel), 0);
  EXPECT_EQ(encryption.RegisterExternalEncryption(channel, second), 0);
  // The second cipher is destroyed before the engine, being declared later, so its registration
  // ends here.
  EXPECT_EQ(encryption.DeregisterExternalEncryption(channel), 0);
}

TEST(ViEEncryptionImpl, APassThroughCipherCarriesTheStreamUnchanged) {
  vietest::LinkConfig config;
  config.width = 176;
  config.height = 144;
  config.startKbit = 300;
  vietest::VideoEngineLink link(config);
  ASSERT_TRUE(link.ok());
  EncryptionTestPassThrough cipher_a;
  EncryptionTestPassThrough cipher_b;
  // Both ends get their cipher before the link starts, so no packet passes uncounted and the
  // totals can be compared.
  ASSERT_EQ(link.a().part<ViEEncryptionImpl>().RegisterExternalEncryption(link.channelA(),
                                                                           cipher_a),
            0);
  ASSERT_EQ(link.b().part<ViEEncryptionImpl>().RegisterExternalEncryption(link.channelB(),
                                                                           cipher_b),
            0);
  link.Start();
  EXPECT_TRUE(vietest::WaitUntil([&] { return link.consumerB().Count() >= 30; },
                                 std::chrono::seconds(20)));
  link.Stop();
  EXPECT_GT(cipher_a.encrypted.load(), 0);
  // Read after the stop, when equality means that every media packet encrypted at A was also
  // decrypted at B.
  EXPECT_EQ(cipher_b.decrypted.load(), cipher_a.encrypted.load());
  // RTCP is checked in the opposite direction, from B back to A.
  EXPECT_GT(cipher_b.encrypted_rtcp.load(), 0);
  EXPECT_GT(cipher_a.decrypted_rtcp.load(), 0);
  double psnr_sum = 0;
  const std::vector<vietest::DeliveredFrame> frames = link.consumerB().Frames();
  for (const vietest::DeliveredFrame& frame : frames) psnr_sum += frame.psnr;
  // Ends the test before the division below could have a zero count.
  ASSERT_FALSE(frames.empty());
  // The limit applies to the mean, so frames of 28 and 34 dB average 31 and pass although one is
  // below 30.
  EXPECT_GE(psnr_sum / static_cast<double>(frames.size()), 30.0);
}

}  // namespace
}  // namespace tessaromedia
