/*
 * Checks group and meeting operations from the request to its completion, and from a peer's action
 * to the notice it causes. Each test calls start() first, which logs in 1001 and then the peers. A
 * request then gets a completion that writes into a local `code`, and await() pumps the main loop
 * until that value leaves -1. Meetings that need a call add a step in between: the test waits for
 * the recorded makeCall, reports it answered, and only then awaits the completion. What the server
 * passes on is read from the peers' pushes or from the delegate's lists.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMatch.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECGroupOption.h"
#include "engine/client/ECMeetingManagerImplement.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageBody.h"
#include "engine/client/ECMessageManagerImplement.h"
#include "engine/client/ECShareData.h"
#include "platform/foundation/Base64.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/group/ConfirmInviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/CreateGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/CreateGroupResp.pb.h"
#include "servicecore/source/ECprotobuf/group/DismissGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/JoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/QuitGroup.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeetingResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DismissMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/RecordingCallLayer.h"
#include "testing/connector/ConnectorGroups.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "tests/engineclient/EngineClientEndToEnd.h"

// Groups and meetings as the application uses them: ECDevice on the real engine core, logged in
// at the loopback connector over real sockets as 1001, with bare wire clients as 1002 and 1003.
// Calls go to a recording call layer that the test answers, as the real one will through the
// core's call events; one test runs without a call layer.

namespace {

using testbed::ConnectorGroups;
using testbed::ConnectorServer;
using testbed::WireClient;
using GroupList = std::optional<std::vector<std::shared_ptr<ECGroup>>>;
using MemberList = std::optional<std::vector<std::shared_ptr<ECGroupMember>>>;

// Turns each callback into one line of text, so a test can compare content and order with plain
// strings. The lists have no lock: the callbacks fill them on the main thread, where the tests
// also read them while or after pumping.
class MeetingDelegate : public ECDeviceDelegate {
 public:
  std::vector<std::string> notices;  // main thread
  void onReceiveMultiVoiceMeetingMsg(const std::shared_ptr<ECMultiVoiceMeetingMsg>& m) override {
    // The running type is read at the moment of the callback, not later, so the line also shows
    // whether the engine had already cleared its meeting state when it told the application.
    notices.push_back("voice " + std::to_string(m->type) + " " + m->roomNo.value_or("") +
                      " running " + std::to_string(ECShareData::sharedInstance().runningType));
  }
  void onReceiveInterphoneMeetingMsg(const std::shared_ptr<ECInterphoneMeetingMsg>& m) override {
    notices.push_back("interphone " + std::to_string(m->type));
  }

  // Messages and group notices in the order they came.
  std::vector<std::string> inbox;  // main thread
  void onReceiveMessage(const std::shared_ptr<ECMessage>& message) override {
    // The cast yields null for a body of another kind or for no body at all; the line then ends
    // after the sender and a space.
    const auto* text = dynamic_cast<const ECTextMessageBody*>(message->messageBody.get());
    inbox.push_back("message " + message->from + " " + (text ? text->text : ""));
  }
  void onReceiveGroupNoticeMessage(const std::shared_ptr<ECGroupNoticeMessage>& notice) override {
    std::string line = "notice " + std::to_string(notice->messageType) + " " + notice->groupId;
    // The notice's dynamic type decides which fields are added. A reply gives "notice <type> g1
    // 1002 2", a request to join adds the proposer and the declared text, a departure adds the
    // member. A notice of another class keeps just its type and group id.
    if (const auto* reply = dynamic_cast<const ECReplyInviteGroupMsg*>(notice.get())) {
      line += " " + reply->member + " " + std::to_string(reply->confirm);
    } else if (const auto* proposer = dynamic_cast<const ECProposerMsg*>(notice.get())) {
      line += " " + proposer->proposer + " " + proposer->declared;
    } else if (const auto* quit = dynamic_cast<const ECQuitGroupMsg*>(notice.get())) {
      line += " " + quit->member;
    }
    inbox.push_back(line);
  }
};

// Adds the third account, the call layer and the peers to the device fixture. SetUp() calls
// prepareCore() before it asks for the device, so the factory is in place when the core starts,
// and `withCallLayer_` must have its final value by then.
class GroupMeetingEndToEnd : public EngineClientEndToEnd {
 protected:
  // 1003 joins the accounts; the core gets the recording call layer, or none when told so.
  void prepareCore() override {
    server_.addAccount("1003");
    if (!withCallLayer_) {
      // The factory hands back a null layer instead of being left unset, so the core is told
      // explicitly that there is none. `calls_` stays null here, so called() and lastCallId() must
      // not be used.
      serphone_core_environment().makeCallLayer = [](SerphoneCore&) {
        return std::unique_ptr<CallLayer>();
      };
      return;
    }
    serphone_core_environment().makeCallLayer = [this](SerphoneCore& core) {
      auto layer = std::make_unique<RecordingCallLayer>(core);
      // The core receives ownership with the return; `calls_` is only a borrowed pointer, taken
      // before the move, and may be used only as long as the core keeps the layer.
      calls_ = layer.get();
      return layer;
    };
  }

  // Logs 1001 in on the device and the peers on their wire clients.
  void start() {
    // The delegate is set before the login, so nothing that arrives with or right after the login
    // is missed. The assertions leave only this function when they fail, hence the
    // ASSERT_NO_FATAL_FAILURE around start() in the tests.
    device_->setDelegate(delegate_);
    ASSERT_EQ(login("1001"), 200);
    for (const char* peer : {"1002", "1003"}) {
      // Peers are appended in account order, 1002 and then 1003; peer() relies on that order for
      // its index.
      peers_.push_back(std::make_unique<WireClient>(server_.port()));
      ASSERT_EQ(peers_.back()->login(kAppKey, kAppToken, peer)->protoerrorcode(), 200u);
    }
    meetings_ = device_->meetingManagerImp;
    groups_ = device_->messageManagerImp;
  }

  // Account 1002 is index 0 and 1003 is index 1. Any other number, or a call before start() has
  // filled the list, makes at() throw.
  WireClient& peer(int account) { return *peers_.at(static_cast<size_t>(account - 1002)); }

  // Waits for a completion that sets `code`.
  int64_t await(const int64_t& code) {
    // `code` is a reference to the caller's variable, which the completion changes while the loop
    // is pumped. The caller must set it back to -1 before the next request, or the old result
    // would end the wait at once. If the guard time runs out, the test records a failure and goes
    // on with -1.
    EXPECT_TRUE(pumpUntil([&] { return code != -1; }));
    return code;
  }

  // 1001 creates a group that asks before anyone joins, and invites `invitees`, who must answer;
  // the group's id.
  std::string groupWithInvitees(const std::string& name, const std::vector<std::string>& invitees,
                                const std::optional<std::string>& reason = std::nullopt) {
    auto group = std::make_shared<ECGroup>();
    group->name = name;
    group->mode = 2;
    int64_t code = -1;
    // The completion's group is ignored: the id is read below from the object passed in, which the
    // engine fills. That is only valid once await() has returned; without an id the function
    // returns an empty string.
    groups_->createGroup(
        group, [&](const ECError& e, const std::shared_ptr<ECGroup>&) { code = e.errorCode; });
    EXPECT_EQ(await(code), 200);
    const std::string groupId = group->groupId.value_or("");
    code = -1;
    // The last number asks for the invitee's own confirmation, so the invited accounts are not
    // members until acceptInvitation() has run for them.
    groups_->inviteJoinGroup(groupId, reason, invitees, 2,
                             [&](const ECError& e, const std::string&,
                                 const std::vector<std::string>&) { code = e.errorCode; });
    EXPECT_EQ(await(code), 200);
    return groupId;
  }

  // The peer accepts 1001's invitation into the group.
  void acceptInvitation(int account, const std::string& groupId) {
    // Sent from the peer's own connection, which tells the server who accepts; the message names
    // only the group and the inviter. The 2 is the accepting answer, and it comes back to 1001 as
    // the `confirm` of the reply notice.
    ConfirmInviteJoinGroupInner accept;
    accept.set_groupid(groupId);
    accept.set_invitor("1001");
    accept.set_confirm(2);
    ASSERT_EQ(peer(account)
                  .answer(peer(account).request(kMsgTypeConfirmInviteJoinGroup, accept))
                  ->protoerrorcode(),
              200u);
  }

  // Pumps the main loop until the call layer was asked for `line` (a prefix).
  bool called(const std::string& line) {
    // Looks through all calls recorded so far, so a line from an earlier step satisfies it at
    // once. It suits calls that a test expects for the first time.
    return pumpUntil([&] { return !calls_->callsStartingWith(line).empty(); });
  }

  // The meeting call the layer was asked for last: its call id.
  std::string lastCallId() {
    // Waits first, because the call may be made only after an answer from the server, and back()
    // needs at least one entry.
    EXPECT_TRUE(called("makeCall("));
    const std::string line = calls_->callsStartingWith("makeCall(").back();
    // "makeCall(" has 9 characters, so the id runs from index 9 up to the first comma: in
    // "makeCall(c1,0,8001)" the comma is at 11 and the length is 11 - 9 = 2, giving "c1".
    return line.substr(9, line.find(',') - 9);
  }

  // Read once, in prepareCore(); changing it in a test body has no effect.
  bool withCallLayer_ = true;
  std::shared_ptr<MeetingDelegate> delegate_ = std::make_shared<MeetingDelegate>();
  std::vector<std::unique_ptr<WireClient>> peers_;
  RecordingCallLayer* calls_ = nullptr;
  std::shared_ptr<ECMeetingManagerImplement> meetings_;
  std::shared_ptr<ECMessageManagerImplement> groups_;  // its group operations
};

// Runs the same fixture with a core that cannot place calls, to check how a meeting request fails.
class GroupMeetingWithoutCallLayer : public GroupMeetingEndToEnd {
 protected:
  // The constructor is early enough: the base has already set the default of true, and SetUp()
  // runs only after construction.
  GroupMeetingWithoutCallLayer() { withCallLayer_ = false; }
};

// Takes one group through its life: created, joined, queried, changed, searched and dismissed. The
// steps build on each other, so the dismissal has to come last.
TEST_F(GroupMeetingEndToEnd, GroupsAreCreatedRunAndFound) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string groupId = groupWithInvitees("team", {"1002", "1003"}, "join us");
  // The connector belongs to this test's fixture, so its numbering starts afresh and the first
  // group is g1.
  ASSERT_EQ(groupId, "g1");
  ASSERT_NO_FATAL_FAILURE(acceptInvitation(1002, groupId));
  int64_t code = -1;

  GroupList own;
  code = -1;
  groups_->queryOwnGroups([&](const ECError& e, const GroupList& list) {
    code = e.errorCode;
    own = list;
  });
  ASSERT_EQ(await(code), 200);
  ASSERT_TRUE(own);
  ASSERT_EQ(own->size(), 1u);
  EXPECT_EQ(own->at(0)->name, "team");
  EXPECT_EQ(own->at(0)->owner, "1001");
  // 1001 and 1002 make two: 1003 was invited as well but has not answered and does not count.
  EXPECT_EQ(own->at(0)->memberCount, 2);

  MemberList members;
  code = -1;
  groups_->queryGroupMembers(groupId,
                             [&](const ECError& e, const std::string&, const MemberList& l) {
                               code = e.errorCode;
                               members = l;
                             });
  ASSERT_EQ(await(code), 200);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ(members->at(0)->memberId, "1001");
  EXPECT_EQ(members->at(0)->role, 1);
  EXPECT_EQ(members->at(1)->memberId, "1002");

  auto card = std::make_shared<ECGroupMember>();
  card->memberId = "1001";
  card->groupId = groupId;
  card->display = "Boss";
  code = -1;
  groups_->modifyMemberCard(
      card, [&](const ECError& e, const std::shared_ptr<ECGroupMember>&) { code = e.errorCode; });
  ASSERT_EQ(await(code), 200);
  std::shared_ptr<ECGroupMember> read;
  code = -1;
  groups_->queryMemberCard("1001", groupId,
                           [&](const ECError& e, const std::shared_ptr<ECGroupMember>& member) {
                             code = e.errorCode;
                             read = member;
                           });
  ASSERT_EQ(await(code), 200);
  // `read` may be dereferenced only because the code was asserted to be 200 first.
  EXPECT_EQ(read->display, "Boss");
  EXPECT_EQ(read->groupId, groupId);

  auto option = std::make_shared<ECGroupOption>();
  option->groupId = groupId;
  option->isNotice = false;
  code = -1;
  groups_->setGroupMessageOption(
      option, [&](const ECError& e, const std::optional<std::string>&) { code = e.errorCode; });
  ASSERT_EQ(await(code), 200);

  // Type 1 searches by group id, type 2 by a part of the name: "ea" is inside "team". Both must
  // find the same single group.
  for (const auto& [type, keywords] :
       std::vector<std::pair<uint64_t, std::string>>{{1, groupId}, {2, "ea"}}) {
    auto match = std::make_shared<ECGroupMatch>();
    match->searchType = type;
    match->keywords = keywords;
    GroupList found;
    code = -1;
    groups_->searchPublicGroups(match, [&](const ECError& e, const GroupList& list) {
      code = e.errorCode;
      found = list;
    });
    ASSERT_EQ(await(code), 200);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u) << keywords;
    EXPECT_EQ(found->at(0)->groupId, groupId);
  }

  // Dismissing another's group is refused by the server.
  CreateGroupInner create;
  // 1003 creates this group over its own connection and so owns it; 1001 is then an outsider to
  // it.
  create.set_groupname("theirs");
  CreateGroupRespInner theirs;
  ASSERT_TRUE(WireClient::parseBody(
      *peer(1003).answer(peer(1003).request(kMsgTypeCreateGroup, create)), &theirs));
  code = -1;
  groups_->deleteGroup(theirs.groupid(),
                       [&](const ECError& e, const std::string&) { code = e.errorCode; });
  EXPECT_EQ(await(code), ConnectorGroups::kCodeNotGroupOwner);

  // The own dismissal reaches the member as a group notice.
  code = -1;
  groups_->deleteGroup(groupId, [&](const ECError& e, const std::string&) { code = e.errorCode; });
  ASSERT_EQ(await(code), 200);
  bool dismissed = false;
  // Other pushes may be queued for 1002 ahead of the dismissal, so up to three are read, stopping
  // at the first match. A push that fails to arrive ends the test.
  for (int i = 0; i < 3 && !dismissed; ++i) {
    auto push = peer(1002).pushOf(kMsgTypePushMsg);
    ASSERT_TRUE(push);
    PushMsgInner message;
    ASSERT_TRUE(WireClient::parseBody(*push, &message));
    const std::string document = platform::Base64::decode(message.msgdomain()).value_or("");
    // A match needs the notice's message type, the group as the sender and the audit type in the
    // decoded document. Text that cannot be decoded becomes empty and does not match.
    dismissed = message.msgtype() == 9 && message.msgsender() == groupId &&
                document.find("'auditType':4") != std::string::npos;
  }
  EXPECT_TRUE(dismissed);
}

// Checks that group notices and an ordinary message reach the delegate in the order in which the
// peers caused them. Each group request is answered before the next step, which fixes the order on
// the server.
TEST_F(GroupMeetingEndToEnd, GroupNoticesReachTheOwnerAmongItsMessages) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string groupId = groupWithInvitees("club", {"1002"});
  ASSERT_NO_FATAL_FAILURE(acceptInvitation(1002, groupId));
  ASSERT_TRUE(peer(1003).sendText("1001", "between"));
  JoinGroupInner join;
  join.set_groupid(groupId);
  join.set_declared("let me in");
  join.set_joiner("1002");  // not believed: the connection's login asks
  ASSERT_EQ(peer(1003).answer(peer(1003).request(kMsgTypeJoinGroup, join))->protoerrorcode(), 200u);
  QuitGroupInner quit;
  quit.set_groupid(groupId);
  ASSERT_EQ(peer(1002).answer(peer(1002).request(kMsgTypeQuitGroup, quit))->protoerrorcode(), 200u);

  const std::vector<std::string> expected = {
      "notice " + std::to_string(kECGroupNoticeReplyInvite) + " " + groupId + " 1002 2",
      "message 1003 between",
      "notice " + std::to_string(kECGroupNoticeProposer) + " " + groupId + " 1003 let me in",
      "notice " + std::to_string(kECGroupNoticeQuit) + " " + groupId + " 1002",
  };
  // Waits for at least as many entries as expected, then compares the whole list, so a swapped
  // entry or an extra one received by then fails the test.
  ASSERT_TRUE(pumpUntil([&] { return delegate_->inbox.size() >= expected.size(); }));
  EXPECT_EQ(delegate_->inbox, expected);
}

// Follows a room from its creation to leaving it, with the test playing the answering side of the
// call.
TEST_F(GroupMeetingEndToEnd, AVoiceRoomIsCreatedJoinedListedAndLeft) {
  ASSERT_NO_FATAL_FAILURE(start());
  server_.setVoipPrefix("123456");
  auto params = std::make_shared<ECCreateMeetingParams>();
  params->meetingName = "room";
  params->meetingPwd = "secret";
  params->keywords = "music chat";
  params->square = 30;
  params->autoJoin = true;
  int64_t code = -1;
  std::optional<std::string> joined;
  meetings_->createMultMeetingByType(params,
                                     [&](const ECError& e, const std::optional<std::string>& room) {
                                       code = e.errorCode;
                                       joined = room;
                                     });
  // With autoJoin the creation leads to a call, so this waits for makeCall and not for the
  // completion, which is awaited only after the call is answered.
  const std::string callid = lastCallId();
  const std::string encoded = ECMeetingManagerImplement::encodedPassword("secret");
  // Guards the comparison below, which would also hold if the encoding came out empty on both
  // sides.
  EXPECT_FALSE(encoded.empty());
  EXPECT_EQ(calls_->callsStartingWith("setUserData(").back(),
            "setUserData(2,tel=;nickname=;confpwd=" + encoded + ")");
  const std::string makeCall = calls_->callsStartingWith("makeCall(").back();
  // Cuts out the text between the last comma and the closing bracket. For "makeCall(c1,0,8001)"
  // the size is 19 and the last comma is at 13, so 19 - 13 - 2 = 4 characters from index 14 give
  // "8001".
  const std::string room =
      makeCall.substr(makeCall.rfind(',') + 1, makeCall.size() - makeCall.rfind(',') - 2);
  EXPECT_EQ(makeCall, "makeCall(" + callid + ",0," + room + ")");
  // The meeting counts as running from the moment the call is placed, before anyone has answered.
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 2u);
  calls_->reportAnswered(callid);
  ASSERT_EQ(await(code), 200);
  EXPECT_EQ(joined, room);
  EXPECT_TRUE(calls_->getLoudSpeakerStatus());

  std::optional<std::vector<std::shared_ptr<ECMeetingRoom>>> rooms;
  code = -1;
  meetings_->listAllMultMeetingsByMeetingType(
      1, std::string("music"),
      [&](const ECError& e, const std::optional<std::vector<std::shared_ptr<ECMeetingRoom>>>& l) {
        code = e.errorCode;
        rooms = l;
      });
  ASSERT_EQ(await(code), 200);
  ASSERT_TRUE(rooms);
  ASSERT_EQ(rooms->size(), 1u);
  EXPECT_EQ(rooms->at(0)->roomNo, room);
  EXPECT_EQ(rooms->at(0)->creator, "1001");
  EXPECT_TRUE(rooms->at(0)->isValidate);

  // The call was only recorded, so the test itself puts 1001 into the room; the member query below
  // then has one entry to return.
  ASSERT_TRUE(server_.putInRoom("1001", room));
  std::optional<std::vector<std::shared_ptr<ECMeetingMember>>> members;
  code = -1;
  meetings_->queryMeetingMembersByMeetingType(
      1, room,
      [&](const ECError& e,
          const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>& list) {
        code = e.errorCode;
        members = list;
      });
  ASSERT_EQ(await(code), 200);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 1u);
  const auto listed = std::dynamic_pointer_cast<ECMultiVoiceMeetingMember>(members->at(0))->account;
  EXPECT_EQ(listed->account, "1001");
  // Named with the prefix, the member is an engine account, not a phone number.
  EXPECT_TRUE(listed->isVoIP);
  EXPECT_EQ(ECShareData::sharedInstance().appPrefix, "123456");
  EXPECT_TRUE(called("setVideoConferenceLocalNamePrefix(123456$)"));

  EXPECT_TRUE(meetings_->exitMeeting());
  EXPECT_TRUE(called("releaseCall(" + callid + ",0)"));
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
}

// Covers the end of a meeting that comes from outside: 1002 owns the room, 1001 joins it and is
// told when it is dismissed.
TEST_F(GroupMeetingEndToEnd, APeersDismissalEndsTheRoomWeJoined) {
  ASSERT_NO_FATAL_FAILURE(start());
  CreateMultimediaMeetingInner create;
  create.set_meetingtype(1);
  create.set_roomname("theirs");
  CreateMultimediaMeetingRespInner made;
  ASSERT_TRUE(WireClient::parseBody(
      *peer(1002).answer(peer(1002).request(kMsgTypeCreateMultimediaMeeting, create)), &made));
  int64_t code = -1;
  meetings_->joinMeeting(
      made.meetingid(), 1, "",
      [&](const ECError& e, const std::optional<std::string>&) { code = e.errorCode; });
  calls_->reportAnswered(lastCallId());
  ASSERT_EQ(await(code), 200);
  // Makes 1001 a member on the server too, so that the dismissal concerns it.
  ASSERT_TRUE(server_.putInRoom("1001", made.meetingid()));

  DismissMultimediaMeetingInner dismiss;
  dismiss.set_meetingtype(1);
  dismiss.set_meetingid(made.meetingid());
  ASSERT_EQ(peer(1002)
                .answer(peer(1002).request(kMsgTypeDismissMultimediaMeeting, dismiss))
                ->protoerrorcode(),
            200u);
  ASSERT_TRUE(pumpUntil([&] { return !delegate_->notices.empty(); }));
  // "running 0" shows that the running type was cleared before the delegate was called, so an
  // application may start another meeting from the callback's state.
  EXPECT_EQ(delegate_->notices.front(), "voice 303 " + made.meetingid() + " running 0");
  EXPECT_FALSE(calls_->getLoudSpeakerStatus());
}

// Checks both directions of an intercom: the invitation and the taken microphone reach the peers,
// the new holder reaches the caller.
TEST_F(GroupMeetingEndToEnd, AnIntercomIsJoinedAndItsMicrophoneTaken) {
  ASSERT_NO_FATAL_FAILURE(start());
  int64_t code = -1;
  std::optional<std::string> intercom;
  meetings_->createInterphoneMeetingWithMembers(
      {"1002", "1003"}, [&](const ECError& e, const std::optional<std::string>& id) {
        code = e.errorCode;
        intercom = id;
      });
  const std::string callid = lastCallId();
  // The id follows the 9 characters of "makeCall(", so ",0,7" must start right after it: with the
  // id "c1" at 9 + 2 = 11. The 7 is the first digit of the intercom's number.
  EXPECT_EQ(calls_->callsStartingWith("makeCall(").back().find(",0,7"), callid.size() + 9);
  calls_->reportAnswered(callid);
  ASSERT_EQ(await(code), 200);
  ASSERT_TRUE(intercom);
  auto invited = peer(1002).pushOf(kMsgTypeSipMessageCmdData);
  ASSERT_TRUE(invited);

  code = -1;
  std::optional<std::string> holder;
  meetings_->controlMicInInterphoneMeeting(
      *intercom, [&](const ECError& e, const std::optional<std::string>& h) {
        code = e.errorCode;
        holder = h;
      });
  ASSERT_EQ(await(code), 200);
  EXPECT_EQ(holder, "1001");
  SipMessageCmdDataInner notice;
  // The invitation may be waiting ahead of the microphone notice, so up to two pushes are read
  // until one carries 205.
  for (int i = 0; i < 2 && notice.var() != 205; ++i) {
    auto push = peer(1003).pushOf(kMsgTypeSipMessageCmdData);
    ASSERT_TRUE(push);
    ASSERT_TRUE(WireClient::parseBody(*push, &notice));
  }
  EXPECT_EQ(notice.var(), 205u);
  EXPECT_EQ(notice.who(), "1001");
}

TEST_F(GroupMeetingWithoutCallLayer, AJoinFailsAfterHalfASecond) {
  ASSERT_NO_FATAL_FAILURE(start());
  int64_t code = -1;
  // Taken before the request, so the measured span includes the whole delay and the lower bound
  // cannot fail through a late start of the measurement.
  const auto asked = std::chrono::steady_clock::now();
  meetings_->joinMeeting(
      "80000001", 1, "",
      [&](const ECError& e, const std::optional<std::string>&) { code = e.errorCode; });
  // Checked before the loop is pumped: the failed attempt must not leave a meeting marked as
  // running while its completion is still pending.
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
  ASSERT_EQ(await(code), 171003);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
}

}  // namespace
