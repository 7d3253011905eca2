#pragma once

#include <cstdint>
#include <string>

// What the application fills to create a voice room (type 1) or a video conference (type 2).
// A creation writes its defaults back: type 0 and voice mode 0 become 1. A plain value; one thread
// at a time.
class ECCreateMeetingParams {
 public:
  int64_t meetingType = 1;
  std::string meetingName;  // required
  std::string meetingPwd;   // plain; encoded before it leaves the client library
  std::string keywords;
  int64_t voiceMod = 0;
  int64_t square = 0;
  bool autoClose = false;   // the room closes when its creator leaves
  bool autoDelete = false;
  bool autoJoin = false;    // the creator joins the room once it is created
};
