/*
 * Converts between moments and local wall-clock seconds, using fixedOffset_ when it is set and the
 * C library's local zone otherwise. The default zone is shared by the whole process, and the
 * functions that read, set or reset it do so under one mutex.
 */
#include "platform/foundation/TimeZone.h"

#include <time.h>

#include <mutex>

#include "platform/foundation/CivilDate.h"

namespace platform {
namespace {

// A function-local static is built on first use, so it is ready even for code that runs during
// static initialization.
std::mutex& defaultLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by defaultLock(); empty: the system zone.
std::optional<TimeZone>& defaultZone() {
  static std::optional<TimeZone> zone;
  return zone;
}

constexpr long long kSecondsPerDay = 86400;

}  // namespace

TimeZone TimeZone::systemTimeZone() { return TimeZone(std::nullopt); }

TimeZone TimeZone::timeZoneForSecondsFromGMT(int seconds) { return TimeZone(seconds); }

TimeZone TimeZone::defaultTimeZone() {
  std::lock_guard<std::mutex> hold(defaultLock());
  return defaultZone().value_or(systemTimeZone());
}

void TimeZone::setDefaultTimeZone(const TimeZone& zone) {
  std::lock_guard<std::mutex> hold(defaultLock());
  defaultZone() = zone;
}

void TimeZone::resetDefaultTimeZone() {
  std::lock_guard<std::mutex> hold(defaultLock());
  defaultZone().reset();
}

int TimeZone::secondsFromGMTForDate(const Date& date) const {
  if (fixedOffset_) return *fixedOffset_;
  const time_t seconds = std::chrono::system_clock::to_time_t(date.timePoint());
  tm local{};
  // A moment that cannot be broken down into fields reads as offset 0.
  if (!localtime_r(&seconds, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

Date TimeZone::dateForLocalSeconds(long long localSeconds) const {
  if (fixedOffset_) {
    // Local time is GMT plus the offset: with an offset of 28800, local second 28800 is moment 0.
    return Date(Date::TimePoint(std::chrono::seconds(localSeconds - *fixedOffset_)));
  }
  // mktime reads the fields of the local wall clock; split the seconds into them.
  using namespace foundation_internal;
  // Seconds before 1970 need a floored split: -1 has to become day -1 and second 86399, which is
  // 23:59:59.
  const long long days = floorDiv(localSeconds, kSecondsPerDay);
  const long long rest = floorMod(localSeconds, kSecondsPerDay);
  const CivilDate civil = civilFromDays(days);
  tm fields{};
  // tm counts years from 1900 and months from 0.
  fields.tm_year = static_cast<int>(civil.year - 1900);
  fields.tm_mon = civil.month - 1;
  fields.tm_mday = civil.day;
  fields.tm_hour = static_cast<int>(rest / 3600);
  fields.tm_min = static_cast<int>(rest / 60 % 60);
  fields.tm_sec = static_cast<int>(rest % 60);
  // A negative value asks mktime to work out whether daylight saving applies at that local time.
  fields.tm_isdst = -1;
  const time_t seconds = mktime(&fields);
  return Date(std::chrono::system_clock::from_time_t(seconds));
}

}  // namespace platform
