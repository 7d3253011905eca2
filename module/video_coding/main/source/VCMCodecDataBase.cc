/*
 * Keeps the codec registrations for both directions and makes the encoder and the decoder in use
 * from them. On the send side registration stores settings and SetEncoder builds the encoder; on
 * the receive side codecs are stored by payload type and SetDecoder builds a decoder when the type
 * changes. `receiveCodec_` names the payload type the current decoder serves, so clearing it makes
 * SetDecoder replace that decoder. Codec objects sit behind generic wrappers: built-in ones are
 * owned here, while registered external ones are released but not deleted.
 */
#include "module/video_coding/main/source/VCMCodecDataBase.h"

#include <cstring>

#include "module/interface/VideoDecoder.h"
#include "module/interface/VideoEncoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Decoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Encoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/ReceivePictureBound.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Decoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMEncodedFrameCallback.h"
#include "module/video_coding/main/source/VCMGenericDecoder.h"
#include "module/video_coding/main/source/VCMGenericEncoder.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kMaxStartBitrate = 1000000;

void TraceCodec(int32_t id, const char* what, const VideoCodec& codec) {
  Trace::Add(kLevelStateInfo, kModuleVideoCoding, VCMId(id),
             "%s Codec: %s, Payload type %d, Height %d, Width %d, Bitrate %d, Framerate %d.",
             what, codec.plName, codec.plType, codec.height, codec.width, codec.startBitrate,
             codec.maxFramerate);
}

// Whether decoders made with `made` and with `settings` decode alike: the same codec, picture
// bound and VP8 feedback mode. Rates, frame rates and sizes within the bound do not matter.
bool DecodersAlike(const VideoCodec& made, const VideoCodec& settings) {
  if (made.codecType != settings.codecType) return false;
  if (!(ReceivePictureBound(made) == ReceivePictureBound(settings))) return false;
  return made.codecType != kVideoCodecVP8 ||
         made.codecSpecific.VP8.feedbackModeOn == settings.codecSpecific.VP8.feedbackModeOn;
}

}  // namespace

VCMCodecDataBase::VCMCodecDataBase(int32_t id) : id_(id) {}

VCMCodecDataBase::~VCMCodecDataBase() { Reset(); }

// Has to match the branches of Codec, where id 0 is VP8 and id 1 H264.
uint8_t VCMCodecDataBase::NumberOfCodecs() { return 2; }

int32_t VCMCodecDataBase::Codec(uint8_t listId, VideoCodec* settings) {
  if (settings == nullptr || listId >= NumberOfCodecs()) return VCM_PARAMETER_ERROR;
  *settings = VideoCodec{};
  if (listId == 0) {
    std::strncpy(settings->plName, "VP8", sizeof(settings->plName) - 1);
    settings->codecType = kVideoCodecVP8;
    settings->plType = 120;
    settings->startBitrate = 200;
    settings->codecSpecific.VP8.resilience = 1;
    settings->codecSpecific.VP8.numberOfTemporalLayers = 1;
  } else {
    std::strncpy(settings->plName, "H264", sizeof(settings->plName) - 1);
    settings->codecType = kVideoCodecH264;
    settings->plType = 96;
    settings->startBitrate = 150;
  }
  settings->minBitrate = 30;
  // Zero asks RegisterSendCodec to derive the limit; for these defaults that is 320 * 240 * 30 /
  // 1000 = 2304.
  settings->maxBitrate = 0;
  settings->maxFramerate = 30;
  settings->width = 240;
  settings->height = 320;
  settings->numberOfSimulcastStreams = 0;
  return VCM_OK;
}

// Both sides are reset even when the first reports an error; the receiver's error is the one
// returned if both fail.
int32_t VCMCodecDataBase::Reset() {
  const int32_t receiver = ResetReceiver();
  const int32_t sender = ResetSender();
  if (receiver < 0) return receiver;
  return sender < 0 ? sender : VCM_OK;
}

// Send side.

void VCMCodecDataBase::DeleteEncoder() {
  // The wrapper refers to the encoder in `ownEncoder_`, so it is released and destroyed first. An
  // external encoder gets the Release call but is not deleted.
  if (ptrEncoder_ != nullptr) ptrEncoder_->Release();
  ptrEncoder_.reset();
  ownEncoder_.reset();
}

int32_t VCMCodecDataBase::ResetSender() {
  DeleteEncoder();
  // The registered external encoder and `sendCodec_` are kept, so SetEncoder can be called again
  // without registering them anew.
  periodicKeyFrames_ = false;
  return VCM_OK;
}

// Checks and stores the settings without creating an encoder; that waits for SetEncoder. The
// checks come before the first store, so a refused call leaves the earlier settings as they were.
int32_t VCMCodecDataBase::RegisterSendCodec(const VideoCodec* sendCodec, uint32_t numberOfCores,
                                            uint32_t maxPayloadSize) {
  if (sendCodec == nullptr) return VCM_UNINITIALIZED;
  TraceCodec(id_, "RegisterSendCodec", *sendCodec);
  if (maxPayloadSize == 0) maxPayloadSize = kDefaultPayloadSize;
  if (numberOfCores > kMaxNumberOfCores || sendCodec->plType == 0 ||
      sendCodec->startBitrate > kMaxStartBitrate || sendCodec->codecType == kVideoCodecUnknown) {
    return VCM_PARAMETER_ERROR;
  }
  numberOfCores_ = numberOfCores;
  maxPayloadSize_ = maxPayloadSize;
  sendCodec_ = *sendCodec;
  if (sendCodec_.maxBitrate == 0) {
    // In 64 bits: a large picture at a high rate must not wrap.
    const int64_t derived = static_cast<int64_t>(sendCodec_.height) * sendCodec_.width *
                            sendCodec_.maxFramerate / 1000;
    sendCodec_.maxBitrate = static_cast<uint32_t>(derived);
    // Small pictures can derive less than the start rate: 176 * 144 * 30 / 1000 = 760, so a start
    // rate of 1000 raises the limit to 1000. A limit given by the caller is not adjusted.
    if (sendCodec_.startBitrate > sendCodec_.maxBitrate) {
      sendCodec_.maxBitrate = sendCodec_.startBitrate;
    }
  }
  return VCM_OK;
}

int32_t VCMCodecDataBase::SendCodec(VideoCodec* currentSendCodec) const {
  Trace::Add(kLevelApiCall, kModuleVideoCoding, VCMId(id_), "SendCodec");
  // Registered settings are not enough: until SetEncoder has succeeded there is no send codec to
  // report.
  if (ptrEncoder_ == nullptr) return VCM_UNINITIALIZED;
  *currentSendCodec = sendCodec_;
  return VCM_OK;
}

VideoCodecType VCMCodecDataBase::SendCodec() const {
  Trace::Add(kLevelInfo, kModuleVideoCoding, VCMId(id_),
             "SendCodec type codecType=%d plName=%s plType=%d", sendCodec_.codecType,
             sendCodec_.plName, sendCodec_.plType);
  return ptrEncoder_ != nullptr ? sendCodec_.codecType : kVideoCodecUnknown;
}

// The caller takes ownership of the new encoder; an unsupported type gives null.
VideoEncoder* VCMCodecDataBase::CreateEncoder(VideoCodecType type) {
  switch (type) {
    case kVideoCodecVP8:
      return new VP8Encoder();
    case kVideoCodecH264:
      return new H264Encoder();
    default:
      return nullptr;
  }
}

VCMGenericEncoder* VCMCodecDataBase::SetEncoder(const VideoCodec* settings,
                                                VCMEncodedFrameCallback* encodedFrameCallback) {
  // The old encoder goes first, so after a failure there is no encoder at all and pointers
  // returned earlier are invalid. The pointer returned on success stays owned by this object.
  DeleteEncoder();
  // The payload type decides, not the codec type: an external encoder registered for 120 is used
  // for whatever codec the settings give type 120.
  if (externalEncoder_ != nullptr && settings->plType == externalPayloadType_) {
    ptrEncoder_ = std::make_unique<VCMGenericEncoder>(*externalEncoder_, internalSource_);
    currentEncIsExternal_ = true;
  } else {
    ownEncoder_.reset(CreateEncoder(settings->codecType));
    if (ownEncoder_ != nullptr) {
      ptrEncoder_ = std::make_unique<VCMGenericEncoder>(*ownEncoder_, true);
    }
    currentEncIsExternal_ = false;
  }
  // Done before the callback is registered with the new encoder, so that its payloads are not
  // labelled with the previous payload type.
  encodedFrameCallback->SetPayloadType(settings->plType);
  if (ptrEncoder_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_), "Failed to create encoder: %s.",
               settings->plName);
    return nullptr;
  }
  if (ptrEncoder_->InitEncode(settings, static_cast<int32_t>(numberOfCores_), maxPayloadSize_) <
      0) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_), "Failed to initialize encoder: %s.",
               settings->plName);
    DeleteEncoder();
    return nullptr;
  }
  if (ptrEncoder_->RegisterEncodeCallback(encodedFrameCallback) < 0) {
    DeleteEncoder();
    return nullptr;
  }
  // The switch outlives single encoders: SetPeriodicKeyFrames may be called before one exists, and
  // its value is applied here to each new one.
  ptrEncoder_->SetPeriodicKeyFrames(periodicKeyFrames_);
  return ptrEncoder_.get();
}

// There is one slot, so a second registration replaces the first. The running encoder is
// untouched; the new one is used from the next SetEncoder.
int32_t VCMCodecDataBase::RegisterExternalEncoder(VideoEncoder* externalEncoder,
                                                  uint8_t payloadType, bool internalSource) {
  externalEncoder_ = externalEncoder;
  externalPayloadType_ = payloadType;
  internalSource_ = internalSource;
  return VCM_OK;
}

int32_t VCMCodecDataBase::DeRegisterExternalEncoder(uint8_t payloadType, bool& wasSendCodec) {
  wasSendCodec = false;
  if (externalPayloadType_ != payloadType) return VCM_PARAMETER_ERROR;
  // When the type is also the send codec's, the encoder is deleted along with the settings.
  // `wasSendCodec` tells the caller that the pointer it got from SetEncoder is no longer valid.
  if (sendCodec_.plType == payloadType) {
    DeleteEncoder();
    sendCodec_ = VideoCodec{};
    currentEncIsExternal_ = false;
    wasSendCodec = true;
  }
  externalPayloadType_ = 0;
  externalEncoder_ = nullptr;
  internalSource_ = false;
  return VCM_OK;
}

int32_t VCMCodecDataBase::SetPeriodicKeyFrames(bool enable) {
  periodicKeyFrames_ = enable;
  if (ptrEncoder_ != nullptr) return ptrEncoder_->SetPeriodicKeyFrames(enable);
  return VCM_OK;
}

// Receive side.

int32_t VCMCodecDataBase::RegisterReceiveCodec(const VideoCodec* receiveCodec,
                                               int32_t numberOfCores, bool requireKeyFrame) {
  // `receiveCodec` must not be null; it is read before any check.
  TraceCodec(id_, "RegisterReceiveCodec", *receiveCodec);
  // The codec being decoded, registered again with settings its decoder would be made alike
  // with (a call does so with each new picture size), keeps that decoder: a new one could not
  // decode the delta frames up to the next key frame.
  const bool keepDecoder = ptrDecoder_ != nullptr && decMap_.count(receiveCodec->plType) > 0 &&
                           receiveCodec_.plType == receiveCodec->plType &&
                           DecodersAlike(receiveCodec_, *receiveCodec);
  // Saved, like the decision above, before DeRegisterReceiveCodec clears `receiveCodec_` and this
  // flag.
  const bool external = currentDecIsExternal_;
  DeRegisterReceiveCodec(receiveCodec->plType);
  // The former entry for this payload type is already gone here, so registering an unknown codec
  // removes the type and still returns an error.
  if (receiveCodec->codecType == kVideoCodecUnknown) return VCM_PARAMETER_ERROR;
  // Its library loads while receiving is set up rather than with the first picture, which a
  // tenth of a second of loading would hold up.
  if (receiveCodec->codecType == kVideoCodecH264) H264Decoder::LoadLibrary();
  auto item = std::make_unique<VCMDecoderMapItem>();
  item->settings = *receiveCodec;
  item->numberOfCores = numberOfCores;
  item->requireKeyFrame = requireKeyFrame;
  decMap_[receiveCodec->plType] = std::move(item);
  // Putting the settings back makes SetDecoder see the same payload type and return the current
  // decoder. Without this the cleared `receiveCodec_` makes it build a new one, which is what a
  // changed codec needs.
  if (keepDecoder) {
    receiveCodec_ = *receiveCodec;
    currentDecIsExternal_ = external;
  }
  return VCM_OK;
}

int32_t VCMCodecDataBase::DeRegisterReceiveCodec(uint8_t payloadType) {
  const auto it = decMap_.find(payloadType);
  if (it == decMap_.end()) return VCM_PARAMETER_ERROR;
  decMap_.erase(it);
  // The decoder itself is not released here. With its settings cleared, the next SetDecoder for a
  // nonzero payload type releases it and builds another.
  if (receiveCodec_.plType == payloadType) {
    receiveCodec_ = VideoCodec{};
    currentDecIsExternal_ = false;
  }
  return VCM_OK;
}

int32_t VCMCodecDataBase::RegisterExternalDecoder(VideoDecoder* externalDecoder,
                                                  uint8_t payloadType,
                                                  bool internalRenderTiming) {
  auto item = std::make_unique<VCMExtDecoderMapItem>();
  item->externalDecoderInstance = externalDecoder;
  item->payloadType = payloadType;
  item->internalRenderTiming = internalRenderTiming;
  // If the type already had an external decoder, this also removes its receive codec, which then
  // has to be registered again before SetDecoder can use the type.
  DeRegisterExternalDecoder(payloadType);
  decExternalMap_[payloadType] = std::move(item);
  return VCM_OK;
}

int32_t VCMCodecDataBase::DeRegisterExternalDecoder(uint8_t payloadType) {
  const auto it = decExternalMap_.find(payloadType);
  if (it == decExternalMap_.end()) return VCM_PARAMETER_ERROR;
  // Tested before DeRegisterReceiveCodec clears `receiveCodec_`. The decoder in use is released at
  // once, so that no wrapper goes on referring to the external object after it is deregistered.
  if (receiveCodec_.plType == payloadType) {
    ReleaseDecoder(ptrDecoder_);
    ptrDecoder_ = nullptr;
  }
  DeRegisterReceiveCodec(payloadType);
  decExternalMap_.erase(it);
  return VCM_OK;
}

int32_t VCMCodecDataBase::ReceiveCodec(VideoCodec* currentReceiveCodec) const {
  // Registered codecs do not count; there is something to report once SetDecoder has built a
  // decoder.
  if (ptrDecoder_ == nullptr) return VCM_NO_FRAME_DECODED;
  *currentReceiveCodec = receiveCodec_;
  return VCM_OK;
}

VideoCodecType VCMCodecDataBase::ReceiveCodec() const {
  return ptrDecoder_ != nullptr ? receiveCodec_.codecType : kVideoCodecUnknown;
}

VideoDecoder* VCMCodecDataBase::CreateDecoder(VideoCodecType type) {
  switch (type) {
    case kVideoCodecVP8:
      return new VP8Decoder();
    case kVideoCodecH264:
      return new H264Decoder();
    default:
      return nullptr;
  }
}

VCMGenericDecoder* VCMCodecDataBase::SetDecoder(uint8_t payloadType,
                                                VCMDecodedFrameCallback& callback) {
  // Payload type 0 means the current decoder, whatever it is. In both cases the result may be null
  // and `callback` is not used.
  if (payloadType == receiveCodec_.plType || payloadType == 0) return ptrDecoder_;
  // The old decoder is released before the new one is attempted, so an unknown payload type leaves
  // the receiver without a decoder.
  if (ptrDecoder_ != nullptr) {
    ReleaseDecoder(ptrDecoder_);
    ptrDecoder_ = nullptr;
    receiveCodec_ = VideoCodec{};
  }
  VideoCodec newCodec{};
  bool external = false;
  VCMGenericDecoder* decoder = CreateAndInitDecoder(payloadType, newCodec, external);
  currentDecIsExternal_ = external;
  if (decoder == nullptr) return nullptr;
  receiveCodec_ = newCodec;
  if (decoder->RegisterDecodeCompleteCallback(&callback) < 0) {
    ReleaseDecoder(decoder);
    receiveCodec_ = VideoCodec{};
    return nullptr;
  }
  // Stored last, so `ptrDecoder_` does not point to a decoder whose initialisation or callback
  // registration failed.
  ptrDecoder_ = decoder;
  return ptrDecoder_;
}

VCMGenericDecoder* VCMCodecDataBase::CreateAndInitDecoder(uint8_t payloadType,
                                                          VideoCodec& newCodec,
                                                          bool& external) const {
  // The settings come from here for external decoders too, so RegisterExternalDecoder alone does
  // not make a payload type decodable.
  const auto item = decMap_.find(payloadType);
  if (item == decMap_.end()) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_), "Unknown payload type: %u",
               payloadType);
    return nullptr;
  }
  VCMGenericDecoder* decoder = nullptr;
  const auto externalItem = decExternalMap_.find(payloadType);
  // An external decoder takes precedence over the built-in one for the same payload type.
  if (externalItem != decExternalMap_.end()) {
    decoder = new VCMGenericDecoder(*externalItem->second->externalDecoderInstance, id_, true);
  } else if (VideoDecoder* codec = CreateDecoder(item->second->settings.codecType)) {
    decoder = new VCMGenericDecoder(*codec, id_, false);
  }
  if (decoder == nullptr) return nullptr;
  external = decoder->External();
  if (decoder->InitDecode(&item->second->settings, item->second->numberOfCores,
                          item->second->requireKeyFrame) < 0) {
    ReleaseDecoder(decoder);
    return nullptr;
  }
  // Written on success alone, so a failed attempt leaves the caller's settings untouched.
  newCodec = item->second->settings;
  return decoder;
}

void VCMCodecDataBase::ReleaseDecoder(VCMGenericDecoder* decoder) const {
  if (decoder == nullptr) return;
  // The wrapper is deleted last because it holds both the flag and the reference needed to delete
  // a built-in codec. An external codec stays with whoever registered it.
  decoder->Release();
  if (!decoder->External()) delete &decoder->Decoder();
  delete decoder;
}

// Returns null when there is no decoder or its codec cannot be copied. The caller owns the copy,
// which has no decode callback registered yet.
VCMGenericDecoder* VCMCodecDataBase::CreateDecoderCopy() const {
  if (ptrDecoder_ == nullptr) return nullptr;
  VideoDecoder* copy = ptrDecoder_->Decoder().Copy();
  if (copy == nullptr) return nullptr;
  return new VCMGenericDecoder(*copy, id_, ptrDecoder_->External());
}

void VCMCodecDataBase::CopyDecoder(const VCMGenericDecoder& decoder) {
  VideoDecoder* copy = const_cast<VCMGenericDecoder&>(decoder).Decoder().Copy();
  // Nothing has been released at this point, so a codec that cannot be copied leaves the current
  // decoder in place.
  if (copy == nullptr) return;
  VCMDecodedFrameCallback* callback = nullptr;
  if (ptrDecoder_ != nullptr) {
    // The callback is taken from the decoder being replaced, not from the one copied, and has to
    // be read before the release deletes its wrapper.
    callback = ptrDecoder_->DecodeCompleteCallback();
    ReleaseDecoder(ptrDecoder_);
  }
  ptrDecoder_ = new VCMGenericDecoder(*copy, id_, decoder.External());
  if (callback != nullptr) ptrDecoder_->RegisterDecodeCompleteCallback(callback);
}

bool VCMCodecDataBase::RenderTiming() const {
  if (!currentDecIsExternal_) return true;
  const auto it = decExternalMap_.find(receiveCodec_.plType);
  // False needs an external decoder that was registered without internal render timing; a built-in
  // decoder or an absent entry gives true.
  return it == decExternalMap_.end() || it->second->internalRenderTiming;
}

// Unlike ResetSender, this forgets the registrations as well, external ones included, so codecs
// must be registered again before SetDecoder can succeed.
int32_t VCMCodecDataBase::ResetReceiver() {
  ReleaseDecoder(ptrDecoder_);
  ptrDecoder_ = nullptr;
  receiveCodec_ = VideoCodec{};
  decMap_.clear();
  decExternalMap_.clear();
  currentDecIsExternal_ = false;
  return VCM_OK;
}

}  // namespace tessaromedia
