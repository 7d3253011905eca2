/*
 * Puts a message body into an envelope and takes it out again, enciphered on request. Sealing
 * stores the padded cipher text together with the plain length, and opening uses that length to
 * cut the padding off again. ParseEnvelopeBody builds on OpenEnvelopeBody and folds both kinds of
 * failure into one error code.
 */
#include "servicecore/source/EnvelopeBody.h"

#include <cstring>
#include <vector>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/PayloadCipher.h"
#include "servicecore/source/serphone_log.h"

namespace {

// Extra room in the cipher buffers: padding adds at most seven bytes to reach a multiple of this.
constexpr int kCipherBlock = 8;
constexpr uint32_t kSuccess = 200;

}  // namespace

// When enciphering, the length must not be negative, since it sizes the buffers. A 13-byte body
// gets 22-byte buffers, is stored as 16 cipher bytes and leaves 13 in `protoencrypt`.
void SealEnvelopeBody(MsgLiteInner& envelope, const unsigned char* body, int length, bool encipher,
                      const char* logName) {
  // The plain branch leaves `protoencrypt` untouched; its absence is what later tells the reader
  // that nothing needs deciphering.
  if (!encipher) {
    if (length > 0) {
      envelope.set_protodata(body, static_cast<size_t>(length));
    } else {
      envelope.set_protodata(std::string());
    }
    return;
  }
  // Both buffers one block longer than the body, zero-filled: the padding is zero bytes.
  std::vector<unsigned char> plain(static_cast<size_t>(length) + kCipherBlock + 1, 0);
  std::vector<unsigned char> cipher(plain.size(), 0);
  std::memcpy(plain.data(), body, static_cast<size_t>(length));
  const int rounded = AES_Encrypt_1(plain.data(), length, cipher.data(), PayloadKey());
  serphone_log_print(__FILE__, __LINE__, "%s, AES_Encrypt_1 destlen=%d,sourlen=%d\r\n", logName,
                     rounded, length);
  envelope.set_protodata(cipher.data(), static_cast<size_t>(rounded));
  envelope.set_protoencrypt(static_cast<uint32_t>(length));
}

bool HasReadableBody(const MsgLiteInner& envelope) {
  return envelope.protoerrorcode() == kSuccess && !envelope.protodata().empty();
}

int OpenEnvelopeBody(const MsgLiteInner& envelope, bool decipher, const char* logName,
                     std::string* plain) {
  const std::string& data = envelope.protodata();
  // Each of these cases yields the stored bytes as they are and counts as success, so a caller
  // that forbids deciphering gets cipher text for an enciphered body, not an error.
  if (!decipher || !envelope.has_protoencrypt() || envelope.protoencrypt() == 0) {
    *plain = data;
    return 0;
  }
  const int length = static_cast<int>(data.size());
  // Logged before the length check, so that a refused length shows in the log too.
  serphone_log_print(__FILE__, __LINE__, "%s, AES_Decrypt_1 destlen=%d,sourlen=%d\r\n", logName,
                     length, static_cast<int>(envelope.protoencrypt()));
  // Compared as unsigned values, so a huge length such as 2^31 is refused instead of turning
  // negative.
  if (envelope.protoencrypt() > data.size()) return kErrServiceManageProtoData;
  std::vector<unsigned char> deciphered(data.size() + kCipherBlock, 0);
  AES_Decrypt_1(reinterpret_cast<const unsigned char*>(data.data()), length, deciphered.data(),
                PayloadKey());
  // Drops the padding: with 16 bytes stored and a plain length of 13, the last three are left out.
  plain->assign(reinterpret_cast<const char*>(deciphered.data()), envelope.protoencrypt());
  return 0;
}

int ParseEnvelopeBody(const MsgLiteInner& envelope, bool decipher, const char* logName,
                      google::protobuf::MessageLite* message) {
  std::string plain;
  // A bad length stops here, before the parser or `message` is touched.
  if (OpenEnvelopeBody(envelope, decipher, logName, &plain) != 0) {
    return kErrServiceManageProtoData;
  }
  ProtoBuffer unused;
  if (ParseFromProtoBuffer(&unused, message, plain.data(), static_cast<int>(plain.size())) != 0) {
    return kErrServiceManageProtoData;
  }
  return 0;
}
