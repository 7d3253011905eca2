#pragma once

#include <cstdint>
#include <string>

// One call as the application sees it in call events, and as call records keep it. A plain
// value; one thread at a time.
class VoIPCall {
 public:
  std::string callID;
  std::string caller;  // incoming calls: the caller's account
  std::string callee;  // outgoing calls: the called number; meeting calls: the room number
  uint64_t callDirect = 0;  // 0 outgoing, 1 incoming
  uint64_t callStatus = 0;  // 0 proceeding, 1 alerting, 2 failed, 3 incoming, 4 answered,
                            // 11 released
  int64_t callType = 0;     // 0 voice, 1 video, 2 a landing call
  int64_t reason = 0;
};
