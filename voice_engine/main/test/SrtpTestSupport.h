#pragma once

#include <srtp2/srtp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The test side of SRTP: plain libsrtp sessions with no project code on their path, the suites
// as the engine's parameters choose them, and base64 key text.
namespace tessaromedia::test {

struct SrtpSuiteCase {
  const char* name;
  int suite;  // the SRTP object's code
  int cipherType;
  int authType;
  int level;
  int sendAuthKeyLength;     // the send side's tag selector
  int receiveAuthKeyLength;  // the receive side's (AES-256) selector
  int receiveAuthTagLength;  // the receive side's (AES-128) selector
  void (*setPolicy)(srtp_crypto_policy_t*);
  int tagBytes;
};

inline void SrtpDefaultRtp(srtp_crypto_policy_t* p) { srtp_crypto_policy_set_rtp_default(p); }

inline const std::vector<SrtpSuiteCase>& SrtpSuites() {
  static const std::vector<SrtpSuiteCase> suites = {
      {"AES_128_SHA1_80", 1, 1, 3, 3, 0, 0, 0, &SrtpDefaultRtp, 10},
      {"AES_128_SHA1_32", 2, 1, 3, 3, 1, 0, 1, &srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32, 4},
      {"AES_256_SHA1_80", 3, 2, 3, 3, 0, 0, 0, &srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80, 10},
      {"AES_256_SHA1_32", 4, 2, 3, 3, 1, 1, 0, &srtp_crypto_policy_set_aes_cm_256_hmac_sha1_32, 4},
      {"AES_128_NO_AUTH", 5, 1, 0, 1, 0, 0, 0, &srtp_crypto_policy_set_aes_cm_128_null_auth, 0},
      {"NO_CIPHER_SHA1_80", 6, 0, 3, 2, 0, 0, 0, &srtp_crypto_policy_set_null_cipher_hmac_sha1_80,
       10},
  };
  return suites;
}

// The master key (with salt) length of a suite.
inline int SrtpKeyBytes(const SrtpSuiteCase& suite) {
  srtp_crypto_policy_t policy{};
  suite.setPolicy(&policy);
  return policy.cipher_key_len;
}

inline std::string Base64Encode(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t chunk = (static_cast<uint32_t>(bytes[i]) << 16) |
                           (i + 1 < bytes.size() ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += kAlphabet[(chunk >> 18) & 63];
    text += kAlphabet[(chunk >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
  return text;
}

// A key of `length` bytes that differs by `seed`.
inline std::vector<uint8_t> SrtpKey(int length, uint8_t seed) {
  std::vector<uint8_t> key(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) key[static_cast<size_t>(i)] = static_cast<uint8_t>(seed * 31 + i * 7);
  return key;
}

// One libsrtp session of one direction: outbound for `ssrc`, or inbound for any SSRC.
class PlainSrtpSession {
 public:
  PlainSrtpSession(const SrtpSuiteCase& suite, std::vector<uint8_t> key, bool outbound,
                   uint32_t ssrc = 0)
      : key_(std::move(key)) {
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof(policy));
    suite.setPolicy(&policy.rtp);
    suite.setPolicy(&policy.rtcp);
    policy.ssrc.type = outbound ? ssrc_specific : ssrc_any_inbound;
    policy.ssrc.value = ssrc;
    policy.key = key_.data();
    ok_ = srtp_create(&session_, &policy) == srtp_err_status_ok;
  }
  ~PlainSrtpSession() {
    if (session_ != nullptr) srtp_dealloc(session_);
  }
  bool ok() const { return ok_; }
  // In place; false on failure.
  bool Protect(std::vector<uint8_t>& packet, bool rtcp = false) {
    int length = static_cast<int>(packet.size());
    packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN + 4);
    const srtp_err_status_t status = rtcp ? srtp_protect_rtcp(session_, packet.data(), &length)
                                          : srtp_protect(session_, packet.data(), &length);
    packet.resize(static_cast<size_t>(length));
    return status == srtp_err_status_ok;
  }
  // RTP in a buffer with SRTP_MAX_TRAILER_LEN bytes of room; the new length or -1.
  int ProtectInPlace(uint8_t* buffer, int length) {
    return srtp_protect(session_, buffer, &length) == srtp_err_status_ok ? length : -1;
  }
  int UnprotectInPlace(uint8_t* buffer, int length) {
    return srtp_unprotect(session_, buffer, &length) == srtp_err_status_ok ? length : -1;
  }
  bool Unprotect(std::vector<uint8_t>& packet, bool rtcp = false) {
    int length = static_cast<int>(packet.size());
    const srtp_err_status_t status = rtcp ? srtp_unprotect_rtcp(session_, packet.data(), &length)
                                          : srtp_unprotect(session_, packet.data(), &length);
    if (status != srtp_err_status_ok) return false;
    packet.resize(static_cast<size_t>(length));
    return true;
  }

  PlainSrtpSession(const PlainSrtpSession&) = delete;
  PlainSrtpSession& operator=(const PlainSrtpSession&) = delete;

 private:
  std::vector<uint8_t> key_;
  srtp_t session_ = nullptr;
  bool ok_ = false;
};

}  // namespace tessaromedia::test
