/*
 * Turns seconds held in doubles into system clock time points and back. Incoming seconds pass
 * through one helper that holds them to the range. Adding an interval checks the sum as well,
 * since two values in range can still add up past an end.
 */
#include "platform/foundation/Date.h"

#include <cmath>
#include <limits>

#include "platform/foundation/Clock.h"

namespace platform {
namespace {

using Ticks = Date::TimePoint::duration;

// Seconds as ticks, held to the range a time point can hold (NaN: none).
Ticks fromSeconds(double seconds) {
  const double ticks = seconds * Ticks::period::den / Ticks::period::num;
  if (std::isnan(ticks)) return Ticks::zero();
  // 2^63 for a 64-bit count. The largest count has no exact double, so reaching this power of two
  // is already too far.
  const double limit = std::ldexp(1.0, std::numeric_limits<Ticks::rep>::digits);
  if (ticks >= limit) return Ticks::max();
  if (ticks < -limit) return Ticks::min();
  return Ticks(static_cast<Ticks::rep>(ticks));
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
  const Ticks since = time_.time_since_epoch();
  const Ticks step = fromSeconds(seconds);
  // Checked by subtraction before adding, because signed overflow is undefined.
  if (step > Ticks::zero() && since > Ticks::max() - step) return Date(TimePoint(Ticks::max()));
  if (step < Ticks::zero() && since < Ticks::min() - step) return Date(TimePoint(Ticks::min()));
  return Date(time_ + step);
}

}  // namespace platform
