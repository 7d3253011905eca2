#pragma once

#include <cstdint>

namespace tessaromedia {

class VideoEngine;

// A video channel's RTCP, retransmission requests and figures. Operations return 0 on success
// and -1 on failure.
class ViERTP_RTCP {
 public:
  // Adds a reference to the engine; null for a null engine.
  static ViERTP_RTCP* GetInterface(VideoEngine* videoEngine);
  virtual int Release() = 0;

  // `rtcpMode` 0 off, 1 compound, 2 non-compound.
  virtual int SetRTCPStatus(int videoChannel, int rtcpMode) = 0;
  virtual int SetNACKStatus(int videoChannel, bool enable) = 0;
  // What the last RTCP report this side sent said.
  virtual int GetSentRTCPStatistics(int videoChannel, uint16_t& fractionLost,
                                    uint32_t& cumulativeLost, uint32_t& extendedMax,
                                    uint32_t& jitter, int32_t& rttMs) const = 0;
  virtual int GetRTPStatistics(int videoChannel, uint32_t& bytesSent, uint32_t& packetsSent,
                               uint32_t& bytesReceived, uint32_t& packetsReceived) const = 0;

 protected:
  virtual ~ViERTP_RTCP() = default;
};

}  // namespace tessaromedia
