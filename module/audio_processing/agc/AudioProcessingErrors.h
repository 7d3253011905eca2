#pragma once

namespace tessaromedia {

// Result codes of the audio processing layer and its components.
constexpr int kApmNoError = 0;
constexpr int kApmUnspecifiedError = -1;
constexpr int kApmCreationFailedError = -2;
constexpr int kApmUnsupportedComponentError = -3;
constexpr int kApmUnsupportedFunctionError = -4;
constexpr int kApmNullPointerError = -5;
constexpr int kApmBadParameterError = -6;
constexpr int kApmBadSampleRateError = -7;
constexpr int kApmBadDataLengthError = -8;
constexpr int kApmBadNumberChannelsError = -9;

}  // namespace tessaromedia
