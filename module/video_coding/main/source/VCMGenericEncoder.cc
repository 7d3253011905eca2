/*
 * Forwards calls to one wrapped encoder, converting frames and frame kinds on the way and caching
 * the codec type and the rates it was last given. InitEncode and RegisterEncodeCallback may come
 * in either order: whichever runs second gives the callback the right codec type. Release forgets
 * the callback, so it has to be registered again before a later Encode can report to it.
 */
#include "module/video_coding/main/source/VCMGenericEncoder.h"

#include "module/interface/RawImage.h"
#include "module/interface/VideoEncoder.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMEncodedFrameCallback.h"

namespace tessaromedia {

VCMGenericEncoder::VCMGenericEncoder(VideoEncoder& encoder, bool internalSource)
    : encoder_(encoder), internalSource_(internalSource) {}

int32_t VCMGenericEncoder::InitEncode(const VideoCodec* settings, int32_t numberOfCores,
                                      uint32_t maxPayloadSize) {
  // SetRates compares with this start rate, so a first call with the same bit rate does not reach
  // the encoder.
  bitRate_ = settings->startBitrate;
  frameRate_ = settings->maxFramerate;
  codecType_ = settings->codecType;
  if (vcmEncodedFrameCallback_ != nullptr) vcmEncodedFrameCallback_->SetCodecType(codecType_);
  return encoder_.InitEncode(settings, numberOfCores, maxPayloadSize);
}

int32_t VCMGenericEncoder::Encode(const VideoFrame& inputFrame,
                                  const CodecSpecificInfo* codecSpecificInfo,
                                  PayloadFrameType frameType) {
  RawImage rawImage(const_cast<uint8_t*>(inputFrame.Buffer()), inputFrame.Length(),
                    inputFrame.Size());
  rawImage.width = inputFrame.Width();
  rawImage.height = inputFrame.Height();
  rawImage.timeStamp = inputFrame.TimeStamp();
  const int32_t result =
      encoder_.Encode(rawImage, codecSpecificInfo, ToEncodedFrameType(frameType));
  // Runs whatever the encoder returned, so the callback is also told after a failed encode.
  if (vcmEncodedFrameCallback_ != nullptr) vcmEncodedFrameCallback_->PictureEncoded();
  return result;
}

int32_t VCMGenericEncoder::RequestFrame(PayloadFrameType frameType) {
  const RawImage image;
  return encoder_.Encode(image, nullptr, ToEncodedFrameType(frameType));
}

int32_t VCMGenericEncoder::Release() {
  bitRate_ = 0;
  frameRate_ = 0;
  vcmEncodedFrameCallback_ = nullptr;
  return encoder_.Release();
}

int32_t VCMGenericEncoder::SetChannelParameters(uint32_t packetLoss, int32_t rtt) {
  return encoder_.SetChannelParameters(packetLoss, rtt);
}

int32_t VCMGenericEncoder::SetRates(uint32_t newBitRate, uint32_t frameRate) {
  // A change of frame rate alone stops here: with 500 at 30 frames cached, a call with 500 at 15
  // returns VCM_OK and FrameRate() stays 30.
  if (newBitRate == bitRate_) return VCM_OK;
  const int32_t result = encoder_.SetRates(newBitRate, frameRate);
  // The cache keeps the old rates on failure, so the same request is tried again next time.
  if (result < 0) return result;
  bitRate_ = newBitRate;
  frameRate_ = frameRate;
  return VCM_OK;
}

int32_t VCMGenericEncoder::SetPeriodicKeyFrames(bool enable) {
  return encoder_.SetPeriodicKeyFrames(enable);
}

int32_t VCMGenericEncoder::CodecConfigParameters(uint8_t* buffer, int32_t size) {
  return encoder_.CodecConfigParameters(buffer, size);
}

int32_t VCMGenericEncoder::RegisterEncodeCallback(VCMEncodedFrameCallback* callback) {
  vcmEncodedFrameCallback_ = callback;
  if (callback != nullptr) {
    callback->SetCodecType(codecType_);
    callback->SetInternalSource(internalSource_);
  }
  return encoder_.RegisterEncodeCompleteCallback(callback);
}

}  // namespace tessaromedia
