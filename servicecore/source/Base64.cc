/*
 * Packs three input bytes at a time into 24 bits and writes them as four characters, then fills
 * out a remainder of one or two bytes with '='.
 */
#include "servicecore/source/Base64.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

// Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 + 1 = 9.
int EncodeBase64Size(int n) { return (n + 2) / 3 * 4 + 1; }

int EncodeBase64(char* output, const unsigned char* input, int n) {
  char* out = output;
  int i = 0;
  for (; i + 2 < n; i += 3) {
    const unsigned group = (input[i] << 16) | (input[i + 1] << 8) | input[i + 2];
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = kAlphabet[(group >> 6) & 0x3F];
    *out++ = kAlphabet[group & 0x3F];
  }
  const int rest = n - i;
  if (rest > 0) {
    // A lone "f" (0x66) gives the indexes 25 and 32, hence "Zg==".
    const unsigned group = (input[i] << 16) | (rest == 2 ? input[i + 1] << 8 : 0);
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    *out++ = '=';
  }
  *out = '\0';
  return static_cast<int>(out - output) + 1;
}
