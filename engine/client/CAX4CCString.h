#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

// The text of an audio status code: its four big-endian bytes between apostrophes when all are
// printable ("'fmt?'"), else the number in decimal when it lies strictly between -200000 and
// 200000, else in hexadecimal ("0x493e0").
class CAX4CCString {
 public:
  explicit CAX4CCString(int32_t error) {
    const uint32_t code = static_cast<uint32_t>(error);
    const char chars[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                           static_cast<char>(code >> 8), static_cast<char>(code)};
    if (isPrintable(chars[0]) && isPrintable(chars[1]) && isPrintable(chars[2]) &&
        isPrintable(chars[3])) {
      mStr[0] = '\'';
      std::memcpy(mStr + 1, chars, 4);
      mStr[5] = '\'';
      mStr[6] = '\0';
    } else if (error > -200000 && error < 200000) {
      std::snprintf(mStr, sizeof mStr, "%d", static_cast<int>(error));
    } else {
      std::snprintf(mStr, sizeof mStr, "0x%x", static_cast<unsigned>(code));
    }
  }

  const char* get() const { return mStr; }
  operator const char*() const { return mStr; }

 private:
  static bool isPrintable(char c) { return c >= 0x20 && c < 0x7f; }

  char mStr[16];
};
