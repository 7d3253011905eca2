// ConnectorServer's calls with the meeting rooms: joins and invitations answered by RoomCalls
// under the server's lock. A join, or an invitation the invitee answered, puts the account into
// the room, and the end of that call takes it out; the room tells the others as ConnectorGroups
// does. What the rooms decide (a removal, a dismissal, an intercom over, the microphone changing
// hands) reaches the room calls here.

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

bool ConnectorServer::roomCallLocked(const Received& request, std::vector<Reply>& replies) {
  if (request.envelope.prototype() != kMsgTypeCallEventData || request.account.empty()) {
    return false;
  }
  CallEventDataInner event;
  if (!WireClient::parseLengthDelimited(request.body, &event)) return false;
  const auto isRoom = [this](const std::string& id) { return groups_.roomKnown(id); };
  if (!roomCalls_.takes(event, isRoom)) return false;
  const auto admit = [this](const std::string& roomId, const std::string& callerData) {
    constexpr uint32_t kIntercom = 3;
    return RoomCalls::Admission{groups_.admission(roomId, callerData),
                                groups_.roomType(roomId) == kIntercom};
  };
  const RoomCalls::Outcome outcome = roomCalls_.handle(request.account, event, admit);
  replies.push_back({request.connection, answerFrame(request, kCodeSuccess)});
  for (const CallEventDataInner& pushed : outcome.toSender) {
    replies.push_back({request.connection, CallRelay::PushFrame(pushed)});
  }
  if (outcome.joined) {
    sendGroupOutcomeLocked(groups_.putInRoom(request.account, *outcome.joined), replies);
  }
  if (outcome.left) {
    sendGroupOutcomeLocked(groups_.takeOutOfRoom(request.account, *outcome.left), replies);
  }
  if (outcome.refusedRoom) {
    sendGroupOutcomeLocked(
        groups_.refuseInvitation(*outcome.refusedRoom, outcome.inviter, request.account), replies);
  }
  return true;
}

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
    const std::optional<CallEventDataInner> invite = roomCalls_.invite(
        request.account, member.member(), room, groups_.roomType(room), groups_.roomName(room));
    if (invite) replies.push_back({invitee->second.connection, CallRelay::PushFrame(*invite)});
  }
}

void ConnectorServer::followRoomsLocked(const ConnectorGroups::Outcome& outcome,
                                        std::vector<Reply>& replies) {
  if (outcome.speaker) roomCalls_.setSpeaker(outcome.speaker->roomId, outcome.speaker->holder);
  for (const ConnectorGroups::EndedCalls& ended : outcome.endedCalls) {
    for (const RoomCalls::Push& push : roomCalls_.end(ended.roomId, ended.account)) {
      auto account = accounts_.find(push.account);
      if (account == accounts_.end() || account->second.connection == 0) continue;
      replies.push_back({account->second.connection, CallRelay::PushFrame(push.event)});
    }
  }
}

RoomCalls::MediaTap ConnectorServer::roomMediaTap() {
  if (!options_.relayMedia || options_.mediaCapture.empty()) return nullptr;
  return [this](uint16_t fromPort, uint16_t toPort, const uint8_t* bytes, size_t size) {
    if (mediaRelay_) mediaRelay_->Capture(fromPort, toPort, bytes, size);
  };
}

uint16_t ConnectorServer::roomMediaPort(const std::string& roomId, const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  return roomCalls_.mediaPortOf(roomId, account);
}

}  // namespace testbed
