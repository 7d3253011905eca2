/*
 * Compares bytes, so case matters; an empty part is refused first because find would report it at
 * position 0.
 */
#include "app/ChatRoom/NSStringContainsString.h"

namespace NSStringContainsString {

bool myContainsString(std::string_view text, std::string_view part) {
  return !part.empty() && text.find(part) != std::string_view::npos;
}

}  // namespace NSStringContainsString
