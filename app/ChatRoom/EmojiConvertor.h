#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Rewrites emoji between the older carrier encoding, in which each emoji is one private-use code
// point of the Softbank set (U+E001 to U+E536), and standard Unicode emoji. The table pairs 456
// carrier codes with their Unicode emoji (one code point, or two regional indicators for the ten
// national flags); characters that no pair names pass unchanged, and so do bytes that are not
// UTF-8. Every sent, resent and received text message and every keyboard emoji goes from carrier
// codes to Unicode.
//
// Built once; immutable after. Any thread.
class EmojiConvertor {
 public:
  static const EmojiConvertor& sharedInstance();

  EmojiConvertor();

  std::string convertEmojiSoftbankToUnicode(std::string_view text) const;
  std::string convertEmojiUnicodeToSoftbank(std::string_view text) const;
  // The two sides of every pair, in table order.
  std::vector<std::string> getEmojisOfSoftbank() const;
  std::vector<std::string> getEmojisOfUnicode() const;

  // The pairs (Unicode emoji, carrier code) in ascending order of the Unicode side.
  std::vector<std::array<std::string, 2>> emojiMap;
};
