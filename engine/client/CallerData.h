#pragma once

#include <cstdint>
#include <string>

// The caller data an incoming call carries: ";"-closed pieces "key=value". A key counts only at
// the start of its piece, so a value holding "tel=" or "confid=" adds no field; a later piece
// overwrites an earlier one of the same key. Any thread.
namespace CallerData {

struct Fields {
  std::string tel;
  std::string nickname;
  std::string confid;
  std::string dpname;
  int64_t conftype = 1;    // the "conftype" field, else 2 for a video call and 1 otherwise
  bool isMeeting = false;  // a "confid" field came: an invitation into a room
};

Fields parse(const std::string& callerData, int64_t callType);

}  // namespace CallerData
