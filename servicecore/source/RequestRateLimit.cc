/*
 * Decides admission from one window start and one counter; a refusal changes neither of them.
 */
#include "servicecore/source/RequestRateLimit.h"

bool RequestRateLimit::admit(int64_t now) {
  if (!windowStart_ || now - *windowStart_ > kWindowSeconds) {
    windowStart_ = now;
    count_ = 0;
    return true;
  }
  if (count_ < kRequestsAfterOpening) {
    ++count_;
    return true;
  }
  return false;
}
