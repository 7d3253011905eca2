/*
 * Fakes an encoder and a decoder that do no real coding: they log calls, return results set in
 * their public fields and pass made-up data to the registered callback. Output is delivered
 * synchronously, from inside Encode or Decode, so a callback has to be registered first or nothing
 * is delivered. Each fake reuses one buffer for its output, so what a callback sees is overwritten
 * by later calls. The frame type callback logs requests and gives a preset answer.
 */
#include "module/video_coding/main/test/CodingTestSupport.h"

#include <algorithm>

#include "platform/media/I420Size.h"

namespace testbed {

int32_t FakeVideoEncoder::InitEncode(const tessaromedia::VideoCodec*, int32_t, uint32_t) {
  ++initCalls;
  return initResult;
}

int32_t FakeVideoEncoder::Encode(const tessaromedia::RawImage& image,
                                 const tessaromedia::CodecSpecificInfo*,
                                 tessaromedia::EncodedFrameType frameType) {
  // A picture without a buffer is refused before its type is logged, so encodedTypes doesn't count
  // it.
  if (image.buffer == nullptr) return -4;
  encodedTypes.push_back(frameType);
  // The type is already logged here, so calls that are told to fail still show up in encodedTypes.
  if (encodeResult != 0 || callback_ == nullptr) return encodeResult;
  // Every byte is the running picture count, so payloads of neighbouring pictures differ: 1 for
  // the first, 2 for the second, wrapping to 0 at the 256th.
  buffer_.assign(payloadBytes, static_cast<uint8_t>(encodedTypes.size()));
  for (int i = 0; i < payloadsPerPicture; ++i) {
    tessaromedia::EncodedImage payload(buffer_.data(), payloadBytes, payloadBytes);
    payload.timeStamp = image.timeStamp;
    // Only the first payload carries the requested type; further ones of the same picture go out
    // as delta frames.
    payload.frameType = i == 0 ? frameType : tessaromedia::kDeltaFrame;
    callback_->Encoded(payload, withInfo ? &info : nullptr, nullptr);
  }
  return 0;
}

int32_t FakeVideoEncoder::RegisterEncodeCompleteCallback(
    tessaromedia::EncodedImageCallback* callback) {
  callback_ = callback;
  return 0;
}

int32_t FakeVideoEncoder::Release() {
  ++releaseCalls;
  return 0;
}

int32_t FakeVideoEncoder::SetChannelParameters(uint32_t, int32_t) { return 0; }

int32_t FakeVideoEncoder::SetRates(uint32_t bitRate, uint32_t) {
  ++setRatesCalls;
  lastBitRate = bitRate;
  return 0;
}

// The picture buffer is allocated with new[] in Decode and released here.
FakeVideoDecoder::~FakeVideoDecoder() { delete[] image_.buffer; }

int32_t FakeVideoDecoder::InitDecode(const tessaromedia::VideoCodec*, int32_t) {
  ++initCalls;
  return 0;
}

int32_t FakeVideoDecoder::Decode(const tessaromedia::EncodedImage& image, bool,
                                 const tessaromedia::RTPFragmentationHeader*,
                                 const tessaromedia::CodecSpecificInfo*, int64_t) {
  ++decodeCalls;
  decodedTimestamps.push_back(image.timeStamp);
  // Reported before the result is looked at, so it happens even when decodeResult is an error.
  if (pictureIdBeforeDecode >= 0 && callback_ != nullptr) {
    callback_->ReceivedDecodedFrame(static_cast<uint64_t>(pictureIdBeforeDecode));
  }
  // Negative results and 1 return without delivering a picture; 0 and results above 1 deliver one.
  if (deliver && decodeResult >= 0 && decodeResult != 1 && callback_ != nullptr) {
    constexpr auto kBytes = static_cast<uint32_t>(platform::media::I420Size(16, 16));
    if (image_.buffer == nullptr || image_.size < kBytes) {
      delete[] image_.buffer;
      image_.buffer = new uint8_t[kBytes];
      image_.size = kBytes;
    }
    // All 384 bytes take the low byte of the timestamp, so a picture can be matched to its frame:
    // 3000 gives 184.
    std::fill_n(image_.buffer, kBytes, static_cast<uint8_t>(image.timeStamp));
    image_.length = kBytes;
    image_.width = 16;
    image_.height = 16;
    image_.timeStamp = image.timeStamp;
    callback_->Decoded(image_);
  }
  return decodeResult;
}

int32_t FakeVideoDecoder::RegisterDecodeCompleteCallback(
    tessaromedia::DecodedImageCallback* callback) {
  callback_ = callback;
  return 0;
}

int32_t FakeVideoDecoder::Release() {
  ++releaseCalls;
  return 0;
}

int32_t FakeVideoDecoder::Reset() {
  ++resetCalls;
  return 0;
}

int32_t RecordingFrameTypeCallback::RequestKeyFrame() {
  ++keyRequests;
  return answer;
}

int32_t RecordingFrameTypeCallback::SliceLossIndicationRequest(uint64_t pictureId) {
  sliceLossIds.push_back(pictureId);
  return answer;
}

}  // namespace testbed
