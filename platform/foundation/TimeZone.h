#pragma once

#include <optional>

#include "platform/foundation/Date.h"

namespace platform {

// A time zone: the system's local zone (with its daylight-saving rules), or a fixed offset from
// GMT. Date formatters and calendars use `defaultTimeZone()` unless given one; it is the system
// zone until `setDefaultTimeZone` (a test pins it, e.g. to +8 hours for China). Any thread.
class TimeZone {
 public:
  static TimeZone systemTimeZone();
  static TimeZone timeZoneForSecondsFromGMT(int seconds);
  static TimeZone GMT() { return timeZoneForSecondsFromGMT(0); }

  static TimeZone defaultTimeZone();
  static void setDefaultTimeZone(const TimeZone& zone);
  // Back to the system zone.
  static void resetDefaultTimeZone();

  // The offset from GMT at `date`, in seconds (east positive).
  int secondsFromGMTForDate(const Date& date) const;
  // The moment at which a clock of this zone shows `localSeconds` (seconds since 1970-01-01
  // 00:00:00 as a wall clock); in a daylight-saving gap or overlap, the system's choice.
  Date dateForLocalSeconds(long long localSeconds) const;

  bool isSystem() const { return !fixedOffset_; }
  bool operator==(const TimeZone&) const = default;

 private:
  explicit TimeZone(std::optional<int> fixedOffset) : fixedOffset_(fixedOffset) {}

  std::optional<int> fixedOffset_;  // empty: the system zone
};

}  // namespace platform
