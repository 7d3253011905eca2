#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A stored group notice as a plain record: data only. Texts are absent until set.
class IMGroupNotice {
 public:
  static constexpr int64_t kNoMessageId = -1;

  int64_t messageId = kNoMessageId;
  int32_t msgType = 0;
  std::optional<std::string> verifyMsg;
  int32_t state = 0;
  std::optional<std::string> groupId;
  std::optional<std::string> who;
  std::optional<std::string> curDate;
  int32_t isRead = 0;
  std::optional<std::string> woId;
  std::optional<std::string> alias;
};
