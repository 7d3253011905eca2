#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

namespace platform {

// The fields of a date in the Gregorian calendar.
struct DateComponents {
  long long year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;   // 0-23
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  int weekday = 5;  // 1 = Sunday ... 7 = Saturday; ignored by dateFromComponents
};

// The Gregorian calendar in one time zone. Any thread.
class Calendar {
 public:
  // In TimeZone::defaultTimeZone() as it is now.
  static Calendar currentCalendar();
  explicit Calendar(TimeZone zone) : zone_(zone) {}

  const TimeZone& timeZone() const { return zone_; }

  DateComponents components(const Date& date) const;
  // The moment of `components` (year to nanosecond) in this zone. Fields beyond their range
  // carry over, as on the platform (month 13 is January of the next year, day 0 the last day of
  // the month before).
  Date dateFromComponents(const DateComponents& components) const;

 private:
  TimeZone zone_;
};

}  // namespace platform
