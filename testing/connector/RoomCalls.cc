/*
 * Plays the room's side of each call: it turns a member's event into replies and changes of
 * membership, and starts or ends calls for the room. Each live call holds one numbered place in
 * its room's mixer, and the place list stores call ids, so `calls_` and `rooms_` must change
 * together. A place is taken first, then the call is stored, and only then does `updateHeard()`
 * run, because it looks the ids up in `calls_`. Freeing the last place destroys the room's mixer,
 * while a call the room ended stays in `calls_` until its member reacts.
 */
#include "testing/connector/RoomCalls.h"

#include <algorithm>
#include <charconv>

#include "testing/media/RoomMediaMixer.h"

namespace testbed {
namespace {

constexpr uint32_t kEventRinging = 2;
constexpr uint32_t kEventAnswer = 4;  // also the 200 that ends a BYE or cancel
constexpr uint32_t kEventAck = 6;
constexpr uint32_t kEventBye = 7;
constexpr uint32_t kEventCancel = 8;
constexpr uint32_t kEventRefuse = 10;
// The first value goes into an invite's call fields; the two after it are room types, as
// `invite()` receives them.
constexpr uint32_t kVideoCall = 1;
constexpr uint32_t kVideoRoom = 2;
constexpr uint32_t kIntercom = 3;
constexpr const char* kRoomAddress = "127.0.0.1";

// The room's media: PCMU audio at `audioPort` and, for video, VP8.
SessionDesProtocolInner roomSdp(uint16_t audioPort, bool video) {
  SessionDesProtocolInner sdp;
  sdp.mutable_ownercre()->set_sessionid(1);
  sdp.mutable_ownercre()->set_sessionver(0);
  sdp.mutable_ownercre()->set_connaddr(kRoomAddress);
  ConnInfoInner* connection = sdp.mutable_conninfo();
  connection->set_connnettype("IN");
  connection->set_connaddrtype("IP4");
  connection->set_connaddr(kRoomAddress);
  // Fills one media line and its attributes. Audio uses payload type 0, which RTP assigns to PCMU
  // at 8000 Hz; 120 lies in the dynamic range, so only the rtpmap attribute ties it to VP8.
  const auto media = [](MediaDesNameAddrInner* line,
                        google::protobuf::RepeatedPtrField<MediaAttrInner>* attributes,
                        const char* type, int port, int payloadType, const char* name,
                        uint32_t rate) {
    line->set_mediatype(type);
    line->set_mediaport(std::to_string(port));
    line->set_mediaprotocol("RTP/AVP");
    line->add_mediaformat()->set_formatcontent(std::to_string(payloadType));
    MediaAttrInner* rtpmap = attributes->Add();
    rtpmap->set_mediaattrfielname("rtpmap");
    rtpmap->set_mdeiaformat(payloadType);
    rtpmap->set_mimetype(name);
    rtpmap->set_samplerate(rate);
    attributes->Add()->set_mediaattrfielname("sendrecv");
  };
  media(sdp.mutable_audiomediadesnameaddr(), sdp.mutable_audiomediaattribute(), "audio", audioPort,
        0, "PCMU", 8000);
  if (video) {
    media(sdp.mutable_videomediadesnameaddr(), sdp.mutable_videomediaattribute(), "video",
          RoomCalls::kRoomVideoPort, 120, "VP8", 90000);
  }
  return sdp;
}

CallEventDataInner event(uint32_t code, const std::string& callid, const std::string& caller,
                         const std::string& called) {
  CallEventDataInner made;
  made.set_callevent(code);
  made.set_callid(callid);
  made.set_caller(caller);
  made.set_called(called);
  return made;
}

}  // namespace

RoomCalls::RoomCalls(MediaTap tap) : tap_(std::move(tap)) {}
// Defined here because destroying the `unique_ptr` to RoomMediaMixer needs the complete type,
// which the header only declares.
RoomCalls::~RoomCalls() = default;

// Works in stages: a refused call's id, an unknown id (only an invite counts), a call the room is
// ending, and last an ongoing call. `admit` is asked only for an invite with an unknown id. An
// event from an account other than the call's member changes nothing and gets no reply.
RoomCalls::Outcome RoomCalls::handle(const std::string& sender, const CallEventDataInner& event,
                                     const Admit& admit) {
  Outcome outcome;
  // The id is forgotten with this one event, whatever its code, so the set does not grow with
  // every refusal.
  if (refused_.erase(event.callid()) != 0) return outcome;  // the refused caller's last word
  auto found = calls_.find(event.callid());
  if (found == calls_.end()) {
    if (event.callevent() != kEventInvite) return outcome;
    const std::string& room = event.called();
    const std::string& caller = event.caller().empty() ? sender : event.caller();
    const Admission admission = admit(room, event.userdata());
    uint32_t cause = admission.cause;
    // The place is taken only after admission, so a refused join never creates a mixer. Any -1
    // from `takePlace()` becomes cause 486, including a mixer that could not be started.
    const int place = cause == 0 ? takePlace(room, event.callid(), admission.intercom) : -1;
    if (cause == 0 && place < 0) cause = kCauseRoomFull;
    if (cause != 0) {
      // Qualified with the namespace because the parameter `event` hides the function of that
      // name.
      CallEventDataInner refusal = testbed::event(kEventRefuse, event.callid(), caller, room);
      refusal.set_cause(std::to_string(cause));
      outcome.toSender.push_back(std::move(refusal));
      refused_.insert(event.callid());
      return outcome;
    }
    // A join counts as joined at once, without waiting for the ACK. `account` is the sender, which
    // later events are checked against, while `caller` keeps the name given in the invite.
    Call& call = calls_[event.callid()] =
        Call{sender, room, "", /*joined=*/true, false, place, caller, room};
    if (event.has_sdp()) sendTo(call, event.sdp());
    updateHeard(room);
    outcome.toSender.push_back(testbed::event(kEventRinging, event.callid(), caller, room));
    CallEventDataInner answer = testbed::event(kEventAnswer, event.callid(), caller, room);
    *answer.mutable_sdp() =
        roomSdp(rooms_[room].media->port(place), event.sdp().has_videomediadesnameaddr());
    outcome.toSender.push_back(std::move(answer));
    outcome.joined = room;
    return outcome;
  }
  Call& call = found->second;
  if (sender != call.account) return outcome;
  const auto reply = [&](uint32_t code) {
    outcome.toSender.push_back(testbed::event(code, event.callid(), call.caller, call.called));
  };
  // `end()` has already freed the place, so only the closing exchange is left. An ACK keeps the
  // call; any other event removes it. If the member's own BYE crosses the room's, it is answered
  // with 200 and closes the call.
  if (call.ending) {
    // The member's answer to the room's BYE or cancel, or its own crossing it.
    if (event.callevent() == kEventBye || event.callevent() == kEventCancel) reply(kEventAnswer);
    if (event.callevent() != kEventAck) calls_.erase(found);
    return outcome;
  }
  switch (event.callevent()) {
    case kEventAnswer:
      // A repeated answer, or one to a call the member itself started, is ignored without an ACK.
      if (call.joined) break;
      call.joined = true;
      if (event.has_sdp()) sendTo(call, event.sdp());
      updateHeard(call.roomId);
      outcome.joined = call.roomId;
      reply(kEventAck);
      break;
    case kEventRefuse:
      reply(kEventAck);
      // Only an invitation still open is reported to its inviter.
      if (!call.joined) {
        outcome.refusedRoom = call.roomId;
        outcome.inviter = call.inviter;
      }
      freePlace(call);
      // Erased last, since `call` refers into this map entry and both the reply and `freePlace()`
      // read it.
      calls_.erase(found);
      break;
    case kEventBye:
    case kEventCancel:
      reply(kEventAnswer);
      // A member that ends an invitation it never answered gets its 200 but is not reported as
      // leaving.
      if (call.joined) outcome.left = call.roomId;
      freePlace(call);
      calls_.erase(found);
      break;
    default:
      break;  // ACK, trying, ringing: nothing to say
  }
  return outcome;
}

// Reserves the place before the invitee answers, so open invitations count towards the room's six.
// The counter is shared by all rooms and moves on even when no place is free: the first call into
// room 9001 is "room-9001-1".
std::optional<CallEventDataInner> RoomCalls::invite(const std::string& inviter,
                                                    const std::string& invitee,
                                                    const std::string& roomId, uint32_t roomType,
                                                    const std::string& roomName) {
  const std::string callid = "room-" + roomId + "-" + std::to_string(nextCall_++);
  const int place = takePlace(roomId, callid, roomType == kIntercom);
  if (place < 0) return std::nullopt;
  calls_[callid] = Call{invitee, roomId, inviter, /*joined=*/false, false, place, inviter, invitee};
  // The call is not joined yet, so its place stays muted until the answer arrives.
  updateHeard(roomId);
  const bool video = roomType == kVideoRoom;
  CallEventDataInner made = event(kEventInvite, callid, inviter, invitee);
  made.set_isvoipcall(video ? kVideoCall : 0);
  made.set_calltype(video ? kVideoCall : 0);
  made.set_userdata("confid=" + roomId + ";conftype=" + std::to_string(roomType) +
                    ";dpname=" + roomName + ";");
  *made.mutable_sdp() = roomSdp(rooms_[roomId].media->port(place), video);
  return made;
}

// Calls already ending are skipped, so a second command sends no second BYE. For a room with one
// member and one open invitation, the result is a BYE and a cancel. Places are freed at once, but
// the entries stay in `calls_` for `handle()` to close.
std::vector<RoomCalls::Push> RoomCalls::end(const std::string& roomId, const std::string& account) {
  std::vector<Push> pushes;
  for (auto& [callid, call] : calls_) {
    if (call.roomId != roomId || call.ending || (!account.empty() && call.account != account)) {
      continue;
    }
    pushes.push_back({call.account, event(call.joined ? kEventBye : kEventCancel, callid,
                                          call.caller, call.called)});
    call.ending = true;
    freePlace(call);
  }
  // Ending the whole room also forgets who held the microphone, so later calls under the same room
  // id start without a speaker.
  if (account.empty()) speakers_.erase(roomId);
  return pushes;
}

void RoomCalls::setSpeaker(const std::string& roomId, const std::string& holder) {
  // Kept even when the room has no mixer yet; the holder then counts from the first
  // `updateHeard()` after one exists.
  speakers_[roomId] = holder;
  updateHeard(roomId);
}

uint16_t RoomCalls::mediaPortOf(const std::string& roomId, const std::string& account) const {
  auto room = rooms_.find(roomId);
  if (room == rooms_.end()) return 0;
  for (const auto& [callid, call] : calls_) {
    // An ending call has place -1 and is passed over, as its port may already serve someone else.
    if (call.roomId == roomId && call.account == account && call.place >= 0) {
      return room->second.media->port(call.place);
    }
  }
  return 0;
}

int RoomCalls::takePlace(const std::string& roomId, const std::string& callid, bool intercom) {
  Room& room = rooms_[roomId];
  if (!room.media) {
    room.media = std::make_unique<RoomMediaMixer>(kRoomPlaces, tap_);
    // The entry is removed again so that the next call retries with a new mixer instead of finding
    // a broken one.
    if (!room.media->ok()) {
      rooms_.erase(roomId);
      return -1;
    }
    room.places.assign(kRoomPlaces, "");
    // Only the call that creates the mixer sets this; the argument is ignored for later calls
    // while the room lives.
    room.intercom = intercom;
    // All places are muted before pacing starts, so nobody is heard until `updateHeard()` allows
    // it.
    for (int place = 0; place < kRoomPlaces; ++place) room.media->SetMemberHeard(place, false);
    room.media->StartPacing();
  }
  // The lowest free place wins: with places 0 and 2 held, the call gets 1.
  auto free = std::find(room.places.begin(), room.places.end(), "");
  if (free == room.places.end()) return -1;
  const int place = static_cast<int>(free - room.places.begin());
  if (!room.media->ResetMember(place)) return -1;
  *free = callid;
  return place;
}

void RoomCalls::freePlace(Call& call) {
  const int place = call.place;
  // Cleared first, which makes a second call for the same member harmless: the check below then
  // returns early.
  call.place = -1;
  auto room = rooms_.find(call.roomId);
  if (place < 0 || room == rooms_.end()) return;
  room->second.media->SetMemberHeard(place, false);
  room->second.media->SetMemberDestination(place, 0);
  room->second.places[static_cast<size_t>(place)].clear();
  const auto& places = room->second.places;
  if (std::all_of(places.begin(), places.end(), [](const std::string& id) { return id.empty(); })) {
    rooms_.erase(room);  // the last call went: the mixer and its threads go too
  }
}

void RoomCalls::sendTo(const Call& call, const SessionDesProtocolInner& sdp) {
  auto room = rooms_.find(call.roomId);
  if (call.place < 0 || room == rooms_.end() || !sdp.has_audiomediadesnameaddr()) return;
  const std::string& text = sdp.audiomediadesnameaddr().mediaport();
  uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number that fits 16 bits: "50x4" stops at the x, and "70000" is out
  // of range. Either way the earlier destination stays.
  if (error != std::errc() || end != text.data() + text.size()) return;
  room->second.media->SetMemberDestination(call.place, port);
}

// Recomputes every place from scratch, so it can run after any change. In an intercom with 1001
// and 1002 joined and 1001 holding the microphone, only 1001's place is heard; with no holder
// recorded, none is.
void RoomCalls::updateHeard(const std::string& roomId) {
  auto room = rooms_.find(roomId);
  if (room == rooms_.end()) return;
  auto speaker = speakers_.find(roomId);
  for (size_t place = 0; place < room->second.places.size(); ++place) {
    auto call = calls_.find(room->second.places[place]);
    bool heard = call != calls_.end() && call->second.joined && !call->second.ending;
    if (heard && room->second.intercom) {
      heard = speaker != speakers_.end() && speaker->second == call->second.account;
    }
    room->second.media->SetMemberHeard(static_cast<int>(place), heard);
  }
}

}  // namespace testbed
