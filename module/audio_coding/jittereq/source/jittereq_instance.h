#pragma once

#include <cstdint>

#include "module/audio_coding/jittereq/source/control_state.h"
#include "module/audio_coding/jittereq/source/signal_state.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"

namespace tessaromedia {

// One JitterEq instance, laid out in the caller's memory block.
struct JitterEqInstance {
  JitterEqSignalState signal;
  JitterEqControlState control;
  int16_t errorCode;
  int16_t masterSlaveRole;  // 0 none yet, 1 ran as master, 2 ran as slave
};

}  // namespace tessaromedia
