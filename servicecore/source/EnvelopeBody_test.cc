/*
 * Seals bodies and opens them again to pin down the padding, the stored plain length and the cases
 * in which deciphering is skipped or refused. The helpers build a predictable body and an envelope
 * with result 200; tests then alter single fields of that envelope to reach the edges.
 */
#include "servicecore/source/EnvelopeBody.h"

#include <gtest/gtest.h>

#include <string>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/ConfirmMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"

namespace {

// Repeats the alphabet, so neighbouring bytes differ and a shifted or shortened result cannot pass
// as equal; 13 gives "abcdefghijklm".
std::string bodyOf(size_t length) {
  std::string body(length, '\0');
  for (size_t i = 0; i < length; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

MsgLiteInner sealed(const std::string& body, bool encipher) {
  MsgLiteInner envelope;
  SealEnvelopeBody(envelope, reinterpret_cast<const unsigned char*>(body.data()),
                   static_cast<int>(body.size()), encipher, "test");
  // SealEnvelopeBody sets no result code, and HasReadableBody asks for 200.
  envelope.set_protoerrorcode(200);
  return envelope;
}

TEST(EnvelopeBody, EnciphersToWholeBlocksWithThePlainLength) {
  struct Case {
    size_t plain, cipher;
  };
  // 13 is rounded up to 16, 16 stays as it is without an extra block, and 17 needs a third block
  // of 8.
  for (const Case c : {Case{13, 16}, Case{16, 16}, Case{17, 24}}) {
    SCOPED_TRACE(c.plain);
    const std::string body = bodyOf(c.plain);
    const MsgLiteInner envelope = sealed(body, /*encipher=*/true);
    EXPECT_EQ(envelope.protodata().size(), c.cipher);
    EXPECT_EQ(envelope.protoencrypt(), c.plain);
    std::string opened;
    ASSERT_EQ(OpenEnvelopeBody(envelope, /*decipher=*/true, "test", &opened), 0);
    EXPECT_EQ(opened, body);
  }
  const MsgLiteInner plain = sealed(bodyOf(13), /*encipher=*/false);
  EXPECT_EQ(plain.protodata(), bodyOf(13));
  // Absent rather than 0, since sealing plainly does not write the field.
  EXPECT_FALSE(plain.has_protoencrypt());
}

TEST(EnvelopeBody, OnlyTheAllowedKindsAreDeciphered) {
  MsgLiteInner envelope = sealed(bodyOf(16), /*encipher=*/true);
  std::string opened;
  // Success with the cipher text as the result: the caller's choice outweighs the length stored in
  // the envelope.
  ASSERT_EQ(OpenEnvelopeBody(envelope, /*decipher=*/false, "test", &opened), 0);
  EXPECT_EQ(opened, envelope.protodata());

  // The field is present but 0, which also means plain, even though deciphering is allowed.
  envelope.set_protoencrypt(0);
  ASSERT_EQ(OpenEnvelopeBody(envelope, /*decipher=*/true, "test", &opened), 0);
  EXPECT_EQ(opened, envelope.protodata());
}

TEST(EnvelopeBody, RefusesAnEncryptLengthBeyondTheBody) {
  MsgLiteInner envelope = sealed(bodyOf(16), /*encipher=*/true);
  // One more than the 16 bytes stored, the smallest length that must be refused.
  envelope.set_protoencrypt(17);
  std::string opened;
  EXPECT_EQ(OpenEnvelopeBody(envelope, /*decipher=*/true, "test", &opened),
            kErrServiceManageProtoData);
  // This value would be negative as a signed int and slip past a signed comparison.
  envelope.set_protoencrypt(1u << 31);
  EXPECT_EQ(OpenEnvelopeBody(envelope, /*decipher=*/true, "test", &opened),
            kErrServiceManageProtoData);
}

TEST(EnvelopeBody, ParsesAnEncipheredBodyOrReportsTheFailure) {
  ConfirmMsgInner confirm;
  confirm.set_version(42);
  ProtoBuffer buffer;
  ASSERT_EQ(SerializeToProtoBuffer(&buffer, &confirm), 0);
  const std::string body(reinterpret_cast<const char*>(buffer.data.get()), buffer.length);

  ConfirmMsgInner parsed;
  ASSERT_EQ(ParseEnvelopeBody(sealed(body, true), /*decipher=*/true, "test", &parsed), 0);
  EXPECT_EQ(parsed.version(), 42u);
  // Undeciphered, the cipher bytes go straight to the parser, and its failure comes back as the
  // same error as a bad length.
  EXPECT_EQ(ParseEnvelopeBody(sealed(body, true), /*decipher=*/false, "test", &parsed),
            kErrServiceManageProtoData);
  // The prefix announces five bytes and two follow. The literal is split because a and b are hex
  // digits, which the \x escape would otherwise take in.
  EXPECT_EQ(ParseEnvelopeBody(sealed("\x05"
                                     "ab",
                                     false),
                              true, "test", &parsed),
            kErrServiceManageProtoData);
}

TEST(EnvelopeBody, ReadsABodyOnlyWithSuccessAndData) {
  MsgLiteInner envelope = sealed("x", false);
  EXPECT_TRUE(HasReadableBody(envelope));
  // The data is still there; the result code alone makes the body unreadable.
  envelope.set_protoerrorcode(100);
  EXPECT_FALSE(HasReadableBody(envelope));
  envelope.set_protoerrorcode(200);
  envelope.clear_protodata();
  EXPECT_FALSE(HasReadableBody(envelope));
}

}  // namespace
