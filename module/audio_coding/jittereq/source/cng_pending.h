#pragma once

// Provisional comfort-noise decoder declarations until the codec layers land; removed by that
// merge.
#include <cstdint>

namespace tessaromedia {

int16_t TessaroCng_InitDec(void* instance);
int16_t TessaroCng_UpdateSid(void* instance, const uint8_t* sid, int16_t length);
int16_t TessaroCng_Generate(void* instance, int16_t* out, int16_t length, int16_t newPeriod);
int16_t TessaroCng_GetErrorCodeDec(void* instance);

}  // namespace tessaromedia
