#pragma once

#include <cstdint>

// The quality figures of one call's audio or video stream, as the application reads them (the
// core's own record is serphone::CallStatisticsInfo). A plain value.
class CallStatisticsInfo {
 public:
  uint64_t rlFractionLost = 0;
  uint64_t rlCumulativeLost = 0;
  uint64_t rlExtendedMax = 0;
  uint64_t rlJitterSamples = 0;
  int64_t rlRttMs = 0;
  uint64_t rlBytesSent = 0;
  uint64_t rlPacketsSent = 0;
  uint64_t rlBytesReceived = 0;
  uint64_t rlPacketsReceived = 0;
};
