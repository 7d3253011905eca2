#pragma once

#include "module/audio_coding/main/source/ACMG711.h"

namespace tessaromedia {

// The G.711 A-law wrapper (table entries 1, mono, and 3, two channels).
class ACMPCMA : public ACMG711 {
 public:
  explicit ACMPCMA(int16_t tableIndex);
};

}  // namespace tessaromedia
