/*
 * Declares the layer between the VoEEncryption interface and the channels. It holds no protection
 * state, only a pointer to the engine's shared data, through which the overrides find their
 * channel.
 */
#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoEEncryption.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEEncryption part: forwards each operation to the channel.
class VoEEncryptionImpl : public VoEEncryption {
 public:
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

 protected:
  // Constructor and destructor are protected, so an object exists only as part of a derived class.
  explicit VoEEncryptionImpl(voe::SharedData* shared);
  ~VoEEncryptionImpl() override;

 private:
  int32_t TraceId() const;

  // Not deleted here; it must outlive this object, whose destructor still traces with it.
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
