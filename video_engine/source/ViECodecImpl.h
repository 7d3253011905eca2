#pragma once

#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

class ViEChannel;
class ViEChannelManagerScoped;
class ViEEncoder;

// The ViECodec part of the engine object. It keeps no state of its own: every channel
// operation finds the channel or its encoder under a shared hold on the channel manager and
// hands the work on.
class ViECodecImpl : public ViEPartImpl<ViECodec> {
 public:
  explicit ViECodecImpl(ViESharedData* shared_data);
  ~ViECodecImpl() override;

  // ViECodec
  int NumberOfCodecs() const override;
  int GetCodec(unsigned char list_number, VideoCodec& video_codec) const override;
  int SetSendCodec(int video_channel, const VideoCodec& video_codec) override;
  int GetSendCodec(int video_channel, VideoCodec& video_codec) const override;
  int SetReceiveCodec(int video_channel, const VideoCodec& video_codec) override;
  int GetReceiveCodec(int video_channel, VideoCodec& video_codec) const override;
  int GetCodecConfigParameters(int video_channel, unsigned char config_parameters[128],
                               unsigned char& config_parameters_size) const override;
  int SetImageScaleStatus(int video_channel, bool enable) override;
  int GetSendCodecStastistics(int video_channel, unsigned int& key_frames,
                              unsigned int& delta_frames) const override;
  int GetReceiveCodecStastistics(int video_channel, unsigned int& key_frames,
                                 unsigned int& delta_frames) const override;
  int GetCodecTargetBitrate(int video_channel, unsigned int* bitrate) const override;
  int GetDiscardedPackets(int video_channel) const override;
  int SetKeyFrameRequestCallbackStatus(int video_channel, bool enable) override;
  int SetSignalKeyPacketLossStatus(int video_channel, bool enable, bool only_key_frames) override;
  int RegisterEncoderObserver(int video_channel, ViEEncoderObserver& observer) override;
  int DeregisterEncoderObserver(int video_channel) override;
  int RegisterDecoderObserver(int video_channel, ViEDecoderObserver& observer) override;
  int DeregisterDecoderObserver(int video_channel) override;
  int SendKeyFrame(int video_channel) override;
  int WaitForFirstKeyFrame(int video_channel, bool wait) override;

  // True when the codec type and payload name agree and the start and minimum bitrates reach
  // 30 kbit/s; traces the reason otherwise.
  static bool CodecValid(const VideoCodec& video_codec);

 private:
  // The channel (or encoder), or null with 12104 and "%s: <missing> %d" traced.
  ViEChannel* FindChannel(const ViEChannelManagerScoped& cs, int video_channel,
                          const char* function, const char* missing = "No channel") const;
  ViEEncoder* FindEncoder(const ViEChannelManagerScoped& cs, int video_channel,
                          const char* function, const char* missing) const;
  // -1 with `code` (and `message` traced when given) for a nonzero `result`, else 0.
  int Refused(int result, int code, int video_channel, const char* function,
              const char* message = nullptr) const;
  void TraceApi(const char* function, int video_channel) const;
};

}  // namespace tessaromedia
