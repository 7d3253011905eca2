/*
 * Supplies the time column from the system's wall clock and keeps the previous millisecond per
 * kind of line, leaving the delta rule and the layout to TraceLine.
 */
#include "system_wrappers/source/TracePosix.h"

#include <sys/time.h>

#include <ctime>

#include "system_wrappers/source/TraceLine.h"

namespace tessaromedia {

namespace {
uint32_t WholeSeconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint32_t>(now.tv_sec);
}
}  // namespace

TracePosix::TracePosix()
    : previousApiMillisecond_(WholeSeconds()), previousMillisecond_(WholeSeconds()) {}

bool TracePosix::FormatTimeColumn(char* column, TraceLevel level) {
  timeval now{};
  // Both failure exits come before the exchange, so a failed call leaves the stored millisecond as
  // it was.
  if (gettimeofday(&now, nullptr) != 0) return false;
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr) return false;
  const uint32_t millisecond = static_cast<uint32_t>(now.tv_usec / 1000);
  std::atomic<uint32_t>& previous =
      level == kLevelApiCall ? previousApiMillisecond_ : previousMillisecond_;
  // One atomic step stores this millisecond and fetches the one before, so threads tracing at once
  // cannot both take the same stored value as their predecessor.
  const uint32_t delta = TraceLine::TimeDelta(millisecond, previous.exchange(millisecond));
  const TraceTime time{static_cast<uint32_t>(local.tm_hour), static_cast<uint32_t>(local.tm_min),
                       static_cast<uint32_t>(local.tm_sec), millisecond};
  TraceLine::FormatTime(column, time, delta);
  return true;
}

}  // namespace tessaromedia
