#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "module/interface/VideoCodec.h"

namespace tessaromedia {

class VCMDecodedFrameCallback;
class VCMEncodedFrameCallback;
class VCMGenericDecoder;
class VCMGenericEncoder;
class VideoDecoder;
class VideoEncoder;

// One registered receive codec.
struct VCMDecoderMapItem {
  VideoCodec settings{};
  int32_t numberOfCores = 0;
  bool requireKeyFrame = false;
};

// One registered external decoder (the caller's, not owned).
struct VCMExtDecoderMapItem {
  VideoDecoder* externalDecoderInstance = nullptr;
  uint8_t payloadType = 0;
  bool internalRenderTiming = false;
};

// The module's registry of codecs: the built-in VP8 and H.264 defaults, the send codec and its
// encoder, external encoders and decoders, receive codecs by payload type and the current
// decoder, replaced when a frame of another payload type arrives. Owns the encoder, the decoders
// it creates and their codec objects. No lock: the module calls the send side under its send
// lock and the receive side under its receive lock.
class VCMCodecDataBase {
 public:
  static constexpr uint32_t kDefaultPayloadSize = 1440;
  static constexpr uint32_t kMaxNumberOfCores = 32;

  explicit VCMCodecDataBase(int32_t id = 0);
  ~VCMCodecDataBase();

  VCMCodecDataBase(const VCMCodecDataBase&) = delete;
  VCMCodecDataBase& operator=(const VCMCodecDataBase&) = delete;

  static uint8_t NumberOfCodecs();
  static int32_t Codec(uint8_t listId, VideoCodec* settings);

  int32_t Reset();

  // Send side.
  int32_t RegisterSendCodec(const VideoCodec* sendCodec, uint32_t numberOfCores,
                            uint32_t maxPayloadSize);
  int32_t SendCodec(VideoCodec* currentSendCodec) const;
  VideoCodecType SendCodec() const;
  // Deletes any encoder and makes one for the send codec, attached to `encodedFrameCallback`;
  // null when none can be made. The database owns it.
  VCMGenericEncoder* SetEncoder(const VideoCodec* settings,
                                VCMEncodedFrameCallback* encodedFrameCallback);
  int32_t RegisterExternalEncoder(VideoEncoder* externalEncoder, uint8_t payloadType,
                                  bool internalSource);
  int32_t DeRegisterExternalEncoder(uint8_t payloadType, bool& wasSendCodec);
  int32_t SetPeriodicKeyFrames(bool enable);
  int32_t ResetSender();
  uint32_t MaxPayloadSize() const { return maxPayloadSize_; }
  uint32_t NumberOfCores() const { return numberOfCores_; }

  // Receive side.
  int32_t RegisterReceiveCodec(const VideoCodec* receiveCodec, int32_t numberOfCores,
                               bool requireKeyFrame);
  int32_t DeRegisterReceiveCodec(uint8_t payloadType);
  int32_t RegisterExternalDecoder(VideoDecoder* externalDecoder, uint8_t payloadType,
                                  bool internalRenderTiming);
  int32_t DeRegisterExternalDecoder(uint8_t payloadType);
  bool DecoderRegistered() const { return !decMap_.empty(); }
  int32_t ReceiveCodec(VideoCodec* currentReceiveCodec) const;
  VideoCodecType ReceiveCodec() const;
  // The decoder for `payloadType` (0: the current one), made and initialised when the type
  // changed, with `callback` registered; null when none can be made.
  VCMGenericDecoder* SetDecoder(uint8_t payloadType, VCMDecodedFrameCallback& callback);
  // Releases and deletes `decoder` and, unless external, its codec object.
  void ReleaseDecoder(VCMGenericDecoder* decoder) const;
  // A copy of the current decoder (the caller releases it through ReleaseDecoder), or null.
  VCMGenericDecoder* CreateDecoderCopy() const;
  // The current decoder becomes a copy of `decoder`, keeping its completion callback.
  void CopyDecoder(const VCMGenericDecoder& decoder);
  bool RenderTiming() const;
  int32_t ResetReceiver();

 private:
  VCMGenericDecoder* CreateAndInitDecoder(uint8_t payloadType, VideoCodec& newCodec,
                                          bool& external) const;
  static VideoEncoder* CreateEncoder(VideoCodecType type);
  static VideoDecoder* CreateDecoder(VideoCodecType type);
  void DeleteEncoder();

  const int32_t id_;
  uint32_t numberOfCores_ = 0;
  uint32_t maxPayloadSize_ = kDefaultPayloadSize;
  bool periodicKeyFrames_ = false;
  bool currentEncIsExternal_ = false;
  VideoCodec sendCodec_{};
  VideoCodec receiveCodec_{};
  uint8_t externalPayloadType_ = 0;
  VideoEncoder* externalEncoder_ = nullptr;
  bool internalSource_ = false;
  std::unique_ptr<VideoEncoder> ownEncoder_;  // the built-in codec behind ptrEncoder_
  std::unique_ptr<VCMGenericEncoder> ptrEncoder_;
  VCMGenericDecoder* ptrDecoder_ = nullptr;
  bool currentDecIsExternal_ = false;
  std::map<uint8_t, std::unique_ptr<VCMDecoderMapItem>> decMap_;
  std::map<uint8_t, std::unique_ptr<VCMExtDecoderMapItem>> decExternalMap_;
};

}  // namespace tessaromedia
