#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

namespace platform {

// Writes and reads dates with the platform's date-format patterns, in English, in the
// Gregorian calendar, in a time zone (TimeZone::defaultTimeZone() unless one is set).
//
// Pattern letters: y (yyyy: four digits, yy: two, y: as needed), M (M, MM numeric; MMM "Mar",
// MMMM "March"), d, H (0-23), h (1-12), m, s, S (fractions of a second, SSS: milliseconds), E
// (E-EEE "Mon", EEEE "Monday"), a ("AM", "PM"). Text in single quotes is literal ('' is a quote);
// every other character (including any other letter) stands for itself, so "今天 HH:mm:ss" writes
// "今天 " and the time.
//
// Reading needs the whole text to match; fields missing from the pattern read as 2000-01-01
// 00:00:00. A number next to another numeric field ("yyyyMMdd") takes exactly its pattern's
// width; otherwise it takes up to its usual width (a year up to 9 digits, the others 2,
// fractions their count). Out-of-range fields (month 13, 31 April, hour 24) fail.
// An instance may be used from one thread at a time.
class DateFormatter {
 public:
  DateFormatter() = default;
  explicit DateFormatter(std::string dateFormat) : dateFormat_(std::move(dateFormat)) {}

  void setDateFormat(std::string dateFormat) { dateFormat_ = std::move(dateFormat); }
  const std::string& dateFormat() const { return dateFormat_; }
  void setTimeZone(const TimeZone& zone) { zone_ = zone; }
  TimeZone timeZone() const { return zone_.value_or(TimeZone::defaultTimeZone()); }

  std::string stringFromDate(const Date& date) const;
  std::optional<Date> dateFromString(std::string_view text) const;

 private:
  std::string dateFormat_;
  std::optional<TimeZone> zone_;
};

}  // namespace platform
