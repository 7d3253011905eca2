#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A stored message as a plain record: data only. Texts are absent until set.
class IMMessageObj {
 public:
  std::optional<std::string> msgid;
  std::optional<std::string> sessionId;
  int32_t msgtype = 0;
  std::optional<std::string> sender;
  int32_t isRead = 0;
  int32_t imState = 0;
  std::optional<std::string> dateCreated;
  std::optional<std::string> curDate;
  std::optional<std::string> userData;
  std::optional<std::string> content;
  std::optional<std::string> fileUrl;
  std::optional<std::string> filePath;
  std::optional<std::string> fileExt;
  double duration = 0;
  bool isChunk = false;
  std::optional<std::string> woId;
  std::optional<std::string> alias;
};
