#include "servicecore/source/serphone_log.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct LogState {
  std::mutex lock;  // never destroyed, so a writer on its way past the switch finds it
  // Guarded by lock.
  std::string g_LogFileName;
  std::FILE* g_LogFile = nullptr;
  int g_LogLines = 0;
  std::shared_ptr<const SerphoneLogCallback> g_LogCallback;
  // Signalled as a call of a callback ends: the copies of a callback are taken and dropped under
  // the lock, so its use count there tells whether a call of it still runs.
  std::condition_variable callEnded;
};

// Calls of the callback this thread is in (it may log, and replace itself).
thread_local int t_LogCallbackDepth = 0;

std::atomic<bool> g_LogEnabled{false};

LogState& logState() {
  static LogState state;
  return state;
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void closeFileLocked(LogState& state) {
  if (state.g_LogFile) std::fclose(state.g_LogFile);
  state.g_LogFile = nullptr;
}

}  // namespace

size_t FormatLogLine(char* buffer, const std::tm& local, long microseconds, const char* file,
                     int line, const char* format, va_list args) {
  std::memset(buffer, 0, kLogLineBufferSize);
  int prefix =
      std::snprintf(buffer, kLogLineBufferSize, "%02d%02d %02d:%02d:%02d %03d <%s:%-4i> ",
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(microseconds / 1000), baseName(file), line);
  if (prefix < 0) return 0;
  const size_t used = std::min(static_cast<size_t>(prefix), kLogLineBufferSize - 2);
  std::vsnprintf(buffer + used, kLogLineBufferSize - 1 - used, format, args);
  return std::strlen(buffer);
}

void serphone_log_vprint(const char* file, int line, const char* format, va_list args) {
  if (!g_LogEnabled.load(std::memory_order_acquire)) return;

  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  if (!localtime_r(&now.tv_sec, &local)) return;

  char text[kLogLineBufferSize];
  FormatLogLine(text, local, now.tv_usec, file, line, format, args);

  LogState& state = logState();
  std::shared_ptr<const SerphoneLogCallback> callback;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    std::fprintf(stdout, "%s\n", text);
    if (state.g_LogFile) {
      std::fprintf(state.g_LogFile, "%s\n", text);
      std::fflush(state.g_LogFile);
      ++state.g_LogLines;
    }
    callback = state.g_LogCallback;
  }
  if (!callback) return;
  if (*callback) {
    ++t_LogCallbackDepth;
    (*callback)(0, text);
    --t_LogCallbackDepth;
  }
  std::lock_guard<std::mutex> hold(state.lock);
  callback.reset();
  state.callEnded.notify_all();
}

void serphone_log_print(const char* file, int line, const char* format, ...) {
  if (!g_LogEnabled.load(std::memory_order_acquire)) return;
  va_list args;
  va_start(args, format);
  serphone_log_vprint(file, line, format, args);
  va_end(args);
}

void serphone_log_open(const char* path) {
  LogState& state = logState();
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (path && *path) state.g_LogFileName.assign(path, strnlen(path, kLogFileNameMax));
    closeFileLocked(state);
    if (!state.g_LogFileName.empty()) {
      state.g_LogFile = std::fopen(state.g_LogFileName.c_str(), "ab");
      if (!state.g_LogFile) state.g_LogFile = std::fopen(state.g_LogFileName.c_str(), "wb");
    }
  }
  g_LogEnabled.store(true, std::memory_order_release);
}

void serphone_log_close() {
  g_LogEnabled.store(false, std::memory_order_release);
  LogState& state = logState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.g_LogFileName.clear();
  closeFileLocked(state);
}

void serphone_log_close_file() {
  LogState& state = logState();
  std::lock_guard<std::mutex> hold(state.lock);
  closeFileLocked(state);
}

void serphone_log_set_callback(SerphoneLogCallback callback) {
  auto shared =
      callback ? std::make_shared<const SerphoneLogCallback>(std::move(callback)) : nullptr;
  LogState& state = logState();
  std::unique_lock<std::mutex> hold(state.lock);
  std::shared_ptr<const SerphoneLogCallback> previous = std::exchange(state.g_LogCallback, shared);
  // The previous callback is no longer called once this returns (what it captured may go), unless
  // it replaces itself.
  if (previous && t_LogCallbackDepth == 0) {
    state.callEnded.wait(hold, [&] { return previous.use_count() == 1; });
  }
  hold.unlock();  // what the previous callback held goes without the log's lock
}

bool serphone_log_enabled() { return g_LogEnabled.load(std::memory_order_acquire); }

int serphone_log_lines() {
  LogState& state = logState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.g_LogLines;
}
