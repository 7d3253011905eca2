#pragma once

#include <cstdint>

namespace tessaromedia {

class VideoEngine;

// Told of a channel's incoming SSRC and CSRC changes, on the socket thread.
class ViERTPObserver {
 public:
  virtual void IncomingSSRCChanged(int video_channel, unsigned int SSRC) = 0;
  virtual void IncomingCSRCChanged(int video_channel, unsigned int CSRC, bool added) = 0;

 protected:
  virtual ~ViERTPObserver() = default;
};

// Told of RTCP application packets received on a channel, on the socket thread.
class ViERTCPObserver {
 public:
  virtual void OnApplicationDataReceived(int video_channel, unsigned char sub_type,
                                         unsigned int name, const char* data,
                                         unsigned short data_length_in_bytes) = 0;

 protected:
  virtual ~ViERTCPObserver() = default;
};

// The RTP/RTCP sub-interface of the video engine. Its operations come with the engine's pipeline
// interfaces; here it is counted and released like every sub-interface.
class ViERTP_RTCP {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViERTP_RTCP* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;

 protected:
  ViERTP_RTCP() = default;
  virtual ~ViERTP_RTCP() = default;
};

}  // namespace tessaromedia
