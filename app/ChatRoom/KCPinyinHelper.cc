/*
 * Converts Chinese text to pinyin along two separate paths. An index letter comes from the first
 * code point, decoded from UTF-8 and looked up in a table in Unicode order; whole text is first
 * re-encoded as GB 18030, then walked byte by byte, with two-byte codes looked up by a numeric key
 * in tables that follow GB2312's order. The one state kept between calls is a converter per
 * thread.
 */
#include "app/ChatRoom/KCPinyinHelper.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "app/ChatRoom/PinyinTables.h"

namespace {

constexpr UChar32 kFirstHan = 0x4E00;
constexpr UChar32 kLastHan = 0x9FA5;
constexpr const char* kOtherLetter = "#";

constexpr uint8_t kFirstNonAscii = 0x80;
constexpr uint8_t kFirstLoweredAscii = 0x60;  // 0x60-0x7F become 0x40-0x5F
constexpr uint8_t kAsciiLowering = 32;
constexpr uint8_t kFirstGbByte = 0xA1;

// Keys are lead * 100 + trail: B0A1 gives 176 * 100 + 161 = 17761. Trail bytes from A1 up span
// fewer than 100 values, so no two codes share a key.
constexpr int kFirstLevelFirstKey = 17761;   // B0A1
constexpr int kFirstLevelLastKey = 21749;    // D7F9
constexpr int kSecondLevelFirstKey = 21761;  // D8A1
constexpr int kSecondLevelLastKey = 24954;   // F7FE

// The first UTF-16 unit of `text` as its index letter.
char indexLetter(std::string_view text) {
  // U8_NEXT reads the first byte unchecked, so `text` must not be empty; malformed input gives a
  // negative c, which misses every range below and ends as "#".
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  if (c >= kFirstHan && c <= kLastHan) {
    return static_cast<char>(pinyin_tables::kFirstLetters[c - kFirstHan] - 'a' + 'A');
  }
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return kOtherLetter[0];  // also a character beyond the basic plane and bytes that are not UTF-8
}

struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// A converter serves one thread at a time: each thread keeps its own.
UConverter* gb18030Converter() {
  // Opened once per thread and closed when the thread ends; a failed open is kept as null too, so
  // that thread gets no second try.
  thread_local std::unique_ptr<UConverter, ConverterClose> converter = [] {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* opened = ucnv_open("gb18030", &status);
    return std::unique_ptr<UConverter, ConverterClose>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return converter.get();
}

std::string gb18030Bytes(const std::string& text) {
  UConverter* converter = gb18030Converter();
  if (!converter) return {};
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Four bytes are the longest GB 18030 form of a character, so four per UTF-16 unit suffice and
  // the further four leave room for the terminator: two units get 12 bytes.
  std::string bytes(static_cast<size_t>(unicode.length()) * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                      unicode.getBuffer(), unicode.length(), &status);
  if (U_FAILURE(status)) return {};
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

const char* syllableOf(uint8_t lead, uint8_t trail) {
  const int key = lead * 100 + trail;
  if (key >= kSecondLevelFirstKey && key <= kSecondLevelLastKey) {
    if (const char* row = pinyin_tables::kSecondLevelSyllables[key - kSecondLevelFirstKey]) {
      return row;
    }
  }
  if (key < kFirstLevelFirstKey || key > kFirstLevelLastKey) return nullptr;
  const pinyin_tables::PinyinRun* begin = pinyin_tables::kFirstLevelRuns;
  const pinyin_tables::PinyinRun* end = begin + pinyin_tables::kFirstLevelRunCount;
  // Finds the first run that starts after the key; the one before it covers the key. Key 17770
  // lies between AI at 17763 and AN at 17776, so it reads AI.
  const pinyin_tables::PinyinRun* after = std::upper_bound(
      begin, end, key, [](int k, const pinyin_tables::PinyinRun& run) { return k < run.firstKey; });
  return after == begin ? nullptr : (after - 1)->syllable;
}

}  // namespace

std::optional<std::string> KCPinyinHelper::quickConvert(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return std::string(1, indexLetter(*text));
}

void KCPinyinHelper::convertFromChineseToPinyin(const std::optional<std::string>& text,
                                                std::string* firstCharString,
                                                std::string* allCharString) {
  std::string initials;
  std::string full;
  if (text) walkGb18030(gb18030Bytes(*text), initials, full);
  if (firstCharString) *firstCharString = std::move(initials);
  if (allCharString) *allCharString = std::move(full);
}

void KCPinyinHelper::walkGb18030(std::string_view bytes, std::string& initials,
                                 std::string& full) {
  for (size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte < kFirstNonAscii) {
      const char ch = static_cast<char>(byte >= kFirstLoweredAscii ? byte - kAsciiLowering : byte);
      initials.push_back(ch);
      full.push_back(ch);
      ++i;
      continue;
    }
    // A lead byte at the very end, or one whose follower is not a GB2312 byte, stands alone.
    if (byte < kFirstGbByte || i + 1 == bytes.size() ||
        static_cast<uint8_t>(bytes[i + 1]) < kFirstGbByte) {
      // Only the one byte is skipped, so the follower is looked at afresh: B0 before 'a' still
      // yields A. Digits inside four-byte codes come through as ASCII this way.
      ++i;
      continue;
    }
    // An empty syllable must not reach syllable[0], which would add a NUL to the initials.
    if (const char* syllable = syllableOf(byte, static_cast<uint8_t>(bytes[i + 1]));
        syllable && *syllable) {
      full += syllable;
      initials.push_back(syllable[0]);
    }
    // The pair is used up even without a syllable, or its trail byte would be taken for a lead.
    i += 2;
  }
}

std::optional<std::string> KCPinyinHelper::pinyinFromChiniseString(
    const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::string full;
  convertFromChineseToPinyin(text, nullptr, &full);
  return full;
}
