#pragma once

#include <cstdint>
#include <string>

#include "voice_engine/main/source/SrtpModule.h"

struct srtp_ctx_t_;

namespace tessaromedia {

// The SRTP object of a channel. Each direction has its own libsrtp session: the send session
// holds one outbound stream for the channel's SSRC, the receive session one inbound stream for
// any SSRC. Enabling a direction replaces its session (and with it the stream of a previous
// enable); a failed set-up leaves the direction without a session, so that its packets fail and
// the channel drops them, and never touches the other direction. Disabling keeps the session
// (the channel's flags say what is used). Decoded key bytes are wiped before they are freed and
// the key text is never traced. Not locked: the channel serialises every call.
class VoeEncrySrtp final : public SrtpModule {
 public:
  // Suites in the order of their codes.
  enum Suite {
    kAes128Sha1_80 = 1,
    kAes128Sha1_32 = 2,
    kAes256Sha1_80 = 3,
    kAes256Sha1_32 = 4,
    kAes128NoAuth = 5,
    kNoCipherSha1_80 = 6
  };

  explicit VoeEncrySrtp(int32_t id);
  ~VoeEncrySrtp() override;

  int suite() const { return _suite; }
  bool HasSendSession() const { return _sendSession != nullptr; }
  bool HasReceiveSession() const { return _receiveSession != nullptr; }
  // The process-wide library use count.
  static int LibraryUseCountForTest();

  // Module
  int32_t TimeUntilNextProcess() override { return 0; }
  int32_t Process() override { return 0; }

  // VoEEncryption
  int Release() override { return 0; }
  int RegisterExternalEncryption(int channel, Encryption& encryption) override;
  int DeRegisterExternalEncryption(int channel) override;
  int EnableSRTPSend(int channel, int cipherType, int cipherKeyLength, int authType,
                     int authKeyLength, int authTagLength, int level, const char* key,
                     unsigned int ssrc, bool useForRTCP) override;
  int DisableSRTPSend(int channel) override;
  int EnableSRTPReceive(int channel, int cipherType, int cipherKeyLength, int authType,
                        int authKeyLength, int authTagLength, int level, const char* key,
                        bool useForRTCP) override;
  int DisableSRTPReceive(int channel) override;
  int VrlSrtpInit(int channel) override;
  int VrlSrtpShutdown(int channel) override;

  // Encryption
  void encrypt(int channel, const uint8_t in[], uint8_t out[], int bytesIn,
               int* bytesOut) override;
  void decrypt(int channel, const uint8_t in[], uint8_t out[], int bytesIn,
               int* bytesOut) override;
  void encrypt_rtcp(int channel, const uint8_t in[], uint8_t out[], int bytesIn,
                    int* bytesOut) override;
  void decrypt_rtcp(int channel, const uint8_t in[], uint8_t out[], int bytesIn,
                    int* bytesOut) override;

 private:
  // The suite of the parameters (send side selects AES-128 tags by authKeyLength, the receive
  // side by authTagLength); false when none fits.
  bool ChooseSuite(bool sendSide, int cipherType, int authType, int authKeyLength,
                   int authTagLength, int level);
  // A new session for `*session` (the old one released) with one stream of the chosen suite;
  // on failure `*session` stays null.
  int MakeSession(srtp_ctx_t_** session, bool outbound, uint32_t ssrc, const char* key);

  int _suite = kAes128Sha1_80;
  srtp_ctx_t_* _sendSession = nullptr;
  srtp_ctx_t_* _receiveSession = nullptr;
};

// Decodes base64 text (standard alphabet, '=' padding; whitespace skipped). With a null `out`,
// the bytes the text needs at most; otherwise the bytes written, or -1 for a character outside
// the alphabet or an output too small.
int Base64Decode(const char* text, int length, uint8_t* out, int outSize);

}  // namespace tessaromedia
