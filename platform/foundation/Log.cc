/*
 * Builds each line as one string, copies the shared sink under a mutex and calls the copy, or
 * falls back to standard error when the slot is empty. Installing a sink swaps that same slot
 * under the same mutex.
 */
#include "platform/foundation/Log.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/foundation/Text.h"

namespace platform {
namespace {

constexpr size_t kPhoneDigitsShown = 4;

std::mutex& sinkLock() {
  static std::mutex lock;
  return lock;
}

Log::Sink& installedSink() {
  static Log::Sink sink;
  return sink;
}

const char* levelName(Log::Level level) {
  switch (level) {
    case Log::Level::kError:
      return "E";
    case Log::Level::kWarning:
      return "W";
    case Log::Level::kInfo:
      return "I";
    case Log::Level::kDebug:
      return "D";
  }
  return "?";
}

}  // namespace

void Log::write(Level level, std::string_view subject, std::string_view text) {
  std::string line =
      std::string(levelName(level)) + " " + std::string(subject) + ": " + std::string(text);
  // Calling a copy after the lock is released lets a sink log or call setSink itself without
  // deadlocking on the non-recursive mutex. A replaced sink may therefore still be running on
  // another thread when setSink returns.
  Sink sink;
  {
    std::lock_guard<std::mutex> hold(sinkLock());
    sink = installedSink();
  }
  if (sink) {
    sink(level, line);
    return;
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

Log::Sink Log::setSink(Sink sink) {
  std::lock_guard<std::mutex> hold(sinkLock());
  return std::exchange(installedSink(), std::move(sink));
}

std::string Log::maskedPhone(std::string_view phone) {
  const std::u16string units = Text::utf16(phone);
  // Besides masking short texts whole, this keeps the unsigned subtraction below from wrapping.
  if (units.size() <= kPhoneDigitsShown) return std::string(units.size(), '*');
  return std::string(units.size() - kPhoneDigitsShown, '*') +
         Text::utf8(std::u16string_view(units).substr(units.size() - kPhoneDigitsShown));
}

}  // namespace platform
