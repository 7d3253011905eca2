/*
 * Turns raw I420 pictures into VP8 payloads through libvpx and hands them to the registered
 * callback before Encode returns. InitEncode must succeed before Encode or SetRates will work, and
 * a callback must be set before the first Encode. For each picture, Encode checks the input,
 * adopts a changed size, points raw_ at the caller's planes, gets its flags and encodes;
 * GetEncodedFrame then copies the packet out and delivers it. config_ is kept between calls so
 * that rate and size changes edit the settings in force and pass them back to libvpx.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>

#include "module/video_coding/main/source/CodecSpecificInfo.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kTicksPerSecond = 90000;
constexpr uint32_t kThreadedPixels = 405504;
constexpr uint32_t kMaxFrameRate = 255;  // the settings keep it in 8 bits

uint32_t I420Size(uint32_t width, uint32_t height) {
  return static_cast<uint32_t>(platform::media::I420Size(width, height));
}

}  // namespace

VP8Encoder::VP8Encoder() : VP8Encoder(std::random_device{}()) {}

// The generator lives as long as the encoder, so a later InitEncode draws a further starting
// picture id; a fixed seed makes the sequence repeatable.
VP8Encoder::VP8Encoder(uint32_t pictureIdSeed) : pictureIdRandom_(pictureIdSeed) {}

VP8Encoder::~VP8Encoder() { Release(); }

// Within 1 to 3, higher complexity gives a speed nearer zero, which lets libvpx spend more time on
// a picture. Values outside that range, 0 included, get -6.
int VP8Encoder::CpuSpeedForComplexity(int32_t complexity) {
  switch (complexity) {
    case 1:
      return -5;
    case 2:
      return -4;
    case 3:
      return -3;
    default:
      return -6;
  }
}

unsigned VP8Encoder::Threads() const { return config_ != nullptr ? config_->g_threads : 0; }

// Can be called repeatedly. Even when libvpx reports a failure and -3 comes back, the encoder
// state is cleared. The callback and codec_ keep their values.
int32_t VP8Encoder::Release() {
  payload_.reset();
  encodedImage_.buffer = nullptr;
  encodedImage_.size = 0;
  encodedImage_.length = 0;
  int32_t result = 0;
  if (encoder_ != nullptr) {
    // encoder_ may exist without a successful vpx_codec_enc_init, so inited_ decides whether there
    // is a context to destroy.
    if (inited_ && vpx_codec_destroy(encoder_.get()) != VPX_CODEC_OK) result = -3;
    encoder_.reset();
  }
  config_.reset();
  if (raw_ != nullptr) {
    // Frees the memory from vpx_img_alloc, not the caller's picture that Encode left in the plane
    // pointers.
    vpx_img_free(raw_);
    raw_ = nullptr;
  }
  inited_ = false;
  return result;
}

// Settings refused by the first check leave a running encoder untouched. A failure after Release
// leaves inited_ false, so Encode and SetRates return -7 until a later InitEncode succeeds.
int32_t VP8Encoder::InitEncode(const VideoCodec* inst, int32_t numberOfCores,
                               uint32_t /*maxPayloadSize*/) {
  if (inst == nullptr || inst->maxFramerate < 1 ||
      (inst->maxBitrate > 0 && inst->startBitrate > inst->maxBitrate) || inst->width < 1 ||
      inst->height < 1 || numberOfCores < 1) {
    return -4;
  }
  feedbackMode_ = inst->codecSpecific.VP8.feedbackModeOn;
  const int32_t released = Release();
  if (released < 0) return released;

  encoder_ = std::make_unique<vpx_codec_ctx>();
  config_ = std::make_unique<vpx_codec_enc_cfg>();
  timestamp_ = 0;
  codec_ = *inst;
  pictureId_ = static_cast<uint16_t>(pictureIdRandom_() & 0x7FFF);

  GrowPayloadBuffer(I420Size(codec_.width, codec_.height));
  encodedImage_.completeFrame = true;

  raw_ = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, codec_.width, codec_.height,
                       codec_.width % 32 == 0 ? 32 : 1);

  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), config_.get(), 0) != VPX_CODEC_OK) {
    return -1;
  }
  config_->g_w = codec_.width;
  config_->g_h = codec_.height;
  config_->rc_target_bitrate = inst->startBitrate;
  config_->g_timebase.num = 1;
  config_->g_timebase.den = kTicksPerSecond;
  switch (inst->codecSpecific.VP8.resilience) {
    case 0:
      config_->g_error_resilient = 0;
      break;
    case 1:
      config_->g_error_resilient = 1;
      break;
    case 2:
      return -4;  // resilient frames: not offered by this encoder
    default:
      break;
  }
  // Without lookahead a picture's packet is ready right after its own vpx_codec_encode, where
  // GetEncodedFrame looks for it.
  config_->g_lag_in_frames = 0;
  // A second thread needs both a large picture and a second core: 640x480 is 307200 pixels and
  // gets one thread, 1280x720 is 921600 and gets two.
  config_->g_threads =
      (static_cast<uint32_t>(codec_.width) * codec_.height > kThreadedPixels && numberOfCores > 1)
          ? 2
          : 1;
  // A non-zero threshold lets libvpx drop pictures when its rate buffer runs low, so
  // GetEncodedFrame must accept a missing packet.
  config_->rc_dropframe_thresh = 30;
  config_->rc_end_usage = VPX_CBR;
  config_->g_pass = VPX_RC_ONE_PASS;
  config_->rc_resize_allowed = 0;
  config_->rc_min_quantizer = 8;
  config_->rc_max_quantizer = 56;
  config_->rc_undershoot_pct = 100;
  config_->rc_overshoot_pct = 15;
  config_->rc_buf_initial_sz = 500;
  config_->rc_buf_optimal_sz = 600;
  config_->rc_buf_sz = 1000;
  // In feedback mode libvpx places no periodic key frames; recovery rests on the selector's
  // references and on key frames the caller requests.
  if (feedbackMode_) {
    config_->kf_mode = VPX_KF_DISABLED;
  } else {
    config_->kf_mode = VPX_KF_AUTO;
    config_->kf_max_dist = 30;
  }
  cpuSpeed_ = CpuSpeedForComplexity(inst->codecSpecific.VP8.complexity);
  // This also clears the round trip time, so SetChannelParameters has to be called after
  // InitEncode to have an effect.
  rps_.Reset();

  if (vpx_codec_enc_init(encoder_.get(), vpx_codec_vp8_cx(), config_.get(), 0) != VPX_CODEC_OK) {
    return -7;
  }
  ApplyControls();
  inited_ = true;
  return 0;
}

// Controls belong to the libvpx context, so they are applied again after each vpx_codec_enc_init,
// here and in TakeOverSize. cpuSpeed_ and codec_ must be set first.
void VP8Encoder::ApplyControls() {
  vpx_codec_control(encoder_.get(), VP8E_SET_STATIC_THRESHOLD, 800);
  vpx_codec_control(encoder_.get(), VP8E_SET_CPUUSED, cpuSpeed_);
  vpx_codec_control(encoder_.get(), VP8E_SET_TOKEN_PARTITIONS,
                    static_cast<vp8e_token_partitions>(tokenPartitions_));
  vpx_codec_control(encoder_.get(), VP8E_SET_NOISE_SENSITIVITY,
                    codec_.codecSpecific.VP8.denoisingOn ? 1 : 0);
}

// The old contents are not carried over, so call this before writing a payload. The size field
// holds the capacity and length the bytes in use; the buffer never shrinks here.
void VP8Encoder::GrowPayloadBuffer(uint32_t size) {
  if (payload_ != nullptr && encodedImage_.size >= size) return;
  payload_.reset(new uint8_t[size]);
  encodedImage_.buffer = payload_.get();
  encodedImage_.size = size;
  encodedImage_.length = 0;
}

int32_t VP8Encoder::SetRates(uint32_t newBitRateKbit, uint32_t frameRate) {
  if (!inited_) return -7;
  if (encoder_->err != VPX_CODEC_OK) return -1;
  if (frameRate < 1) return -4;
  if (codec_.maxBitrate > 0 && newBitRateKbit > codec_.maxBitrate) {
    newBitRateKbit = codec_.maxBitrate;
  }
  config_->rc_target_bitrate = newBitRateKbit;
  // Capping before the cast matters: 256 would become 0 in 8 bits. The rate is not passed to
  // libvpx here; it sets the frame duration in Encode.
  codec_.maxFramerate = static_cast<uint8_t>(std::min(frameRate, kMaxFrameRate));
  if (vpx_codec_enc_config_set(encoder_.get(), config_.get()) != VPX_CODEC_OK) return -1;
  return 0;
}

// Encode has limited both sides to 16383, so the casts to uint16_t lose nothing.
int32_t VP8Encoder::TakeOverSize(uint32_t width, uint32_t height) {
  codec_.width = static_cast<uint16_t>(width);
  codec_.height = static_cast<uint16_t>(height);
  raw_->w = raw_->d_w = width;
  raw_->h = raw_->d_h = height;
  vpx_img_set_rect(raw_, 0, 0, width, height);
  // Compared before g_w and g_h are overwritten. One larger side is enough: 640x480 to 480x640
  // counts as growing. After a shrink the smaller size is the new basis, so going back up also
  // restarts the encoder.
  const bool grows = width > config_->g_w || height > config_->g_h;
  config_->g_w = width;
  config_->g_h = height;
  GrowPayloadBuffer(I420Size(width, height));
  if (!grows) {
    return vpx_codec_enc_config_set(encoder_.get(), config_.get()) == VPX_CODEC_OK ? 0 : -1;
  }
  // libvpx cannot grow a picture in place: a new encoder starts with a key frame.
  vpx_codec_destroy(encoder_.get());
  // Cleared until the new context is ready, so that Release does not destroy the old one twice if
  // the init fails.
  inited_ = false;
  if (vpx_codec_enc_init(encoder_.get(), vpx_codec_vp8_cx(), config_.get(), 0) != VPX_CODEC_OK) {
    return -1;
  }
  ApplyControls();
  inited_ = true;
  return 0;
}

int32_t VP8Encoder::Encode(const RawImage& inputImage, const CodecSpecificInfo* codecSpecificInfo,
                           EncodedFrameType frameType) {
  if (!inited_) return -7;
  if (inputImage.buffer == nullptr) return -4;
  if (encodedCompleteCallback_ == nullptr) return -7;
  // The planes are read from the caller's buffer: it must hold a whole I420 picture.
  if (inputImage.width < 1 || inputImage.height < 1 || inputImage.width > 16383 ||
      inputImage.height > 16383 ||
      inputImage.length < I420Size(inputImage.width, inputImage.height)) {
    return -4;
  }
  if (inputImage.width != codec_.width || inputImage.height != codec_.height) {
    if (TakeOverSize(inputImage.width, inputImage.height) != 0) return -1;
  }
  // The caller's picture in the tree's I420 layout, whose chroma rows of an odd width hold the
  // rounded-up half that libvpx reads (its own allocation would give them the rounded-down one).
  const uint32_t chromaWidth =
      static_cast<uint32_t>(platform::media::I420ChromaSide(inputImage.width));
  raw_->stride[VPX_PLANE_Y] = static_cast<int>(inputImage.width);
  raw_->stride[VPX_PLANE_U] = static_cast<int>(chromaWidth);
  raw_->stride[VPX_PLANE_V] = static_cast<int>(chromaWidth);
  raw_->planes[VPX_PLANE_Y] = inputImage.buffer;
  // The three planes lie back to back: for 176x144, U starts at byte 25344 and V at 31680.
  raw_->planes[VPX_PLANE_U] = inputImage.buffer + inputImage.width * inputImage.height;
  raw_->planes[VPX_PLANE_V] = raw_->planes[VPX_PLANE_U] +
                              platform::media::I420ChromaSize(inputImage.width, inputImage.height);

  vpx_enc_frame_flags_t flags = 0;
  // A key frame request takes precedence: any RPSI or SLI passed in the same call is not given to
  // the selector.
  if (frameType == kKeyFrame) {
    flags = VPX_EFLAG_FORCE_KF;
  } else if (feedbackMode_ && codecSpecificInfo != nullptr &&
             codecSpecificInfo->codecType == kVideoCodecVP8) {
    const CodecSpecificInfoVP8& vp8 = codecSpecificInfo->codecSpecific.VP8;
    // The acknowledgement goes in first, so that the flags for this very frame can already rely on
    // it.
    if (vp8.hasReceivedRPSI) rps_.OnReceivedRpsi(vp8.pictureIdRPSI);
    bool sendRefresh = false;
    if (vp8.hasReceivedSLI) sendRefresh = rps_.OnReceivedSli(inputImage.timeStamp);
    flags = rps_.EncodeFlags(pictureId_, sendRefresh, inputImage.timeStamp);
  }

  // Whole ticks only: 30 fps gives 3000 and 7 fps gives 12857, with the remainder dropped.
  const uint32_t duration = kTicksPerSecond / std::max<uint32_t>(codec_.maxFramerate, 1);
  if (vpx_codec_encode(encoder_.get(), raw_, timestamp_, duration, flags, VPX_DL_REALTIME) !=
      VPX_CODEC_OK) {
    return -1;
  }
  timestamp_ += duration;
  return GetEncodedFrame(inputImage);
}

void VP8Encoder::FillFragmentation(const uint8_t* payload, uint32_t length,
                                   RTPFragmentationHeader& fragmentation) {
  uint32_t firstPartition = 0;
  if (length >= 3) {
    firstPartition =
        ((payload[0] | (payload[1] << 8) | (static_cast<uint32_t>(payload[2]) << 16)) >> 5) &
        0x7FFFF;
  }
  // Keeps the subtraction below from wrapping when the tag claims more than the payload holds. A
  // payload under 3 bytes has no full tag and goes wholly into the second partition.
  firstPartition = std::min(firstPartition, length);
  fragmentation.VerifyAndAllocateFragmentationHeader(2);
  fragmentation.fragmentationOffset[0] = 0;
  fragmentation.fragmentationLength[0] = firstPartition;
  fragmentation.fragmentationOffset[1] = firstPartition;
  fragmentation.fragmentationLength[1] = length - firstPartition;
  for (int i = 0; i < 2; ++i) {
    fragmentation.fragmentationTimeDiff[i] = 0;
    fragmentation.fragmentationPlType[i] = 0;
  }
}

// The callback gets references to members, and the next frame overwrites the same buffer, so a
// receiver must copy whatever it wants to keep.
int32_t VP8Encoder::GetEncodedFrame(const RawImage& inputImage) {
  encodedImage_.frameType = kDeltaFrame;
  vpx_codec_iter_t iter = nullptr;
  const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(encoder_.get(), &iter);
  // No packet and no error means the picture was dropped: success is returned, the callback is not
  // called and no picture id is used up.
  if (pkt == nullptr) return encoder_->err != VPX_CODEC_OK ? -1 : 0;
  if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) return -1;

  CodecSpecificInfo codecSpecific{};
  PopulateCodecSpecific(codecSpecific, *pkt);

  // A frame larger than a raw picture (rare, at very high rates) grows the buffer.
  GrowPayloadBuffer(static_cast<uint32_t>(pkt->data.frame.sz));
  std::memcpy(encodedImage_.buffer, pkt->data.frame.buf, pkt->data.frame.sz);
  encodedImage_.length = static_cast<uint32_t>(pkt->data.frame.sz);
  encodedImage_.encodedWidth = inputImage.width;
  encodedImage_.encodedHeight = inputImage.height;
  if (pkt->data.frame.flags & VPX_FRAME_IS_KEY) {
    encodedImage_.frameType = kKeyFrame;
    rps_.OnKeyFrameEncoded(pictureId_);
  }
  if (encodedImage_.length > 0) {
    encodedImage_.timeStamp = inputImage.timeStamp;
    FillFragmentation(encodedImage_.buffer, encodedImage_.length, fragmentation_);
    encodedCompleteCallback_->Encoded(encodedImage_, &codecSpecific, &fragmentation_);
  }
  return 0;
}

// Takes the current picture id and advances it, so call it once per packet. Ids have 15 bits,
// which fit the int16_t field, and 32767 is followed by 0.
void VP8Encoder::PopulateCodecSpecific(CodecSpecificInfo& codecSpecific,
                                       const vpx_codec_cx_pkt& pkt) {
  codecSpecific.codecType = kVideoCodecVP8;
  CodecSpecificInfoVP8& vp8 = codecSpecific.codecSpecific.VP8;
  vp8.pictureId = static_cast<int16_t>(pictureId_);
  vp8.simulcastIdx = 0;
  vp8.keyIdx = -1;
  vp8.nonReference = (pkt.data.frame.flags & VPX_FRAME_IS_DROPPABLE) != 0;
  vp8.temporalIdx = 0xFF;
  vp8.layerSync = false;
  vp8.tl0PicIdx = -1;
  pictureId_ = (pictureId_ + 1) & 0x7FFF;
}

// The pointer is not owned and must stay valid while pictures are encoded. It may be set before
// InitEncode.
int32_t VP8Encoder::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  encodedCompleteCallback_ = callback;
  return 0;
}

// A negative round trip counts as 0; cast directly, it would turn into a huge unsigned value.
int32_t VP8Encoder::SetChannelParameters(uint32_t /*packetLoss*/, int32_t rtt) {
  rps_.SetRtt(static_cast<uint32_t>(std::max(rtt, 0)));
  return 0;
}

}  // namespace tessaromedia
