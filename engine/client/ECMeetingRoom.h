#pragma once

#include <cstdint>
#include <string>

// One room of a room listing; its kind tells a voice room from a video conference. Plain values;
// one thread at a time.
class ECMeetingRoom {
 public:
  virtual ~ECMeetingRoom() = default;

  int64_t meetingType = 0;
  std::string roomNo;  // at most 30 characters; a longer number is kept whole in longMeetingDic
  std::string roomName;
  std::string creator;
  int64_t square = 0;
  std::string keywords;
  int64_t joinNum = 0;
  bool isValidate = false;
};

class ECMultiVoiceMeetingRoom : public ECMeetingRoom {
 public:
  ECMultiVoiceMeetingRoom() { meetingType = 1; }
};

class ECMultiVideoMeetingRoom : public ECMeetingRoom {
 public:
  ECMultiVideoMeetingRoom() { meetingType = 2; }
};
