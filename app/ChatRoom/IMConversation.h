#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A stored conversation as a plain record: data only. Texts are absent until set.
class IMConversation {
 public:
  std::optional<std::string> conversationId;
  std::optional<std::string> contact;
  std::optional<std::string> woId;
  std::optional<std::string> alias;
  std::optional<std::string> date;  // the latest entry's date, as text
  std::optional<std::string> content;
  int32_t type = 0;
};
