#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"

namespace tessaromedia {

// What a codec wrapper's encoder or decoder is initialised with: the codec, and for the encoder
// whether to send comfort noise in pauses (DTX), whether to detect voice activity, and the
// detector's aggressiveness (0..3).
struct CodecParams {
  CodecInst codecInst;
  bool enable_dtx = false;
  bool enable_vad = false;
  int32_t vad_mode = 0;
};

}  // namespace tessaromedia
