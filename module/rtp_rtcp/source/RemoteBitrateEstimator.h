#pragma once

#include <cstdint>

namespace tessaromedia {

// Told every valid receive-side estimate: the video engine's REMB object, which sends it to the
// far end. Called with the estimator's lock held, on the socket or the process thread.
class RemoteBitrateObserver {
 public:
  virtual void UpdateBitrateEstimate(uint32_t ssrc, uint32_t bitrate) = 0;
  virtual ~RemoteBitrateObserver() = default;
};

// The receive-side bandwidth estimate of a video channel group, one per remote SSRC. The video
// engine makes it and hands it to every video RTP/RTCP module of the group; the modules feed it
// packets and round-trip times and read its estimate. Any thread; the implementation locks.
class RemoteBitrateEstimator {
 public:
  virtual ~RemoteBitrateEstimator() = default;

  // Times are the module clock's milliseconds (RtpClock), which wrap at 32 bits.
  //
  // One received video packet: its bytes on the wire, arrival time and RTP timestamp.
  virtual void IncomingPacket(uint32_t ssrc, int32_t packetSize, int64_t arrivalTime,
                              uint32_t rtpTimestamp) = 0;
  // Brings the stream's estimate up to `time`; nothing for an unknown stream.
  virtual void UpdateStreamEstimate(uint32_t ssrc, int64_t time) = 0;
  virtual void SetRoundTripTime(uint32_t rtt) = 0;
  virtual void RemoveStream(uint32_t ssrc) = 0;
  // True with the stream's current estimate (bits/s) when it has a valid one.
  virtual bool LatestEstimate(uint32_t ssrc, uint32_t* bitrate) const = 0;
};

}  // namespace tessaromedia
