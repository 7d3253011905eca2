/*
 * Runs VP8 frames through libvpx and hands each decoded picture to the registered callback.
 * InitDecode and a callback must both come before Decode, which turns away bad input, then lets
 * DecodeInternal feed libvpx, keep the bytes of key frames and pass the picture to ReturnFrame.
 * propagationCnt_ links these calls: it is -1 while no loss is being counted, and otherwise the
 * number of frames since the loss or since the last error. Copy starts a second decoder from the
 * kept key frame and then moves the current references into it.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Decoder.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>  // VPX_DL_REALTIME

#include <algorithm>
#include <cstring>
#include <utility>

#include "module/video_coding/main/source/CodecSpecificInfo.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {

VP8Decoder::VP8Decoder() = default;

VP8Decoder::~VP8Decoder() { Release(); }

// The output buffer is a plain new[] array owned by this decoder. Zeroing size as well makes
// ReturnFrame allocate again for the next picture.
void VP8Decoder::FreeOutput() {
  delete[] decodedImage_.buffer;
  decodedImage_.buffer = nullptr;
  decodedImage_.size = 0;
  decodedImage_.length = 0;
}

namespace {

// The size a key frame's header names: after the three-byte frame tag (bit 0 clear on a key frame)
// and the start code 9d 01 2a, 14 bits of width and of height, each with two bits of scaling
// that leave the decoded size alone. False for anything else, which libvpx sizes nothing for.
bool KeyFrameSize(const uint8_t* data, uint32_t length, uint32_t& width, uint32_t& height) {
  // Ten bytes are the tag (3), the start code (3) and the two sizes (4).
  if (data == nullptr || length < 10 || (data[0] & 1) != 0) return false;
  if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) return false;
  // Low byte first: bytes 00 45 give 0x4500, and the mask drops the scaling bits to leave 0x0500 =
  // 1280.
  width = (data[6] | (data[7] << 8)) & 0x3FFFu;
  height = (data[8] | (data[9] << 8)) & 0x3FFFu;
  return true;
}

}  // namespace

// Leaves the callback and the codec settings in place, so a callback registered before InitDecode
// survives the Release that InitDecode makes. A failed destroy is answered with -3, but only after
// everything else has been freed.
int32_t VP8Decoder::Release() {
  FreeOutput();
  lastKeyFrameBuffer_.reset();
  lastKeyFrame_ = EncodedImage();
  int32_t result = 0;
  if (decoder_ != nullptr) {
    if (inited_ && vpx_codec_destroy(decoder_.get()) != VPX_CODEC_OK) result = -3;
    decoder_.reset();
  }
  if (refFrameImage_ != nullptr) {
    vpx_img_free(refFrameImage_);
    refFrameImage_ = nullptr;
  }
  inited_ = false;
  return result;
}

int32_t VP8Decoder::InitDecode(const VideoCodec* inst, int32_t /*numberOfCores*/) {
  if (inst == nullptr) return -4;
  const int32_t released = Release();
  if (released < 0) return released;
  decoder_ = std::make_unique<vpx_codec_ctx>();
  // The VP8 settings are read only when the codec type says they are there; otherwise the mode
  // stays as it was.
  if (inst->codecType == kVideoCodecVP8) feedbackMode_ = inst->codecSpecific.VP8.feedbackModeOn;
  vpx_codec_dec_cfg_t cfg{};
  cfg.threads = 1;
  if (vpx_codec_dec_init(decoder_.get(), vpx_codec_vp8_dx(), &cfg, 0) != VPX_CODEC_OK) {
    decoder_.reset();
    return -3;
  }
  codec_ = *inst;
  bound_ = ReceivePictureBound(*inst);
  propagationCnt_ = -1;
  latestKeyFrameComplete_ = false;
  inited_ = true;
  return 0;
}

// Restarts a running count after a negative answer, so the count itself gives its next -1 no
// sooner than the 31st frame from here. The -1 that means no loss is left alone.
void VP8Decoder::ResetPropagationAfterError() {
  if (propagationCnt_ > 0) propagationCnt_ = 0;
}

int32_t VP8Decoder::Decode(const EncodedImage& inputImage, bool missingFrames,
                           const RTPFragmentationHeader* /*fragmentation*/,
                           const CodecSpecificInfo* codecSpecificInfo, int64_t /*renderTimeMs*/) {
  // ReturnFrame and the feedback reports use the callback without a null test and rely on this
  // one.
  if (!inited_ || decodeCompleteCallback_ == nullptr) return -7;
  if (inputImage.buffer == nullptr && inputImage.length > 0) {
    ResetPropagationAfterError();
    return -4;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  // Goes by the bytes and not by frameType: a key frame marked as a delta frame would still make
  // libvpx change its size.
  if (KeyFrameSize(inputImage.buffer, inputImage.length, width, height) &&
      !bound_.Fits(width, height)) {
    // libvpx would allocate for it and decode it whole, seconds and a gigabyte at 16383 a side:
    // refused as a damaged frame, the references left as they were.
    ResetPropagationAfterError();
    return -1;
  }
  const int32_t result = DecodeInternal(inputImage, missingFrames, codecSpecificInfo);
  if (result < 0) ResetPropagationAfterError();
  return result;
}

// Answers 0 when all went well, a negative number on failure, 1 when libvpx gave no picture, 2 for
// a corrupted picture in feedback mode, or whatever non-zero value the callback returned.
int32_t VP8Decoder::DecodeInternal(const EncodedImage& inputImage, bool missingFrames,
                                   const CodecSpecificInfo* codecSpecificInfo) {
  // A complete key frame ends the count, even with frames missing before it. Otherwise a loss
  // starts it at 0, and the same frame is counted at once, so the damaged frame is number 1. A
  // second loss does not restart a running count.
  if (!feedbackMode_) {
    if (inputImage.frameType == kKeyFrame && inputImage.completeFrame) {
      propagationCnt_ = -1;
    } else if ((!inputImage.completeFrame || missingFrames) && propagationCnt_ == -1) {
      propagationCnt_ = 0;
    }
    if (propagationCnt_ >= 0) ++propagationCnt_;
  }

  vpx_codec_iter_t iter = nullptr;
  if (missingFrames) {
    // Lets libvpx conceal the missing frame before this one.
    if (vpx_codec_decode(decoder_.get(), nullptr, 0, nullptr, VPX_DL_REALTIME) != VPX_CODEC_OK) {
      return -1;
    }
    // The picture made for the missing frame is taken out and dropped, not delivered; iter then
    // goes back to null so that the next fetch starts from the first picture of the real frame.
    vpx_codec_get_frame(decoder_.get(), &iter);
    iter = nullptr;
  }
  // vpx_codec_decode rejects a pointer that comes with length 0, so an empty frame is passed as
  // null and 0.
  const uint8_t* data = inputImage.length > 0 ? inputImage.buffer : nullptr;
  if (vpx_codec_decode(decoder_.get(), data, inputImage.length, nullptr, VPX_DL_REALTIME) !=
      VPX_CODEC_OK) {
    return -1;
  }
  // Kept only after libvpx has accepted it, because Copy decodes these bytes again.
  if (inputImage.frameType == kKeyFrame && inputImage.length > 0) KeepKeyFrame(inputImage);

  const vpx_image_t* img = vpx_codec_get_frame(decoder_.get(), &iter);
  // Delivery comes before the feedback checks, so a picture can reach the callback although Decode
  // then answers -1 or 2.
  const int32_t delivered = ReturnFrame(img, inputImage.timeStamp);
  if (delivered != 0) return delivered;

  if (feedbackMode_) {
    // Only key frames change the flag: after an incomplete one, delta frames are answered with -1
    // too until a complete key frame arrives.
    if (inputImage.frameType == kKeyFrame) latestKeyFrameComplete_ = inputImage.completeFrame;
    if (!latestKeyFrameComplete_) return -1;
    int lastRefUpdates = 0;
    if (vpx_codec_control(decoder_.get(), VP8D_GET_LAST_REF_UPDATES, &lastRefUpdates) !=
        VPX_CODEC_OK) {
      return -1;
    }
    int corrupted = 0;
    if (vpx_codec_control(decoder_.get(), VP8D_GET_FRAME_CORRUPTED, &corrupted) != VPX_CODEC_OK) {
      return -1;
    }
    const int16_t pictureId = codecSpecificInfo != nullptr
                                  ? codecSpecificInfo->codecSpecific.VP8.pictureId
                                  : static_cast<int16_t>(-1);
    if (pictureId >= 0) {
      // Counts as a reference frame only if it updated the golden or the alternate reference and
      // is not corrupted; an update of the last frame alone is not reported here.
      if ((lastRefUpdates & (VP8_GOLD_FRAME | VP8_ALTR_FRAME)) != 0 && corrupted == 0) {
        decodeCompleteCallback_->ReceivedDecodedReferenceFrame(static_cast<uint64_t>(pictureId));
      }
      decodeCompleteCallback_->ReceivedDecodedFrame(static_cast<uint64_t>(pictureId));
    }
    if (corrupted != 0) return 2;
  }

  // Reached on the 31st counted frame, whose picture has already been delivered.
  if (propagationCnt_ > kMaxPropagationFrames) {
    propagationCnt_ = 0;
    return -1;
  }
  return 0;
}

// Stores the frame in a buffer that only grows: after a key frame of 8000 bytes, one of 5000
// reuses it, with length 5000 and size 8000.
void VP8Decoder::KeepKeyFrame(const EncodedImage& inputImage) {
  if (lastKeyFrame_.size < inputImage.length || lastKeyFrameBuffer_ == nullptr) {
    lastKeyFrameBuffer_.reset(new uint8_t[inputImage.length]);
    lastKeyFrame_.size = inputImage.length;
  }
  // The assignment below overwrites size and buffer with the caller's, so the capacity is saved
  // here and both are put back.
  const uint32_t size = lastKeyFrame_.size;
  lastKeyFrame_ = inputImage;
  lastKeyFrame_.buffer = lastKeyFrameBuffer_.get();
  lastKeyFrame_.size = size;
  std::memcpy(lastKeyFrame_.buffer, inputImage.buffer, inputImage.length);
}

int32_t VP8Decoder::ReturnFrame(const vpx_image* img, uint32_t timeStamp) {
  if (img == nullptr) return 1;
  const uint32_t width = img->d_w;
  const uint32_t height = img->d_h;
  const auto chromaWidth = static_cast<uint32_t>(platform::media::I420ChromaSide(width));
  const auto chromaHeight = static_cast<uint32_t>(platform::media::I420ChromaSide(height));
  const auto outputLength = static_cast<uint32_t>(platform::media::I420Size(width, height));
  // size is the capacity and length the current picture, so a smaller picture reuses the buffer.
  // The next picture overwrites it: a callback that needs the pixels longer must copy them.
  if (decodedImage_.buffer == nullptr || decodedImage_.size < outputLength) {
    FreeOutput();
    decodedImage_.buffer = new uint8_t[outputLength];
    decodedImage_.size = outputLength;
  }
  uint8_t* out = decodedImage_.buffer;
  const auto copyPlane = [&out](const uint8_t* plane, int stride, uint32_t rowBytes,
                                uint32_t rows) {
    for (uint32_t row = 0; row < rows; ++row) {
      // libvpx rows can be padded up to the stride, so a plane cannot be copied in one piece.
      std::memcpy(out, plane + static_cast<ptrdiff_t>(row) * stride, rowBytes);
      out += rowBytes;
    }
  };
  copyPlane(img->planes[VPX_PLANE_Y], img->stride[VPX_PLANE_Y], width, height);
  copyPlane(img->planes[VPX_PLANE_U], img->stride[VPX_PLANE_U], chromaWidth, chromaHeight);
  copyPlane(img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_V], chromaWidth, chromaHeight);
  decodedImage_.width = width;
  decodedImage_.height = height;
  decodedImage_.length = outputLength;
  decodedImage_.timeStamp = timeStamp;
  const int32_t answer = decodeCompleteCallback_->Decoded(decodedImage_);
  // A picture the callback turns down does not set imageFormat_, which Copy needs.
  if (answer != 0) return answer;
  imageFormat_ = img->fmt;
  return 0;
}

int32_t VP8Decoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  decodeCompleteCallback_ = callback;
  return 0;
}

// The kept key frame goes with the old decoder, so Copy answers null until another key frame has
// been decoded and delivered.
int32_t VP8Decoder::Reset() {
  if (!inited_) return -7;
  DecodedImageCallback* callback = decodeCompleteCallback_;
  const VideoCodec codec = codec_;
  InitDecode(&codec, 1);
  decodeCompleteCallback_ = callback;
  propagationCnt_ = -1;
  latestKeyFrameComplete_ = false;
  return 0;
}

namespace {

// The stream's size as libvpx last parsed it, or {0, 0}.
std::pair<uint32_t, uint32_t> Vp8StreamSize(vpx_codec_ctx* decoder) {
  vpx_codec_stream_info_t info{};
  // libvpx checks sz before it fills the structure.
  info.sz = sizeof(info);
  if (vpx_codec_get_stream_info(decoder, &info) != VPX_CODEC_OK) return {0, 0};
  return {info.w, info.h};
}

}  // namespace

// The caller owns the result and must register a callback on it, since none is carried over. Null
// means no copy could be made; this decoder goes on as before.
VideoDecoder* VP8Decoder::Copy() {
  if (!inited_ || imageFormat_ == VPX_IMG_FMT_NONE || lastKeyFrameBuffer_ == nullptr ||
      decodedImage_.buffer == nullptr) {
    return nullptr;
  }
  // libvpx moves references only between pictures of its own buffers' size, the stream's sides
  // rounded up to 16, and does not come back from a move between other sizes. Both decoders must
  // be at the size of the last picture delivered.
  const std::pair<uint32_t, uint32_t> size{decodedImage_.width, decodedImage_.height};
  if (Vp8StreamSize(decoder_.get()) != size) return nullptr;
  auto copy = std::make_unique<VP8Decoder>();
  if (copy->InitDecode(&codec_, 1) != 0) return nullptr;
  // Straight to libvpx, so no callback is needed and nothing is delivered. It gives the copy
  // buffers of the stream's size, whose pictures the references below replace.
  if (vpx_codec_decode(copy->decoder_.get(), lastKeyFrame_.buffer, lastKeyFrame_.length, nullptr,
                       VPX_DL_REALTIME) != VPX_CODEC_OK ||
      Vp8StreamSize(copy->decoder_.get()) != size) {
    return nullptr;
  }
  // 161 x 121 becomes 176 x 128.
  const uint32_t bufferWidth = (size.first + 15) & ~15u;
  const uint32_t bufferHeight = (size.second + 15) & ~15u;
  if (refFrameImage_ != nullptr &&
      (refFrameImage_->d_w != bufferWidth || refFrameImage_->d_h != bufferHeight ||
       static_cast<int>(refFrameImage_->fmt) != imageFormat_)) {
    vpx_img_free(refFrameImage_);
    refFrameImage_ = nullptr;
  }
  if (refFrameImage_ == nullptr) {
    refFrameImage_ = vpx_img_alloc(nullptr, static_cast<vpx_img_fmt_t>(imageFormat_), bufferWidth,
                                   bufferHeight, 1);
    if (refFrameImage_ == nullptr) return nullptr;
  }
  vpx_ref_frame_t ref{};
  // ref shares the planes of refFrameImage_, so one image carries the three references in turn:
  // each must be set in the copy before the next is fetched over it.
  ref.img = *refFrameImage_;
  for (const vpx_ref_frame_type_t type : {VP8_LAST_FRAME, VP8_GOLD_FRAME, VP8_ALTR_FRAME}) {
    ref.frame_type = type;
    if (vpx_codec_control(decoder_.get(), VP8_COPY_REFERENCE, &ref) != VPX_CODEC_OK ||
        vpx_codec_control(copy->decoder_.get(), VP8_SET_REFERENCE, &ref) != VPX_CODEC_OK) {
      return nullptr;
    }
  }
  copy->feedbackMode_ = feedbackMode_;
  copy->imageFormat_ = imageFormat_;
  copy->KeepKeyFrame(lastKeyFrame_);
  copy->FreeOutput();
  copy->decodedImage_ = decodedImage_;
  // An output buffer of the copy's own, as each decoder deletes its buffer in FreeOutput. The
  // pixels are not carried over; its next picture fills it.
  copy->decodedImage_.buffer = new uint8_t[decodedImage_.size];
  return copy.release();
}

}  // namespace tessaromedia
