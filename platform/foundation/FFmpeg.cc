#include "platform/foundation/FFmpeg.h"

#include <mutex>
#include <optional>

#include "platform/foundation/Log.h"
#include "platform/foundation/SharedLibrary.h"

namespace platform {

namespace {

// The files of the versions whose headers this program was built with; dlsym on a library also
// finds the functions of the libraries it needs (libavutil through libavcodec).
constexpr const char* kCodecLibrary = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kFormatLibrary = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

std::mutex failureLock;
std::string failure;  // Guarded by failureLock.

void fail(const std::string& reason) {
  Log::error("FFmpeg", "not loaded: " + reason);
  std::lock_guard<std::mutex> hold(failureLock);
  failure = reason;
}

#define PALVOR_FFMPEG_RESOLVE(name)                   \
  if (!library->resolve(#name, table.name, reason)) { \
    fail(reason);                                     \
    return std::nullopt;                              \
  }

std::optional<FFmpeg::Codecs> loadCodecs() {
  std::string reason;
  std::optional<SharedLibrary> library = SharedLibrary::open(kCodecLibrary, reason);
  if (!library) {
    fail(reason);
    return std::nullopt;
  }
  FFmpeg::Codecs table;
  PALVOR_FFMPEG_CODEC_FUNCTIONS(PALVOR_FFMPEG_RESOLVE)
  return table;
}

std::optional<FFmpeg::Formats> loadFormats() {
  std::string reason;
  std::optional<SharedLibrary> library = SharedLibrary::open(kFormatLibrary, reason);
  if (!library) {
    fail(reason);
    return std::nullopt;
  }
  FFmpeg::Formats table;
  PALVOR_FFMPEG_CODEC_FUNCTIONS(PALVOR_FFMPEG_RESOLVE)
  PALVOR_FFMPEG_FORMAT_FUNCTIONS(PALVOR_FFMPEG_RESOLVE)
  return table;
}

#undef PALVOR_FFMPEG_RESOLVE

}  // namespace

const FFmpeg::Codecs* FFmpeg::codecs() {
  static const std::optional<Codecs> table = loadCodecs();
  return table ? &*table : nullptr;
}

const FFmpeg::Formats* FFmpeg::formats() {
  static const std::optional<Formats> table = loadFormats();
  return table ? &*table : nullptr;
}

std::string FFmpeg::error() {
  std::lock_guard<std::mutex> hold(failureLock);
  return failure;
}

}  // namespace platform
