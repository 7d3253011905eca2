// ConnectorServer's calls with the meeting rooms: joins and invitations answered by RoomCalls
// under the server's lock. A join, or an invitation the invitee answered, puts the account into
// the room, and the end of that call takes it out; the room tells the others as ConnectorGroups
// does. A video room's call descriptions name the room's video server (RoomVideoServer), which
// learns each member's video port from the member's own description. What the rooms decide (a
// removal, a dismissal, an intercom over, the microphone changing hands) reaches the room calls
// here.

#include <charconv>
#include <memory>
#include <optional>
#include <vector>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/meeting/InviteJoinChatRoom.pb.h"
#include "testing/connector/CallRelay.h"
#include "testing/connector/MediaRelay.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"

namespace testbed {

// Returns false, with nothing queued, for a request that is no room call, so the caller can still
// treat it as something else. Otherwise the order in replies is the answer, the events for the
// sender, then what the room tells its members. Needs lock_ held.
bool ConnectorServer::roomCallLocked(const Received& request, std::vector<Reply>& replies) {
  if (request.envelope.prototype() != kMsgTypeCallEventData || request.account.empty()) {
    return false;
  }
  CallEventDataInner event;
  if (!WireClient::parseLengthDelimited(request.body, &event)) return false;
  // roomCalls_ keeps no list of rooms of its own for this check: it asks the directory in groups_
  // through this callback.
  const auto isRoom = [this](const std::string& id) { return groups_.roomKnown(id); };
  if (!roomCalls_.takes(event, isRoom)) return false;
  // Gives the room calls the directory's verdict on a joiner and whether the room is an intercom,
  // without their knowing ConnectorGroups.
  const auto admit = [this](const std::string& roomId, const std::string& callerData) {
    constexpr uint32_t kIntercom = 3;
    return RoomCalls::Admission{groups_.admission(roomId, callerData),
                                groups_.roomType(roomId) == kIntercom};
  };
  const RoomCalls::Outcome outcome = roomCalls_.handle(request.account, event, admit);
  // The request is answered with success whatever was decided; the decision itself travels in the
  // events pushed to the sender.
  replies.push_back({request.connection, answerFrame(request, kCodeSuccess)});
  // Each event is taken by copy because the outcome is const and roomVideoAnswerLocked may rewrite
  // the video port.
  for (CallEventDataInner pushed : outcome.toSender) {
    if (outcome.joined) roomVideoAnswerLocked(*outcome.joined, pushed);
    replies.push_back({request.connection, CallRelay::PushFrame(pushed)});
  }
  if (outcome.joined) {
    // Uses the event as the sender sent it, which holds the member's own video port. The events in
    // toSender carry the room's port instead.
    roomVideoMemberLocked(*outcome.joined, request.account, event);
    sendGroupOutcomeLocked(groups_.putInRoom(request.account, *outcome.joined), replies);
  }
  if (outcome.left) {
    // Leaving a room must not start a video server, so an absent one is simply passed over.
    if (roomVideo_) roomVideo_->RemoveMember(*outcome.left, request.account);
    sendGroupOutcomeLocked(groups_.takeOutOfRoom(request.account, *outcome.left), replies);
  }
  // A refused invitation changes no membership here; the directory works out whom to tell from the
  // room, the inviter and the account that refused.
  if (outcome.refusedRoom) {
    sendGroupOutcomeLocked(
        groups_.refuseInvitation(*outcome.refusedRoom, outcome.inviter, request.account), replies);
  }
  return true;
}

// Rings each invited account that is known and connected. The others are skipped silently, since
// the invitation itself has already been answered. Needs lock_ held.
void ConnectorServer::callInviteesLocked(const Received& request, std::vector<Reply>& replies) {
  InviteJoinChatRoomInner invitation;
  if (!WireClient::parseLengthDelimited(request.body, &invitation)) return;
  const std::string& room = invitation.roomid();
  constexpr uint32_t kPhoneNumber = 1;  // a landing call: no account to call here
  for (const InviteMemberInner& member : invitation.members()) {
    auto invitee = accounts_.find(member.member());
    if (member.type() == kPhoneNumber || invitee == accounts_.end() ||
        invitee->second.connection == 0) {
      continue;
    }
    // An empty result means that this member gets no call.
    std::optional<CallEventDataInner> invite = roomCalls_.invite(
        request.account, member.member(), room, groups_.roomType(room), groups_.roomName(room));
    if (invite) {
      // The invitation has to name the room's video port too, or the invitee would not know where
      // to send its video.
      roomVideoAnswerLocked(room, *invite);
      replies.push_back({invitee->second.connection, CallRelay::PushFrame(*invite)});
    }
  }
}

RoomVideoServer& ConnectorServer::roomVideo() {
  std::lock_guard<std::mutex> hold(lock_);
  return roomVideoLocked();
}

// Looks without starting anything: the result is null until a call, a publication or roomVideo()
// has needed the server.
const RoomVideoServer* ConnectorServer::roomVideoIfStarted() {
  std::lock_guard<std::mutex> hold(lock_);
  return roomVideo_.get();
}

// Creates the server on first use, so a test without video never has one. Needs lock_ held, which
// keeps two callers from each creating one.
RoomVideoServer& ConnectorServer::roomVideoLocked() {
  if (!roomVideo_) roomVideo_ = std::make_unique<RoomVideoServer>();
  return *roomVideo_;
}

// Rewrites only the video port and leaves the rest of the description alone. A description without
// video returns before roomVideoLocked, so an audio call does not start the video server.
void ConnectorServer::roomVideoAnswerLocked(const std::string& roomId, CallEventDataInner& pushed) {
  if (!pushed.has_sdp() || !pushed.sdp().has_videomediadesnameaddr()) return;
  const uint16_t port = roomVideoLocked().RoomPort(roomId);
  // Port 0 means the room has none, and the event keeps the port it came with.
  if (port == 0) return;
  pushed.mutable_sdp()->mutable_videomediadesnameaddr()->set_mediaport(std::to_string(port));
}

void ConnectorServer::roomVideoMemberLocked(const std::string& roomId, const std::string& account,
                                            const CallEventDataInner& event) {
  if (!event.has_sdp() || !event.sdp().has_videomediadesnameaddr()) return;
  const std::string& text = event.sdp().videomediadesnameaddr().mediaport();
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The range is checked before the cast to 16 bits: "70000" would otherwise wrap to 4464. Text
  // that is no number, or "0", registers no member and leaves the join itself untouched.
  if (error != std::errc() || port == 0 || port > 0xFFFF) return;
  roomVideoLocked().AddMember(roomId, account, static_cast<uint16_t>(port));
}

// Carries the directory's decisions over to the room calls, which hold their own state: first a
// change of speaker, then the calls that are over. Needs lock_ held.
void ConnectorServer::followRoomsLocked(const ConnectorGroups::Outcome& outcome,
                                        std::vector<Reply>& replies) {
  if (outcome.speaker) roomCalls_.setSpeaker(outcome.speaker->roomId, outcome.speaker->holder);
  for (const ConnectorGroups::EndedCalls& ended : outcome.endedCalls) {
    // Ending one account's call can produce events for several accounts, so each receiver is
    // looked up by the name in the push.
    for (const RoomCalls::Push& push : roomCalls_.end(ended.roomId, ended.account)) {
      auto account = accounts_.find(push.account);
      if (account == accounts_.end() || account->second.connection == 0) continue;
      replies.push_back({account->second.connection, CallRelay::PushFrame(push.event)});
    }
  }
}

// Gives a tap only when media is relayed and a capture is asked for; otherwise null, and packets
// are not reported at all.
RoomCalls::MediaTap ConnectorServer::roomMediaTap() {
  if (!options_.relayMedia || options_.mediaCapture.empty()) return nullptr;
  return [this](uint16_t fromPort, uint16_t toPort, const uint8_t* bytes, size_t size) {
    // Checked for every packet, because the tap can exist while there is no relay.
    if (mediaRelay_) mediaRelay_->Capture(fromPort, toPort, bytes, size);
  };
}

uint16_t ConnectorServer::roomMediaPort(const std::string& roomId, const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  return roomCalls_.mediaPortOf(roomId, account);
}

}  // namespace testbed
