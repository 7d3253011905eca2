#pragma once

#include "module/audio_coding/main/source/ACMG711.h"

namespace tessaromedia {

// The G.711 mu-law wrapper (table entries 0, mono, and 2, two channels).
class ACMPCMU : public ACMG711 {
 public:
  explicit ACMPCMU(int16_t tableIndex);
};

}  // namespace tessaromedia
