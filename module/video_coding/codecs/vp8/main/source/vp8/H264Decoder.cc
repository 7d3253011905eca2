#include "module/video_coding/codecs/vp8/main/source/vp8/H264Decoder.h"

#include <cstring>
#include <vector>

#include "module/video_coding/codecs/vp8/main/source/vp8/SequenceParameterSet.h"
#include "platform/foundation/FFmpeg.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr uint8_t kSpsHeader = 0x67;
constexpr uint32_t kMinFrameForHeader = 6;

// Whether the frame holds a coded slice (NAL types 1 to 5) behind any of its start codes.
bool HasSlice(const uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i + 3 < length; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      const uint8_t type = bytes[i + 3] & 0x1F;
      if (type >= 1 && type <= 5) return true;
    }
  }
  return false;
}

// The coded sizes the sequence parameter sets of a frame name (NAL type 7, of any reference
// importance, as libavcodec takes them), each set read once as libavcodec reads it, emulation-
// prevention bytes removed. A set that does not parse is left to libavcodec, whose pixel limit
// stands behind the bound.
struct ParameterSetSizes {
  bool fit = true;  // every set names a size within the bound
  // The size of the set that begins the frame (its header byte exactly 0x67), which may raise
  // the picture size before decoding.
  bool leading = false;
  int64_t leadingWidth = 0;
  int64_t leadingHeight = 0;
};

ParameterSetSizes ReadParameterSets(const uint8_t* bytes, uint32_t length,
                                    const ReceivePictureBound& bound) {
  constexpr uint32_t kLongestSetRead = 4096;  // the size fields come long before this
  ParameterSetSizes sizes;
  std::vector<uint8_t> set;
  bool first = true;
  for (uint32_t i = 0; i + 3 < length; ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    // The first unit's start code is at the frame's first or second byte, or there is none.
    const bool leads = first && i <= 1 && length >= kMinFrameForHeader;
    first = false;
    if ((bytes[i + 3] & 0x1F) != 7) continue;
    set.clear();
    uint32_t zeros = 0;
    for (uint32_t j = i + 4; j < length && set.size() < kLongestSetRead; ++j) {
      const uint8_t byte = bytes[j];
      if (zeros >= 2 && byte == 3) {  // 00 00 03: the 03 is not the set's
        zeros = 0;
        continue;
      }
      if (zeros >= 2 && byte <= 1) break;  // the unit ends
      zeros = byte == 0 ? zeros + 1 : 0;
      set.push_back(byte);
    }
    SequenceParameterSet sps;
    int64_t width = 0;
    int64_t height = 0;
    if (!sps.Parse(set.data(), static_cast<uint16_t>(set.size()))) continue;
    if (!sps.PictureSize(width, height) ||
        !bound.Fits(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
      sizes.fit = false;
      return sizes;
    }
    if (leads && bytes[i + 3] == kSpsHeader) {
      sizes.leading = true;
      sizes.leadingWidth = width;
      sizes.leadingHeight = height;
    }
  }
  return sizes;
}

// The table InitDecode loaded before it made anything of FFmpeg's.
const platform::FFmpeg::Codecs& av() { return *platform::FFmpeg::codecs(); }

}  // namespace

H264Decoder::H264Decoder() = default;

H264Decoder::~H264Decoder() { Release(); }

bool H264Decoder::LoadLibrary() { return platform::FFmpeg::codecs() != nullptr; }

void H264Decoder::FreeOutput() {
  delete[] decodedImage_.buffer;
  decodedImage_.buffer = nullptr;
  decodedImage_.size = 0;
  decodedImage_.length = 0;
}

int32_t H264Decoder::Release() {
  FreeOutput();
  inited_ = false;
  if (context_ != nullptr) av().avcodec_free_context(&context_);
  if (picture_ != nullptr) av().av_frame_free(&picture_);
  if (packet_ != nullptr) av().av_packet_free(&packet_);
  return 0;
}

int32_t H264Decoder::InitDecode(const VideoCodec* inst, int32_t /*numberOfCores*/) {
  if (inst == nullptr || inst->width < 1 || inst->height < 1) return -4;
  Release();
  width_ = inst->width;
  height_ = inst->height;
  if (platform::FFmpeg::codecs() == nullptr) {
    Trace::Add(kLevelError, kModuleVideoCoding, 0, "FFMPEG NOT LOADED: %s",
               platform::FFmpeg::error().c_str());
    return -1;
  }
  const AVCodec* codec = av().avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) {
    Trace::Add(kLevelError, kModuleVideoCoding, 0, "CODEC NOT FOUND!!!");
    return -1;
  }
  context_ = av().avcodec_alloc_context3(codec);
  if (context_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideoCoding, 0, "CANNOT ALLOC CONTEXT!");
    return -1;
  }
  bound_ = ReceivePictureBound(*inst);
  // Behind the parameter-set check: libavcodec counts a picture's width rounded up to its row
  // alignment (at most 64).
  context_->max_pixels = static_cast<int64_t>(bound_.Pixels() + 63 * bound_.LongSide());
  const int opened = av().avcodec_open2(context_, codec, nullptr);
  if (opened < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, 0, "CANNOT OPEN CODEC %d!", opened);
    av().avcodec_free_context(&context_);
    return -1;
  }
  picture_ = av().av_frame_alloc();
  packet_ = av().av_packet_alloc();
  if (picture_ == nullptr || packet_ == nullptr) {
    Release();
    return -3;
  }
  inited_ = true;
  return 0;
}

void H264Decoder::ApplyParameterSet(int64_t width, int64_t height) {
  if (width <= width_ && height <= height_) return;
  FreeOutput();
  Trace::Add(kLevelDebug, kModuleVideoCoding, 0, "H264Decoder dimension changed from %d:%d to %d:%d",
             width_, height_, static_cast<int>(width), static_cast<int>(height));
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
}

int32_t H264Decoder::Decode(const EncodedImage& inputImage, bool /*missingFrames*/,
                            const RTPFragmentationHeader* /*fragmentation*/,
                            const CodecSpecificInfo* /*codecSpecificInfo*/,
                            int64_t /*renderTimeMs*/) {
  if (inputImage.buffer == nullptr) return -4;
  if (decodeCompleteCallback_ == nullptr) return -7;
  if (inputImage.length == 0) return -4;
  if (!inited_) return -7;

  const ParameterSetSizes sizes = ReadParameterSets(inputImage.buffer, inputImage.length, bound_);
  if (!sizes.fit) {
    Trace::Add(kLevelError, kModuleVideoCoding, 0,
               "H264Decoder: a parameter set names a picture beyond %u pixels",
               static_cast<unsigned>(bound_.Pixels()));
    return -1;
  }
  if (sizes.leading) ApplyParameterSet(sizes.leadingWidth, sizes.leadingHeight);

  scratch_.resize(inputImage.length + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(scratch_.data(), inputImage.buffer, inputImage.length);
  std::memset(scratch_.data() + inputImage.length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  packet_->data = scratch_.data();
  packet_->size = static_cast<int>(inputImage.length);
  int result = av().avcodec_send_packet(context_, packet_);
  packet_->data = nullptr;
  packet_->size = 0;
  if (result < 0) {
    // Parameter sets alone: libavcodec takes them but calls the packet invalid. No picture.
    if (!HasSlice(inputImage.buffer, inputImage.length)) return 1;
    Trace::Add(kLevelError, kModuleVideoCoding, 0, "H264Decoder::Decode Failed ret=%d", result);
    return result;
  }
  result = av().avcodec_receive_frame(context_, picture_);
  if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 1;
  if (result < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, 0, "H264Decoder::Decode Failed ret=%d", result);
    return result;
  }
  // Further pictures of the same packet (none in a low-delay stream) are not kept.
  width_ = picture_->width;
  height_ = picture_->height;
  const uint32_t width = static_cast<uint32_t>(width_);
  const uint32_t height = static_cast<uint32_t>(height_);
  const auto outputSize = static_cast<uint32_t>(platform::media::I420Size(width, height));
  if (decodedImage_.buffer == nullptr || decodedImage_.size < outputSize) {
    FreeOutput();
    decodedImage_.buffer = new (std::nothrow) uint8_t[outputSize];
    if (decodedImage_.buffer == nullptr) {
      av().av_frame_unref(picture_);
      return -3;
    }
    decodedImage_.size = outputSize;
  }
  decodedImage_.width = width;
  decodedImage_.height = height;
  decodedImage_.timeStamp = inputImage.timeStamp;
  uint8_t* out = decodedImage_.buffer;
  const auto copyPlane = [&out](const uint8_t* plane, int stride, uint32_t rowBytes,
                                uint32_t rows) {
    for (uint32_t row = 0; row < rows; ++row) {
      std::memcpy(out, plane + static_cast<ptrdiff_t>(row) * stride, rowBytes);
      out += rowBytes;
    }
  };
  copyPlane(picture_->data[0], picture_->linesize[0], width, height);
  // An odd side's last chroma column and row are libavcodec's too (its planes round up).
  const auto chromaWidth = static_cast<uint32_t>(platform::media::I420ChromaSide(width));
  const auto chromaHeight = static_cast<uint32_t>(platform::media::I420ChromaSide(height));
  copyPlane(picture_->data[1], picture_->linesize[1], chromaWidth, chromaHeight);
  copyPlane(picture_->data[2], picture_->linesize[2], chromaWidth, chromaHeight);
  decodedImage_.length = static_cast<uint32_t>(out - decodedImage_.buffer);
  av().av_frame_unref(picture_);
  decodeCompleteCallback_->Decoded(decodedImage_);
  return 0;
}

int32_t H264Decoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  decodeCompleteCallback_ = callback;
  return 0;
}

int32_t H264Decoder::Reset() { return 0; }

int32_t H264Decoder::SetCodecConfigParameters(const uint8_t* /*buffer*/, int32_t /*size*/) {
  return 0;
}

}  // namespace tessaromedia
