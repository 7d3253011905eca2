#pragma once

#include <cstdint>

// An audio platform call that failed: the operation's text (at most 255 characters) and the
// status it returned. Thrown by the voice recorder's steps and caught by their callers.
class CAXException {
 public:
  CAXException(const char* operation, int32_t error);

  // Writes the text of the status into `buffer` (16 bytes or more) and returns it.
  char* FormatError(char* buffer) const { return FormatError(buffer, mError); }
  static char* FormatError(char* buffer, int32_t error);

  char mOperation[256];
  const int32_t mError;
};
