/*
 * Converts between moments and calendar fields in one time zone. Both directions go through local
 * seconds since 1970, split into a day number and the seconds of that day. The zone supplies the
 * offset, and the day arithmetic is left to the CivilDate functions.
 */
#include "platform/foundation/Calendar.h"

#include "platform/foundation/CivilDate.h"

namespace platform {
namespace {

using namespace foundation_internal;

constexpr long long kSecondsPerDay = 86400;
constexpr long long kNanosPerSecond = 1000000000;

}  // namespace

Calendar Calendar::currentCalendar() { return Calendar(TimeZone::defaultTimeZone()); }

DateComponents Calendar::components(const Date& date) const {
  const long long nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(date.timePoint().time_since_epoch())
          .count();
  // Rounds down, so that one nanosecond before 1970 is second -1 with nanosecond 999999999 and no
  // field turns negative.
  const long long utcSeconds = floorDiv(nanos, kNanosPerSecond);
  const long long local = utcSeconds + zone_.secondsFromGMTForDate(date);
  const long long days = floorDiv(local, kSecondsPerDay);
  // Always 0 to 86399. A rest of 79629 gives 22:07:09: 22 hours leave 429 seconds, which are 7
  // minutes and 9 seconds.
  const long long rest = floorMod(local, kSecondsPerDay);
  const CivilDate civil = civilFromDays(days);
  DateComponents c;
  c.year = civil.year;
  c.month = civil.month;
  c.day = civil.day;
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  c.nanosecond = static_cast<int>(floorMod(nanos, kNanosPerSecond));
  c.weekday = weekdayFromDays(days);
  return c;
}

Date Calendar::dateFromComponents(const DateComponents& c) const {
  // Months are carried into the year first, because daysFromCivil needs a month from 1 to 12.
  // Month 13 of 2015 is index 24192, which gives 2016 and month 1; day 0 then steps back to
  // 2015-12-31. Days and smaller fields carry over by plain addition.
  const long long monthIndex = c.year * 12 + (c.month - 1);
  const long long year = floorDiv(monthIndex, 12);
  const int month = static_cast<int>(floorMod(monthIndex, 12)) + 1;
  const long long days = daysFromCivil(year, month, 1) + (c.day - 1);
  const long long local = days * kSecondsPerDay + c.hour * 3600LL + c.minute * 60LL + c.second;
  const Date whole = zone_.dateForLocalSeconds(local);
  return Date(whole.timePoint() + std::chrono::duration_cast<Date::TimePoint::duration>(
                                      std::chrono::nanoseconds(c.nanosecond)));
}

}  // namespace platform
