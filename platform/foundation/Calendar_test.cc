/*
 * Tests calendar fields in fixed zones, before 1970 and under daylight saving, and the default
 * zone that currentCalendar uses. Fixed offsets keep the first tests independent of the machine's
 * zone. The daylight saving test changes the process's TZ variable and the last test the default
 * zone; both are put back afterwards.
 */
#include "platform/foundation/Calendar.h"

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr int kCalendarChina = 8 * 3600;

TEST(Calendar, ComponentsInAZone) {
  // 2016-03-05 22:07:09.123 in China (UTC+8), a Saturday.
  const Date date = Date::dateWithTimeIntervalSince1970(1457186829.123);
  const DateComponents c =
      Calendar(TimeZone::timeZoneForSecondsFromGMT(kCalendarChina)).components(date);
  EXPECT_EQ(c.year, 2016);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 5);
  EXPECT_EQ(c.hour, 22);
  EXPECT_EQ(c.minute, 7);
  EXPECT_EQ(c.second, 9);
  // A double near 1.4 billion seconds has steps of about 240 nanoseconds, so the fraction cannot
  // be exact.
  EXPECT_NEAR(c.nanosecond, 123000000, 1000);
  EXPECT_EQ(c.weekday, 7);

  const DateComponents utc = Calendar(TimeZone::GMT()).components(date);
  EXPECT_EQ(utc.hour, 14);
  // The day after a Saturday, where the weekday wraps from 7 to 1.
  EXPECT_EQ(Calendar(TimeZone::GMT()).components(date.dateByAddingTimeInterval(86400)).weekday, 1);
}

TEST(Calendar, DatesBefore1970AndCarriedOverFields) {
  const Calendar gmt(TimeZone::GMT());
  // One second before 1970 must give 23:59:59 of the previous day, a Wednesday; division that
  // rounds towards zero would give day 0 instead.
  const DateComponents before = gmt.components(Date::dateWithTimeIntervalSince1970(-1));
  EXPECT_EQ(before.year, 1969);
  EXPECT_EQ(before.month, 12);
  EXPECT_EQ(before.day, 31);
  EXPECT_EQ(before.second, 59);
  EXPECT_EQ(before.weekday, 4);

  DateComponents carried;
  carried.year = 2015;
  carried.month = 13;
  carried.day = 0;  // the day before 2016-01-01
  const DateComponents result = gmt.components(gmt.dateFromComponents(carried));
  EXPECT_EQ(result.year, 2015);
  EXPECT_EQ(result.month, 12);
  EXPECT_EQ(result.day, 31);
}

// The system zone with daylight saving, through a POSIX TZ rule (no zone files needed).
class SystemZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, since setenv may make the pointer from getenv invalid. It stays empty
    // when TZ was not set, and TearDown then removes the variable.
    if (const char* tz = getenv("TZ")) previous_ = tz;
    // Five hours behind UTC in winter and four in summer, from the second Sunday of March to the
    // first Sunday of November.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
  void TearDown() override {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library keeps the zone it has parsed, so it has to read the restored variable again.
    tzset();
  }
  std::optional<std::string> previous_;
};

TEST_F(SystemZone, OffsetsFollowDaylightSaving) {
  const TimeZone zone = TimeZone::systemTimeZone();
  // Midnight UTC on 2016-01-13, in standard time; the next line is midnight UTC on 2016-07-13, in
  // daylight saving time.
  EXPECT_EQ(zone.secondsFromGMTForDate(Date::dateWithTimeIntervalSince1970(1452643200)), -5 * 3600);
  EXPECT_EQ(zone.secondsFromGMTForDate(Date::dateWithTimeIntervalSince1970(1468368000)), -4 * 3600);

  const Calendar calendar(zone);
  DateComponents summer;
  summer.year = 2016;
  summer.month = 7;
  summer.day = 13;
  summer.hour = 20;
  // 20:00 at four hours behind UTC is midnight UTC of 2016-07-14. Using the winter offset would be
  // an hour off.
  EXPECT_EQ(calendar.dateFromComponents(summer).timeIntervalSince1970(), 1468454400);
  EXPECT_EQ(calendar.components(Date::dateWithTimeIntervalSince1970(1468454400)).hour, 20);
}

TEST(TimeZone, DefaultZoneCanBePinnedAndReset) {
  TimeZone::setDefaultTimeZone(TimeZone::timeZoneForSecondsFromGMT(kCalendarChina));
  EXPECT_EQ(TimeZone::defaultTimeZone().secondsFromGMTForDate(Date()), kCalendarChina);
  // Hour 8 in this zone is hour 0 in UTC, so the check relies on Date() lying in the first hour of
  // a UTC day.
  EXPECT_EQ(Calendar::currentCalendar().components(Date()).hour, 8);
  // The default zone is shared by the whole process and would otherwise stay pinned for later
  // tests.
  TimeZone::resetDefaultTimeZone();
  EXPECT_TRUE(TimeZone::defaultTimeZone().isSystem());
}

}  // namespace
}  // namespace platform
