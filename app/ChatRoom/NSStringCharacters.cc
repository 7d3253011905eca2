/*
 * Turns UTF-8 names into Latin letters by way of ICU's UTF-16 strings. Both public functions go
 * through one transliterator, built on first use and locked for each conversion; if it cannot be
 * built, they return the empty text for the life of the process.
 */
#include "app/ChatRoom/NSStringCharacters.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <mutex>
#include <optional>

namespace {

// One transliterator for the process; an instance is not safe for two threads at once.
class PinyinTransliterator {
 public:
  static PinyinTransliterator& shared() {
    static PinyinTransliterator instance;
    return instance;
  }

  // ICU rewrites the text in place, so it is taken by value and the caller's string stays as it
  // was.
  std::optional<icu::UnicodeString> transliterate(icu::UnicodeString text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!transliterator_) return std::nullopt;
    transliterator_->transliterate(text);
    return text;
  }

 private:
  PinyinTransliterator() {
    UErrorCode status = U_ZERO_ERROR;
    transliterator_.reset(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
    if (U_FAILURE(status)) transliterator_.reset();
  }

  std::mutex lock_;
  std::unique_ptr<icu::Transliterator> transliterator_;  // Guarded by lock_.
};

std::string utf8Of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

namespace NSStringCharacters {

std::string pinyinOfName(std::string_view name) {
  auto latin = PinyinTransliterator::shared().transliterate(
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size())));
  return latin ? utf8Of(*latin) : std::string();
}

std::string firstCharacterOfName(std::string_view name) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()));
  if (text.isEmpty()) return {};
  // One UTF-16 unit, or two for a character beyond the basic plane, so a surrogate pair is not
  // split.
  const int32_t firstLength = U16_LENGTH(text.char32At(0));
  auto latin = PinyinTransliterator::shared().transliterate(text.tempSubString(0, firstLength));
  if (!latin || latin->isEmpty()) return {};
  // "张" gives "zhang", then "z", then "Z". The substring borrows latin's buffer, so latin has to
  // outlive it.
  icu::UnicodeString initial = latin->tempSubString(0, U16_LENGTH(latin->char32At(0)));
  return utf8Of(initial.toUpper());
}

}  // namespace NSStringCharacters
