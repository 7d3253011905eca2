/*
 * Decodes the video track of a file through FFmpeg functions reached by a table loaded at run
 * time. open() builds the demuxer and the decoder in step and gives up at the first failure, so
 * the other methods can use both without checking them. frameAt() and readFrames() share that one
 * demuxer and decoder: each seeks and flushes first, which makes it independent of where the last
 * call stopped.
 */
#include "platform/media/MovieFile.h"

#include <cmath>
#include <cstdint>

#include "platform/foundation/FFmpeg.h"

namespace platform::media {

namespace {

// The table every movie was opened with: open() gives none without it.
const FFmpeg::Formats& av() { return *FFmpeg::formats(); }

}  // namespace

// FFmpeg's free functions take the address of a pointer and null it; here that is only the local
// parameter.
void FrameDeleter::operator()(AVFrame* frame) const { av().av_frame_free(&frame); }

void MovieFile::FormatCloser::operator()(AVFormatContext* format) const {
  av().avformat_close_input(&format);
}

void MovieFile::CodecCloser::operator()(AVCodecContext* codec) const {
  av().avcodec_free_context(&codec);
}

MovieFile::MovieFile(MovieFile&&) noexcept = default;
MovieFile& MovieFile::operator=(MovieFile&&) noexcept = default;
MovieFile::~MovieFile() = default;

std::optional<MovieFile> MovieFile::open(const std::string& path) {
  if (!FFmpeg::formats()) return std::nullopt;
  MovieFile movie;
  AVFormatContext* format = nullptr;
  if (av().avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  // Owned only after the open succeeded: avformat_open_input frees the context itself when it
  // fails.
  movie.format_.reset(format);
  if (av().avformat_find_stream_info(format, nullptr) < 0) return std::nullopt;
  const AVCodec* decoder = nullptr;
  movie.stream_ = av().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (movie.stream_ < 0 || !decoder) return std::nullopt;
  movie.codec_.reset(av().avcodec_alloc_context3(decoder));
  if (!movie.codec_) return std::nullopt;
  if (av().avcodec_parameters_to_context(movie.codec_.get(),
                                         format->streams[movie.stream_]->codecpar) < 0) {
    return std::nullopt;
  }
  // Must be set before avcodec_open2, which reads it; one thread keeps decoding on the caller's
  // thread.
  movie.codec_->thread_count = 1;
  if (av().avcodec_open2(movie.codec_.get(), decoder, nullptr) < 0) return std::nullopt;
  return movie;
}

int MovieFile::width() const { return codec_->width; }
int MovieFile::height() const { return codec_->height; }

double MovieFile::duration() const {
  const AVStream* stream = format_->streams[stream_];
  // Counted in the stream's own time base: 180000 units of 1/90000 give 2 seconds. An unknown
  // duration is negative, so it falls through to the container's, which counts microseconds.
  if (stream->duration > 0) return double(stream->duration) * av_q2d(stream->time_base);
  if (format_->duration > 0) return double(format_->duration) / AV_TIME_BASE;
  return 0;
}

int MovieFile::rotation() const {
  const uint8_t* matrix =
      av().av_stream_get_side_data(format_->streams[stream_], AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  const double degrees = av().av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(degrees)) return 0;
  // The angle may be negative, and % keeps the sign: -90 becomes 270, while 0 and 360 both become
  // 0.
  return ((int(std::lround(degrees)) % 360) + 360) % 360;
}

// Seeks to a key frame at or before the target and decodes forward, keeping the latest frame until
// one starts after the target. With frames at 0, 40 and 80 ms, a request for 50 ms decodes the
// third and returns the second. A first frame that starts after the target is still returned, for
// want of an earlier one.
FramePtr MovieFile::frameAt(double seconds) {
  AVStream* stream = format_->streams[stream_];
  const double base = av_q2d(stream->time_base);
  const int64_t target = base > 0 ? int64_t(seconds / base) : 0;
  av().av_seek_frame(format_.get(), stream_, target, AVSEEK_FLAG_BACKWARD);
  av().avcodec_flush_buffers(codec_.get());

  FramePtr shown;
  FramePtr next(av().av_frame_alloc());
  AVPacket* packet = av().av_packet_alloc();
  bool draining = false;
  bool done = false;
  while (!done && next && packet) {
    if (!draining) {
      if (av().av_read_frame(format_.get(), packet) < 0) {
        draining = true;
        // A null packet tells the decoder that no input follows, so it hands out the frames it
        // still holds.
        av().avcodec_send_packet(codec_.get(), nullptr);
      } else if (packet->stream_index == stream_) {
        av().avcodec_send_packet(codec_.get(), packet);
        av().av_packet_unref(packet);
      } else {
        av().av_packet_unref(packet);
        continue;
      }
    }
    while (true) {
      const int received = av().avcodec_receive_frame(codec_.get(), next.get());
      if (received == AVERROR(EAGAIN)) break;
      // Before the end of the file a decoding error costs only that packet; while draining it is
      // the end.
      if (received < 0) {
        if (draining) done = true;
        break;
      }
      const int64_t start = next->best_effort_timestamp;
      if (shown && start != AV_NOPTS_VALUE && start > target) {
        done = true;
        break;
      }
      shown = std::move(next);
      next.reset(av().av_frame_alloc());
      if (!next) break;
    }
  }
  av().av_packet_free(&packet);
  return shown;
}

double MovieFile::frameRate() const {
  const AVRational rate = format_->streams[stream_]->avg_frame_rate;
  // A rate of 30000/1001 gives about 29.97; the check on the denominator keeps an unset 0/0 from
  // being divided.
  return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

// Returns true only once the decoder has been drained; a stop asked for by the callback and a
// failed allocation both give false.
bool MovieFile::readFrames(const std::function<bool(FramePtr frame)>& frame) {
  av().av_seek_frame(format_.get(), stream_, 0, AVSEEK_FLAG_BACKWARD);
  av().avcodec_flush_buffers(codec_.get());
  AVPacket* packet = av().av_packet_alloc();
  if (!packet) return false;
  bool draining = false;
  bool going = true;
  while (going) {
    if (!draining) {
      if (av().av_read_frame(format_.get(), packet) < 0) {
        draining = true;
        av().avcodec_send_packet(codec_.get(), nullptr);
      } else {
        if (packet->stream_index == stream_) av().avcodec_send_packet(codec_.get(), packet);
        av().av_packet_unref(packet);
      }
    }
    while (going) {
      // A new frame each round, because the callback takes ownership of the last one.
      FramePtr next(av().av_frame_alloc());
      if (!next) {
        going = false;
        break;
      }
      const int received = av().avcodec_receive_frame(codec_.get(), next.get());
      if (received == AVERROR(EAGAIN)) break;
      if (received < 0) {
        if (draining) {
          av().av_packet_free(&packet);
          return true;
        }
        break;
      }
      going = frame(std::move(next));
    }
  }
  av().av_packet_free(&packet);
  return false;
}

}  // namespace platform::media
