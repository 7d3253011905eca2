#pragma once

#include <cstdint>

namespace tessaromedia {

// A channel's jitter-buffer figures. Rates are Q14 fractions (16384: all); the waiting times are
// -1 when no packet waited.
struct NetworkStatistics {
  uint16_t bufferSizeMs = 0;  // ms
  uint16_t preferredBufferSizeMs = 0;
  bool jitterPeaksFound = false;
  uint16_t packetLossRate = 0;
  uint16_t discardRate = 0;
  uint16_t expandRate = 0;
  uint16_t preemptiveRate = 0;
  uint16_t accelerateRate = 0;
  int32_t clockDriftPpm = 0;
  int meanWaitingTimeMs = -1;
  int medianWaitingTimeMs = -1;
  int minWaitingTimeMs = -1;
  int maxWaitingTimeMs = -1;
};

// Jitter-buffer statistics of a channel; only code holding the engine object reaches it.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEJitterEqStats {
 public:
  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  virtual int GetNetworkStatistics(int channel, NetworkStatistics& stats) = 0;

 protected:
  VoEJitterEqStats() = default;
  virtual ~VoEJitterEqStats() = default;
};

}  // namespace tessaromedia
