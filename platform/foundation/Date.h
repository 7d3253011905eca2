#pragma once

#include <chrono>
#include <compare>

namespace platform {

// A moment in time, independent of any calendar or time zone. `now()` reads the current clock
// (Clock::current()), so a test's manual clock sets it.
class Date {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // 1970-01-01 00:00:00 UTC.
  Date() = default;
  explicit Date(TimePoint time) : time_(time) {}

  static Date now();
  static Date dateWithTimeIntervalSince1970(double seconds);

  double timeIntervalSince1970() const;
  double timeIntervalSinceDate(const Date& other) const;
  Date dateByAddingTimeInterval(double seconds) const;
  TimePoint timePoint() const { return time_; }

  auto operator<=>(const Date&) const = default;

 private:
  TimePoint time_{};
};

}  // namespace platform
