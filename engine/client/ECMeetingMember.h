#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/client/ECVoIPAccount.h"

// One member of a room or intercom; its kind tells the meeting type. Plain values; one thread at
// a time.
class ECMeetingMember {
 public:
  virtual ~ECMeetingMember() = default;

  int64_t meetingType = 0;
  int64_t role = 0;  // the member's type as the server lists it
};

class ECMultiVoiceMeetingMember : public ECMeetingMember {
 public:
  ECMultiVoiceMeetingMember() { meetingType = 1; }
  std::shared_ptr<ECVoIPAccount> account;
};

class ECMultiVideoMeetingMember : public ECMeetingMember {
 public:
  ECMultiVideoMeetingMember() { meetingType = 2; }
  std::shared_ptr<ECVoIPAccount> voipAccount;
  int64_t videoState = 0;
  std::string videoSource;
};

class ECInterphoneMeetingMember : public ECMeetingMember {
 public:
  ECInterphoneMeetingMember() { meetingType = 3; }
  std::string number;
  bool isOnline = false;
  bool isMic = false;
};
