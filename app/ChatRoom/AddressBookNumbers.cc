// The phone-number cleaning of AddressBookManager, apart from the reader so that it builds with
// the pinyin code alone (the pinyin fuzzer links just these).

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/ChatRoom/AddressBookManager.h"
#include "platform/foundation/Text.h"

namespace {

void removeAll(std::string& text, std::string_view piece) {
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
}

void removeEach(std::string& text, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) removeAll(text, piece);
}

}  // namespace

std::string AddressBookManager::cleanPhoneNumber(std::string_view number) {
  std::string text(number);
  removeEach(text, {" ", "-", "+86", "+086"});
  text = platform::Text::trim(text, platform::Text::CharacterSet::kWhitespace);
  removeEach(text, {"+", "=", "*", ",", ";", "\u00A0"});
  removeEach(text, {",", ";", "[", "]", "{", "}", "\uFF08", "%", "-", "*", "+", "=", "_",
                    "\uFF09", "\\", "|", "~", "(", "\uFF1C", "\uFF1E", "$", "^", "&", ")", " "});
  return text;
}
