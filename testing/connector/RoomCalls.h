#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"

namespace testbed {

// The meeting rooms' own end of calls, as a room's server answers them: joining a room is a call
// to its number, and an invitation into a room is a call from the server to the invitee.
//
// A join: the invite to a room number is answered at once with ringing and an answer carrying the
// room's media description (PCMU audio, VP8 video for a video call); the caller is then in the
// room. The caller's ACK is taken, its BYE or cancel answered with 200 (the caller leaves the
// room).
// An invitation: the server sends the invitee an invite with an offer and the caller data
// "confid=<room>;conftype=<type>;dpname=<name>;" from the inviting account; the invitee's answer
// is acknowledged and puts it into the room, its refusal is acknowledged.
//
// No media flows: the descriptions name 127.0.0.1 and fixed ports. Threads: none of its own; the
// connector server calls it under its lock.
class RoomCalls {
 public:
  static constexpr int kRoomMediaPort = 30000;

  // What an event of a room call leads to.
  struct Outcome {
    std::vector<CallEventDataInner> toSender;  // pushed back to the sender, in order
    std::optional<std::string> joined;         // the room the sender is in from now on
    std::optional<std::string> left;           // the room the sender is no longer in
  };

  // Whether the event belongs to the rooms: an invite to a room (`isRoom`) or any event of a call
  // that a room holds.
  template <typename IsRoom>
  bool takes(const CallEventDataInner& event, const IsRoom& isRoom) const {
    if (calls_.count(event.callid()) != 0) return true;
    return event.callevent() == kEventInvite && isRoom(event.called());
  }
  // One event of a room call from `sender`, the connection's account.
  Outcome handle(const std::string& sender, const CallEventDataInner& event);
  // The invite the room's server sends `invitee` for `inviter`; the call is kept until answered.
  CallEventDataInner invite(const std::string& inviter, const std::string& invitee,
                            const std::string& roomId, uint32_t roomType,
                            const std::string& roomName);

  static constexpr uint32_t kEventInvite = 1;

 private:
  struct Call {
    std::string account;  // the member's side of the call
    std::string roomId;
    bool joined = false;
  };

  std::map<std::string, Call> calls_;  // by call id
  uint64_t nextCall_ = 1;
};

}  // namespace testbed
