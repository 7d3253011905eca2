/*
 * Declares the engine part that answers jitter-buffer queries, built only as a base of another
 * class because its constructor is protected.
 */
#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoEJitterEqStats.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's jitter-buffer statistics part.
class VoEJitterEqStatsImpl : public VoEJitterEqStats {
 public:
  int GetNetworkStatistics(int channel, NetworkStatistics& stats) override;

 protected:
  explicit VoEJitterEqStatsImpl(voe::SharedData* shared);
  ~VoEJitterEqStatsImpl() override;

 private:
  int32_t TraceId() const;

  // Not owned; the destructor leaves it alone.
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
