#pragma once

namespace tessaromedia {

// Result codes of the audio processing layer and its components: 0 success, negative failure.
constexpr int kApmNoError = 0;
constexpr int kApmUnspecifiedError = -1;
constexpr int kApmCreationFailedError = -2;
constexpr int kApmUnsupportedComponentError = -3;
// The operation or setting exists but is not available in this build.
constexpr int kApmUnsupportedFunctionError = -4;
constexpr int kApmNullPointerError = -5;
// A setting outside its range; nothing changed.
constexpr int kApmBadParameterError = -6;
// A frame whose rate differs from the stream's (or an unsupported rate).
constexpr int kApmBadSampleRateError = -7;
// A frame that is not 10 ms long at the stream's rate.
constexpr int kApmBadDataLengthError = -8;
// A frame whose channel count differs from the stream's (or an unsupported count).
constexpr int kApmBadNumberChannelsError = -9;
// A file that cannot be opened or written.
constexpr int kApmFileError = -10;
// A query of a component (or a feature of one) that is switched off.
constexpr int kApmNotEnabledError = -12;

}  // namespace tessaromedia
