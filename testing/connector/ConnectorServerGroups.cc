// ConnectorServer's groups and meetings: requests handed to ConnectorGroups under the server's
// lock, outcomes turned into the answer, stored group notices and meeting notice pushes.

#include <chrono>
#include <vector>

#include "platform/foundation/Base64.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"

namespace testbed {
namespace {

// The text form msgdatecreated carries: decimal milliseconds of the wall clock.
std::string nowMilliseconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

// Runs under lock_, as every call of the directory does.
ConnectorGroups::Accounts ConnectorServer::groupAccounts() {
  // These callbacks read accounts_ without taking lock_. Whoever calls into groups_ already holds
  // it, and a std::mutex must not be locked twice by one thread.
  ConnectorGroups::Accounts accounts;
  accounts.exists = [this](const std::string& name) { return accounts_.count(name) != 0; };
  accounts.nickname = [this](const std::string& name) {
    auto found = accounts_.find(name);
    // An unknown name gives an empty nickname; looking it up with find adds no account.
    return found == accounts_.end() ? std::string() : found->second.profile.nickname;
  };
  accounts.videoSource = [this](const std::string& roomId, const std::string& account,
                                bool published) {
    // roomVideoLocked is used here because roomVideo() would lock lock_ a second time. The first
    // publication may be what starts the video server.
    RoomVideoServer& server = roomVideoLocked();
    server.Publish(roomId, account, published);
    return server.VideoSource(roomId);
  };
  return accounts;
}

// Queues the requester's answer first, then what the outcome means for others, then the calls to
// invitees, so replies holds them in that order.
void ConnectorServer::groupsLocked(const Received& request, std::vector<Reply>& replies) {
  const ConnectorGroups::Outcome outcome =
      groups_.handle(request.envelope.prototype(), request.account, request.body);
  replies.push_back({request.connection, answerFrame(request, outcome.code, outcome.body.get())});
  sendGroupOutcomeLocked(outcome, replies);
  // A refused invitation rings nobody. callInviteesLocked reads the members from the same request
  // body again.
  if (outcome.code == kCodeSuccess && request.envelope.prototype() == kMsgTypeInviteJoinChatRoom) {
    callInviteesLocked(request, replies);
  }
}

// True means the refusal is already in replies and the request is dealt with. A body that does not
// parse, or one of another kind, gives false and adds no reply.
bool ConnectorServer::refusesGroupNoticeLocked(const Received& request,
                                               std::vector<Reply>& replies) {
  SendMsgInner message;
  if (!WireClient::parseLengthDelimited(request.body, &message) ||
      message.msgtype() != ConnectorGroups::kGroupNoticeKind) {
    return false;
  }
  replies.push_back(
      {request.connection, answerFrame(request, ConnectorGroups::kCodeNoticeKindRefused)});
  return true;
}

// Group notices become stored messages, so an offline receiver can still fetch them by version.
// Meeting notices are only pushed, and a receiver without a connection misses them. Needs lock_
// held.
void ConnectorServer::sendGroupOutcomeLocked(const ConnectorGroups::Outcome& outcome,
                                             std::vector<Reply>& replies) {
  for (const ConnectorGroups::GroupNotice& notice : outcome.groupNotices) {
    auto receiver = accounts_.find(notice.receiver);
    if (receiver == accounts_.end()) continue;
    Account& account = receiver->second;
    PushMsgInner stored;
    // The notice takes the receiver's next version: with lastVersion 3 it is stored as 4 and
    // lastVersion becomes 4. Versions count per account, while message ids come from one counter
    // for the server.
    stored.set_version(++account.lastVersion);
    stored.set_msgtype(ConnectorGroups::kGroupNoticeKind);
    stored.set_msgid(std::to_string(nextMessageId_++));
    // The group itself stands as the sender, not the member whose request caused the notice.
    stored.set_msgsender(notice.groupId);
    stored.set_msgreceiver(notice.receiver);
    stored.set_msgdomain(platform::Base64::encode(notice.document));
    stored.set_msgdatecreated(nowMilliseconds());
    account.messages[stored.version()] = stored;
    if (account.connection != 0) {
      replies.push_back(
          {account.connection, pushFrame(kMsgTypePushMsg, stored, options_.encipher)});
    }
  }
  for (const ConnectorGroups::MeetingNotice& notice : outcome.meetingNotices) {
    auto receiver = accounts_.find(notice.receiver);
    if (receiver == accounts_.end() || receiver->second.connection == 0) continue;
    // Meeting notices go out unenciphered whatever options_.encipher says, unlike the group
    // notices above.
    replies.push_back(
        {receiver->second.connection, pushFrame(kMsgTypeSipMessageCmdData, notice.notice, false)});
  }
  // Comes last, so the events ending room calls are queued behind the notices about the same
  // change.
  followRoomsLocked(outcome, replies);
}

// Makes the account a member without any call event from it, and the other members are told as for
// a real join. Returns false for an unknown room and then changes no membership.
bool ConnectorServer::putInRoom(const std::string& account, const std::string& roomId) {
  std::vector<Reply> replies;
  bool known = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    known = groups_.roomExists(roomId);
    if (known) sendGroupOutcomeLocked(groups_.putInRoom(account, roomId), replies);
    ++generation_;
  }
  changed_.notify_all();
  // Sent after the block above has released lock_, from the list filled while it was held.
  sendAll(replies);
  return known;
}

void ConnectorServer::setVoipPrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> hold(lock_);
  groups_.setVoipPrefix(prefix);
}

std::vector<std::string> ConnectorServer::groupMembers(const std::string& groupId) {
  std::lock_guard<std::mutex> hold(lock_);
  return groups_.groupMembers(groupId);
}

std::vector<std::string> ConnectorServer::roomMembers(const std::string& roomId) {
  std::lock_guard<std::mutex> hold(lock_);
  return groups_.roomMembers(roomId);
}

std::vector<std::string> ConnectorServer::roomInvitations(const std::string& roomId) {
  std::lock_guard<std::mutex> hold(lock_);
  return groups_.roomInvitations(roomId);
}

}  // namespace testbed
