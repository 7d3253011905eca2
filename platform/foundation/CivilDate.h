#pragma once

// Gregorian calendar arithmetic on day numbers, shared by TimeZone, Calendar and DateFormatter.
// Not part of the platform's interface.
namespace platform::foundation_internal {

struct CivilDate {
  long long year;
  int month;  // 1-12
  int day;    // 1-31
};

// Days since 1970-01-01 of a proleptic Gregorian date; any year.
long long daysFromCivil(long long year, int month, int day);
CivilDate civilFromDays(long long days);
// 1 = Sunday ... 7 = Saturday.
int weekdayFromDays(long long days);
int daysInMonth(long long year, int month);

// Floor division and its remainder, for negative times.
long long floorDiv(long long value, long long divisor);
long long floorMod(long long value, long long divisor);

}  // namespace platform::foundation_internal
