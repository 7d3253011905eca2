#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ECVoIPAccount.h"

// The meeting notices the server pushes, one value per meeting kind (they live together here):
// intercom notices 201-206, voice room notices 301-306, video conference notices 601-609. A list
// is absent when it would be empty. Plain values; one thread at a time.

class ECInterphoneMeetingMsg {
 public:
  uint64_t type = 0;
  std::optional<std::string> interphoneId;
  std::optional<std::string> dateCreated;
  std::optional<std::string> fromVoip;
  std::optional<std::vector<std::string>> joinArr;
  std::optional<std::vector<std::string>> exitArr;
  std::optional<std::string> voip;  // who took or released the microphone
};

class ECMultiVoiceMeetingMsg {
 public:
  uint64_t type = 0;
  std::optional<std::string> roomNo;
  std::optional<std::vector<std::shared_ptr<ECVoIPAccount>>> joinArr;
  std::optional<std::vector<std::shared_ptr<ECVoIPAccount>>> exitArr;
  std::shared_ptr<ECVoIPAccount> who;
  std::optional<std::vector<std::shared_ptr<ECVoIPAccount>>> refuseArr;
};

class ECMultiVideoMeetingMsg {
 public:
  uint64_t type = 0;
  std::optional<std::string> roomNo;
  std::optional<std::vector<std::shared_ptr<ECVoIPAccount>>> joinArr;
  std::optional<std::vector<std::shared_ptr<ECVoIPAccount>>> exitArr;
  std::shared_ptr<ECVoIPAccount> who;
  int64_t videoState = 0;
  std::optional<std::string> videoSource;
  std::optional<std::vector<std::shared_ptr<ECVoIPAccount>>> refuseArr;
};
