// The channel's packet protection: the SRTP enables and disables, an external protection, and
// the per-packet protect and unprotect steps of the send and receive paths.
#include <cstring>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

namespace {

// Values of the `level` argument. ValidKeyLengths checks the cipher key for 1 and 3, and the
// authentication lengths for 2 and 3.
constexpr int kLevelEncryptionOnly = 1;
constexpr int kLevelAuthenticationOnly = 2;
constexpr int kLevelBoth = 3;
constexpr int kAuthNone = 0;
constexpr int kAuthHmacSha1 = 3;
// The SSRC appended to a protected RTP packet, and the header it repeats.
constexpr int kSsrcTrailer = 4;
// In an RTP header the SSRC occupies bytes 8 to 11, after the flags, sequence number and
// timestamp.
constexpr int kSsrcOffset = 8;
// The 12-byte fixed RTP header plus the 4 appended SSRC bytes.
constexpr int kMinProtectedRtp = 16;

// Checks only the lengths that the chosen level uses. For example, level 3 with a cipher key of
// 30, HMAC-SHA1, an authentication key of 20 and a tag of 10 passes, while a tag of 21 fails. With
// level 1 the authentication lengths are ignored altogether.
bool ValidKeyLengths(int cipherKeyLength, int authType, int authKeyLength, int authTagLength,
                     int level) {
  if ((level == kLevelEncryptionOnly || level == kLevelBoth) &&
      (cipherKeyLength < 16 || cipherKeyLength > 256)) {
    return false;
  }
  const bool authenticates = level == kLevelAuthenticationOnly || level == kLevelBoth;
  if (authenticates && authType == kAuthHmacSha1 && (authKeyLength > 20 || authTagLength > 20)) {
    return false;
  }
  // Without an authentication algorithm the limits differ from those for HMAC-SHA1: the key may be
  // up to 256, but the tag only up to 12.
  if (authenticates && authType == kAuthNone && (authKeyLength > 256 || authTagLength > 12)) {
    return false;
  }
  return true;
}

}  // namespace

// Turns on SRTP for outgoing packets. The arguments are checked first and the module is configured
// next; the channel's state changes only when that succeeds, so a failed call leaves sending as it
// was.
int32_t Channel::EnableSRTPSend(int cipherType, int cipherKeyLength, int authType,
                                int authKeyLength, int authTagLength, int level, const char* key,
                                bool useForRTCP) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::EnableSRTPSend()");
  // Read before the callback lock: the RTP/RTCP module sends through SendPacket, which takes the
  // callback lock, while it holds its own.
  const uint32_t ssrc = _rtpRtcpModule->SSRC();
  // Held to the end, so ProtectRtp and ProtectRtcp, which take the same lock, never meet a
  // half-finished switch.
  CriticalSectionScoped lock(*_callbackCritSect);
  // RegisterExternalEncryption raises this flag as well, so SRTP cannot be enabled on top of an
  // external protection.
  if (_encrypting) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "EnableSRTPSend() encryption already enabled");
    return -1;
  }
  if (key == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelWarning,
                                       "EnableSRTPSend() invalid key string");
    return -1;
  }
  if (!ValidKeyLengths(cipherKeyLength, authType, authKeyLength, authTagLength, level)) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "EnableSRTPSend() invalid key length(s)");
    return -1;
  }
  if (_srtpModule == nullptr ||
      _srtpModule->EnableSRTPSend(_channelId, cipherType, cipherKeyLength, authType, authKeyLength,
                                  authTagLength, level, key, ssrc, useForRTCP) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSrtpError, kLevelError,
                                       "EnableSRTPSend() failed to enable SRTP encryption");
    return -1;
  }
  // The pointer is borrowed, as _srtpModule keeps ownership. It is set before the flag is raised,
  // and DisableSRTPSend lowers the flag before clearing it.
  _sendEncryptionPtr = _srtpModule.get();
  _encrypting = true;
  return 0;
}

int32_t Channel::DisableSRTPSend() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DisableSRTPSend()");
  CriticalSectionScoped lock(*_callbackCritSect);
  // Disabling twice is harmless to the caller: a warning is stored but the result is 0.
  if (!_encrypting) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "DisableSRTPSend() SRTP encryption already disabled");
    return 0;
  }
  _encrypting = false;
  // The module can be absent even though encryption was on, because an external protection raises
  // the same flag.
  if (_srtpModule != nullptr) _srtpModule->DisableSRTPSend(_channelId);
  _sendEncryptionPtr = nullptr;
  return 0;
}

// Receive counterpart of EnableSRTPSend with its own flag and pointer, so each direction can be
// enabled alone. No SSRC is passed here, so the RTP/RTCP module need not be asked before locking.
int32_t Channel::EnableSRTPReceive(int cipherType, int cipherKeyLength, int authType,
                                   int authKeyLength, int authTagLength, int level,
                                   const char* key, bool useForRTCP) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::EnableSRTPReceive()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_decrypting) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "EnableSRTPReceive() SRTP decryption already enabled");
    return -1;
  }
  if (key == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelWarning,
                                       "EnableSRTPReceive() invalid key string");
    return -1;
  }
  if (!ValidKeyLengths(cipherKeyLength, authType, authKeyLength, authTagLength, level)) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "EnableSRTPReceive() invalid key length(s)");
    return -1;
  }
  if (_srtpModule == nullptr ||
      _srtpModule->EnableSRTPReceive(_channelId, cipherType, cipherKeyLength, authType,
                                     authKeyLength, authTagLength, level, key, useForRTCP) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSrtpError, kLevelError,
                                       "EnableSRTPReceive() failed to enable SRTP decryption");
    return -1;
  }
  // Set only after the module has accepted the key and parameters, so UnprotectRtp and
  // UnprotectRtcp do not use a module whose setup failed.
  _receiveEncryptionPtr = _srtpModule.get();
  _decrypting = true;
  return 0;
}

int32_t Channel::DisableSRTPReceive() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DisableSRTPReceive()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (!_decrypting) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "DisableSRTPReceive() SRTP decryption already disabled");
    return 0;
  }
  // Only the receive side is cleared; the send pointer and flag are left alone.
  _decrypting = false;
  if (_srtpModule != nullptr) _srtpModule->DisableSRTPReceive(_channelId);
  _receiveEncryptionPtr = nullptr;
  return 0;
}

// Installs one object for both directions, and refuses if either direction already has a
// protection. Only its address is kept, so the caller must keep the object alive until it has been
// deregistered.
int32_t Channel::RegisterExternalEncryption(Encryption& encryption) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::RegisterExternalEncryption()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_sendEncryptionPtr != nullptr || _receiveEncryptionPtr != nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "RegisterExternalEncryption() encryption already enabled");
    return -1;
  }
  _sendEncryptionPtr = &encryption;
  _receiveEncryptionPtr = &encryption;
  _decrypting = true;
  _encrypting = true;
  return 0;
}

int32_t Channel::DeRegisterExternalEncryption() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DeRegisterExternalEncryption()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_sendEncryptionPtr == nullptr && _receiveEncryptionPtr == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "DeRegisterExternalEncryption() encryption already disabled");
    return 0;
  }
  // Both directions are dropped under one lock. A packet being protected or unprotected holds that
  // lock during the call into the object, so once this method returns neither direction is still
  // using it.
  _decrypting = false;
  _encrypting = false;
  _sendEncryptionPtr = nullptr;
  _receiveEncryptionPtr = nullptr;
  return 0;
}

// Answers -1 when the channel has no SRTP module; otherwise the module's own result is returned.
int32_t Channel::VrlSrtpInit() {
  return _srtpModule != nullptr ? _srtpModule->VrlSrtpInit(_channelId) : -1;
}

int32_t Channel::VrlSrtpShutdown() {
  return _srtpModule != nullptr ? _srtpModule->VrlSrtpShutdown(_channelId) : -1;
}

// Encrypts an RTP packet into `buffer` and appends a copy of its SSRC. On success `packet` and
// `length` are redirected to the result; on failure they keep their old values. The buffer must
// have room for Encryption::kMaxPacketSize bytes.
bool Channel::ProtectRtp(const uint8_t*& packet, int32_t& length, uint8_t* buffer) {
  int protectedLength = 0;
  {
    // The lock covers both the pointer check and the encryption, so the protection cannot be
    // removed between them.
    CriticalSectionScoped lock(*_callbackCritSect);
    // Room for the library's trailer and the appended SSRC.
    if (_sendEncryptionPtr != nullptr &&
        length + Encryption::kTrailerRoom + kSsrcTrailer <= Encryption::kMaxPacketSize) {
      _sendEncryptionPtr->encrypt(_channelId, packet, buffer, length, &protectedLength);
    }
  }
  // A missing protection, an oversized packet and a failed encryption all end here, since the
  // length then stays at 0. At least 12 bytes are required because the SSRC is copied from bytes 8
  // to 11, and 4 bytes must still fit after the result.
  if (protectedLength <= kSsrcOffset + kSsrcTrailer - 1 ||
      protectedLength + kSsrcTrailer > Encryption::kMaxPacketSize) {
    Trace::Add(kLevelDebug, kModuleVoice, TraceId(),
               "Channel::SendPacket() encryption failed encryptedBufferLength <= 0, is %d\n",
               protectedLength);
    _engineStatisticsPtr->SetLastError(kVeEncryptionFailed, kLevelError,
                                       "Channel::SendPacket() encryption failed");
    return false;
  }
  // With a protected length of 182, bytes 8 to 11 are repeated at 182 to 185 and the packet
  // becomes 186 bytes long.
  std::memcpy(buffer + protectedLength, buffer + kSsrcOffset, kSsrcTrailer);
  packet = buffer;
  length = protectedLength + kSsrcTrailer;
  return true;
}

// Works like ProtectRtp but appends no SSRC, so room is needed only for the library's trailer and
// a result of one byte or more is accepted.
bool Channel::ProtectRtcp(const uint8_t*& packet, int32_t& length, uint8_t* buffer) {
  int protectedLength = 0;
  {
    CriticalSectionScoped lock(*_callbackCritSect);
    if (_sendEncryptionPtr != nullptr &&
        length + Encryption::kTrailerRoom <= Encryption::kMaxPacketSize) {
      _sendEncryptionPtr->encrypt_rtcp(_channelId, packet, buffer, length, &protectedLength);
    }
  }
  if (protectedLength <= 0 || protectedLength > Encryption::kMaxPacketSize) {
    _engineStatisticsPtr->SetLastError(kVeEncryptionFailed, kLevelError,
                                       "Channel::SendRTCPPacket() encryption failed");
    return false;
  }
  packet = buffer;
  length = protectedLength;
  return true;
}

// Reverses ProtectRtp: takes off the appended SSRC, puts it back into the header and decrypts the
// rest into `buffer`. A packet of 186 bytes is decrypted as 182. `packet` and `length` change only
// on success.
bool Channel::UnprotectRtp(const uint8_t*& packet, int32_t& length, uint8_t* buffer) {
  int plainLength = 0;
  const int32_t shortened = length - kSsrcTrailer;
  // The minimum of 16 leaves at least 12 bytes after shortening, so the header's SSRC field lies
  // inside the copied part. It also keeps a negative `shortened` from reaching the copy.
  if (length >= kMinProtectedRtp && shortened + Encryption::kTrailerRoom <= Encryption::kMaxPacketSize) {
    // The SSRC sent after the packet replaces the one in its header.
    uint8_t received[Encryption::kMaxPacketSize];
    // The incoming packet is read-only, so the header is changed in a local copy.
    std::memcpy(received, packet, static_cast<size_t>(shortened));
    std::memcpy(received + kSsrcOffset, packet + shortened, kSsrcTrailer);
    CriticalSectionScoped lock(*_callbackCritSect);
    if (_receiveEncryptionPtr != nullptr) {
      _receiveEncryptionPtr->decrypt(_channelId, received, buffer, shortened, &plainLength);
    }
  }
  // The length is still 0 when the packet was too short or too long or no protection is installed,
  // so those cases are reported as decryption failures too.
  if (plainLength <= 0 || plainLength > Encryption::kMaxPacketSize) {
    Trace::Add(kLevelDebug, kModuleVoice, TraceId(),
               "Channel::IncomingRTPPacket() decryption failed  decryptedBufferLength = %d\n",
               plainLength);
    _engineStatisticsPtr->SetLastError(kVeDecryptionFailed, kLevelError,
                                       "Channel::IncomingRTPPacket() decryption failed");
    return false;
  }
  packet = buffer;
  length = plainLength;
  return true;
}

// RTCP carries no appended SSRC, so the packet is decrypted straight from the caller's memory
// without a local copy.
bool Channel::UnprotectRtcp(const uint8_t*& packet, int32_t& length, uint8_t* buffer) {
  int plainLength = 0;
  if (length + Encryption::kTrailerRoom <= Encryption::kMaxPacketSize) {
    CriticalSectionScoped lock(*_callbackCritSect);
    if (_receiveEncryptionPtr != nullptr) {
      _receiveEncryptionPtr->decrypt_rtcp(_channelId, packet, buffer, length, &plainLength);
    }
  }
  if (plainLength <= 0 || plainLength > Encryption::kMaxPacketSize) {
    _engineStatisticsPtr->SetLastError(kVeDecryptionFailed, kLevelError,
                                       "Channel::IncomingRTCPPacket() decryption failed");
    return false;
  }
  packet = buffer;
  length = plainLength;
  return true;
}

}  // namespace tessaromedia::voe
