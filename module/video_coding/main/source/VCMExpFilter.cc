/*
 * Smooths samples into one running value, taking the first sample as it is and capping the result
 * at an optional maximum.
 */
#include "module/video_coding/main/source/VCMExpFilter.h"

#include <cmath>

namespace tessaromedia {

void VCMExpFilter::Reset(float alpha) {
  alpha_ = alpha;
  filtered_ = kValueFloat;
}

float VCMExpFilter::Apply(float exponent, float sample) {
  if (filtered_ == kValueFloat) {
    filtered_ = sample;
  } else {
    // With alpha 0.9 and exponent 2, the old value keeps a weight of 0.81 and the sample gets
    // 0.19.
    const float alpha = exponent == 1.0f ? alpha_ : std::pow(alpha_, exponent);
    filtered_ = alpha * filtered_ + (1 - alpha) * sample;
  }
  if (max_ != kValueFloat && filtered_ > max_) filtered_ = max_;
  return filtered_;
}

}  // namespace tessaromedia
