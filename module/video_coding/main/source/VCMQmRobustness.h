#pragma once

#include <cstdint>

#include "module/video_coding/main/source/VCMQmMethod.h"

namespace tessaromedia {

// The quality-mode method the protection methods consult: it never adjusts the FEC amount and
// never asks for unequal protection, whatever it is given.
class VCMQmRobustness : public VCMQmMethod {
 public:
  VCMQmRobustness() { Reset(); }

  void Reset() override { ResetContentState(); }

  float FecAdjustmentFactor(uint8_t codeRateDelta, float totalRate, float frameRate,
                            uint32_t rttTime, uint8_t packetLoss) const;
  bool UepProtection(uint8_t codeRateDelta, float totalRate, uint8_t packetLoss,
                     bool frameType) const;
};

}  // namespace tessaromedia
