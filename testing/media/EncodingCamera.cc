/*
 * Turns pictures handed to Film into captured frames, either raw I420 or VP8. Film offers each
 * picture to the nested encoder first; if that has no VP8 encoder, the untouched bytes go to
 * IncomingFrame, otherwise the encoded ones do. Callers switch between the two through the
 * interface from GetEncodeInterface, and the change applies from the next Film. The encoder's
 * state and record share one lock; the capture state has its own, and Film does not consult it.
 */
#include "testing/media/EncodingCamera.h"

#include "module/interface/RawImage.h"
#include "module/interface/RefCountImpl.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/Clock.h"

namespace testbed {

using tessaromedia::VideoCodec;

namespace {
// Ticks per millisecond, because capture times are in milliseconds: 1033 ms becomes 92,970.
constexpr uint32_t kRtpVideoClockKhz = 90;
constexpr int32_t kEncoderCores = 1;
}  // namespace

EncodingCamera* EncodingCamera::Create(int32_t id) {
  return new tessaromedia::RefCountImpl<EncodingCamera>(id);
}

EncodingCamera::EncodingCamera(int32_t id)
    : VideoCaptureImpl(id, *tessaromedia::Clock::GetRealTimeClock()) {}

EncodingCamera::~EncodingCamera() = default;

int32_t EncodingCamera::Film(const uint8_t* picture, uint16_t width, uint16_t height,
                             int64_t captureTimeMs) {
  if (captureTimeMs == 0) captureTimeMs = NowMs();
  tessaromedia::VideoCaptureCapability frameInfo;
  frameInfo.width = width;
  frameInfo.height = height;
  std::vector<uint8_t> encoded;
  int32_t result = 0;
  // The product is computed in 64 bits and then cut to 32, so the timestamp wraps about every 13
  // hours.
  const uint32_t timeStamp = static_cast<uint32_t>(kRtpVideoClockKhz * captureTimeMs);
  // Encode decides between raw and VP8 under its own lock, so a reconfiguration on another thread
  // cannot fall between the choice and the encoding.
  if (encoder_.Encode(picture, width, height, timeStamp, encoded, result)) {
    // A result of 0 with no bytes is a dropped picture: the caller sees success and no frame is
    // passed on.
    if (result != 0 || encoded.empty()) return result;
    frameInfo.codecType = tessaromedia::kVideoCodecVP8;
    // The encoder's lock is already released here, so code reached from IncomingFrame can call the
    // encoder without deadlocking on it.
    return IncomingFrame(encoded.data(), static_cast<int32_t>(encoded.size()), frameInfo,
                         captureTimeMs);
  }
  frameInfo.rawType = tessaromedia::kVideoI420;
  frameInfo.codecType = tessaromedia::kVideoCodecUnknown;
  const auto length = static_cast<int32_t>(platform::media::I420Size(width, height));
  return IncomingFrame(const_cast<uint8_t*>(picture), length, frameInfo, captureTimeMs);
}

EncodingCamera::EncoderRecord EncodingCamera::Record() const { return encoder_.Record(); }

int32_t EncodingCamera::StartCapture(const tessaromedia::VideoCaptureCapability& capability) {
  std::lock_guard<std::mutex> hold(captureLock_);
  captureSettings_ = capability;
  capturing_ = true;
  return 0;
}

int32_t EncodingCamera::StopCapture() {
  std::lock_guard<std::mutex> hold(captureLock_);
  // The settings are kept, so CaptureSettings still gives the last format after a stop.
  capturing_ = false;
  return 0;
}

bool EncodingCamera::CaptureStarted() {
  std::lock_guard<std::mutex> hold(captureLock_);
  return capturing_;
}

int32_t EncodingCamera::CaptureSettings(tessaromedia::VideoCaptureCapability& settings) {
  std::lock_guard<std::mutex> hold(captureLock_);
  settings = captureSettings_;
  return 0;
}

int32_t EncodingCamera::SetLocalVideoWindow(void*) { return 0; }

tessaromedia::CaptureEncoder* EncodingCamera::GetEncodeInterface(const VideoCodec& codec) {
  // The pointer is to a member: it is valid only as long as the camera lives, and the caller must
  // not delete it.
  return codec.codecType == tessaromedia::kVideoCodecVP8 ? &encoder_ : nullptr;
}

// ---- The camera's encoder ----

EncodingCamera::Encoder::Encoder() { record_.codec.codecType = tessaromedia::kVideoCodecUnknown; }

EncodingCamera::Encoder::~Encoder() = default;

int32_t EncodingCamera::Encoder::ConfigureEncoder(const VideoCodec& codec,
                                                  uint32_t maxPayloadSize) {
  std::lock_guard<std::mutex> hold(lock_);
  // Recorded before the codec is checked, so a refused configuration counts too.
  record_.codec = codec;
  ++record_.configurations;
  // The old encoder goes first, so each early return below leaves the camera filming raw.
  vp8_.reset();
  if (codec.codecType == tessaromedia::kVideoCodecUnknown) return 0;
  if (codec.codecType != tessaromedia::kVideoCodecVP8) return -1;
  auto vp8 = std::make_unique<tessaromedia::VP8Encoder>();
  const int32_t result = vp8->InitEncode(&codec, kEncoderCores, maxPayloadSize);
  if (result < 0) return result;
  vp8->RegisterEncodeCompleteCallback(this);
  // Kept only once InitEncode has succeeded; a non-null vp8_ therefore means an encoder ready for
  // use.
  vp8_ = std::move(vp8);
  record_.bitRateKbit = codec.startBitrate;
  return 0;
}

int32_t EncodingCamera::Encoder::SetRates(uint32_t newBitRate, uint32_t frameRate) {
  std::lock_guard<std::mutex> hold(lock_);
  // While raw the rate is refused and the record keeps its old value.
  if (vp8_ == nullptr) return -7;
  record_.bitRateKbit = newBitRate;
  return vp8_->SetRates(newBitRate, frameRate);
}

int32_t EncodingCamera::Encoder::SetChannelParameters(uint32_t packetLoss, int rtt) {
  std::lock_guard<std::mutex> hold(lock_);
  if (vp8_ == nullptr) return -7;
  return vp8_->SetChannelParameters(packetLoss, rtt);
}

int32_t EncodingCamera::Encoder::EncodeFrameType(tessaromedia::PayloadFrameType type) {
  std::lock_guard<std::mutex> hold(lock_);
  if (type == tessaromedia::kVideoFrameKey) {
    // Also remembered while raw, and not cleared by ConfigureEncoder. Other frame types are
    // accepted and ignored.
    keyPictureAsked_ = true;
    ++record_.keyPicturesAsked;
  }
  return 0;
}

bool EncodingCamera::Encoder::Encode(const uint8_t* picture, uint16_t width, uint16_t height,
                                     uint32_t timeStamp, std::vector<uint8_t>& encoded,
                                     int32_t& result) {
  std::lock_guard<std::mutex> hold(lock_);
  if (vp8_ == nullptr) return false;
  const auto length = static_cast<uint32_t>(platform::media::I420Size(width, height));
  tessaromedia::RawImage image(const_cast<uint8_t*>(picture), length, length);
  image.width = width;
  image.height = height;
  image.timeStamp = timeStamp;
  // Encoded writes through this pointer while vp8_->Encode runs. It must not take lock_ itself,
  // since this thread already holds it and the mutex is not recursive.
  output_ = &encoded;
  result = vp8_->Encode(image, nullptr,
                        keyPictureAsked_ ? tessaromedia::kKeyFrame : tessaromedia::kDeltaFrame);
  output_ = nullptr;
  // Each negative code becomes -1 and anything else 0. After a failure the key picture request
  // stands for the next picture.
  if (result < 0) {
    result = -1;
  } else {
    result = 0;
    keyPictureAsked_ = false;
  }
  return true;
}

EncodingCamera::EncoderRecord EncodingCamera::Encoder::Record() const {
  std::lock_guard<std::mutex> hold(lock_);
  return record_;
}

// Called by the VP8 encoder within Encode, with the lock held.
int32_t EncodingCamera::Encoder::Encoded(tessaromedia::EncodedImage& encodedImage,
                                         const tessaromedia::CodecSpecificInfo*,
                                         const tessaromedia::RTPFragmentationHeader*) {
  if (output_ == nullptr) return -1;
  output_->assign(encodedImage.buffer, encodedImage.buffer + encodedImage.length);
  ++record_.encodedPictures;
  if (encodedImage.frameType == tessaromedia::kKeyFrame) ++record_.keyPictures;
  return 0;
}

}  // namespace testbed
