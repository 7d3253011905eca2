#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia {

// External media: processors that see or change, in place, a channel's played (type 0) or sent
// (type 2) audio, all played audio (type 1) or all sent audio (type 3). Audio delivered to or
// pulled from outside the device is not supported. No getter hands this part out; code holding
// the engine object reaches it.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEExternalMedia {
 public:
  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  // 8026 before Init; a type outside 0..3 is -1 without a code. Types 1 and 3 replace the
  // engine-wide processor and ignore the channel; types 0 and 2 need the channel (8002) and
  // refuse a second processor of their kind (8088). The processor must outlive its registration.
  virtual int RegisterExternalMediaProcessing(int channel, int type,
                                              ExternalMediaProcess& processObject) = 0;
  // Deregistering what is not registered is 0 (with warning 8088 for types 0 and 2).
  virtual int DeRegisterExternalMediaProcessing(int channel, int type) = 0;
  // Not supported: -1 with 8003, Init or not; nothing is written.
  virtual int SetExternalRecordingStatus(bool enable) = 0;
  virtual int SetExternalPlayoutStatus(bool enable) = 0;
  virtual int ExternalRecordingInsertData(const int16_t speechData10ms[], int lengthSamples,
                                          int samplingFreqHz, int current_delay_ms) = 0;
  virtual int ExternalPlayoutGetData(int16_t speechData10ms[], int samplingFreqHz,
                                     int current_delay_ms, int& lengthSamples) = 0;

 protected:
  VoEExternalMedia() = default;
  virtual ~VoEExternalMedia() = default;
};

}  // namespace tessaromedia
