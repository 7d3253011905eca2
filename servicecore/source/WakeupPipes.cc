/*
 * Lets one thread end another's sleep by writing a short text into a pipe the sleeper polls. The
 * wake and wait functions are thin wrappers that pick a pipe and pass it to wake or waitOn, which
 * fetch a counted reference through WakeupPipes::get. The table of open pipes is the shared state;
 * its lock covers only table access, never a write or a wait, so a sleeper does not block wakers
 * or close.
 */
#include "servicecore/source/WakeupPipes.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "servicecore/source/serphone_log.h"

namespace {

// Has to match the number of WakeupPipe enumerators, whose values index both the text table and
// the pipe table unchecked.
constexpr size_t kPipeCount = 4;
constexpr int kDrainBufferSize = 500;

struct PipeTexts {
  std::string_view wakeText;
  const char* wakeTrace;
  const char* waitName;
};

// Indexed by WakeupPipe.
constexpr std::array<PipeTexts, kPipeCount> kTexts = {{
    {"w", "_ectcp_wakeup \n", "_ectcp_select"},
    {"tool", "tool_wakeup \n", "tool_select"},
    {"tool_1", "tool_1_wakeup \n", "tool_1_select"},
    {"tool_call", "tool_call_wakeup \n", "tool_call_select"},
}};

// A function-local static is built on first use, and C++ makes that thread-safe, so callers do not
// depend on the initialization order of globals.
std::mutex& pipesLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by pipesLock().
std::array<JpipePtr, kPipeCount>& pipes() {
  static std::array<JpipePtr, kPipeCount> open;
  return open;
}

size_t indexOf(WakeupPipe which) { return static_cast<size_t>(which); }

int wake(WakeupPipe which) {
  JpipePtr pipe = WakeupPipes::get(which);
  const PipeTexts& texts = kTexts[indexOf(which)];
  serphone_log_print(__FILE__, __LINE__, "%s", texts.wakeTrace);
  if (!pipe) return -2;
  return wakeup_pipe_write(pipe.get(), texts.wakeText.data(),
                           static_cast<int>(texts.wakeText.size()));
}

void traceWaitStart(WakeupPipe which, int fd, long seconds, long microseconds) {
  if (which == WakeupPipe::kCall) {
    serphone_log_print(__FILE__, __LINE__,
                       "tool_call_select  max=%d,wakeup_socket=%d, sec=%ld,usec=%ld\n", fd + 1, fd,
                       seconds, microseconds);
  } else {
    serphone_log_print(__FILE__, __LINE__, "%s  max=%d sec=%ld,usec=%ld\n",
                       kTexts[indexOf(which)].waitName, fd + 1, seconds, microseconds);
  }
}

// Carries whole seconds out of the microseconds, because ppoll rejects a nanosecond part of
// 1000000000 or more. For 1 s and 2500000 us this gives 3 s and 500000000 ns. Negative parts count
// as 0.
timespec waitLimit(long seconds, long microseconds) {
  if (seconds < 0) seconds = 0;
  if (microseconds < 0) microseconds = 0;
  return timespec{seconds + microseconds / 1000000, (microseconds % 1000000) * 1000};
}

int waitOn(WakeupPipe which, long seconds, long microseconds) {
  JpipePtr pipe = WakeupPipes::get(which);
  if (!pipe) return -2;
  const char* name = kTexts[indexOf(which)].waitName;
  const int fd = wakeup_pipe_fd(pipe.get());
  traceWaitStart(which, fd, seconds, microseconds);

  pollfd entry{fd, POLLIN, 0};
  // Only -1 means no limit; another negative value, such as -5, is clamped to 0 by waitLimit.
  const bool forever = seconds == -1 || microseconds == -1;
  const timespec limit = waitLimit(seconds, microseconds);
  const int result = ppoll(&entry, 1, forever ? nullptr : &limit, nullptr);
  serphone_log_print(__FILE__, __LINE__, "%s  ret=%d \n", name, result);
  if (result < 0) {
    if (errno == EINTR || errno == EAGAIN) {
      serphone_log_print(__FILE__, __LINE__, "%s error, continue to select \n", name);
    }
    return -1;
  }
  if (result > 0) {
    // The zeroed buffer is read one byte short, so the text stays terminated for the trace. Bytes
    // beyond 499 stay in the pipe and end the next wait at once: 125 wakes of "tool" make 500
    // bytes and leave one.
    char drained[kDrainBufferSize] = {};
    if (wakeup_pipe_read(pipe.get(), drained, kDrainBufferSize - 1) > 0) {
      serphone_log_print(__FILE__, __LINE__, "%s read buf=%s \n", name, drained);
    }
  }
  return result;
}

}  // namespace

int WakeupPipes::open() {
  for (size_t i = 0; i < kPipeCount; ++i) {
    JpipePtr pipe(wakeup_pipe_new(), wakeup_pipe_free);
    if (!pipe) return -1;
    std::lock_guard<std::mutex> hold(pipesLock());
    // Opening again replaces the pipe in the slot; the old one lives on only while a wake or wait
    // still holds it.
    pipes()[i] = std::move(pipe);
  }
  return 0;
}

void WakeupPipes::close() {
  // Declared outside the locked block so that the table's references are dropped after the lock is
  // released. Closing writes nothing to the pipes, so it does not itself wake a sleeper.
  std::array<JpipePtr, kPipeCount> closing;
  {
    std::lock_guard<std::mutex> hold(pipesLock());
    closing.swap(pipes());
  }
}

JpipePtr WakeupPipes::get(WakeupPipe which) {
  std::lock_guard<std::mutex> hold(pipesLock());
  return pipes()[indexOf(which)];
}

int _ectcp_wakeup() { return wake(WakeupPipe::kReceive); }
int tool_wakeup() { return wake(WakeupPipe::kRequest); }
int tool_1_wakeup() { return wake(WakeupPipe::kResponse); }
int tool_call_wakeup() { return wake(WakeupPipe::kCall); }

int tool_select(long seconds, long microseconds) {
  return waitOn(WakeupPipe::kRequest, seconds, microseconds);
}
int tool_1_select(long seconds, long microseconds) {
  return waitOn(WakeupPipe::kResponse, seconds, microseconds);
}
int tool_call_select(long seconds, long microseconds) {
  return waitOn(WakeupPipe::kCall, seconds, microseconds);
}
