#include "platform/foundation/Date.h"

#include "platform/foundation/Clock.h"

namespace platform {
namespace {

Date::TimePoint::duration fromSeconds(double seconds) {
  return std::chrono::duration_cast<Date::TimePoint::duration>(
      std::chrono::duration<double>(seconds));
}

}  // namespace

Date Date::now() { return Date(Clock::current().date()); }

Date Date::dateWithTimeIntervalSince1970(double seconds) {
  return Date(TimePoint(fromSeconds(seconds)));
}

double Date::timeIntervalSince1970() const {
  return std::chrono::duration<double>(time_.time_since_epoch()).count();
}

double Date::timeIntervalSinceDate(const Date& other) const {
  return std::chrono::duration<double>(time_ - other.time_).count();
}

Date Date::dateByAddingTimeInterval(double seconds) const {
  return Date(time_ + fromSeconds(seconds));
}

}  // namespace platform
