/*
 * Converts between Gregorian dates and day numbers with integer arithmetic alone. Years are
 * counted from March, which puts the leap day at the end, and grouped into eras of 400 years,
 * which all have 146097 days. Floor division keeps the same formulas valid for negative years and
 * days.
 */
#include "platform/foundation/CivilDate.h"

namespace platform::foundation_internal {

long long floorDiv(long long value, long long divisor) {
  long long q = value / divisor;
  // Integer division cuts towards zero, so an inexact negative quotient is lowered by one: -1 /
  // 86400 gives -1, and floorMod gives 86399.
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --q;
  return q;
}

long long floorMod(long long value, long long divisor) {
  const long long rest = value % divisor;
  return rest != 0 && (rest < 0) != (divisor < 0) ? rest + divisor : rest;
}

long long daysFromCivil(long long year, int month, int day) {
  // January and February belong to the year before. 1970-01-01 becomes year 1969, era 4, year 369
  // of the era and day 306 of that year; 584388 + 135080 - 719468 = 0.
  year -= month <= 2;
  const long long era = floorDiv(year, 400);
  const long long yoe = year - era * 400;
  const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(long long days) {
  const long long z = days + 719468;
  const long long era = floorDiv(z, 146097);
  const long long doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. Day 0 has `doe` 135080, so (135080 - 92 + 3 -
  // 0) / 365 = 369, and the steps below lead back to 1970-01-01.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yoe + era * 400 + (month <= 2), month, day};
}

int weekdayFromDays(long long days) {
  // 1970-01-01 was a Thursday (5 when Sunday is 1).
  return static_cast<int>(floorMod(days + 4, 7)) + 1;
}

// Expects a month from 1 to 12. February has 29 days in 2000 but 28 in 1900.
int daysInMonth(long long year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[(month - 1) % 12];
}

}  // namespace platform::foundation_internal
