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

// Sets every function of the table; false, with the first missing one in `reason`, if any is.
// clang-format off
#define PALVOR_FFMPEG_RESOLVE(name) library.resolve(#name, table.name, reason) &&
// clang-format on

bool resolveAll(const SharedLibrary& library, FFmpeg::Codecs& table, std::string& reason) {
  return PALVOR_FFMPEG_CODEC_FUNCTIONS(PALVOR_FFMPEG_RESOLVE) true;
}

bool resolveAll(const SharedLibrary& library, FFmpeg::Formats& table, std::string& reason) {
  return resolveAll(library, static_cast<FFmpeg::Codecs&>(table), reason) &&
         PALVOR_FFMPEG_FORMAT_FUNCTIONS(PALVOR_FFMPEG_RESOLVE) true;
}

#undef PALVOR_FFMPEG_RESOLVE

template <typename Table>
std::optional<Table> load(const char* file) {
  std::string reason;
  std::optional<SharedLibrary> library = SharedLibrary::open(file, reason);
  Table table;
  if (library && resolveAll(*library, table, reason)) return table;
  fail(reason);
  return std::nullopt;
}

}  // namespace

const FFmpeg::Codecs* FFmpeg::codecs() {
  static const std::optional<Codecs> table = load<Codecs>(kCodecLibrary);
  return table ? &*table : nullptr;
}

const FFmpeg::Formats* FFmpeg::formats() {
  static const std::optional<Formats> table = load<Formats>(kFormatLibrary);
  return table ? &*table : nullptr;
}

std::string FFmpeg::error() {
  std::lock_guard<std::mutex> hold(failureLock);
  return failure;
}

}  // namespace platform
