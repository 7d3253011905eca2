// Writes the pinyin tables of KCPinyinHelper as C++ source (PinyinTables.cc) to standard output
// or to the file named by its one argument. Run at build time; the readings come from ICU's
// Han-Latin transliterator, the GB2312 codes from ICU's GB18030 converter.
//
// The tables:
// - one lower-case initial per code point from U+4E00 to U+9FA5;
// - the first-level runs: GB2312 codes B0A1 to D7F9 stand in pinyin order, so each syllable
//   covers one range of codes. A character ICU reads otherwise (another reading of a character
//   with several) stays in the run its code gives: the runs are the longest chain of readings
//   that ascends in code order, and a code off the chain belongs to the run before it;
// - the second-level rows: codes D8A1 to F7FE are ordered by radical, one syllable per code.

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr UChar32 kFirstHan = 0x4E00;
constexpr UChar32 kLastHan = 0x9FA5;
constexpr int kFirstLevelFirst = 0xB0A1;
constexpr int kFirstLevelLast = 0xD7F9;
constexpr int kSecondLevelFirst = 0xD8A1;
constexpr int kSecondLevelLast = 0xF7FE;
constexpr int kLowTrail = 0xA1;
constexpr int kHighTrail = 0xFE;

// Characters ICU does not read: units of measure by their Mandarin readings, and two characters
// made in Japan, which have no Chinese reading, by the reading of their radical (木, 火).
const std::map<UChar32, std::string> kReadingsIcuLacks = {
    {0x5159, "shike"}, {0x5161, "baike"}, {0x55E7, "jialun"}, {0x685B, "mu"},
    {0x70EA, "huo"}, {0x74E7, "shiwa"}, {0x74F0, "fenwa"},  {0x74F1, "maowa"},
    {0x74FC, "liwa"},  {0x7505, "liwa"},
};

// The index letters of characters with several readings follow their reading as a surname or
// their most common one, where ICU picks another.
const std::map<UChar32, char> kChosenInitials = {
    {0x957F, 'z'},  // 长
};

// Second-level codes left without a row although ICU reads them.
const int kSecondLevelWithoutRow[] = {0xD8A2};  // 丌

class Reader {
 public:
  Reader() {
    UErrorCode status = U_ZERO_ERROR;
    latin_.reset(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
    if (U_FAILURE(status)) latin_.reset();
    status = U_ZERO_ERROR;
    gb_ = ucnv_open("gb18030", &status);
    if (U_FAILURE(status)) gb_ = nullptr;
  }
  ~Reader() {
    if (gb_) ucnv_close(gb_);
  }
  bool ready() const { return latin_ && gb_; }

  // The lower-case ASCII reading of one character; none when ICU leaves it untransliterated.
  std::optional<std::string> reading(UChar32 c) {
    icu::UnicodeString text(c);
    latin_->transliterate(text);
    std::string out;
    text.toUTF8String(out);
    if (out.empty()) return std::nullopt;
    for (char ch : out) {
      if (ch < 'a' || ch > 'z') return std::nullopt;
    }
    return out;
  }

  // The character of a two-byte GB2312 code; none when the code holds none.
  std::optional<UChar32> character(int code) {
    const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    UChar units[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(gb_, units, 4, bytes, 2, &status);
    if (U_FAILURE(status) || length < 1) return std::nullopt;
    UChar32 c;
    int32_t i = 0;
    U16_NEXT(units, i, length, c);
    if (i != length || c == 0xFFFD || c == 0x1A || c < 0x80) return std::nullopt;
    return c;
  }

 private:
  std::unique_ptr<icu::Transliterator> latin_;
  UConverter* gb_ = nullptr;
};

std::string upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

int decimalKey(int code) { return (code >> 8) * 100 + (code & 0xFF); }

std::vector<int> twoByteCodes(int first, int last) {
  std::vector<int> codes;
  for (int lead = first >> 8; lead <= (last >> 8); ++lead) {
    for (int trail = kLowTrail; trail <= kHighTrail; ++trail) {
      const int code = (lead << 8) | trail;
      if (code >= first && code <= last) codes.push_back(code);
    }
  }
  return codes;
}

bool writeInitials(Reader& reader, std::ostream& out) {
  std::string letters;
  for (UChar32 c = kFirstHan; c <= kLastHan; ++c) {
    if (auto chosen = kChosenInitials.find(c); chosen != kChosenInitials.end()) {
      letters.push_back(chosen->second);
      continue;
    }
    std::optional<std::string> read = reader.reading(c);
    if (!read) {
      auto known = kReadingsIcuLacks.find(c);
      if (known == kReadingsIcuLacks.end()) {
        std::fprintf(stderr, "no reading for U+%04X\n", static_cast<unsigned>(c));
        return false;
      }
      read = known->second;
    }
    letters.push_back((*read)[0]);
  }
  out << "const char kFirstLetters[" << letters.size() + 1 << "] =\n";
  for (size_t i = 0; i < letters.size(); i += 96) {
    out << "    \"" << letters.substr(i, 96) << "\"\n";
  }
  out << ";\n\n";
  return true;
}

// The positions of a longest chain of `syllables` that never descends.
std::vector<size_t> longestAscendingChain(const std::vector<std::string>& syllables) {
  std::vector<size_t> tails;  // tails[k]: index ending the best chain of length k + 1
  std::vector<long> previous(syllables.size(), -1);
  for (size_t i = 0; i < syllables.size(); ++i) {
    auto at = std::upper_bound(tails.begin(), tails.end(), syllables[i],
                               [&](const std::string& s, size_t j) { return s < syllables[j]; });
    if (at != tails.begin()) previous[i] = static_cast<long>(*(at - 1));
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<size_t> chain;
  for (long i = tails.empty() ? -1 : static_cast<long>(tails.back()); i >= 0; i = previous[i]) {
    chain.push_back(static_cast<size_t>(i));
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

bool writeFirstLevelRuns(Reader& reader, std::ostream& out) {
  std::vector<int> codes;
  std::vector<std::string> syllables;
  for (int code : twoByteCodes(kFirstLevelFirst, kFirstLevelLast)) {
    std::optional<UChar32> c = reader.character(code);
    if (!c) continue;
    std::optional<std::string> read = reader.reading(*c);
    if (!read) continue;
    codes.push_back(code);
    syllables.push_back(upper(*read));
  }
  const std::vector<size_t> chain = longestAscendingChain(syllables);
  if (chain.empty() || codes[chain.front()] != kFirstLevelFirst) {
    std::fprintf(stderr, "the first-level runs do not start at B0A1\n");
    return false;
  }
  out << "const PinyinRun kFirstLevelRuns[] = {\n";
  size_t runs = 0;
  std::string current;
  for (size_t i : chain) {
    if (syllables[i] == current) continue;
    current = syllables[i];
    out << "    {" << decimalKey(codes[i]) << ", \"" << current << "\"},\n";
    ++runs;
  }
  out << "};\nconst size_t kFirstLevelRunCount = " << runs << ";\n\n";
  return true;
}

bool writeSecondLevel(Reader& reader, std::ostream& out) {
  const int firstKey = decimalKey(kSecondLevelFirst);
  const int lastKey = decimalKey(kSecondLevelLast);
  std::vector<std::string> rows(static_cast<size_t>(lastKey - firstKey + 1));
  for (int code : twoByteCodes(kSecondLevelFirst, kSecondLevelLast)) {
    if (std::find(std::begin(kSecondLevelWithoutRow), std::end(kSecondLevelWithoutRow), code) !=
        std::end(kSecondLevelWithoutRow)) {
      continue;
    }
    std::optional<UChar32> c = reader.character(code);
    if (!c) continue;
    std::optional<std::string> read = reader.reading(*c);
    if (!read) continue;
    rows[static_cast<size_t>(decimalKey(code) - firstKey)] = upper(*read);
  }
  out << "const char* const kSecondLevelSyllables[" << rows.size() << "] = {\n";
  for (size_t i = 0; i < rows.size(); i += 8) {
    out << "   ";
    for (size_t j = i; j < std::min(rows.size(), i + 8); ++j) {
      if (rows[j].empty()) {
        out << " nullptr,";
      } else {
        out << " \"" << rows[j] << "\",";
      }
    }
    out << "\n";
  }
  out << "};\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Reader reader;
  if (!reader.ready()) {
    std::fprintf(stderr, "ICU's Han-Latin transliterator or GB18030 converter is missing\n");
    return 1;
  }
  std::ostringstream out;
  out << "// Generated by app/ChatRoom/tools/PinyinTableGenerator.cc; do not edit.\n"
      << "#include \"app/ChatRoom/PinyinTables.h\"\n\n"
      << "namespace pinyin_tables {\n\n";
  if (!writeInitials(reader, out) || !writeFirstLevelRuns(reader, out) ||
      !writeSecondLevel(reader, out)) {
    return 1;
  }
  out << "\n}  // namespace pinyin_tables\n";
  if (argc < 2) {
    std::cout << out.str();
    return 0;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file.good() ? 0 : 1;
}
