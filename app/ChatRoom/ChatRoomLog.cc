/*
 * Passes each log line to an installed sink, or to standard error when there is none; one lock
 * guards the sink.
 */
#include "app/ChatRoom/ChatRoomLog.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex sinkLock;
std::function<void(const std::string&)> sink;  // Guarded by sinkLock.

}  // namespace

void ChatRoomLog::log(std::string_view line) {
  std::function<void(const std::string&)> installed;
  {
    std::lock_guard<std::mutex> hold(sinkLock);
    // Copied so the sink runs unlocked and may itself log without deadlock.
    installed = sink;
  }
  if (installed) {
    installed(std::string(line));
    return;
  }
  std::fprintf(stderr, "[ChatRoom] %.*s\n", static_cast<int>(line.size()), line.data());
}

void ChatRoomLog::setSinkForTest(std::function<void(const std::string&)> newSink) {
  std::lock_guard<std::mutex> hold(sinkLock);
  sink = std::move(newSink);
}
