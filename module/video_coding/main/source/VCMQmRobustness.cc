#include "module/video_coding/main/source/VCMQmRobustness.h"

namespace tessaromedia {

float VCMQmRobustness::FecAdjustmentFactor(uint8_t /*codeRateDelta*/, float /*totalRate*/,
                                           float /*frameRate*/, uint32_t /*rttTime*/,
                                           uint8_t /*packetLoss*/) const {
  return 1.0f;
}

bool VCMQmRobustness::UepProtection(uint8_t /*codeRateDelta*/, float /*totalRate*/,
                                    uint8_t /*packetLoss*/, bool /*frameType*/) const {
  return false;
}

}  // namespace tessaromedia
