#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;

namespace platform::media {

struct FrameDeleter {
  void operator()(AVFrame* frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A movie file opened for reading its video track through FFmpeg's libavformat and libavcodec
// (MP4 and whatever else they read). Its bytes are outside input: a file that cannot be opened
// or has no decodable video opens as none, as does every file when FFmpeg cannot be loaded. One
// thread at a time.
class MovieFile {
 public:
  static std::optional<MovieFile> open(const std::string& path);

  MovieFile(MovieFile&&) noexcept;
  MovieFile& operator=(MovieFile&&) noexcept;
  ~MovieFile();

  int width() const;
  int height() const;
  // Seconds; 0 when the file does not say.
  double duration() const;
  // The track's display rotation in degrees counter-clockwise (0, 90, 180 or 270 as stored).
  int rotation() const;

  // The frame on show at `seconds`: the last decoded frame starting at or before it (the last
  // frame of a shorter video); null when none decodes.
  FramePtr frameAt(double seconds);
  // Every frame from the start, in order, to `frame` (which may keep it); false when `frame`
  // asked to stop.
  bool readFrames(const std::function<bool(FramePtr frame)>& frame);
  // Frames per second as the stream says; 0 when it does not.
  double frameRate() const;

 private:
  struct FormatCloser {
    void operator()(AVFormatContext* format) const;
  };
  struct CodecCloser {
    void operator()(AVCodecContext* codec) const;
  };
  MovieFile() = default;

  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  int stream_ = -1;
};

}  // namespace platform::media
