#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"

namespace testbed {

class RoomMediaMixer;

// The meeting rooms' own end of calls, as a room's server answers them: joining a room is a call
// to its number, and an invitation into a room is a call from the server to the invitee.
//
// A join: the invite to a room number is answered at once with ringing and an answer carrying the
// room's media description, or refused with the cause the rooms give (a dismissed room, a wrong
// password) or, when the room's media has no free place, with kCauseRoomFull. The caller is then
// in the room. The caller's ACK is taken, its BYE or cancel answered with 200 (the caller leaves
// the room).
// An invitation: the server sends the invitee an invite with the room's description and the
// caller data "confid=<room>;conftype=<type>;dpname=<name>;" from the inviting account; the
// invitee's answer is acknowledged and puts it into the room, its refusal is acknowledged and
// reported for the inviter.
// The room ends calls itself on command (removal, dismissal): a BYE for a call in the room, a
// cancel for an invitation not answered yet; the member's answer to it closes the call.
//
// Media: each room with calls has a RoomMediaMixer of kRoomPlaces places; every call holds one
// place, whose port pair (from the kernel, on 127.0.0.1) its description names, and the room
// sends the call's member the mix of the others to the audio port of the member's own
// description. A member is heard once in the room, in an intercom only while it holds the
// microphone. A call that ends frees its place; a room without calls drops its mixer. Audio is
// PCMU; a video call's description also names VP8 on a fixed port that carries nothing.
//
// Threads: none of its own (each mixer has its threads); the connector server calls it under its
// lock.
class RoomCalls {
 public:
  static constexpr int kRoomPlaces = 6;
  static constexpr uint32_t kCauseRoomFull = 486;
  static constexpr int kRoomVideoPort = 30002;
  static constexpr uint32_t kEventInvite = 1;

  // What the rooms say of a call to `roomId` with its caller data: 0 or the cause refusing it, and
  // whether the room is an intercom.
  struct Admission {
    uint32_t cause = 0;
    bool intercom = false;
  };
  using Admit = std::function<Admission(const std::string& roomId, const std::string& callerData)>;

  // What an event of a room call leads to.
  struct Outcome {
    std::vector<CallEventDataInner> toSender;  // pushed back to the sender, in order
    std::optional<std::string> joined;         // the room the sender is in from now on
    std::optional<std::string> left;           // the room the sender is no longer in
    std::optional<std::string> refusedRoom;    // an invitation into this room was refused...
    std::string inviter;                       // ...that this account sent
  };
  // An event the room sends an account on its own.
  struct Push {
    std::string account;
    CallEventDataInner event;
  };

  // Told of every datagram of the rooms' media (RoomMediaMixer::Tap), on the mixers' threads.
  using MediaTap =
      std::function<void(uint16_t fromPort, uint16_t toPort, const uint8_t* bytes, size_t size)>;

  explicit RoomCalls(MediaTap tap = nullptr);
  ~RoomCalls();
  RoomCalls(const RoomCalls&) = delete;
  RoomCalls& operator=(const RoomCalls&) = delete;

  // Whether the event belongs to the rooms: an invite to a room (`isRoom`) or any event of a call
  // that a room holds or refused.
  template <typename IsRoom>
  bool takes(const CallEventDataInner& event, const IsRoom& isRoom) const {
    if (calls_.count(event.callid()) != 0 || refused_.count(event.callid()) != 0) return true;
    return event.callevent() == kEventInvite && isRoom(event.called());
  }
  // One event of a room call from `sender`, the connection's account.
  Outcome handle(const std::string& sender, const CallEventDataInner& event, const Admit& admit);
  // The invite the room's server sends `invitee` for `inviter`; the call is kept until answered.
  // None when the room's media has no free place.
  std::optional<CallEventDataInner> invite(const std::string& inviter, const std::string& invitee,
                                           const std::string& roomId, uint32_t roomType,
                                           const std::string& roomName);
  // Ends the calls of `account` in `roomId` (of every account when empty): the events to push.
  std::vector<Push> end(const std::string& roomId, const std::string& account);
  // In an intercom the others hear only `holder` (nobody when empty).
  void setSpeaker(const std::string& roomId, const std::string& holder);

  // Observation. The room's RTP port for the account's call in the room (0: none).
  uint16_t mediaPortOf(const std::string& roomId, const std::string& account) const;
  // The calls the room holds, ending ones included.
  size_t callCount() const { return calls_.size(); }

 private:
  struct Call {
    std::string account;  // the member's side of the call
    std::string roomId;
    std::string inviter;  // an invitation's sender
    bool joined = false;
    bool ending = false;  // the room ended it; the member's answer closes it
    int place = -1;       // its place in the room's media
    // The parties as the call's invite named them; every event of the room's carries them, as
    // the member's engine takes none from anyone else.
    std::string caller;
    std::string called;
  };
  struct Room {
    std::unique_ptr<RoomMediaMixer> media;
    std::vector<std::string> places;  // the call id holding each place; empty: free
    bool intercom = false;
  };

  // A free place of the room's media for `callid` (made on the room's first call); -1 when none.
  int takePlace(const std::string& roomId, const std::string& callid, bool intercom);
  void freePlace(Call& call);
  // The member of the call receives the room's mix at `sdp`'s audio port.
  void sendTo(const Call& call, const SessionDesProtocolInner& sdp);
  // Who is heard in the room now.
  void updateHeard(const std::string& roomId);

  std::map<std::string, Call> calls_;  // by call id
  std::set<std::string> refused_;      // joins refused: their last events are taken quietly
  std::map<std::string, Room> rooms_;
  std::map<std::string, std::string> speakers_;  // intercom -> microphone holder
  uint64_t nextCall_ = 1;
  const MediaTap tap_;
};

}  // namespace testbed
