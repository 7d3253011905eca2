#pragma once

#include <cstddef>

// The constant tables behind KCPinyinHelper, generated at build time from ICU's readings
// (tools/PinyinTableGenerator.cc). Codes of GB2312 are keyed by the decimal number
// first byte × 100 + second byte (B0A1 gives 17761).
namespace pinyin_tables {

// One lower-case initial per code point from U+4E00 to U+9FA5, in order.
extern const char kFirstLetters[20903];

// A first-level syllable run: from its first key up to the next run's first key.
struct PinyinRun {
  int firstKey;
  const char* syllable;
};
// Codes B0A1 to D7F9, ascending by first key.
extern const PinyinRun kFirstLevelRuns[];
extern const size_t kFirstLevelRunCount;

// Codes D8A1 to F7FE, indexed by key − 21761; null where a code has no row.
extern const char* const kSecondLevelSyllables[3194];

}  // namespace pinyin_tables
