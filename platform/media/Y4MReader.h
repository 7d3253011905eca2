#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

// Reads the pictures of a YUV4MPEG2 stream (the camera's video files): the stream header
// ("YUV4MPEG2" with W, H, F, I, A, C and X parameters), then "FRAME" lines each followed by one
// 4:2:0 picture. Only 4:2:0 colour spaces are taken (C420, C420jpeg, C420mpeg2, C420paldv, or
// none); sides must be 1 to 16384. Reading past the last frame starts again at the first, as a
// camera film loops. One thread at a time.
class Y4MReader {
 public:
  static constexpr int kMaxSide = 16384;
  static constexpr size_t kMaxHeaderLine = 1024;

  // Null when the stream is not a readable 4:2:0 YUV4MPEG2 stream.
  static std::unique_ptr<Y4MReader> Open(std::unique_ptr<std::istream> stream);
  static std::unique_ptr<Y4MReader> OpenFile(const std::string& path);

  int width() const { return width_; }
  int height() const { return height_; }
  // The frame rate as the header gives it (numerator / denominator); 0 / 0 when absent.
  int rateNumerator() const { return rateNumerator_; }
  int rateDenominator() const { return rateDenominator_; }
  // Bytes of one picture: Y, then U and V of ((width + 1) / 2) x ((height + 1) / 2).
  size_t frameSize() const { return frameSize_; }

  // The next picture into `frame` (resized to frameSize()), looping at the end; false when the
  // stream holds no whole frame (then `frame` is untouched).
  bool ReadFrame(std::vector<uint8_t>& frame);

 private:
  explicit Y4MReader(std::unique_ptr<std::istream> stream) : stream_(std::move(stream)) {}
  bool ReadHeader();
  bool ReadOneFrame(std::vector<uint8_t>& frame);

  std::unique_ptr<std::istream> stream_;
  std::streampos firstFrame_;
  int width_ = 0;
  int height_ = 0;
  int rateNumerator_ = 0;
  int rateDenominator_ = 0;
  size_t frameSize_ = 0;
};

}  // namespace platform::media
