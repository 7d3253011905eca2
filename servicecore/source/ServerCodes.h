#pragma once

#include <cstdint>

// Result codes that come from the messaging server and pass through the core unchanged.

inline constexpr int kServerCodeSuccess = 200;
inline constexpr int kServerCodeInProgress = 100;    // the request stays pending
inline constexpr int kServerCodeConnectAck = 202;    // connect acknowledgement: not routed
inline constexpr int kServerCodeReconnect = 580002;  // the server asks for a new connection
inline constexpr int kServerCodeReconnect2 = 590008;

// Login failures (520000-529999) and connector failures (550000-559999).
inline constexpr int kServerLoginErrorFirst = 520000;
inline constexpr int kServerLoginErrorLast = 529999;
inline constexpr int kServerConnectorErrorFirst = 550000;
inline constexpr int kServerConnectorErrorLast = 559999;

constexpr bool IsLoginError(int64_t code) {
  return code >= kServerLoginErrorFirst && code <= kServerLoginErrorLast;
}
constexpr bool IsConnectorError(int64_t code) {
  return code >= kServerConnectorErrorFirst && code <= kServerConnectorErrorLast;
}
