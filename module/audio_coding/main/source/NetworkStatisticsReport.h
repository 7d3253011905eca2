#pragma once

#include <cstdint>

namespace tessaromedia {

// The jitter buffer's statistics as the audio coding module reports them: its own figures since
// the last report (rates in Q14) and the waiting times of the packets played since then.
struct NetworkStatisticsReport {
  uint16_t bufferSizeMs = 0;
  uint16_t preferredBufferSizeMs = 0;
  bool peaksFound = false;
  uint16_t lossRate = 0;
  uint16_t discardRate = 0;
  uint16_t expandRate = 0;
  uint16_t preemptiveRate = 0;
  uint16_t accelerateRate = 0;
  int32_t driftPpm = 0;
  int32_t meanWaitMs = -1;  // -1: no packet waited
  int32_t medianWaitMs = -1;
  int32_t minWaitMs = -1;
  int32_t maxWaitMs = -1;
};

}  // namespace tessaromedia
