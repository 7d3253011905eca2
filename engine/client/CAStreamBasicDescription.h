#pragma once

#include "platform/media/AudioUnit.h"

// The audio format record with every field cleared on construction.
class CAStreamBasicDescription : public AudioStreamBasicDescription {
 public:
  CAStreamBasicDescription() : AudioStreamBasicDescription{} {}
};
