#pragma once

#include <cstdint>

namespace tessaromedia {

class VideoEngine;
struct VideoCodec;

// Told of the decoded stream of a channel: a new codec (with the decoded picture's size), the
// incoming rates once a second, and key-frame requests when asked for. On the decoding thread
// (codec) or the process thread (rates); the channel's callback lock is held.
class ViEDecoderObserver {
 public:
  virtual void IncomingCodecChanged(int video_channel, const VideoCodec& video_codec) = 0;
  virtual void IncomingRate(int video_channel, unsigned int framerate, unsigned int bitrate) = 0;
  virtual void RequestNewKeyFrame(int video_channel) = 0;

 protected:
  virtual ~ViEDecoderObserver() = default;
};

// Told of the outgoing rates of a channel's encoder once a second, on the process thread.
class ViEEncoderObserver {
 public:
  virtual void OutgoingRate(int video_channel, unsigned int framerate, unsigned int bitrate) = 0;

 protected:
  virtual ~ViEEncoderObserver() = default;
};

// The codec sub-interface of the video engine: send and receive codecs of a channel. Its
// operations come with the engine's pipeline interfaces; here it is counted and released like
// every sub-interface.
class ViECodec {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViECodec* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;

 protected:
  ViECodec() = default;
  virtual ~ViECodec() = default;
};

}  // namespace tessaromedia
