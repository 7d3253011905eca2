// ConnectorServer's calls with the meeting rooms: joins and invitations answered by RoomCalls
// under the server's lock. A join, or an invitation the invitee answered, puts the account into
// the room, and the end of that call takes it out; the room tells the others as ConnectorGroups
// does.

#include <vector>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/meeting/InviteJoinChatRoom.pb.h"
#include "testing/connector/CallRelay.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"

namespace testbed {

bool ConnectorServer::roomCallLocked(const Received& request, std::vector<Reply>& replies) {
  if (request.envelope.prototype() != kMsgTypeCallEventData || request.account.empty()) {
    return false;
  }
  CallEventDataInner event;
  if (!WireClient::parseLengthDelimited(request.body, &event)) return false;
  const auto isRoom = [this](const std::string& id) { return groups_.roomExists(id); };
  if (!roomCalls_.takes(event, isRoom)) return false;
  const RoomCalls::Outcome outcome = roomCalls_.handle(request.account, event);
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
    const CallEventDataInner invite = roomCalls_.invite(
        request.account, member.member(), room, groups_.roomType(room), groups_.roomName(room));
    replies.push_back({invitee->second.connection, CallRelay::PushFrame(invite)});
  }
}

}  // namespace testbed
