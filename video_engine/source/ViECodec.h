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

// The codec sub-interface of the video engine: the codec list, the send and receive codecs of a
// channel, codec statistics, key-frame controls and codec observers. Operations return 0 or -1
// with a last error (ViEErrors.h) unless said otherwise; any thread.
class ViECodec {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViECodec* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;

  // VP8, H.264, "red" and "ulpfec", in that order.
  virtual int NumberOfCodecs() const = 0;
  virtual int GetCodec(unsigned char list_number, VideoCodec& video_codec) const = 0;
  virtual int SetSendCodec(int video_channel, const VideoCodec& video_codec) = 0;
  // The encoder's answer as it comes; no last error.
  virtual int GetSendCodec(int video_channel, VideoCodec& video_codec) const = 0;
  virtual int SetReceiveCodec(int video_channel, const VideoCodec& video_codec) = 0;
  virtual int GetReceiveCodec(int video_channel, VideoCodec& video_codec) const = 0;
  virtual int GetCodecConfigParameters(int video_channel, unsigned char config_parameters[128],
                                       unsigned char& config_parameters_size) const = 0;
  // Only false is accepted.
  virtual int SetImageScaleStatus(int video_channel, bool enable) = 0;
  virtual int GetSendCodecStastistics(int video_channel, unsigned int& key_frames,
                                      unsigned int& delta_frames) const = 0;
  virtual int GetReceiveCodecStastistics(int video_channel, unsigned int& key_frames,
                                         unsigned int& delta_frames) const = 0;
  // The encoder's answer as it comes; no last error.
  virtual int GetCodecTargetBitrate(int video_channel, unsigned int* bitrate) const = 0;
  // The packets the channel's coding module discarded, or -1.
  virtual int GetDiscardedPackets(int video_channel) const = 0;
  virtual int SetKeyFrameRequestCallbackStatus(int video_channel, bool enable) = 0;
  virtual int SetSignalKeyPacketLossStatus(int video_channel, bool enable,
                                           bool only_key_frames = false) = 0;
  virtual int RegisterEncoderObserver(int video_channel, ViEEncoderObserver& observer) = 0;
  virtual int DeregisterEncoderObserver(int video_channel) = 0;
  virtual int RegisterDecoderObserver(int video_channel, ViEDecoderObserver& observer) = 0;
  virtual int DeregisterDecoderObserver(int video_channel) = 0;
  virtual int SendKeyFrame(int video_channel) = 0;
  virtual int WaitForFirstKeyFrame(int video_channel, bool wait) = 0;

 protected:
  ViECodec() = default;
  virtual ~ViECodec() = default;
};

}  // namespace tessaromedia
