/*
 * Feeds encoded frames to a VideoDecoder and keeps each frame's timing at hand for the picture
 * that comes back. Decode writes the timing into the next slot of a ring and maps it to the
 * frame's timestamp before it calls the decoder, since the picture may be delivered during that
 * call. InitDecode has to come first, because it sets the key-frame rule and the codec type.
 */
#include "module/video_coding/main/source/VCMGenericDecoder.h"

#include "module/interface/VideoDecoder.h"
#include "module/video_coding/main/source/VCMEncodedFrame.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

bool IsKeyOrGolden(PayloadFrameType type) {
  return type == kVideoFrameKey || type == kVideoFrameGolden;
}

}  // namespace

VCMGenericDecoder::VCMGenericDecoder(VideoDecoder& decoder, int32_t id, bool isExternal)
    : id_(id), decoder_(decoder), isExternal_(isExternal) {}

int32_t VCMGenericDecoder::InitDecode(const VideoCodec* settings, int32_t numberOfCores,
                                      bool requireKeyFrame) {
  requireKeyFrame_ = requireKeyFrame;
  keyFrameDecoded_ = false;
  codecType_ = settings->codecType;
  return decoder_.InitDecode(settings, numberOfCores);
}

int32_t VCMGenericDecoder::Decode(const VCMEncodedFrame& frame, int64_t nowMs) {
  // A refused frame takes no slot and never reaches the decoder.
  if (requireKeyFrame_ && !keyFrameDecoded_ && !IsKeyOrGolden(frame.FrameType())) {
    return VCM_CODEC_ERROR;
  }
  // The callback is given this slot's address, so the timing must stay in place while the picture
  // is pending; the slot is used again after kFrameInfoSlots further frames.
  VCMFrameInformation& info = frameInfos_[nextFrameInfoIdx_];
  info.decodeStartTimeMs = nowMs;
  info.renderTimeMs = frame.RenderTimeMs();
  if (callback_ != nullptr) callback_->Map(frame.TimeStamp(), &info);
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(id_), "Decoding timestamp %u",
             frame.TimeStamp());
  nextFrameInfoIdx_ = (nextFrameInfoIdx_ + 1) % kFrameInfoSlots;

  const int32_t result = decoder_.Decode(frame.EncodedImage(), frame.MissingFrame(),
                                         frame.FragmentationHeader(), frame.CodecSpecific(),
                                         frame.RenderTimeMs());
  if (result < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_), "Decoder error: %d\n", result);
    if (callback_ != nullptr) callback_->Pop(frame.TimeStamp());
    return result;
  }
  // With these answers no picture will come for this timestamp, so its entry is removed; the
  // result still goes to the caller unchanged.
  if ((result == 1 || result == 2) && callback_ != nullptr) callback_->Pop(frame.TimeStamp());
  keyFrameDecoded_ = IsKeyOrGolden(frame.FrameType());
  return result;
}

int32_t VCMGenericDecoder::Release() {
  // If key frames are required, decoding must start from one again after a release.
  keyFrameDecoded_ = false;
  return decoder_.Release();
}

int32_t VCMGenericDecoder::Reset() {
  keyFrameDecoded_ = false;
  return decoder_.Reset();
}

int32_t VCMGenericDecoder::RegisterDecodeCompleteCallback(VCMDecodedFrameCallback* callback) {
  // The same object serves both ends: Decode maps timing into it and the decoder delivers pictures
  // to it.
  callback_ = callback;
  return decoder_.RegisterDecodeCompleteCallback(callback);
}

}  // namespace tessaromedia
