/*
 * Declares the overrides behind the engine's playout delay, RTP starting values and RTP/RTCP
 * module access, which reach engine state through one shared pointer.
 */
#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoEVideoSync.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's video-sync part.
class VoEVideoSyncImpl : public VoEVideoSync {
 public:
  int GetPlayoutBufferSize(int& bufferMs) override;
  int SetMinimumPlayoutDelay(int channel, int delayMs) override;
  int GetDelayEstimate(int channel, int& delayMs) override;
  int SetInitTimestamp(int channel, unsigned int timestamp) override;
  int SetInitSequenceNumber(int channel, short sequenceNumber) override;
  int GetPlayoutTimestamp(int channel, unsigned int& timestamp) override;
  int GetRtpRtcp(int channel, RtpRtcp*& rtpRtcpModule) override;

 protected:
  // Protected, as is the destructor: only a deriving object can create or destroy this part.
  explicit VoEVideoSyncImpl(voe::SharedData* shared);
  ~VoEVideoSyncImpl() override;

 private:
  int32_t TraceId() const;

  voe::SharedData* _shared;
};

}  // namespace tessaromedia
