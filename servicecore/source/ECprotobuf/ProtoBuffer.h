#pragma once

#include <memory>

namespace google::protobuf {
class MessageLite;
}

// The length-delimited form of the engine's wire messages: a base-128 varint of the message's
// size, then the message. A frame on the engine link is one envelope in this form, and an
// envelope's protodata holds its body in this form. Any thread; no shared state.

// An owned byte buffer holding one message in length-delimited form.
struct ProtoBuffer {
  std::unique_ptr<unsigned char[]> data;  // the written bytes, then spare zero bytes
  int length = 0;                         // bytes written
};

// Empties the buffer.
void ProtoBufferInit(ProtoBuffer& buffer);
// Frees the bytes and sets the length to 0.
void ProtoBufferFree(ProtoBuffer& buffer);

// Writes `message` in length-delimited form into `buffer`, replacing what it held (the block has
// 8 spare zero bytes after the message's size). Returns 0; 171100 when `buffer` or `message` is
// null; 171101 when the message cannot be serialised, among them a message with a required field
// missing (the buffer is then empty).
[[nodiscard]] int SerializeToProtoBuffer(ProtoBuffer* buffer,
                                         const google::protobuf::MessageLite* message);

// Merges one length-delimited message from `bytes` into `message`. Bytes after the announced
// length are ignored. `buffer` is not used; callers pass theirs for symmetry with the writer.
// Returns 0; 171100 when `message` or `bytes` is null or `length` is not above 0; 171102 when
// the length prefix is not a varint of at most 10 bytes holding a 32-bit size; 171103 when the
// announced length runs past `length`, the bytes do not parse, or a required field is missing
// anywhere in the message; 171104 when the message ends (at a zero or end-group tag) before its
// announced length. After a failure `message` may hold part of the input.
[[nodiscard]] int ParseFromProtoBuffer(ProtoBuffer* buffer, google::protobuf::MessageLite* message,
                                       const void* bytes, int length);
