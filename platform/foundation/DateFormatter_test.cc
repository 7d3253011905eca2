/*
 * Checks the formatter in both directions, mostly against one sample instant in a fixed zone eight
 * hours ahead of GMT. Tables of patterns cover writing and refused texts, and each failure prints
 * its pattern. Round trips compare the written text, not the instants. One test changes the
 * process-wide default zone and puts it back; the others set a zone on each formatter.
 */
#include "platform/foundation/DateFormatter.h"

#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

const TimeZone kDateFormatterChina = TimeZone::timeZoneForSecondsFromGMT(8 * 3600);

// 2016-03-05 22:07:09.123 in China, a Saturday.
const Date kSample(Date::TimePoint(std::chrono::milliseconds(1457186829123)));

// Uses a new formatter for each call, so no pattern or zone carries over between cases.
std::string format(const char* pattern, const Date& date = kSample,
                   TimeZone zone = kDateFormatterChina) {
  DateFormatter formatter(pattern);
  formatter.setTimeZone(zone);
  return formatter.stringFromDate(date);
}

TEST(DateFormatter, WritesTheApplicationsPatterns) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {"yyyy-MM-dd HH:mm:ss", "2016-03-05 22:07:09"},
      {"yyyy-MM-dd", "2016-03-05"},
      {"yyyyMMddHHmmss", "20160305220709"},
      {"yyyyMMddHHmmssSSS", "20160305220709123"},
      {"MM-dd HH:mm:ss", "03-05 22:07:09"},
      {"今天 HH:mm:ss", "今天 22:07:09"},
      {"昨天 HH:mm:ss", "昨天 22:07:09"},
      {"HH", "22"},
      {"EEEE", "Saturday"},
      {"EEE, d MMM yy", "Sat, 5 Mar 16"},
      {"MMMM", "March"},
      {"h:mm a", "10:07 PM"},
      {"'at' HH 'o''clock'", "at 22 o'clock"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format(c.pattern), c.expected) << c.pattern;
  }
  EXPECT_EQ(format("yyyy-MM-dd HH:mm:ss", kSample, TimeZone::GMT()), "2016-03-05 14:07:09");
  // 22:07 plus two hours is 00:07 the next day in this zone, while in GMT it is still the 5th.
  EXPECT_EQ(format("yyyy-MM-dd", kSample.dateByAddingTimeInterval(2 * 3600)), "2016-03-06")
      << "past midnight in China";
  // The epoch is midnight in GMT, so hour 0 must show as 12.
  EXPECT_EQ(format("h a", Date::dateWithTimeIntervalSince1970(0), TimeZone::GMT()), "12 AM");
}

// The same formatter is used before and after it gets its own zone, which then wins over the
// default.
TEST(DateFormatter, UsesTheDefaultZoneUnlessGivenOne) {
  TimeZone::setDefaultTimeZone(kDateFormatterChina);
  DateFormatter formatter("HH:mm");
  EXPECT_EQ(formatter.stringFromDate(kSample), "22:07");
  formatter.setTimeZone(TimeZone::GMT());
  EXPECT_EQ(formatter.stringFromDate(kSample), "14:07");
  // The default is shared by the whole process, so leaving it set would affect later tests.
  TimeZone::resetDefaultTimeZone();
}

TEST(DateFormatter, ReadsWhatItWrites) {
  for (const char* pattern : {"yyyy-MM-dd HH:mm:ss", "yyyyMMddHHmmss", "yyyyMMddHHmmssSSS",
                              "EEEE d MMMM yyyy h:mm:ss a"}) {
    DateFormatter formatter(pattern);
    formatter.setTimeZone(kDateFormatterChina);
    const auto read = formatter.dateFromString(formatter.stringFromDate(kSample));
    ASSERT_TRUE(read.has_value()) << pattern;
    // Compared as text because a pattern without S drops the sample's 123 milliseconds, so the
    // instants differ.
    EXPECT_EQ(formatter.stringFromDate(*read), formatter.stringFromDate(kSample)) << pattern;
  }
  DateFormatter day("yyyy-MM-dd");
  day.setTimeZone(kDateFormatterChina);
  // Midnight on 5 March in this zone, which is 16:00 GMT on the 4th.
  EXPECT_EQ(day.dateFromString("2016-03-05")->timeIntervalSince1970(), 1457107200);
  // A number followed by a literal may be shorter than its pattern, so one digit will do for MM
  // and dd.
  EXPECT_EQ(day.dateFromString("2016-3-5")->timeIntervalSince1970(), 1457107200);
}

// Each text breaks one rule, such as a day the month lacks, a trailing space, a missing day field,
// hour 13 on a 12-hour clock or full-width digits.
TEST(DateFormatter, RefusesTextsThatDoNotFit) {
  struct Case {
    const char* pattern;
    const char* text;
  };
  const Case cases[] = {
      {"yyyy-MM-dd", "2016-02-30"}, {"yyyy-MM-dd", "2015-02-29"},
      {"yyyy-MM-dd", "2016-13-01"}, {"yyyy-MM-dd", "2016-03-05 "},
      {"yyyy-MM-dd", "2016/03/05"}, {"yyyy-MM-dd", ""},
      {"HH:mm", "24:00"},           {"HH:mm", "12:60"},
      {"yyyyMMdd", "201603"},       {"h a", "13 PM"},
      {"EEEE", "Someday"},          {"yyyy-MM-dd", "２０１６-03-05"},
      // Years a Date cannot hold.
      {"yyyy-MM-dd", "4032-01-01"}, {"yyyy-MM-dd", "1500-06-01"},
      {"yyyy-MM-dd", "999999999-01-01"},
  };
  for (const Case& c : cases) {
    DateFormatter formatter(c.pattern);
    formatter.setTimeZone(kDateFormatterChina);
    EXPECT_FALSE(formatter.dateFromString(c.text).has_value()) << c.pattern << " / " << c.text;
  }
  DateFormatter leap("yyyy-MM-dd");
  leap.setTimeZone(kDateFormatterChina);
  // The accepted side of the same limits: a real leap day, and the first and last whole years that
  // can be read.
  EXPECT_TRUE(leap.dateFromString("2016-02-29").has_value());
  EXPECT_TRUE(leap.dateFromString("2261-12-31").has_value());
  EXPECT_TRUE(leap.dateFromString("1678-01-01").has_value());
}

// Reads with a time-only pattern, then writes with a full one to show the date that was filled in.
TEST(DateFormatter, MissingFieldsReadAsTheFirstDayOf2000) {
  DateFormatter formatter("HH:mm");
  formatter.setTimeZone(TimeZone::GMT());
  const auto date = formatter.dateFromString("10:30");
  ASSERT_TRUE(date.has_value());
  DateFormatter full("yyyy-MM-dd HH:mm:ss");
  full.setTimeZone(TimeZone::GMT());
  EXPECT_EQ(full.stringFromDate(*date), "2000-01-01 10:30:00");
}

}  // namespace
}  // namespace platform
