#pragma once

#include <atomic>
#include <cstdint>

#include "voice_engine/main/source/VoEDtmf.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEDtmf part: checks the events and hands them to the channel, local tones
// to the output mixer. The feedback flags are written under the engine's API lock and read
// without it.
class VoEDtmfImpl : public VoEDtmf {
 public:
  int SendTelephoneEvent(int channel, int eventCode, bool outOfBand = true, int lengthMs = 160,
                         int attenuationDb = 10) override;
  int SetSendTelephoneEventPayloadType(int channel, unsigned char type) override;
  int DeRegisterSendTelephoneEventPayloadType(int channel) override;
  int GetSendTelephoneEventPayloadType(int channel, unsigned char& type) override;
  int SetDtmfPlayoutStatus(int channel, bool enable) override;
  int GetDtmfPlayoutStatus(int channel, bool& enabled) override;
  int SetDtmfFeedbackStatus(bool enable, bool directFeedback = false) override;
  int GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) override;
  int PlayDtmfTone(int eventCode, int lengthMs = 200, int attenuationDb = 10) override;
  int StartPlayingDtmfTone(int eventCode, int attenuationDb = 10) override;
  int StopPlayingDtmfTone() override;
  int RegisterTelephoneEventDetection(int channel, int detectionMethod,
                                      VoETelephoneEventObserver& observer) override;
  int DeRegisterTelephoneEventDetection(int channel) override;
  int GetTelephoneEventDetectionStatus(int channel, bool& enabled, int& detectionMethod) override;

 protected:
  explicit VoEDtmfImpl(voe::SharedData* shared);
  ~VoEDtmfImpl() override;

 private:
  // False, with 8100 and "<operation>() no channel is playing out" stored, while the device
  // does not play out.
  bool CheckPlayingOut(const char* operation);
  int32_t TraceId() const;

  std::atomic<bool> _feedbackEnabled{true};
  std::atomic<bool> _directFeedback{false};
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
