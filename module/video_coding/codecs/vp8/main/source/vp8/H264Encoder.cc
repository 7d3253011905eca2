/*
 * Wraps x264 and turns each picture into RTP payloads for a callback. InitEncode checks the
 * settings, opens x264 and allocates one payload buffer; Encode hands over a picture, reopening
 * x264 when the size changes, and passes each resulting NAL unit to SendNalUnit, which fills the
 * buffer and calls Deliver. That buffer is overwritten by the next payload, so the callback must
 * be done with the bytes when it returns. A callback has to be registered and InitEncode must have
 * succeeded before Encode; the callback and the picture counter survive Release and a new
 * InitEncode.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Encoder.h"

#include <x264.h>

#include <algorithm>
#include <cstring>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/video_coding/main/source/CodecSpecificInfo.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kMaxFrameRate = 255;  // the settings keep it in 8 bits
constexpr uint32_t kLengthPrefix = 4;    // x264 without start codes
constexpr uint8_t kFuA = 28;

}  // namespace

H264Encoder::H264Encoder() : H264Encoder(std::random_device{}()) {}

H264Encoder::H264Encoder(uint32_t pictureIdSeed) : pictureIdRandom_(pictureIdSeed) {}

H264Encoder::~H264Encoder() { Release(); }

// Clearing the pointer lets Release run repeatedly, as it does from InitEncode and the destructor,
// without closing an encoder twice.
void H264Encoder::CloseEncoder() {
  if (encoder_ != nullptr) x264_encoder_close(encoder_);
  encoder_ = nullptr;
}

// encodedImage_ refers to the memory of payload_, so both are cleared together.
int32_t H264Encoder::Release() {
  payload_.reset();
  encodedImage_.buffer = nullptr;
  encodedImage_.size = 0;
  encodedImage_.length = 0;
  CloseEncoder();
  inited_ = false;
  return 0;
}

// Takes the frame rate from codec_, which must be set before the call. The new encoder is opened
// before the old one is closed, so a failure leaves the old encoder and its configured size in
// use.
int32_t H264Encoder::OpenEncoder(uint32_t width, uint32_t height, uint32_t bitRateKbit) {
  x264_param_t param;
  if (x264_param_default_preset(&param, "veryfast", "zerolatency") < 0) return -1;
  if (x264_param_apply_profile(&param, "baseline") < 0) return -1;
  param.i_log_level = X264_LOG_NONE;
  param.i_level_idc = 30;
  param.i_width = static_cast<int>(width);
  param.i_height = static_cast<int>(height);
  param.i_fps_num = codec_.maxFramerate;
  param.i_fps_den = 1;
  param.i_keyint_max = codec_.maxFramerate;
  // Intra refresh spreads intra blocks over successive pictures instead of sending periodic IDR
  // pictures, so Encode has to ask for an IDR picture when it needs one.
  param.b_intra_refresh = 1;
  // Stays below kPayloadSize, so that a slice normally leaves as a single unit without fragments.
  param.i_slice_max_size = 1300;
  // Units then start with a four-byte length instead of a start code, which is what Encode strips
  // by kLengthPrefix.
  param.b_annexb = 0;
  param.rc.i_rc_method = X264_RC_CRF;
  param.rc.f_rf_constant = 16.0f;
  param.rc.f_rf_constant_max = 16.0f;
  // In constant-quality mode the bit rate enters only as this limit. A buffer as large as the rate
  // holds one second: 500 kbit at 500 kbit/s.
  param.rc.i_vbv_max_bitrate = static_cast<int>(bitRateKbit);
  param.rc.i_vbv_buffer_size = static_cast<int>(bitRateKbit);
  x264_t* encoder = x264_encoder_open(&param);
  if (encoder == nullptr) return -1;
  CloseEncoder();
  encoder_ = encoder;
  configuredWidth_ = width;
  configuredHeight_ = height;
  return 0;
}

// The settings are checked before Release, so refused ones leave a running encoder untouched. A
// maxBitrate of 0 means no upper limit. If x264 fails to open, the object stays released and
// Encode answers -7.
int32_t H264Encoder::InitEncode(const VideoCodec* inst, int32_t numberOfCores,
                                uint32_t /*maxPayloadSize*/) {
  // x264 codes 4:2:0 pictures of even sides only; asked for another it fails and leaks.
  if (inst == nullptr || inst->maxFramerate < 1 ||
      (inst->maxBitrate > 0 && inst->startBitrate > inst->maxBitrate) || inst->width < 2 ||
      inst->height < 2 || inst->width % 2 != 0 || inst->height % 2 != 0 || numberOfCores < 1) {
    return -4;
  }
  const int32_t released = Release();
  if (released < 0) return released;
  codec_ = *inst;
  bitRateKbit_ = inst->startBitrate;
  if (OpenEncoder(codec_.width, codec_.height, bitRateKbit_) != 0) return -1;
  payload_.reset(new uint8_t[kPayloadSize]);
  encodedImage_ = EncodedImage(payload_.get(), 0, kPayloadSize);
  // Only PictureId() shows this 15-bit value; the first Encode replaces it with an id from the
  // frame counter.
  pictureId_ = static_cast<uint16_t>(pictureIdRandom_() & 0x7FFF);
  inited_ = true;
  return 0;
}

int32_t H264Encoder::SetRates(uint32_t newBitRateKbit, uint32_t frameRate) {
  if (!inited_) return -7;
  if (frameRate < 1) return -4;
  if (codec_.maxBitrate > 0 && newBitRateKbit > codec_.maxBitrate) {
    newBitRateKbit = codec_.maxBitrate;
  }
  frameRate = std::min(frameRate, kMaxFrameRate);
  // Kept in codec_ as well, because OpenEncoder reads it when a size change needs a new encoder.
  codec_.maxFramerate = static_cast<uint8_t>(frameRate);
  if (encoder_ != nullptr) {
    x264_param_t param;
    // Starts from the parameters in use, so that only the rates differ in the reconfiguration.
    x264_encoder_parameters(encoder_, &param);
    param.i_fps_num = frameRate;
    param.i_fps_den = 1;
    param.rc.i_vbv_max_bitrate = static_cast<int>(newBitRateKbit);
    param.rc.i_vbv_buffer_size = static_cast<int>(newBitRateKbit);
    if (x264_encoder_reconfig(encoder_, &param) < 0) return -1;
    // Stored only after success; Encode passes it to OpenEncoder at a size change, so the new
    // encoder goes on at the last accepted rate.
    bitRateKbit_ = newBitRateKbit;
    Trace::Add(kLevelStateInfo, kModuleVideoCoding, 0,
               "H264Encoder::SetRates new_bitrate_kbit=%d new_framerate=%d", newBitRateKbit,
               frameRate);
  }
  return 0;
}

int32_t H264Encoder::Encode(const RawImage& inputImage,
                            const CodecSpecificInfo* /*codecSpecificInfo*/,
                            EncodedFrameType frameType) {
  if (!inited_) return -7;
  if (inputImage.buffer == nullptr) return -4;
  if (encodedCompleteCallback_ == nullptr) return -7;
  // x264 reads exactly one I420 picture of even size from the buffer.
  const uint32_t width = inputImage.width;
  const uint32_t height = inputImage.height;
  // The limit of 16384 a side also keeps the plane offsets below within 32 bits: 16384 x 16384 is
  // 268 435 456.
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 || width > 16384 ||
      height > 16384 || inputImage.length < platform::media::I420Size(width, height)) {
    return -4;
  }
  bool keyFrame = frameType == kKeyFrame;
  if (width != configuredWidth_ || height != configuredHeight_) {
    // x264 cannot change its picture size in place: a new encoder starts with an IDR picture.
    if (OpenEncoder(width, height, bitRateKbit_) != 0) return -1;
    keyFrame = true;
    Trace::Add(kLevelStateInfo, kModuleVideoCoding, 0,
               "H264Encoder::Encode _framewidth=%d _frameheight=%d", width, height);
  }

  x264_picture_t picture;
  x264_picture_init(&picture);
  picture.i_type = X264_TYPE_AUTO;
  if (keyFrame) {
    picture.i_type = X264_TYPE_IDR;
    Trace::Add(kLevelInfo, kModuleVideoCoding, 0, "kKeyFrame generate IDR");
  }
  picture.i_qpplus1 = 0;
  picture.i_pts = frameCounter_;
  picture.img.i_csp = X264_CSP_I420;
  picture.img.i_plane = 3;
  const auto chromaWidth = static_cast<int>(platform::media::I420ChromaSide(width));
  picture.img.i_stride[0] = static_cast<int>(width);
  picture.img.i_stride[1] = chromaWidth;
  picture.img.i_stride[2] = chromaWidth;
  picture.img.plane[0] = inputImage.buffer;
  // The planes lie back to back: at 176 x 144, U starts at 25 344 and V at 25 344 + 6336 = 31 680.
  picture.img.plane[1] = inputImage.buffer + width * height;
  picture.img.plane[2] = picture.img.plane[1] + platform::media::I420ChromaSize(width, height);

  // The first picture gets 1, and after 32 767 comes 0. The counter moves only on success, so a
  // failed picture's id is used again.
  pictureId_ = static_cast<uint16_t>((frameCounter_ + 1) & 0x7FFF);

  x264_nal_t* nals = nullptr;
  int nalCount = 0;
  x264_picture_t pictureOut;
  const int result = x264_encoder_encode(encoder_, &nals, &nalCount, &picture, &pictureOut);
  if (result < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, 0, "x264_encoder_encode() error=%d.", result);
    return -1;
  }
  encodedImage_.encodedWidth = width;
  encodedImage_.encodedHeight = height;
  encodedImage_.timeStamp = inputImage.timeStamp;
  // Key pictures are IDR pictures; x264's recovery points under intra refresh are not.
  bool idr = false;
  // The kind has to be known before the first unit is sent, since parameter sets precede the IDR
  // slice and must carry the same frame type.
  for (int i = 0; i < nalCount; ++i) idr = idr || nals[i].i_type == NAL_SLICE_IDR;
  encodedImage_.frameType = idr ? kKeyFrame : kDeltaFrame;
  for (int i = 0; i < nalCount; ++i) {
    if (nals[i].i_payload <= static_cast<int>(kLengthPrefix)) continue;
    SendNalUnit(nals[i].p_payload + kLengthPrefix, nals[i].i_payload - kLengthPrefix,
                i == nalCount - 1);
  }
  ++frameCounter_;
  return 0;
}

void H264Encoder::Deliver(uint32_t length, bool lastUnit) {
  encodedImage_.length = length;
  CodecSpecificInfo info{};
  info.codecType = kVideoCodecH264;
  info.codecSpecific.H264.lastUnit = lastUnit;
  info.codecSpecific.H264.pictureId = pictureId_;
  info.codecSpecific.H264.secondFlag = false;
  const RTPFragmentationHeader noFragments;
  encodedCompleteCallback_->Encoded(encodedImage_, &info, &noFragments);
}

void H264Encoder::SendNalUnit(const uint8_t* unit, uint32_t length, bool lastUnit) {
  if (length == 0) return;
  if (length <= kPayloadSize) {
    std::memcpy(encodedImage_.buffer, unit, length);
    encodedImage_.completeFrame = lastUnit;
    Deliver(length, lastUnit);
    return;
  }
  Trace::Add(kLevelError, kModuleVideoCoding, 0, "send_nalu FU_A len=%u p=%p ", length,
             static_cast<const void*>(unit));
  const uint8_t header = unit[0];
  // Keeps the importance bits of the unit's header and replaces its type: 0x65 gives 0x7C. The
  // original type travels in the second byte, so the header itself is not sent and the receiver
  // rebuilds it from both.
  const uint8_t indicator = static_cast<uint8_t>((header & 0x60) | kFuA);
  const uint8_t type = header & 0x1F;
  const uint8_t* rest = unit + 1;
  uint32_t remaining = length - 1;
  bool first = true;
  // Only units over 1400 bytes get here, so there are at least two fragments and none is both
  // first and last. For 1401 bytes, 1400 remain after the header and split into 1398 and 2. With
  // type 5 the second byte is 0x85 on the first fragment, 0x05 in the middle and 0x45 on the last.
  while (remaining > 0) {
    const uint32_t take = std::min(remaining, kMaxFragmentBytes);
    const bool end = take == remaining;
    encodedImage_.buffer[0] = indicator;
    encodedImage_.buffer[1] =
        static_cast<uint8_t>((first ? 0x80 : 0) | (end ? 0x40 : 0) | type);
    std::memcpy(encodedImage_.buffer + 2, rest, take);
    Trace::Add(kLevelError, kModuleVideoCoding, 0,
               "send_nalu FU_A max_copy_len=%u still_len=%u copy_len=%u  ", kMaxFragmentBytes,
               remaining, take);
    Deliver(take + 2, lastUnit);
    rest += take;
    remaining -= take;
    first = false;
  }
}

int32_t H264Encoder::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  encodedCompleteCallback_ = callback;
  return 0;
}

// This call and the two below accept their arguments, ignore them and report success.
int32_t H264Encoder::SetChannelParameters(uint32_t /*packetLoss*/, int32_t /*rtt*/) { return 0; }

int32_t H264Encoder::SetPeriodicKeyFrames(bool /*enable*/) { return 0; }

int32_t H264Encoder::CodecConfigParameters(uint8_t* /*buffer*/, int32_t /*size*/) { return 0; }

}  // namespace tessaromedia
