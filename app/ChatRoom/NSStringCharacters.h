#pragma once

#include <string>
#include <string_view>

// The pinyin form of a Chinese name, through ICU's Han-Latin transliteration (Mandarin readings)
// followed by Latin-ASCII (tone marks and other diacritics dropped). Free functions standing for
// the text class's additions; any thread.
namespace NSStringCharacters {

// "张三" -> "zhang san"; a Latin text comes back without diacritics; the empty text when a
// transliteration fails.
std::string pinyinOfName(std::string_view name);
// The first character of `name` so transformed, then the first character of that in upper case:
// the pinyin initial of a Chinese character, the upper-case letter of a Latin one. The empty text
// for an empty name or a failed transliteration.
std::string firstCharacterOfName(std::string_view name);

}  // namespace NSStringCharacters
