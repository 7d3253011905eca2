// The encryption interface's refusals: before Init, unknown channels, keys and lengths, the
// already-enabled and already-disabled states and the external protection.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_wrappers/test/RecordingTraceCallback.h"
#include "voice_engine/main/source/VoEEncryption.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/test/SrtpTestSupport.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// A protection that changes nothing: all four operations end in encrypt, which copies the input
// and reports its length. The non-zero length matters, since 0 would count as a failure.
class EncryptionCopy : public Encryption {
 public:
  void encrypt(int, const uint8_t in[], uint8_t out[], int bytesIn, int* bytesOut) override {
    std::memcpy(out, in, static_cast<size_t>(bytesIn));
    *bytesOut = bytesIn;
  }
  void decrypt(int c, const uint8_t in[], uint8_t out[], int n, int* o) override {
    encrypt(c, in, out, n, o);
  }
  void encrypt_rtcp(int c, const uint8_t in[], uint8_t out[], int n, int* o) override {
    encrypt(c, in, out, n, o);
  }
  void decrypt_rtcp(int c, const uint8_t in[], uint8_t out[], int n, int* o) override {
    encrypt(c, in, out, n, o);
  }
};

// An engine and its encryption part (reached through the engine object).
struct EncryptionEngine {
  // The cast goes to the engine's implementation class because no getter hands out this part. No
  // reference is counted, so there is nothing to release, and driven must stay declared before the
  // reference bound to it.
  EncryptionEngine() : encryption(*static_cast<VoiceEngineImpl*>(driven.engine)) {}
  test::DrivenEngine driven;
  VoEEncryption& encryption;
};

TEST(VoEEncryption, RefusalsBeforeInitAndForUnknownChannels) {
  EncryptionEngine e;
  VoEEncryption& enc = e.encryption;
  EncryptionCopy external;
  // 30 bytes are the 16-byte AES-128 master key and its 14-byte salt, in base64 40 characters.
  const std::string key = test::Base64Encode(test::SrtpKey(30, 1));
  // The lambdas are kept in a list so that the same calls can run before and after Init, first
  // without an engine set up and then without a channel.
  const std::vector<std::pair<const char*, std::function<int()>>> operations = {
      {"RegisterExternalEncryption", [&] { return enc.RegisterExternalEncryption(1, external); }},
      {"DeRegisterExternalEncryption", [&] { return enc.DeRegisterExternalEncryption(1); }},
      {"EnableSRTPSend",
       [&] { return enc.EnableSRTPSend(1, 1, 30, 3, 0, 10, 3, key.c_str(), 0, true); }},
      {"DisableSRTPSend", [&] { return enc.DisableSRTPSend(1); }},
      {"EnableSRTPReceive",
       [&] { return enc.EnableSRTPReceive(1, 1, 30, 3, 0, 0, 3, key.c_str(), true); }},
      {"DisableSRTPReceive", [&] { return enc.DisableSRTPReceive(1); }},
      {"VrlSrtpInit", [&] { return enc.VrlSrtpInit(1); }},
      {"VrlSrtpShutdown", [&] { return enc.VrlSrtpShutdown(1); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    EXPECT_EQ(operation(), -1);
    EXPECT_EQ(e.driven.base->LastError(), kVeNotInitialized);
  }
  ASSERT_EQ(e.driven.Init(), 0);
  // Installed after the first round, so only the calls with an unknown channel are recorded.
  RecordingTraceCallback traces;
  Trace::SetTraceCallback(&traces);
  Trace::SetLevelFilter(kLevelAll);
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    EXPECT_EQ(operation(), -1);
    EXPECT_EQ(e.driven.base->LastError(), kVeChannelNotValid);
  }
  // The recorder is a local object and has to be taken out before it goes out of scope.
  Trace::SetTraceCallback(nullptr);
  EXPECT_EQ(traces.CountEndingWith("VrlSrtpShutdown() failed to locate channel (error=8002)"), 1);
}

TEST(VoEEncryption, EnablesCheckKeysAndLengthsAndTheirState) {
  EncryptionEngine e;
  ASSERT_EQ(e.driven.Init(), 0);
  const int ch = e.driven.base->CreateChannel();
  VoEEncryption& enc = e.encryption;
  // Sets the SRTP library up before the first enable; the shutdown at the end of the test is its
  // pair.
  ASSERT_EQ(enc.VrlSrtpInit(ch), 0);
  const std::string key = test::Base64Encode(test::SrtpKey(30, 2));
  struct Case {
    const char* what;
    int cipherKeyLength, authType, authKeyLength, authTagLength, level;
    bool nullKey;
    int result;
    int error;
  };
  // The refused rows go just past a limit, such as 15 and 257 around the cipher key range of 16 to
  // 256, or 13 where 12 is the longest tag without authentication. The 20-byte auth key passes the
  // length check and fails later, hence its different code. The accepted row must stay last: it
  // turns sending protection on, and a row after it would be refused for that alone.
  const Case cases[] = {
      {"cipher key 15", 15, 3, 0, 10, 3, false, -1, kVeInvalidArgument},
      {"cipher key 257", 257, 3, 0, 10, 3, false, -1, kVeInvalidArgument},
      {"auth key 21", 30, 3, 21, 10, 3, false, -1, kVeInvalidArgument},
      {"tag 21", 30, 3, 0, 21, 2, false, -1, kVeInvalidArgument},
      {"no auth, tag 13", 30, 0, 0, 13, 3, false, -1, kVeInvalidArgument},
      {"no key", 30, 3, 0, 10, 3, true, -1, kVeInvalidArgument},
      {"a 20-byte auth key selects no suite", 30, 3, 20, 10, 3, false, -1, kVeSrtpError},
      {"cipher key 16 (the length is checked, the key text decides)", 16, 3, 0, 10, 3, false, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that the accepted row can be seen to store no error.
    e.driven.shared().statistics().SetLastError(0);
    EXPECT_EQ(enc.EnableSRTPSend(ch, 1, c.cipherKeyLength, c.authType, c.authKeyLength,
                                 c.authTagLength, c.level, c.nullKey ? nullptr : key.c_str(), 0,
                                 true),
              c.result);
    EXPECT_EQ(e.driven.base->LastError(), c.error);
  }
  // On now: a second enable is refused, the disable is once real, then a warning.
  EXPECT_EQ(enc.EnableSRTPSend(ch, 1, 30, 3, 0, 10, 3, key.c_str(), 0, true), -1);
  EXPECT_EQ(e.driven.base->LastError(), kVeInvalidOperation);
  EncryptionCopy external;
  // An external protection takes both directions, so SRTP on the sending side alone is enough to
  // refuse it.
  EXPECT_EQ(enc.RegisterExternalEncryption(ch, external), -1);
  EXPECT_EQ(e.driven.base->LastError(), kVeInvalidOperation);
  ASSERT_EQ(enc.DisableSRTPSend(ch), 0);
  // The second disable returns 0, so the stored code is the only sign of its warning; clearing it
  // first proves that this call stored it.
  e.driven.shared().statistics().SetLastError(0);
  EXPECT_EQ(enc.DisableSRTPSend(ch), 0);
  EXPECT_EQ(e.driven.base->LastError(), kVeInvalidOperation);

  // The receive side likewise.
  EXPECT_EQ(enc.EnableSRTPReceive(ch, 1, 30, 3, 0, 10, 3, key.c_str(), true), -1);
  EXPECT_EQ(e.driven.base->LastError(), kVeSrtpError);
  // On the receive side the tag length chooses the suite, here 0 for the 80-bit tag. The 0 and 10
  // that suit the sending side were refused just above, and that failure left receiving off, so
  // this enable can succeed.
  ASSERT_EQ(enc.EnableSRTPReceive(ch, 1, 30, 3, 20, 0, 3, key.c_str(), true), 0);
  EXPECT_EQ(enc.EnableSRTPReceive(ch, 1, 30, 3, 20, 0, 3, key.c_str(), true), -1);
  EXPECT_EQ(e.driven.base->LastError(), kVeInvalidOperation);
  ASSERT_EQ(enc.DisableSRTPReceive(ch), 0);
  e.driven.shared().statistics().SetLastError(0);
  EXPECT_EQ(enc.DisableSRTPReceive(ch), 0);
  EXPECT_EQ(e.driven.base->LastError(), kVeInvalidOperation);

  // An external protection holds both directions until deregistered.
  e.driven.shared().statistics().SetLastError(0);
  EXPECT_EQ(enc.DeRegisterExternalEncryption(ch), 0);
  EXPECT_EQ(e.driven.base->LastError(), kVeInvalidOperation);
  ASSERT_EQ(enc.RegisterExternalEncryption(ch, external), 0);
  // The arguments are those that succeed after the deregistration below, so only the external
  // protection can be refusing them.
  EXPECT_EQ(enc.EnableSRTPSend(ch, 1, 30, 3, 0, 10, 3, key.c_str(), 0, true), -1);
  EXPECT_EQ(enc.EnableSRTPReceive(ch, 1, 30, 3, 0, 0, 3, key.c_str(), true), -1);
  EXPECT_EQ(enc.RegisterExternalEncryption(ch, external), -1);
  ASSERT_EQ(enc.DeRegisterExternalEncryption(ch), 0);
  EXPECT_EQ(enc.EnableSRTPSend(ch, 1, 30, 3, 0, 10, 3, key.c_str(), 0, true), 0);
  EXPECT_EQ(enc.VrlSrtpShutdown(ch), 0);
}

}  // namespace
}  // namespace tessaromedia
