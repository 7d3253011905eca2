/*
 * Re-encodes the video of a movie file as H.264 in an MP4 file, one decoded frame at a time. The
 * session posts a job to its serial queue; the job opens the source, chooses size and frame rate,
 * opens the output, then scales, encodes and writes each frame before it flushes the encoder and
 * finishes the file. Helpers report failure as text, with an empty string for success, and that
 * text ends in the shared state that status() and error() read under its lock. The FFmpeg table
 * has to be loaded before any helper that calls av().
 */
#include "platform/media/AVAssetExportSession.h"

#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FFmpeg.h"
#include "platform/media/MovieFile.h"

namespace platform::media {

// Held by both the session and the queued job, so the job stores its result here without touching
// the session object.
struct AVAssetExportSession::State {
  std::mutex lock;
  AVAssetExportSessionStatus status = AVAssetExportSessionStatusUnknown;  // Guarded by lock.
  std::string error;                                                      // Guarded by lock.
};

namespace {

// Used when the movie reports no positive frame rate.
constexpr int kDefaultFrameRate = 30;

struct Size {
  int width;
  int height;
};

// No value means no size limit: the quality presets and any unknown name end up there.
std::optional<Size> presetSize(const std::string& preset) {
  if (preset == AVAssetExportPreset640x480) return Size{640, 480};
  if (preset == AVAssetExportPreset1280x720) return Size{1280, 720};
  return std::nullopt;
}

// Both sides must reach the preset in the same orientation: 480x640 passes for 640x480 by the
// second test, while 700x400 fails both.
bool fitsPreset(int width, int height, Size preset) {
  return (width >= preset.width && height >= preset.height) ||
         (width >= preset.height && height >= preset.width);
}

// The picture's size within `limit` (either way round, as the picture lies), even, aspect kept.
Size fitted(int width, int height, std::optional<Size> limit) {
  double scale = 1;
  if (limit) {
    // A portrait picture gets the box turned: 1080x1920 under 1280x720 is measured against
    // 720x1280.
    const Size box = width >= height ? *limit : Size{limit->height, limit->width};
    scale = std::min({1.0, double(box.width) / width, double(box.height) / height});
  }
  // Rounds to the nearest even number, at least 2, because 4:2:0 chroma planes have half the width
  // and height. For 1920x800 in 640x480 the scale is 1/3, and the height 266.67 becomes 266.
  auto even = [](double value) { return std::max(2, int(std::lround(value / 2)) * 2); };
  return Size{even(width * scale), even(height * scale)};
}

std::string pathOf(const std::string& url) {
  constexpr std::string_view kFile = "file://";
  return url.starts_with(kFile) ? url.substr(kFile.size()) : url;
}

// The table exportMovie loaded before anything was opened.
const FFmpeg::Formats& av() { return *FFmpeg::formats(); }

// Owns the muxer, encoder, frame and packet, so each early return of exportMovie releases whatever
// was allocated so far. The stream belongs to the format context and is freed with it.
struct Output {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool headerWritten = false;
  ~Output() {
    av().av_frame_free(&frame);
    av().av_packet_free(&packet);
    av().avcodec_free_context(&codec);
    if (format) {
      // The file handle is a field of the context, so it has to be closed before the context is
      // freed.
      if (format->pb) av().avio_closep(&format->pb);
      av().avformat_free_context(format);
    }
  }
};

// Returns an empty string on success, else the reason; a partly filled `out` is left to its
// destructor. The encoder's settings must be in place before avcodec_open2, and its parameters are
// copied to the stream only afterwards, when the codec headers exist.
std::string openOutput(Output& out, const std::string& path, Size size, int fps, bool network) {
  if (av().avformat_alloc_output_context2(&out.format, nullptr, "mp4", path.c_str()) < 0) {
    return "no MP4 muxer";
  }
  const AVCodec* encoder = av().avcodec_find_encoder_by_name("libx264");
  if (!encoder) encoder = av().avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!encoder) return "no H.264 encoder";
  out.codec = av().avcodec_alloc_context3(encoder);
  out.stream = av().avformat_new_stream(out.format, nullptr);
  out.frame = av().av_frame_alloc();
  out.packet = av().av_packet_alloc();
  if (!out.codec || !out.stream || !out.frame || !out.packet) return "out of memory";
  out.codec->width = size.width;
  out.codec->height = size.height;
  out.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame, so a pts is simply a frame number: at 30 fps, pts 45 is 1.5 seconds.
  out.codec->time_base = AVRational{1, fps};
  out.codec->framerate = AVRational{fps, 1};
  out.codec->thread_count = 1;
  // MP4 keeps the codec headers in the file's header instead of in the packets, and the encoder
  // reads this flag only when it opens.
  if (out.format->oformat->flags & AVFMT_GLOBALHEADER) {
    out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  // The result is ignored, so a fallback encoder without this option can still open.
  av().av_opt_set(out.codec->priv_data, "preset", "veryfast", 0);
  if (av().avcodec_open2(out.codec, encoder, nullptr) < 0) return "the encoder does not open";
  if (av().avcodec_parameters_from_context(out.stream->codecpar, out.codec) < 0)
    return "bad parameters";
  // Only a request: writing the header may change the stream's time base, which is why
  // drainPackets rescales.
  out.stream->time_base = out.codec->time_base;
  if (av().avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
    return "cannot write " + path;
  AVDictionary* options = nullptr;
  // Makes the muxer move the index to the front of the file when the trailer is written, so
  // playback can start before the whole file has arrived.
  if (network) av().av_dict_set(&options, "movflags", "+faststart", 0);
  const int written = av().avformat_write_header(out.format, &options);
  // The header call leaves the options it did not use in the dictionary, so it is freed on success
  // and failure alike.
  av().av_dict_free(&options);
  if (written < 0) return "cannot write the header";
  out.headerWritten = true;
  // Format and size must be set first, since av_frame_get_buffer allocates the planes from them.
  out.frame->format = AV_PIX_FMT_YUV420P;
  out.frame->width = size.width;
  out.frame->height = size.height;
  if (av().av_frame_get_buffer(out.frame, 0) < 0) return "out of memory";
  return {};
}

// Writes out the packets the encoder has ready. EAGAIN (it wants more input) and EOF (it is fully
// flushed) are both normal ends; other errors return false.
bool drainPackets(Output& out) {
  while (true) {
    const int received = av().avcodec_receive_packet(out.codec, out.packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    // Converts from frame ticks to the stream's ticks: with time bases 1/30 and 1/15360, pts 3
    // becomes 1536.
    av().av_packet_rescale_ts(out.packet, out.codec->time_base, out.stream->time_base);
    out.packet->stream_index = out.stream->index;
    if (av().av_interleaved_write_frame(out.format, out.packet) < 0) return false;
  }
}

// Scales a decoded 4:2:0 frame into the encoder's frame.
bool scaleInto(const AVFrame& in, AVFrame& out) {
  // The encoder may still hold references to the previous picture's buffers; this gives the frame
  // new ones in that case, so that picture is not overwritten.
  if (av().av_frame_make_writable(&out) < 0) return false;
  if (in.format == AV_PIX_FMT_YUV420P || in.format == AV_PIX_FMT_YUVJ420P) {
    return libyuv::I420Scale(in.data[0], in.linesize[0], in.data[1], in.linesize[1], in.data[2],
                             in.linesize[2], in.width, in.height, out.data[0], out.linesize[0],
                             out.data[1], out.linesize[1], out.data[2], out.linesize[2], out.width,
                             out.height, libyuv::kFilterBilinear) == 0;
  }
  return false;
}

std::string exportMovie(const std::string& source, const std::string& preset,
                        const std::string& target, bool network) {
  // Must come first, because av() dereferences this table.
  if (!FFmpeg::formats()) return "FFmpeg cannot be loaded: " + FFmpeg::error();
  static std::once_flag quiet;
  // The encoder's statistics would go to standard error; errors still do.
  std::call_once(quiet, [] { av().av_log_set_level(AV_LOG_ERROR); });
  std::optional<MovieFile> movie = MovieFile::open(source);
  if (!movie) return "no readable video in " + source;
  const Size size = fitted(movie->width(), movie->height(), presetSize(preset));
  // 29.97 becomes 30; a rate below 0.5 rounds to 0 and is raised to 1 when the output is opened.
  const int fps = movie->frameRate() > 0 ? int(std::lround(movie->frameRate())) : kDefaultFrameRate;
  Output out;
  if (std::string failure = openOutput(out, target, size, std::max(1, fps), network);
      !failure.empty()) {
    return failure;
  }
  int64_t index = 0;
  std::string failure;
  // The result of readFrames is not used, so the callback sets `failure` before it returns false;
  // that text alone tells an aborted export from a finished one.
  movie->readFrames([&](FramePtr frame) {
    if (!scaleInto(*frame, *out.frame)) {
      failure = "a frame of an unsupported layout";
      return false;
    }
    // Frames are timed by their count, not by the source's timestamps: at 30 fps the 31st frame
    // gets pts 30, one second in.
    out.frame->pts = index++;
    if (av().avcodec_send_frame(out.codec, out.frame) < 0 || !drainPackets(out)) {
      failure = "the encoder failed";
      return false;
    }
    return true;
  });
  if (!failure.empty()) return failure;
  if (index == 0) return "no frame decodes";
  // A null frame starts the flush. The encoder holds frames back for lookahead and reordering, so
  // without this drain before the trailer the last ones would be lost.
  av().avcodec_send_frame(out.codec, nullptr);
  if (!drainPackets(out)) return "the encoder failed";
  // Writes the MP4 index, without which the file cannot be played.
  if (av().av_write_trailer(out.format) < 0) return "cannot finish the file";
  return {};
}

}  // namespace

std::vector<std::string> AVAssetExportSession::exportPresetsCompatibleWithAsset(
    const std::string& path) {
  std::optional<MovieFile> movie = MovieFile::open(path);
  if (!movie) return {};
  std::vector<std::string> presets = {AVAssetExportPresetLowQuality,
                                      AVAssetExportPresetMediumQuality,
                                      AVAssetExportPresetHighestQuality};
  // The dereference relies on presetSize knowing each name in this list; a name added here needs
  // an entry there.
  for (const char* sized : {AVAssetExportPreset640x480, AVAssetExportPreset1280x720}) {
    if (fitsPreset(movie->width(), movie->height(), *presetSize(sized))) presets.push_back(sized);
  }
  return presets;
}

AVAssetExportSession::AVAssetExportSession(std::string sourcePath, std::string presetName)
    : sourcePath_(std::move(sourcePath)),
      presetName_(std::move(presetName)),
      state_(std::make_shared<State>()),
      queue_(DispatchQueue::createSerial("ExportSession")) {}

AVAssetExportSession::~AVAssetExportSession() = default;

void AVAssetExportSession::exportAsynchronouslyWithCompletionHandler(
    std::function<void()> handler) {
  {
    // Set before the job is queued, so it cannot overwrite the job's final status.
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->status = AVAssetExportSessionStatusExporting;
  }
  // The settings are copied into the job, so later changes to the session's fields do not reach
  // this export.
  queue_->async([state = state_, source = sourcePath_, preset = presetName_,
                 target = pathOf(outputURL), network = shouldOptimizeForNetworkUse,
                 type = outputFileType, handler = std::move(handler)] {
    std::string failure = type == AVFileTypeMPEG4 ? exportMovie(source, preset, target, network)
                                                  : "only MPEG-4 files are written";
    {
      std::lock_guard<std::mutex> hold(state->lock);
      state->status =
          failure.empty() ? AVAssetExportSessionStatusCompleted : AVAssetExportSessionStatusFailed;
      state->error = failure;
    }
    // Called after the lock is released: the mutex is not recursive, and a handler that reads
    // status() would otherwise deadlock.
    if (handler) handler();
  });
}

AVAssetExportSessionStatus AVAssetExportSession::status() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->status;
}

std::string AVAssetExportSession::error() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->error;
}

}  // namespace platform::media
