#pragma once

#include <cstdint>

namespace tessaromedia {

// A protection of a channel's packets, called by the channel for every packet. Each operation
// writes the protected (or unprotected) form of `in` into `out`, which holds kMaxPacketSize
// bytes, and reports its length in `*bytesOut`; leaving it at 0 (or below) is a failure, and the
// channel drops the packet. External protections implement this.
class Encryption {
 public:
  static constexpr int kMaxPacketSize = 1500;
  // The most an output may grow beyond its input: an SRTP tag, a key identifier and an SRTCP
  // index. The channel hands over only packets that fit kMaxPacketSize with this room.
  static constexpr int kTrailerRoom = 16 + 128 + 4;

  virtual void encrypt(int channel, const uint8_t in[], uint8_t out[], int bytesIn,
                       int* bytesOut) = 0;
  virtual void decrypt(int channel, const uint8_t in[], uint8_t out[], int bytesIn,
                       int* bytesOut) = 0;
  virtual void encrypt_rtcp(int channel, const uint8_t in[], uint8_t out[], int bytesIn,
                            int* bytesOut) = 0;
  virtual void decrypt_rtcp(int channel, const uint8_t in[], uint8_t out[], int bytesIn,
                            int* bytesOut) = 0;

  virtual ~Encryption() = default;
};

// Encryption of a channel: SRTP per direction, or an external protection for both. No getter
// hands this part out; code holding the engine object reaches it.
//
// SRTP parameters: cipherType 0 none, 1 AES-128 counter mode, 2 AES-256; authType 0 none,
// 3 HMAC-SHA1; level 1 encryption, 2 authentication, 3 both; cipherKeyLength 16..256 when the
// level encrypts; authKeyLength and authTagLength at most 20 for HMAC-SHA1 (at most 256 and 12
// without authentication). For the AES suites a 0 or 1 in authKeyLength (send; authTagLength on
// the receive side for AES-128) chooses the 80- or the 32-bit tag. `key` is the master key with
// its salt in base64. RTCP is protected whenever its direction is (useForRTCP has no effect).
// Every protected RTP packet on the wire carries its SSRC again in four trailing bytes.
//
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError:
// 8026 before Init, 8002 for an unknown channel, 8088 for a protection already on (disabling
// one already off is 0 with that warning), 8005 for a missing key or bad lengths, 9014 when the
// SRTP library refuses the set-up.
class VoEEncryption {
 public:
  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  // Both directions through `encryption`, which must outlive its registration.
  virtual int RegisterExternalEncryption(int channel, Encryption& encryption) = 0;
  virtual int DeRegisterExternalEncryption(int channel) = 0;
  // `ssrc` is ignored by the engine: the channel protects its own SSRC.
  virtual int EnableSRTPSend(int channel, int cipherType, int cipherKeyLength, int authType,
                             int authKeyLength, int authTagLength, int level, const char* key,
                             unsigned int ssrc, bool useForRTCP) = 0;
  virtual int DisableSRTPSend(int channel) = 0;
  virtual int EnableSRTPReceive(int channel, int cipherType, int cipherKeyLength, int authType,
                                int authKeyLength, int authTagLength, int level, const char* key,
                                bool useForRTCP) = 0;
  virtual int DisableSRTPReceive(int channel) = 0;
  // The SRTP library's process-wide use: each init is paired with one shutdown; the library is
  // initialised from the first init to the last shutdown.
  virtual int VrlSrtpInit(int channel) = 0;
  virtual int VrlSrtpShutdown(int channel) = 0;

 protected:
  VoEEncryption() = default;
  virtual ~VoEEncryption() = default;
};

}  // namespace tessaromedia
