#pragma once

#include <cstdint>

// The client library's own codes. 200 is success; a refusal of the client library reaches its
// completion 0.5 seconds after the request with one of these (171xxx codes are the core's,
// anything else the server's).
inline constexpr int64_t kECSuccess = 200;
inline constexpr int64_t kECConnecting = 100;
inline constexpr int64_t kECErrTextTooLong = 170001;
inline constexpr int64_t kECErrMissingArgument = 170002;
inline constexpr int64_t kECErrNotLoggedIn = 170003;
inline constexpr int64_t kECErrSendNotAccepted = 170004;
inline constexpr int64_t kECErrRecordingRunning = 170005;
inline constexpr int64_t kECErrRecordingTimeLimit = 170006;
inline constexpr int64_t kECErrNoRecording = 170007;
inline constexpr int64_t kECErrRecordingTooShort = 170008;
inline constexpr int64_t kECErrVoiceFile = 170011;
inline constexpr int64_t kECErrWrongArgument = 170012;
inline constexpr int64_t kECErrNoVoiceSupport = 170013;
// Returned as a plain integer by the server-set switch, never as an ECError.
inline constexpr int64_t kECErrNoServerAddressFile = 170016;
inline constexpr int64_t kECErrLineBusy = 170486;
inline constexpr int64_t kECErrKickedOff = 175004;
// The core's answer to a request still waiting for its answer when a login went out.
inline constexpr int64_t kECErrCancelledByLogin = 171141;
// The server's code that `errorWithCode` turns into 0.
inline constexpr int64_t kECServerCodeZero = 175000;
// The platform's code of text that is not JSON.
inline constexpr int64_t kECErrJsonUnreadable = 3840;
