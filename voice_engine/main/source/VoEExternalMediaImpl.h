#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoEExternalMedia.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEExternalMedia part: hands processors to the channel or the mixer that
// runs them; reaches the engine's state through `_shared`.
class VoEExternalMediaImpl : public VoEExternalMedia {
 public:
  int RegisterExternalMediaProcessing(int channel, int type,
                                      ExternalMediaProcess& processObject) override;
  int DeRegisterExternalMediaProcessing(int channel, int type) override;
  int SetExternalRecordingStatus(bool enable) override;
  int SetExternalPlayoutStatus(bool enable) override;
  int ExternalRecordingInsertData(const int16_t speechData10ms[], int lengthSamples,
                                  int samplingFreqHz, int current_delay_ms) override;
  int ExternalPlayoutGetData(int16_t speechData10ms[], int samplingFreqHz, int current_delay_ms,
                             int& lengthSamples) override;

 protected:
  explicit VoEExternalMediaImpl(voe::SharedData* shared);
  ~VoEExternalMediaImpl() override;

 private:
  int32_t TraceId() const;

  voe::SharedData* _shared;
};

}  // namespace tessaromedia
