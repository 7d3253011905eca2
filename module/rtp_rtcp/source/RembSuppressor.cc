/*
 * SuppressRemb tells its caller whether to ignore a REMB, switching between StartSuppressing and
 * ContinueSuppressing on whether suppressionStart_ is 0. While suppressing, lastRemb_ stays at the
 * value before the drop, as the mark for recovery.
 */
#include "module/rtp_rtcp/source/RembSuppressor.h"

#include <cmath>

#include "system_wrappers/interface/Clock.h"

namespace tessaromedia {

namespace {

constexpr double kDropFactor = 0.45;       // a REMB below this share of the last one is a drop
constexpr double kSentFactor = 0.75;       // ... while less than this share is being sent
constexpr double kRecoveryGrowth = 1.015;  // per second while suppressing

}  // namespace

RembSuppressor::RembSuppressor(Clock* clock) : clock_(clock) {}

RembSuppressor::~RembSuppressor() = default;

bool RembSuppressor::SuppressRemb(uint32_t remb) {
  if (!Enabled()) return false;
  if (suppressionStart_ == 0) return StartSuppressing(remb);
  return ContinueSuppressing(remb);
}

bool RembSuppressor::StartSuppressing(uint32_t remb) {
  const double last = static_cast<double>(lastRemb_);
  // With a last REMB of 1000000, suppression starts below 450000 if less than 750000 is being
  // sent. The first REMB never triggers it, as lastRemb_ is still 0.
  if (remb < std::round(last * kDropFactor) && bitrateSent_ < std::round(last * kSentFactor)) {
    suppressionStart_ = clock_->MillisecondTimestamp();
    lastChangeMs_ = static_cast<uint32_t>(suppressionStart_);
    suppressedRemb_ = remb;
    return true;
  }
  lastRemb_ = remb;
  return false;
}

bool RembSuppressor::ContinueSuppressing(uint32_t remb) {
  if (remb >= lastRemb_) {
    EndSuppressing();
    return false;
  }
  const uint32_t now = static_cast<uint32_t>(clock_->MillisecondTimestamp());
  const double seconds = static_cast<double>(now - lastChangeMs_) / 1000.0;
  // An unchanged REMB stays suppressed, as does one growing fast enough: from 400000, two seconds
  // later, at least 400000 * 1.015^2 = 412090. A further fall or slower growth ends suppression.
  if (remb == suppressedRemb_ ||
      remb >= static_cast<double>(suppressedRemb_) * std::pow(kRecoveryGrowth, seconds)) {
    suppressedRemb_ = remb;
    lastChangeMs_ = now;
    return true;
  }
  EndSuppressing();
  return false;
}

void RembSuppressor::EndSuppressing() {
  suppressionStart_ = 0;
  suppressedRemb_ = 0;
  lastChangeMs_ = 0;
}

}  // namespace tessaromedia
