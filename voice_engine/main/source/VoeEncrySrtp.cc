/*
 * Protects outgoing RTP and RTCP packets and unprotects incoming ones through libsrtp, with one
 * session for each direction. An enable call maps its parameters to a suite, then MakeSession
 * decodes the base64 key and builds the session from both. The packet calls copy the input to the
 * output buffer and let the library work there in place. Both directions store their choice in
 * _suite, but a session keeps the policy it was created with, so enabling one does not alter the
 * other. VrlSrtpInit has to succeed before a session is made; its use count is shared by the whole
 * process under its own lock.
 */
#include "voice_engine/main/source/VoeEncrySrtp.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Parameter values that ChooseSuite compares with what the caller passes to the enable calls.
constexpr int kCipherNone = 0;
constexpr int kCipherAes128 = 1;
constexpr int kCipherAes256 = 2;
constexpr int kAuthNone = 0;
constexpr int kAuthHmacSha1 = 3;
constexpr int kLevelEncryption = 1;
constexpr int kLevelEncryptionAndAuthentication = 3;
// The fixed part of an RTP header; decrypt looks at the version bits only from this length on.
constexpr int kRtpHeaderSize = 12;

// The process-wide use of the library: its initialisations not yet shut down.
std::mutex libraryLock;
int libraryUseCount = 0;  // Guarded by libraryLock.

void Debug(const char* text) { Trace::Add(kLevelDebug, kModuleVoice, 0, "%s", text); }

// Bytes that cannot be read back once freed.
void Wipe(std::vector<uint8_t>& bytes) {
  // Writes through a volatile pointer must be carried out, while plain writes to memory about to
  // be freed could be optimised away.
  volatile uint8_t* p = bytes.data();
  for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// Maps one character to its 6-bit value, for example 'T' to 19 and '/' to 63. Padding and
// whitespace also give -1, so Base64Decode has to deal with them before it calls this.
int DecodedValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// An SRTCP packet carries a 4-byte index word besides the tag, hence the 4 on top of the library's
// trailer length. The build stops if a library with a longer trailer outgrows the reserved room.
static_assert(SRTP_MAX_TRAILER_LEN + 4 <= Encryption::kTrailerRoom);

// The packet fits the output buffer with the library's trailer.
bool FitsWithTrailer(int bytes) {
  // Refusing zero and negative sizes here lets the packet calls cast the size to size_t for
  // memcpy. The sum bounds both the copy and what the library appends, so an output buffer has to
  // hold kMaxPacketSize bytes.
  return bytes > 0 && bytes + SRTP_MAX_TRAILER_LEN + 4 <= Encryption::kMaxPacketSize;
}

}  // namespace

// Collects 6 bits per character and emits a byte as soon as 8 are pending. For "TWE=": 19 and 22
// make 1238 with 12 bits pending, and 1238 >> 4 is 77, 'M'; the 4 left over and the next 6 give
// 97, 'a'. The last 2 bits are dropped.
int Base64Decode(const char* text, int length, uint8_t* out, int outSize) {
  if (text == nullptr || length < 0) return -1;
  // Rounds up to whole groups of four characters: 4 give 3 bytes, 5 give 6. Padding and whitespace
  // are counted too, so this is an upper bound, and the text itself is not checked.
  if (out == nullptr) return (length + 3) / 4 * 3;
  uint32_t bits = 0;
  int pending = 0;
  int written = 0;
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '=') break;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    const int value = DecodedValue(c);
    if (value < 0) return -1;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      // Checked before the write, so the output is not overrun; the bytes written so far stay in
      // the buffer when -1 is returned.
      if (written >= outSize) return -1;
      // The cast keeps the low 8 bits. Older bits are never masked out of the accumulator; they
      // shift off the top of the unsigned value.
      out[written++] = static_cast<uint8_t>(bits >> pending);
    }
  }
  return written;
}

// Gives null when memory runs out. The caller owns the object and hands it back to
// DestroySrtpModule.
SrtpModule* SrtpModule::CreateSrtpModule(int32_t id) { return new (std::nothrow) VoeEncrySrtp(id); }

void SrtpModule::DestroySrtpModule(SrtpModule* module) { delete module; }

VoeEncrySrtp::VoeEncrySrtp(int32_t) {}

// Releases the sessions but leaves the library use count alone: a VrlSrtpInit still needs its own
// VrlSrtpShutdown.
VoeEncrySrtp::~VoeEncrySrtp() {
  if (_sendSession != nullptr) srtp_dealloc(_sendSession);
  if (_receiveSession != nullptr) srtp_dealloc(_receiveSession);
}

int VoeEncrySrtp::LibraryUseCountForTest() {
  std::lock_guard<std::mutex> hold(libraryLock);
  return libraryUseCount;
}

// The first matching branch wins, so their order is part of the rule. Send parameters (cipher 1,
// auth 3, key length 0, tag length 10, level 3) give AES_128_SHA1_80; with key length 20 they
// match nothing and are refused.
bool VoeEncrySrtp::ChooseSuite(bool sendSide, int cipherType, int authType, int authKeyLength,
                               int authTagLength, int level) {
  const char* prefix = sendSide ? "" : "EnableSRTPReceive ";
  // For AES-128, 0 selects the 80-bit tag and 1 the 32-bit tag, read from a different parameter on
  // each side. The AES-256 branches read authKeyLength on both sides.
  const int aes128Selector = sendSide ? authKeyLength : authTagLength;
  const bool aesWithAuth = authType == kAuthHmacSha1 && level == kLevelEncryptionAndAuthentication;
  if (cipherType == kCipherAes128 && aesWithAuth && aes128Selector == 0) {
    _suite = kAes128Sha1_80;
    Trace::Add(kLevelDebug, kModuleVoice, 0, "%s_suite = AES_128_SHA1_80\n", prefix);
  } else if (cipherType == kCipherAes128 && aesWithAuth && aes128Selector == 1) {
    _suite = kAes128Sha1_32;
    Trace::Add(kLevelDebug, kModuleVoice, 0, "%s_suite = AES_128_SHA1_32\n", prefix);
  } else if (cipherType == kCipherAes256 && aesWithAuth && authKeyLength == 0) {
    _suite = kAes256Sha1_80;
    Debug("_suite = AES_256_SHA1_80\n");
  } else if (cipherType == kCipherAes256 && aesWithAuth && authKeyLength == 1) {
    _suite = kAes256Sha1_32;
  } else if (level == kLevelEncryption && authType == kAuthNone) {
    // The cipher type is not looked at here, so cipher 0 with level 1 and no authentication gets
    // this suite and not the null cipher below.
    _suite = kAes128NoAuth;
    Trace::Add(kLevelDebug, kModuleVoice, 0, "%s_suite = AES_128_NO_AUTH\n", prefix);
  } else if (cipherType == kCipherNone) {
    // Takes cipher 0 with whatever authentication and level the branch above did not claim.
    _suite = kNoCipherSha1_80;
    Trace::Add(kLevelDebug, kModuleVoice, 0, "%s_suite = NO_CIPHER_SHA1_80\n", prefix);
  } else {
    Trace::Add(kLevelError, kModuleVoice, 0, "ERROR: NOT SUPPORT!\n");
    return false;
  }
  return true;
}

int VoeEncrySrtp::MakeSession(srtp_ctx_t_** session, bool outbound, uint32_t ssrc,
                              const char* key) {
  // The old session goes first, so a failure further down leaves null and the packet calls of this
  // direction return early.
  if (*session != nullptr) {
    srtp_dealloc(*session);
    *session = nullptr;
  }
  srtp_policy_t policy;
  // Fields not set below stay zero; among them is the permission to repeat a sent sequence number,
  // so the library refuses repeats.
  std::memset(&policy, 0, sizeof(policy));
  if (outbound) {
    // An outbound packet with another SSRC finds no stream, and protecting it fails.
    policy.ssrc.type = ssrc_specific;
    policy.ssrc.value = ssrc;
  } else {
    // Serves as a template from which the library makes a stream for a new incoming SSRC.
    policy.ssrc.type = ssrc_any_inbound;
  }
  switch (_suite) {
    case kAes128Sha1_32:
      Debug("vrl_init_srtp_policy AES_128_SHA1_32\n");
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtcp);
      break;
    case kAes256Sha1_80:
      Debug("vrl_init_srtp_policy AES_256_SHA1_80\n");
      srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80(&policy.rtp);
      srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80(&policy.rtcp);
      break;
    case kAes256Sha1_32:
      Debug("vrl_init_srtp_policy AES_256_SHA1_32\n");
      srtp_crypto_policy_set_aes_cm_256_hmac_sha1_32(&policy.rtp);
      srtp_crypto_policy_set_aes_cm_256_hmac_sha1_32(&policy.rtcp);
      break;
    case kAes128NoAuth:
      Debug("vrl_init_srtp_policy AES_128_NO_AUTH\n");
      srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtp);
      srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtcp);
      break;
    case kNoCipherSha1_80:
      Debug("vrl_init_srtp_policy NO_CIPHER_SHA1_80\n");
      srtp_crypto_policy_set_null_cipher_hmac_sha1_80(&policy.rtp);
      srtp_crypto_policy_set_null_cipher_hmac_sha1_80(&policy.rtcp);
      break;
    default:
      // Also the path of kAes128Sha1_80, which has no case of its own: the library defaults are
      // AES-128 counter mode with an 80-bit SHA-1 tag.
      Debug("vrl_init_srtp_policy AES_128_SHA1_80/default\n");
      srtp_crypto_policy_set_rtp_default(&policy.rtp);
      srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
      break;
  }

  const int textLength = static_cast<int>(std::strlen(key));
  // The 2 spare bytes keep the buffer non-empty for an empty key text. Otherwise data() could be
  // null and the second Base64Decode call would be taken for a size query.
  std::vector<uint8_t> keyBytes(static_cast<size_t>(Base64Decode(key, textLength, nullptr, 0) + 2));
  const int decoded =
      Base64Decode(key, textLength, keyBytes.data(), static_cast<int>(keyBytes.size()));
  // The length covers master key and salt: 16 + 14 = 30 bytes for AES-128, 32 + 14 = 46 for
  // AES-256.
  const int required = policy.rtp.cipher_key_len;
  // Also catches text that is not base64, since its -1 matches no key length.
  if (decoded != required) {
    Trace::Add(kLevelError, kModuleVoice, 0,
               "Key size (%d) doesn't match the selected srtp profile (required %d)\n", decoded,
               required);
    Wipe(keyBytes);
    return -1;
  }
  policy.key = keyBytes.data();
  policy.next = nullptr;
  const srtp_err_status_t status = srtp_create(session, &policy);
  // The library derives its session keys inside srtp_create, so the master key can be wiped before
  // the status is looked at, whatever the outcome.
  Wipe(keyBytes);
  if (status != srtp_err_status_ok) {
    Trace::Add(kLevelDebug, kModuleVoice, 0, "Failed to add incoming stream to srtp session (%d)\n",
               static_cast<int>(status));
    if (*session != nullptr) srtp_dealloc(*session);
    *session = nullptr;
    return -1;
  }
  return 0;
}

// The cipher key length is traced but decides nothing; the suite fixes the size the key must have.
// The channel and the RTCP flag are ignored, as one session covers both RTP and RTCP.
int VoeEncrySrtp::EnableSRTPSend(int, int cipherType, int cipherKeyLength, int authType,
                                 int authKeyLength, int authTagLength, int level, const char* key,
                                 unsigned int ssrc, bool) {
  Trace::Add(kLevelDebug, kModuleVoice, 0,
             "EnableSRTPSend cipherType = %d;cipherKeyLength = %d;authType = %d;authKeyLength = "
             "%d;authTagLength = %d;level = %d;key = ?;ssrc = %ld\n",
             cipherType, cipherKeyLength, authType, authKeyLength, authTagLength, level,
             static_cast<long>(ssrc));
  if (key == nullptr ||
      !ChooseSuite(true, cipherType, authType, authKeyLength, authTagLength, level)) {
    return -1;
  }
  return MakeSession(&_sendSession, true, ssrc, key);
}

int VoeEncrySrtp::DisableSRTPSend(int) { return 0; }

int VoeEncrySrtp::EnableSRTPReceive(int, int cipherType, int cipherKeyLength, int authType,
                                    int authKeyLength, int authTagLength, int level,
                                    const char* key, bool) {
  Trace::Add(kLevelDebug, kModuleVoice, 0,
             "EnableSRTPReceive cipherType = %d;cipherKeyLength = %d;authType = %d;authKeyLength "
             "= %d;authTagLength = %d;level = %d;key = ?\n",
             cipherType, cipherKeyLength, authType, authKeyLength, authTagLength, level);
  if (key == nullptr ||
      !ChooseSuite(false, cipherType, authType, authKeyLength, authTagLength, level)) {
    return -1;
  }
  // The SSRC 0 is a filler: an inbound policy does not read it.
  return MakeSession(&_receiveSession, false, 0, key);
}

int VoeEncrySrtp::DisableSRTPReceive(int) {
  Debug("VoeEncrySrtp::DisableSRTPReceive\n");
  return 0;
}

// The given object is not kept; packets go on through this object's own sessions.
int VoeEncrySrtp::RegisterExternalEncryption(int, Encryption&) {
  Debug("VoeEncrySrtp::RegisterExternalEncryption\n");
  return 0;
}

int VoeEncrySrtp::DeRegisterExternalEncryption(int) {
  Debug("VoeEncrySrtp::DeRegisterExternalEncryption\n");
  return 0;
}

// Calls srtp_init only when the count is 0. The lock is held during that call, so a second caller
// waits until the library is ready. A failure returns the library's status and leaves the count at
// 0, so the next call tries again.
int VoeEncrySrtp::VrlSrtpInit(int) {
  Debug("srtp init\n");
  std::lock_guard<std::mutex> hold(libraryLock);
  if (libraryUseCount > 0) {
    ++libraryUseCount;
    return 0;
  }
  Debug("srtp init not init\n");
  const srtp_err_status_t status = srtp_init();
  if (status != srtp_err_status_ok) {
    Trace::Add(kLevelError, kModuleVoice, 0, "Couldn't initialize SRTP library.");
    return static_cast<int>(status);
  }
  libraryUseCount = 1;
  return 0;
}

int VoeEncrySrtp::VrlSrtpShutdown(int) {
  std::lock_guard<std::mutex> hold(libraryLock);
  // A surplus shutdown reports success and keeps the count from going negative.
  if (libraryUseCount <= 0) return 0;
  // Two inits and two shutdowns take the count through 1, 2, 1, 0, and the library is shut down at
  // the last step.
  if (--libraryUseCount == 0) return static_cast<int>(srtp_shutdown());
  return 0;
}

// Writes *bytesOut on success only, so the caller sets it to 0 beforehand and goes by it, not by
// the contents of out. The two buffers must not overlap.
void VoeEncrySrtp::encrypt(int, const uint8_t in[], uint8_t out[], int bytesIn, int* bytesOut) {
  if (_sendSession == nullptr || !FitsWithTrailer(bytesIn)) return;
  std::memcpy(out, in, static_cast<size_t>(bytesIn));
  int length = bytesIn;
  // The length goes in as the plain size and comes back with the tag added: 172 bytes become 182
  // with an 80-bit tag.
  const srtp_err_status_t status = srtp_protect(_sendSession, out, &length);
  if (status != srtp_err_status_ok) {
    Trace::Add(kLevelDebug, kModuleVoice, 0, "VoeEncrySrtp->encrypt srtp_protect() failed (%d)\n",
               static_cast<int>(status));
    return;
  }
  *bytesOut = length;
}

void VoeEncrySrtp::decrypt(int, const uint8_t in[], uint8_t out[], int bytesIn, int* bytesOut) {
  // The version is the top two bits: 0x80 >> 6 is 2. The length test also keeps in[0] from being
  // read for an empty packet; shorter packets are left to the library to refuse.
  if (bytesIn >= kRtpHeaderSize && (in[0] >> 6) != 2) {
    Trace::Add(kLevelError, kModuleVoice, 0, "rtp->version!=2, rtp->version = %d\n", in[0] >> 6);
    return;
  }
  if (_receiveSession == nullptr || !FitsWithTrailer(bytesIn)) return;
  std::memcpy(out, in, static_cast<size_t>(bytesIn));
  int length = bytesIn;
  // Fails for a wrong tag and for a replayed sequence number alike; *bytesOut then keeps the
  // caller's value.
  const srtp_err_status_t status = srtp_unprotect(_receiveSession, out, &length);
  if (status != srtp_err_status_ok) {
    Trace::Add(kLevelError, kModuleVoice, 0,
               "VoeEncrySrtp->decrypt srtp_unprotect() failed (%d)\n", static_cast<int>(status));
    return;
  }
  *bytesOut = length;
  Debug("VoeEncrySrtp->decrypt   srtp_unprotect() err_status_ok\n");
}

void VoeEncrySrtp::encrypt_rtcp(int, const uint8_t in[], uint8_t out[], int bytesIn,
                                int* bytesOut) {
  if (_sendSession == nullptr || !FitsWithTrailer(bytesIn)) return;
  std::memcpy(out, in, static_cast<size_t>(bytesIn));
  int length = bytesIn;
  // Shares the send session with encrypt, but RTCP packets are numbered by an index of their own
  // that travels in the packet.
  const srtp_err_status_t status = srtp_protect_rtcp(_sendSession, out, &length);
  if (status != srtp_err_status_ok) {
    Trace::Add(kLevelError, kModuleVoice, 0,
               "VoeEncrySrtp->encrypt_rtcp srtp_protect_rtcp() failed (%d)\n",
               static_cast<int>(status));
    return;
  }
  *bytesOut = length;
  Debug("VoeEncrySrtp->encrypt_rtcp srtp_protect_rtcp() err_status_ok\n");
}

void VoeEncrySrtp::decrypt_rtcp(int, const uint8_t in[], uint8_t out[], int bytesIn,
                                int* bytesOut) {
  // No version check comes first here, unlike in decrypt; the outcome rests on the library alone.
  if (_receiveSession == nullptr || !FitsWithTrailer(bytesIn)) return;
  std::memcpy(out, in, static_cast<size_t>(bytesIn));
  int length = bytesIn;
  const srtp_err_status_t status = srtp_unprotect_rtcp(_receiveSession, out, &length);
  if (status != srtp_err_status_ok) {
    Trace::Add(kLevelDebug, kModuleVoice, 0,
               "VoeEncrySrtp->decrypt_rtcp srtp_unprotect_rtcp() failed (%d)\n",
               static_cast<int>(status));
    return;
  }
  *bytesOut = length;
}

}  // namespace tessaromedia
