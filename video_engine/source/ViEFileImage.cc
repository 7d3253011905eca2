/*
 * Moves still pictures between JPEG files, callers' memory and I420 frames. The conversions share
 * one size rule, I420Bytes, which gives 0 for a picture that is empty or too large, and they
 * compare the bytes at hand with it before using them. Buffers change hands by VideoFrame::Swap
 * where a copy can be spared, and unique_ptr holders free what is left on the early returns. The
 * two conversions into a frame change it only after their checks have passed.
 */
#include "video_engine/source/ViEFileImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "module/interface/EncodedImage.h"
#include "module/interface/RawImage.h"
#include "module/interface/VideoFrame.h"
#include "module/videojpegyuv/source/JpegDecoder.h"
#include "module/videojpegyuv/source/JpegEncoder.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEFile.h"

namespace tessaromedia {
namespace {

// The same number as kJpegCannotOpen but from another call: this one is an answer of
// JpegDecoder::Decode, the other of JpegEncoder::Encode.
constexpr int32_t kJpegNotI420 = -2;
constexpr int32_t kJpegCannotOpen = -2;

// Closes the file on every return. unique_ptr does not call its deleter for a null pointer, so a
// failed fopen does not reach fclose.
struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

// The bytes of an I420 picture of this size, or 0 when there is none or it is too large.
uint64_t I420Bytes(uint64_t width, uint64_t height) {
  // The size is computed in 64 bits and compared before anyone narrows it. 160 x 120 gives 28800;
  // 4096 x 4096 gives 25165824, the largest size let through.
  const uint64_t bytes = platform::media::I420Size(width, height);
  return bytes > ViEFileImage::kMaxPictureBytes ? 0 : bytes;
}

}  // namespace

// Reads the whole file into memory, decodes it and swaps the result into the frame. The frame is
// untouched until the swap, so a failure leaves the caller's earlier picture in place.
int ViEFileImage::ConvertJPEGToVideoFrame(int trace_id, const char* file_nameUTF8,
                                          VideoFrame& video_frame) {
  const char* name = "ConvertJPEGToVideoFrame";
  std::unique_ptr<FILE, FileCloser> file(file_nameUTF8 != nullptr ? fopen(file_nameUTF8, "rb")
                                                                   : nullptr);
  if (file == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, trace_id, "%s could not open file %s", name,
               file_nameUTF8 != nullptr ? file_nameUTF8 : "");
    return -1;
  }
  if (fseek(file.get(), 0, SEEK_END) != 0) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "ConvertJPEGToVideoFrame fseek SEEK_END error for file %s", file_nameUTF8);
    return -1;
  }
  // ftell answers -1 on failure, hence the sign test before the unsigned comparison. The upper
  // limit also makes the cast to 32 bits below lossless.
  const long size = ftell(file.get());
  if (size < 0 || static_cast<uint64_t>(size) > kMaxPictureBytes) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "ConvertJPEGToVideoFrame could tell file size for file %s", file_nameUTF8);
    return -1;
  }
  if (fseek(file.get(), 0, SEEK_SET) != 0) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "ConvertJPEGToVideoFrame fseek SEEK_SET error for file %s", file_nameUTF8);
    return -1;
  }
  const auto length = static_cast<uint32_t>(size);
  // One byte more than the file, which keeps the array non-empty for an empty file; the same
  // length + 1 is handed to EncodedImage.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[length + 1]);
  if (fread(bytes.get(), 1, length, file.get()) != length) {
    Trace::Add(kLevelError, kModuleVideo, trace_id, "%s could not read file %s", name,
               file_nameUTF8);
    return -1;
  }
  // The bytes are in memory, so the file need not stay open while decoding.
  file.reset();

  JpegDecoder decoder;
  RawImage decoded;
  const EncodedImage encoded(bytes.get(), length, length + 1);
  const int32_t result = decoder.Decode(encoded, decoded);
  // Takes ownership before the result is looked at, so that the failure returns below free
  // whatever the decoder allocated.
  std::unique_ptr<uint8_t[]> decoded_buffer(decoded.buffer);
  if (result == -1) {
    Trace::Add(kLevelError, kModuleVideo, trace_id, "%s could decode file %s from jpeg format",
               name, file_nameUTF8);
    return -1;
  }
  // A JPEG the decoder cannot turn into I420 gives no picture: refused, not an empty frame.
  const uint64_t frame_bytes = I420Bytes(decoded.width, decoded.height);
  if (result == kJpegNotI420 || decoded_buffer == nullptr || frame_bytes == 0 ||
      decoded.size < frame_bytes) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "%s could not convert jpeg's data to i420 format", name);
    return -1;
  }
  uint8_t* buffer = decoded_buffer.release();
  uint32_t frame_length = static_cast<uint32_t>(frame_bytes);
  uint32_t frame_size = decoded.size;
  // Swap works on references: afterwards `buffer` is the frame's earlier buffer, which is why it
  // is deleted next.
  video_frame.Swap(buffer, frame_length, frame_size);
  delete[] buffer;
  video_frame.SetWidth(decoded.width);
  video_frame.SetHeight(decoded.height);
  return 0;
}

// Does not look at picture.type; ViEFileImpl::CheckPictureType has to run first. The bytes are
// copied, so the caller keeps its own.
int ViEFileImage::ConvertPictureToVideoFrame(int trace_id, const VideoPicture& picture,
                                             VideoFrame& video_frame) {
  const uint64_t bytes = I420Bytes(picture.width, picture.height);
  // The caller's bytes are read only as far as it says they go.
  if (bytes == 0 || picture.data == nullptr || picture.size < bytes) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "ConvertPictureToVideoFrame: a picture of %ux%u does not fit in %u bytes",
               picture.width, picture.height, picture.size);
    return -1;
  }
  if (video_frame.CopyFrame(static_cast<uint32_t>(bytes), picture.data) != 0) return -1;
  video_frame.SetWidth(picture.width);
  video_frame.SetHeight(picture.height);
  return 0;
}

int ViEFileImage::WriteJPEGFile(int trace_id, const char* file_nameUTF8, VideoFrame& video_frame) {
  // The encoder would cut a longer name short and write a file of another name.
  if (file_nameUTF8 == nullptr || std::strlen(file_nameUTF8) > JpegEncoder::kMaxFileNameLength) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "\tCould not open output file '%s' for writing!",
               file_nameUTF8 != nullptr ? file_nameUTF8 : "");
    return -1;
  }
  JpegEncoder encoder;
  encoder.SetFileName(file_nameUTF8);
  RawImage image;
  image.width = video_frame.Width();
  image.height = video_frame.Height();
  // Takes the buffer out of the frame instead of copying it. Width and height were read
  // beforehand, and `spent` frees the buffer however the encoding ends.
  video_frame.Swap(image.buffer, image.length, image.size);
  std::unique_ptr<uint8_t[]> spent(image.buffer);
  const int32_t result = encoder.Encode(image);
  if (result == kJpegCannotOpen) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "\tCould not open output file '%s' for writing!", file_nameUTF8);
    return -1;
  }
  if (result != 0) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "\tCould not encode i420 -> jpeg file '%s' for writing!", file_nameUTF8);
    return -1;
  }
  return 0;
}

int ViEFileImage::FrameToPicture(const VideoFrame& video_frame, VideoPicture& picture) {
  const uint64_t bytes = I420Bytes(video_frame.Width(), video_frame.Height());
  if (bytes == 0 || video_frame.Buffer() == nullptr || video_frame.Length() < bytes) return -1;
  // malloc and not new[], because ViEFileImpl::ReleasePicture gives the bytes to free.
  auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
  if (data == nullptr) return -1;
  std::memcpy(data, video_frame.Buffer(), static_cast<size_t>(bytes));
  // The picture is written only after all checks, so on -1 it stays as it was. Bytes it already
  // pointed to are not freed here.
  picture.data = data;
  picture.size = static_cast<uint32_t>(bytes);
  picture.width = video_frame.Width();
  picture.height = video_frame.Height();
  picture.type = kVideoI420;
  return 0;
}

}  // namespace tessaromedia
