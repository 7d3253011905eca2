// The SRTP object: suite choice and key sizes, packets both ways against a plain libsrtp session,
// sessions after failed set-ups and re-enables, the library use count and the key's absence
// from the trace.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system_wrappers/test/RecordingTraceCallback.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoeEncrySrtp.h"
#include "voice_engine/main/test/SrtpTestSupport.h"

namespace tessaromedia {
namespace {

// The SSRC of the object's own stream; incoming packets in these tests use 0x55667788, so the two
// directions stay apart.
constexpr uint32_t kSrtpObjectSsrc = 0x11223344;

// Holds the library initialised for a test.
struct SrtpLibraryUse {
  // EXPECT and not ASSERT, as a fatal assertion returns from its function and cannot be used in a
  // constructor.
  SrtpLibraryUse() { EXPECT_EQ(object.VrlSrtpInit(0), 0); }
  ~SrtpLibraryUse() { object.VrlSrtpShutdown(0); }
  // Makes the init and shutdown calls and holds no session. Tests declare this struct first, so it
  // is destroyed last, after the sessions of the objects declared later are released.
  VoeEncrySrtp object{0};
};

// The payload repeats the low byte of the sequence number, so packets with different numbers also
// differ in content and a mix-up would show in the comparisons.
std::vector<uint8_t> SrtpObjectRtp(uint16_t sequence, uint32_t ssrc = kSrtpObjectSsrc) {
  testbed::RtpFields fields;
  fields.sequenceNumber = sequence;
  fields.timestamp = sequence * 160u;
  fields.ssrc = ssrc;
  fields.payload.assign(160, static_cast<uint8_t>(sequence));
  return testbed::BuildRtp(fields);
}

// Passes 30 as cipher key length for AES-256 suites too; the object merely traces that value, and
// the decoded key text decides.
int Send(VoeEncrySrtp& object, const test::SrtpSuiteCase& s, const std::string& key) {
  return object.EnableSRTPSend(0, s.cipherType, 30, s.authType, s.sendAuthKeyLength, 10, s.level,
                               key.c_str(), kSrtpObjectSsrc, true);
}
// Hands over both the key length and the tag length of the case, since the receive side selects
// AES-128 suites by the one and AES-256 suites by the other.
int Receive(VoeEncrySrtp& object, const test::SrtpSuiteCase& s, const std::string& key) {
  return object.EnableSRTPReceive(0, s.cipherType, 30, s.authType, s.receiveAuthKeyLength,
                                  s.receiveAuthTagLength, s.level, key.c_str(), true);
}

TEST(VoeEncrySrtp, Base64KeyText) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;  // empty with ok false: refused
    bool ok;
  };
  // Covers two, one and no padding characters, whitespace inside the text, and the two symbols of
  // the alphabet: "+/+/" is 62, 63, 62, 63, whose 24 bits are FB FF BF.
  const Case cases[] = {
      {"", {}, true},
      {"TQ==", {'M'}, true},
      {"TWE=", {'M', 'a'}, true},
      {"TWFu", {'M', 'a', 'n'}, true},
      {"TW\nFu", {'M', 'a', 'n'}, true},
      {"+/+/", {0xFB, 0xFF, 0xBF}, true},
      {"TW!u", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int length = static_cast<int>(std::string(c.text).size());
    const int room = Base64Decode(c.text, length, nullptr, 0);
    // The 2 extra bytes keep data() non-null for the empty text, where room is 0; a null output
    // would turn the decode into a size query.
    std::vector<uint8_t> out(static_cast<size_t>(room) + 2);
    const int written = Base64Decode(c.text, length, out.data(), static_cast<int>(out.size()));
    if (!c.ok) {
      EXPECT_EQ(written, -1);
      continue;
    }
    ASSERT_EQ(written, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + written), c.bytes);
  }
  // Four characters hold 3 bytes; the third finds no room and the call is refused.
  uint8_t small[2];
  EXPECT_EQ(Base64Decode("TWFu", 4, small, 2), -1);  // never past the output
}

TEST(VoeEncrySrtp, SuitesProtectBothWaysAgainstAPlainSession) {
  SrtpLibraryUse library;
  for (const test::SrtpSuiteCase& s : test::SrtpSuites()) {
    SCOPED_TRACE(s.name);
    // The two directions get different keys, so using the wrong one would make the peers fail.
    const std::vector<uint8_t> sendKey = test::SrtpKey(test::SrtpKeyBytes(s), 1);
    const std::vector<uint8_t> receiveKey = test::SrtpKey(test::SrtpKeyBytes(s), 2);
    VoeEncrySrtp object(0);
    ASSERT_EQ(Send(object, s, test::Base64Encode(sendKey)), 0);
    // Checked after each enable, because both directions write the same member.
    EXPECT_EQ(object.suite(), s.suite);
    ASSERT_EQ(Receive(object, s, test::Base64Encode(receiveKey)), 0);
    EXPECT_EQ(object.suite(), s.suite);
    // The peers mirror the object: one receives with the object's send key, the other sends with
    // its receive key.
    test::PlainSrtpSession peerIn(s, sendKey, false);
    test::PlainSrtpSession peerOut(s, receiveKey, true, 0x55667788);
    ASSERT_TRUE(peerIn.ok());
    ASSERT_TRUE(peerOut.ok());
    uint8_t out[Encryption::kMaxPacketSize];
    // Three packets in a row also exercise the state a session carries from one packet to the
    // next.
    for (uint16_t seq = 1; seq <= 3; ++seq) {
      const std::vector<uint8_t> plain = SrtpObjectRtp(seq);
      // A failing encrypt leaves the length untouched, so starting from 0 turns a failure into a
      // mismatch below.
      int length = 0;
      object.encrypt(0, plain.data(), out, static_cast<int>(plain.size()), &length);
      // RTP protection adds the tag and nothing else; a suite without a tag keeps the size.
      ASSERT_EQ(length, static_cast<int>(plain.size()) + s.tagBytes);
      std::vector<uint8_t> wire(out, out + length);
      ASSERT_TRUE(peerIn.Unprotect(wire));
      EXPECT_EQ(wire, plain);

      std::vector<uint8_t> incoming = SrtpObjectRtp(seq, 0x55667788);
      // Kept because Protect rewrites its argument.
      const std::vector<uint8_t> expected = incoming;
      ASSERT_TRUE(peerOut.Protect(incoming));
      length = 0;
      object.decrypt(0, incoming.data(), out, static_cast<int>(incoming.size()), &length);
      ASSERT_EQ(length, static_cast<int>(expected.size()));
      EXPECT_EQ(std::vector<uint8_t>(out, out + length), expected);
    }
    // RTCP both ways.
    std::vector<uint8_t> report = testbed::BuildRtcpReceiverReport(kSrtpObjectSsrc);
    int length = 0;
    object.encrypt_rtcp(0, report.data(), out, static_cast<int>(report.size()), &length);
    // Not compared with an exact size: SRTCP appends its index word besides the tag, so the report
    // grows even in a suite without authentication.
    ASSERT_GT(length, static_cast<int>(report.size()));
    std::vector<uint8_t> wire(out, out + length);
    ASSERT_TRUE(peerIn.Unprotect(wire, true));
    EXPECT_EQ(wire, report);
    std::vector<uint8_t> theirs = testbed::BuildRtcpReceiverReport(0x55667788);
    const std::vector<uint8_t> theirsPlain = theirs;
    ASSERT_TRUE(peerOut.Protect(theirs, true));
    length = 0;
    object.decrypt_rtcp(0, theirs.data(), out, static_cast<int>(theirs.size()), &length);
    EXPECT_EQ(std::vector<uint8_t>(out, out + std::max(length, 0)), theirsPlain);
    // A tampered authenticated packet gives nothing.
    if (s.tagBytes > 0) {
      // Sequence number 9 has not been used, so the refusal comes from the tag and not from replay
      // protection. Byte 20 lies behind the 12-byte header, in the encrypted payload.
      std::vector<uint8_t> tampered = SrtpObjectRtp(9, 0x55667788);
      ASSERT_TRUE(peerOut.Protect(tampered));
      tampered[20] ^= 0x01;
      length = 0;
      object.decrypt(0, tampered.data(), out, static_cast<int>(tampered.size()), &length);
      // Still 0, as decrypt writes the length on success only.
      EXPECT_EQ(length, 0);
    }
  }
}

TEST(VoeEncrySrtp, RefusedParametersAndKeySizes) {
  SrtpLibraryUse library;
  // Key and salt together: 16 + 14 bytes for AES-128, 32 + 14 for AES-256.
  const std::string key30 = test::Base64Encode(test::SrtpKey(30, 3));
  const std::string key46 = test::Base64Encode(test::SrtpKey(46, 3));
  struct Case {
    const char* what;
    bool send;
    int cipherType, authType, authKeyLength, authTagLength, level;
    // Null stands for the text that is not base64.
    const std::string* key;
    int result;
  };
  // Send rows vary authKeyLength and receive rows authTagLength for AES-128, since each side
  // selects by its own parameter. The AES rows with a wrong key size do find a suite and are
  // refused later, when the decoded size is compared.
  const Case cases[] = {
      {"the usual 20-byte key length selects nothing", true, 1, 3, 20, 10, 3, &key30, -1},
      {"receive: the tag length 10 selects nothing", false, 1, 3, 0, 10, 3, &key30, -1},
      {"receive: tag 0 is the 80-bit suite whatever the key length", false, 1, 3, 20, 0, 3, &key30,
       0},
      {"AES-256 with a 30-byte key", true, 2, 3, 0, 10, 3, &key30, -1},
      {"AES-256 with a 46-byte key", true, 2, 3, 0, 10, 3, &key46, 0},
      {"AES-128 with a 46-byte key", false, 1, 3, 0, 0, 3, &key46, -1},
      {"key text outside base64", true, 1, 3, 0, 10, 3, nullptr, -1},
  };
  // '#' is outside the alphabet, so decoding gives -1, which is not the 30 bytes required.
  const std::string bad = "####";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so a session found afterwards can only come from this enable.
    VoeEncrySrtp object(0);
    const char* key = c.key != nullptr ? c.key->c_str() : bad.c_str();
    const int result =
        c.send ? object.EnableSRTPSend(0, c.cipherType, 30, c.authType, c.authKeyLength,
                                       c.authTagLength, c.level, key, kSrtpObjectSsrc, true)
               : object.EnableSRTPReceive(0, c.cipherType, 30, c.authType, c.authKeyLength,
                                          c.authTagLength, c.level, key, true);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(c.send ? object.HasSendSession() : object.HasReceiveSession(), c.result == 0);
  }
}

TEST(VoeEncrySrtp, AFailedSetUpLeavesItsDirectionFailingAndTheOtherWorking) {
  SrtpLibraryUse library;
  const test::SrtpSuiteCase& s = test::SrtpSuites()[0];
  const std::vector<uint8_t> sendKey = test::SrtpKey(30, 4);
  const std::vector<uint8_t> receiveKey = test::SrtpKey(30, 5);
  VoeEncrySrtp object(0);
  ASSERT_EQ(Send(object, s, test::Base64Encode(sendKey)), 0);
  ASSERT_EQ(Receive(object, s, test::Base64Encode(receiveKey)), 0);
  // Enabling receive again replaces its any-SSRC stream (the library refuses a second one).
  ASSERT_EQ(Receive(object, s, test::Base64Encode(receiveKey)), 0);
  // A failed receive set-up: receive packets fail, send packets still go.
  EXPECT_EQ(Receive(object, s, "c2hvcnQ="), -1);
  // Eight base64 characters decode to at most 6 bytes, not the 30 required, so MakeSession stops
  // after it has released the old session.
  EXPECT_FALSE(object.HasReceiveSession());
  // The peer uses the right key, so the missing session is what makes the packet fail.
  test::PlainSrtpSession peerOut(s, receiveKey, true, 0x55667788);
  std::vector<uint8_t> incoming = SrtpObjectRtp(1, 0x55667788);
  ASSERT_TRUE(peerOut.Protect(incoming));
  uint8_t out[Encryption::kMaxPacketSize];
  int length = 0;
  object.decrypt(0, incoming.data(), out, static_cast<int>(incoming.size()), &length);
  EXPECT_EQ(length, 0);
  const std::vector<uint8_t> plain = SrtpObjectRtp(1);
  object.encrypt(0, plain.data(), out, static_cast<int>(plain.size()), &length);
  // The 80-bit tag is 10 bytes.
  EXPECT_EQ(length, static_cast<int>(plain.size()) + 10);
  // The next enable makes a new session.
  ASSERT_EQ(Receive(object, s, test::Base64Encode(receiveKey)), 0);
  length = 0;
  // The packet that failed before is accepted now: it never reached the library then, and the new
  // session has no record of it.
  object.decrypt(0, incoming.data(), out, static_cast<int>(incoming.size()), &length);
  EXPECT_EQ(length, static_cast<int>(plain.size()));

  // Packets that do not fit the 1500-byte buffer with the library's trailer give nothing.
  std::vector<uint8_t> huge(Encryption::kMaxPacketSize - 100, 0x80);
  // 1400 bytes leave 100 in the buffer, less than the room kept for the trailer, so encrypt
  // returns before copying.
  length = 0;
  object.encrypt(0, huge.data(), out, static_cast<int>(huge.size()), &length);
  EXPECT_EQ(length, 0);
}

TEST(VoeEncrySrtp, LibraryUseCountPairsInitsWithShutdowns) {
  VoeEncrySrtp a(0);
  VoeEncrySrtp b(1);
  // Taken as a baseline and not assumed to be 0, as the count belongs to the whole process.
  const int before = VoeEncrySrtp::LibraryUseCountForTest();
  ASSERT_EQ(a.VrlSrtpInit(0), 0);
  ASSERT_EQ(b.VrlSrtpInit(1), 0);
  EXPECT_EQ(VoeEncrySrtp::LibraryUseCountForTest(), before + 2);
  EXPECT_EQ(a.VrlSrtpShutdown(0), 0);
  EXPECT_EQ(VoeEncrySrtp::LibraryUseCountForTest(), before + 1);
  // Still initialised: a session can be made.
  const std::string key = test::Base64Encode(test::SrtpKey(30, 6));
  // The count is 1 here: the shutdown by one object has not ended the library for the other.
  EXPECT_EQ(Send(b, test::SrtpSuites()[0], key), 0);
  EXPECT_EQ(b.VrlSrtpShutdown(1), 0);
  EXPECT_EQ(VoeEncrySrtp::LibraryUseCountForTest(), before);

  // From many threads at once the count ends where it began.
  std::vector<std::thread> threads;
  // 400 inits and 400 shutdowns interleave. The threads have an object each and share just the
  // count, so its lock is what is tested.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      VoeEncrySrtp object(t);
      for (int i = 0; i < 50; ++i) {
        object.VrlSrtpInit(t);
        object.VrlSrtpShutdown(t);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(VoeEncrySrtp::LibraryUseCountForTest(), before);
}

TEST(VoeEncrySrtp, TheKeyTextNeverReachesTheTrace) {
  SrtpLibraryUse library;
  const std::string key = test::Base64Encode(test::SrtpKey(30, 7));
  RecordingTraceCallback traces;
  Trace::SetTraceCallback(&traces);
  // Lets debug lines through as well, where the enable parameters are traced.
  Trace::SetLevelFilter(kLevelAll);
  VoeEncrySrtp object(0);
  // These checks are not fatal: an early return would leave the trace pointing at a callback that
  // has been destroyed.
  EXPECT_EQ(Send(object, test::SrtpSuites()[0], key), 0);
  EXPECT_EQ(Receive(object, test::SrtpSuites()[1], key), 0);
  // Picks an AES-256 suite, which needs 46 bytes, so the error line about the key size is among
  // the traces searched.
  EXPECT_EQ(object.EnableSRTPSend(0, 2, 30, 3, 0, 10, 3, key.c_str(), 1, true), -1);  // key size
  Trace::SetTraceCallback(nullptr);
  const std::vector<RecordingTraceCallback::Line> lines = traces.Lines();
  // Without a recorded line the loop below would pass having checked nothing.
  EXPECT_FALSE(lines.empty());
  for (const RecordingTraceCallback::Line& line : lines) {
    // Searching for the first 12 characters also finds a key that was printed cut short.
    EXPECT_EQ(line.text.find(key.substr(0, 12)), std::string::npos) << line.text;
  }
}

}  // namespace
}  // namespace tessaromedia
