/*
 * Exercises the pair of length-delimited helpers against exact bytes and exact result codes.
 * Messages go out through SerializeToProtoBuffer and come back through ParseFromProtoBuffer, or
 * hand-written hex goes straight to the parser when the input must be malformed. The generated
 * envelope, call and desk classes supply the optional, required and nested fields these checks
 * need. The tests share no state, so they run in any order.
 */
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "servicecore/source/ECprotobuf/ProtobufErrors.h"
#include "servicecore/source/ECprotobuf/WireCases.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"

namespace {

// Passes null for the buffer because the parser does not use it. The hex given here must include
// its own length prefix.
int Parse(google::protobuf::MessageLite& message, const Bytes& bytes) {
  return ParseFromProtoBuffer(nullptr, &message, bytes.data(), static_cast<int>(bytes.size()));
}

TEST(ProtoBuffer, WritesTheSizeAsVarintThenTheMessage) {
  MsgLiteInner envelope;
  envelope.set_prototype(29);
  envelope.set_protodata(std::string(200, 'x'));
  ProtoBuffer buffer;
  // An assertion, because the lines below read the buffer and would have nothing valid to read
  // after a failure.
  ASSERT_EQ(SerializeToProtoBuffer(&buffer, &envelope), 0);
  // 2 + 3 + 200 bytes of message take a two-byte prefix.
  ASSERT_EQ(buffer.length, 2 + 205);
  // CD 01 is 77 + 1 * 128 = 205, the message size. 08 1D is field 1 = 29, and 12 C8 01 opens field
  // 2 with length 72 + 128 = 200. The dump stops before the text.
  EXPECT_EQ(ToHex(buffer.data.get(), 7), "CD 01 08 1D 12 C8 01");

  MsgLiteInner parsed;
  ASSERT_EQ(ParseFromProtoBuffer(&buffer, &parsed, buffer.data.get(), buffer.length), 0);
  EXPECT_EQ(parsed.prototype(), 29u);
  EXPECT_EQ(parsed.protodata(), std::string(200, 'x'));

  ProtoBufferFree(buffer);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.length, 0);
}

TEST(ProtoBuffer, RefusesAMissingMessageOrBuffer) {
  MsgLiteInner envelope;
  ProtoBuffer buffer;
  EXPECT_EQ(SerializeToProtoBuffer(&buffer, nullptr), kErrProtoBufferNoInput);
  EXPECT_EQ(SerializeToProtoBuffer(nullptr, &envelope), kErrProtoBufferNoInput);

  // A lone 00 is a valid empty message, so each refusal below comes from the one bad argument.
  const Bytes frame = Hex("00");
  EXPECT_EQ(ParseFromProtoBuffer(nullptr, nullptr, frame.data(), 1), kErrProtoBufferNoInput);
  EXPECT_EQ(ParseFromProtoBuffer(nullptr, &envelope, nullptr, 1), kErrProtoBufferNoInput);
  EXPECT_EQ(ParseFromProtoBuffer(nullptr, &envelope, frame.data(), 0), kErrProtoBufferNoInput);
  EXPECT_EQ(ParseFromProtoBuffer(nullptr, &envelope, frame.data(), -1), kErrProtoBufferNoInput);
}

TEST(ProtoBuffer, SerialisingAnIncompleteMessageFailsWithoutStopping) {
  CallEventDataInner event;
  event.set_callevent(1);  // callid is required too
  ProtoBuffer buffer;
  // Starts with old content, so the checks show that a failed write empties the buffer.
  buffer.data = std::make_unique<unsigned char[]>(4);
  buffer.length = 3;
  EXPECT_EQ(SerializeToProtoBuffer(&buffer, &event), kErrProtoBufferSerialize);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.length, 0);

  // With both required fields set, the same buffer is usable again after its failure.
  event.set_callid("abc");
  EXPECT_EQ(SerializeToProtoBuffer(&buffer, &event), 0);
  EXPECT_EQ(ToHex(buffer.data.get(), buffer.length), "07 08 01 12 03 61 62 63");
}

TEST(ProtoBuffer, RefusesMalformedFrames) {
  struct Case {
    const char* what;
    const char* hex;
    int code;
  };
  // Each row includes its prefix. 80 80 80 80 10 is 16 * 2^28 = 2^32, one past a 32-bit size. The
  // frame cut at a field boundary announces 10 bytes and has 9, which alone form a whole envelope,
  // so only the length check can refuse it.
  const Case cases[] = {
      {"prefix cut short", "80", kErrProtoBufferLengthUnreadable},
      {"prefix of 11 bytes", "80 80 80 80 80 80 80 80 80 80 00", kErrProtoBufferLengthUnreadable},
      {"prefix beyond 32 bits", "80 80 80 80 10 08 01", kErrProtoBufferLengthUnreadable},
      {"frame shorter than its prefix", "09 08 0F", kErrProtoBufferParse},
      {"frame cut at a field boundary", "0A 08 0F 12 03 02 08 01 18 07", kErrProtoBufferParse},
      {"value cut inside the limit", "02 08 80", kErrProtoBufferParse},
      {"length running past the limit", "03 12 05 61 61 61 61 61", kErrProtoBufferParse},
      {"wire type 7", "01 0F", kErrProtoBufferParse},
      {"zero tag before the limit", "03 08 01 00", kErrProtoBufferLengthNotUsedUp},
      {"end-group tag before the limit", "03 08 01 0C", kErrProtoBufferLengthNotUsedUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new message for each row, since a failed parse may leave fields behind.
    MsgLiteInner envelope;
    EXPECT_EQ(Parse(envelope, Hex(c.hex)), c.code);
  }
}

TEST(ProtoBuffer, RefusesAMissingRequiredFieldAtAnyDepth) {
  RunWireCases({
      Refused<MCMDataInner>("no desk event", "2A 01 6B", kErrProtoBufferParse),
      Refused<MCMDataInner>("desk entry without kind", "08 03 32 02 12 00", kErrProtoBufferParse),
      Refused<CallEventDataInner>("call event without call id", "08 01", kErrProtoBufferParse),
      Refused<CallEventDataInner>("empty call event", "", kErrProtoBufferParse),
  });
}

TEST(ProtoBuffer, ReadsPrefixesOfUpToTenBytesAndIgnoresBytesAfterTheLimit) {
  MsgLiteInner empty;
  // Nine continuation bytes carrying zero, then 00, give the size 0 in the longest prefix
  // accepted.
  EXPECT_EQ(Parse(empty, Hex("80 80 80 80 80 80 80 80 80 00")), 0);
  EXPECT_FALSE(empty.has_prototype());

  MsgLiteInner envelope;
  // The prefix limits the message to 08 01. The FF bytes would not parse if they were read.
  EXPECT_EQ(Parse(envelope, Hex("02 08 01 FF FF FF")), 0);
  EXPECT_EQ(envelope.prototype(), 1u);
}

TEST(ProtoBuffer, KeepsUnknownFieldsThroughParseAndSerialise) {
  // Field 9 varint, field 20 bytes, field 11 as a group holding a varint, field 1 as bytes.
  const Bytes body = Hex("08 13 48 05 A2 01 02 61 62 5B 08 01 5C 0A 01 7A 18 07");
  // The last 0A 01 7A uses field 1's number with the wrong wire type, so it is kept as unknown and
  // does not replace the 19 read earlier.
  MsgLiteInner envelope;
  ASSERT_EQ(Parse(envelope, Delimited(body)), 0);
  EXPECT_EQ(envelope.prototype(), 19u);
  EXPECT_EQ(envelope.protoclientno(), 7u);
  // Known fields first, then the unknown bytes in the order read.
  EXPECT_EQ(ToHex(SerializedBody(envelope)),
            "08 13 18 07 48 05 A2 01 02 61 62 5B 08 01 5C 0A 01 7A");
}

}  // namespace
