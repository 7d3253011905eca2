#pragma once

#include <string>

class MsgLiteInner;
namespace google::protobuf {
class MessageLite;
}

// The body of an envelope, as free functions (any thread, no shared state): putting a
// length-delimited body into `protodata`, plain or enciphered with the payload key, and reading
// it back. Only the request bodies of message types 29 and 126 are ever enciphered, and only the
// pushes 18, 19, 126 and the answers 27, 59 are ever deciphered; callers say which.

// Sets `protodata` to the body, or (when `encipher`) to its encipherment padded with zero bytes to
// a multiple of 8, with `protoencrypt` set to the plain length. `logName` names the operation in
// the encipher log line.
void SealEnvelopeBody(MsgLiteInner& envelope, const unsigned char* body, int length, bool encipher,
                      const char* logName);

// A body is read only from an envelope with result 200 and a non-empty `protodata`.
bool HasReadableBody(const MsgLiteInner& envelope);

// The plain length-delimited body: `protodata` itself, or, when `decipher` is allowed and
// `protoencrypt` is present and not 0, the first `protoencrypt` bytes of its decipherment (logged
// with `logName`). Returns 0, or 171132 when `protoencrypt` announces more bytes than `protodata`
// holds: such a body is refused rather than read past what was deciphered.
[[nodiscard]] int OpenEnvelopeBody(const MsgLiteInner& envelope, bool decipher, const char* logName,
                                   std::string* plain);

// Opens the body and parses it, length-delimited, into `message`: 0 or 171132.
[[nodiscard]] int ParseEnvelopeBody(const MsgLiteInner& envelope, bool decipher,
                                    const char* logName, google::protobuf::MessageLite* message);
