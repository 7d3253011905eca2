/*
 * Exercises a loopback connector server from the outside: each test starts its own server with
 * three logged-in wire clients and sends it protobuf requests. Answers come back through ask() as
 * a code and, if wanted, a parsed body. What a request causes for other accounts is read from
 * their pushes with notice() for groups and meetingNotice() for rooms and intercoms, or straight
 * from the server's stored state. Pushes are read in the order they arrive, so a notice a test
 * leaves unread turns up at the next read of that type. Ids and message versions start afresh with
 * every test, which is why fixed values such as "g1" can be expected.
 */
#include "testing/connector/ConnectorGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Base64.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/group/ConfirmInviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ConfirmJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/CreateGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/CreateGroupResp.pb.h"
#include "servicecore/source/ECprotobuf/group/DismissGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembers.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroups.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/group/InviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/JoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ModifyGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/QuitGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroups.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMic.pb.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMicResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphone.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphoneResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeetingResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DismissMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingList.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingListResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembers.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/PublishVideo.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"

// Covers the loopback server's groups and meetings over real sockets: group notices as stored
// and pushed messages of kind 9 (invitation with and without an answer, answers, join of a public
// and a private group, quit, dismissal, modification), paging of own groups by border, search,
// the owner and member checks, the refusal of a client's own notice kind, texts to a group passed
// to its other members; rooms created, listed
// by keywords, joined by command, their members with the prefix, dismissed only by the creator;
// intercoms and their microphone. It does not cover member cards and options beyond their
// answers, which the engine's tests reach.

namespace {

using testbed::ConnectorGroups;
using testbed::ConnectorServer;
using testbed::WireClient;

constexpr const char* kConnectorGroupsAppId = "app-key-1";
constexpr const char* kConnectorGroupsAppToken = "app-token-1";

// Accounts 1001, 1002 and 1003 are all online before a test body runs, so whatever the server
// sends them can be read as a push. By convention 1001 mostly owns or creates, while the others
// are members or outsiders.
class ConnectorGroupsTest : public ::testing::Test {
 protected:
  ConnectorGroupsTest() {
    server.addApplication(kConnectorGroupsAppId, kConnectorGroupsAppToken);
    for (const char* account : {"1001", "1002", "1003"}) server.addAccount(account);
    for (int i = 0; i < 3; ++i) {
      clients.push_back(std::make_unique<WireClient>(server.port()));
      // EXPECT and not ASSERT, because a fatal assertion returns from the function, which
      // GoogleTest does not allow in a constructor.
      EXPECT_EQ(
          clients.back()
              ->login(kConnectorGroupsAppId, kConnectorGroupsAppToken, std::to_string(1001 + i))
              ->protoerrorcode(),
          200u);
    }
  }

  // Clients are stored in account order, so 1001 is index 0 and 1003 is index 2. Any other number
  // throws from at(), including one below 1001, which wraps to a huge index.
  WireClient& client(int account) { return *clients.at(static_cast<size_t>(account - 1001)); }

  // Sends a request as `account`; the answer's code, and its body parsed into `body` when given.
  template <typename Answer = CreateGroupRespInner>
  uint32_t ask(int account, uint32_t type, const google::protobuf::MessageLite& request,
               Answer* body = nullptr) {
    WireClient& from = client(account);
    auto answer = from.answer(from.request(type, request));
    EXPECT_TRUE(answer);
    // 0 stands for a missing answer. It equals none of the codes the tests expect by number, so
    // the caller's own comparison with 200 fails as well.
    if (!answer) return 0;
    // The body is parsed whatever the code is, since a refusal can carry one too: the intercom
    // test reads the microphone's holder from it. Calls without a body rely on the template's
    // default type, as nothing can be deduced from the default nullptr.
    if (body) {
      EXPECT_TRUE(WireClient::parseBody(*answer, body));
    }
    return answer->protoerrorcode();
  }

  // The next group notice pushed to `account`: its command document, read as the engine reads it.
  nlohmann::json notice(int account) {
    // Texts to a group arrive under this same message type, so a test must use this helper only
    // where a notice is next in line.
    auto push = client(account).pushOf(kMsgTypePushMsg);
    EXPECT_TRUE(push);
    // Becomes a JSON null, so the failure is recorded here and the caller gets a value without the
    // expected fields.
    if (!push) return nullptr;
    PushMsgInner message;
    EXPECT_TRUE(WireClient::parseBody(*push, &message));
    EXPECT_EQ(message.msgtype(), ConnectorGroups::kGroupNoticeKind);
    // A notice is addressed to the account itself, unlike a group text, whose receiver is the
    // group.
    EXPECT_EQ(message.msgreceiver(), std::to_string(account));
    // The document travels as Base64 in msgdomain. Undecodable data becomes an empty text, which
    // then fails to parse below.
    std::string text = platform::Base64::decode(message.msgdomain()).value_or("");
    // The document is written with single quotes, which JSON does not accept: {'confirm':2}
    // becomes {"confirm":2}. Every apostrophe is replaced, so a test's names and declared texts
    // should contain none.
    std::replace(text.begin(), text.end(), '\'', '"');
    // With exceptions turned off, a malformed document gives a discarded value instead of
    // throwing.
    return nlohmann::json::parse(text, nullptr, false);
  }

  // Reads the next room or intercom notice, which is a plain protobuf body with no inner document.
  // When none comes, the returned message is empty and its var() is 0, so the caller's check of
  // the code fails too.
  SipMessageCmdDataInner meetingNotice(int account) {
    auto push = client(account).pushOf(kMsgTypeSipMessageCmdData);
    EXPECT_TRUE(push);
    SipMessageCmdDataInner notice;
    if (push) {
      EXPECT_TRUE(WireClient::parseBody(*push, &notice));
    }
    return notice;
  }

  // Returns the id the server gave the group, or an empty string if creation failed. Ids count up
  // over the whole server and not per owner: in the paging test the seventh group made is "g7",
  // though it is the first of its owner.
  std::string createGroup(int owner, const std::string& name, uint32_t permission,
                          bool discussion = false) {
    CreateGroupInner request;
    request.set_groupname(name);
    request.set_permission(permission);
    // Left unset for an ordinary group; the paging test finds such groups under target 2 and
    // discussions under target 1.
    if (discussion) request.set_target(1);
    CreateGroupRespInner answer;
    EXPECT_EQ(ask(owner, kMsgTypeCreateGroup, request, &answer), 200u);
    return answer.groupid();
  }

  // Declared before the clients, because members are destroyed in reverse order: the connections
  // close while the server still exists.
  ConnectorServer server;
  std::vector<std::unique_ptr<WireClient>> clients;
};

// Follows one group through its whole life. The steps build on each other: the membership each
// leaves behind decides who is told about the next, and the count of stored notices at the end
// depends on all of them.
TEST_F(ConnectorGroupsTest, InvitationsAnswersAndDismissalReachTheMembersAsNotices) {
  const std::string group = createGroup(1001, "team", 3);
  EXPECT_EQ(group, "g1");

  InviteJoinGroupInner invitation;
  invitation.set_invitor("1003");  // the connection's login acts, not this field
  invitation.set_groupid(group);
  invitation.add_members("1002");
  // In an invitation, 2 asks the invitee for an answer and 1 makes it a member at once, as the
  // second invitation below shows.
  invitation.set_confirm(2);
  invitation.set_declared("come");
  EXPECT_EQ(ask(1001, kMsgTypeInviteJoinGroup, invitation), 200u);
  const nlohmann::json invited = notice(1002);
  EXPECT_EQ(invited["auditType"], 2);
  EXPECT_EQ(invited["groupId"], group);
  EXPECT_EQ(invited["groupName"], "team");
  // The inviter named is the account that is logged in, although the request claimed 1003.
  EXPECT_EQ(invited["member"], "1001");
  EXPECT_EQ(invited["declared"], "come");
  EXPECT_EQ(invited["confirm"], 2);
  // The invitation alone adds nobody; 1002 appears in the list only after it has accepted.
  EXPECT_EQ(server.groupMembers(group), std::vector<std::string>{"1001"});

  ConfirmInviteJoinGroupInner accept;
  accept.set_groupid(group);
  accept.set_invitor("1001");
  // In an answer, 2 means accepted.
  accept.set_confirm(2);
  EXPECT_EQ(ask(1002, kMsgTypeConfirmInviteJoinGroup, accept), 200u);
  const nlohmann::json answered = notice(1001);
  EXPECT_EQ(answered["auditType"], 8);
  EXPECT_EQ(answered["member"], "1002");
  EXPECT_EQ(answered["confirm"], 2);
  // Accepting uses up the pending invitation, so the same answer sent again finds nothing to
  // confirm.
  EXPECT_EQ(ask(1002, kMsgTypeConfirmInviteJoinGroup, accept),
            ConnectorGroups::kCodeNoSuchGroupRequest);

  // Invited without an answer: a member at once.
  invitation.clear_members();
  // The message is reused and add_members appends, so without the clearing 1002 would be invited a
  // second time.
  invitation.add_members("1003");
  invitation.set_confirm(1);
  EXPECT_EQ(ask(1001, kMsgTypeInviteJoinGroup, invitation), 200u);
  EXPECT_EQ(notice(1003)["confirm"], 1);
  EXPECT_EQ(server.groupMembers(group), (std::vector<std::string>{"1001", "1002", "1003"}));

  QuitGroupInner quit;
  quit.set_groupid(group);
  EXPECT_EQ(ask(1003, kMsgTypeQuitGroup, quit), 200u);
  EXPECT_EQ(notice(1001)["auditType"], 5);
  // This is the second notice 1002 reads: it was not told when 1003 was added, only when 1003
  // quit.
  EXPECT_EQ(notice(1002)["member"], "1003");
  quit.set_groupid(group);
  // The owner stays bound to its group and can end it only by dismissal.
  EXPECT_EQ(ask(1001, kMsgTypeQuitGroup, quit), ConnectorGroups::kCodeOwnerCannotQuit);

  ModifyGroupInner modify;
  modify.set_groupid(group);
  modify.set_groupname("crew");
  // The refused change must send no notice, or 1002 would read it in place of the real one below.
  EXPECT_EQ(ask(1002, kMsgTypeModifyGroup, modify), ConnectorGroups::kCodeNotGroupOwner);
  EXPECT_EQ(ask(1001, kMsgTypeModifyGroup, modify), 200u);
  const nlohmann::json modified = notice(1002);
  EXPECT_EQ(modified["auditType"], 10);
  // The ext field is a JSON document inside a string, so it needs a second parse. It holds just
  // the field that was changed.
  EXPECT_EQ(nlohmann::json::parse(modified["ext"].get<std::string>()),
            nlohmann::json({{"name", "crew"}}));

  DismissGroupInner dismiss;
  dismiss.set_groupid(group);
  EXPECT_EQ(ask(1002, kMsgTypeDismissGroup, dismiss), ConnectorGroups::kCodeNotGroupOwner);
  EXPECT_EQ(ask(1001, kMsgTypeDismissGroup, dismiss), 200u);
  EXPECT_EQ(notice(1002)["auditType"], 4);
  // Once dismissed, the group is unknown even to its former owner.
  EXPECT_EQ(ask(1001, kMsgTypeDismissGroup, dismiss), ConnectorGroups::kCodeNoSuchGroup);

  // The notices were stored under the receivers' versions.
  const std::vector<PushMsgInner> stored = server.storedMessages("1002");
  // Four notices for 1002: the invitation (2), the quit of 1003 (5), the new name (10) and the
  // dismissal (4). Being fatal, this check also keeps back() from running on an empty list.
  ASSERT_EQ(stored.size(), 4u);
  // Versions count from 1 for each receiver, so the fourth message has version 4.
  EXPECT_EQ(stored.back().version(), 4u);
  // The sender of a notice is the group and not the member who acted.
  EXPECT_EQ(stored.back().msgsender(), group);
}

// Permission 1 lets an account in at once and the owner is merely informed (auditType 3).
// Permission 2 turns the same request into a question to the owner (auditType 1), whose answer
// decides.
TEST_F(ConnectorGroupsTest, PublicGroupsAreJoinedAtOnceOthersThroughTheOwner) {
  const std::string open = createGroup(1001, "open", 1);
  const std::string closed = createGroup(1001, "closed", 2);
  JoinGroupInner join;
  join.set_groupid(open);
  join.set_declared("hi");
  EXPECT_EQ(ask(1002, kMsgTypeJoinGroup, join), 200u);
  const nlohmann::json joined = notice(1001);
  EXPECT_EQ(joined["auditType"], 3);
  EXPECT_EQ(joined["member"], "1002");
  EXPECT_EQ(ask(1002, kMsgTypeJoinGroup, join), ConnectorGroups::kCodeAlreadyGroupMember);

  join.set_groupid(closed);
  // Here 200 says only that the request was passed on; the member list below is still without
  // 1003.
  EXPECT_EQ(ask(1003, kMsgTypeJoinGroup, join), 200u);
  const nlohmann::json asked = notice(1001);
  EXPECT_EQ(asked["auditType"], 1);
  EXPECT_EQ(asked["member"], "1003");
  EXPECT_EQ(asked["declared"], "hi");
  EXPECT_EQ(server.groupMembers(closed), std::vector<std::string>{"1001"});

  ConfirmJoinGroupInner answer;
  answer.set_groupid(closed);
  answer.set_memberid("1003");
  answer.set_confirm(2);
  // An answer from someone other than the owner is refused and leaves the request pending, so the
  // owner can still accept it next.
  EXPECT_EQ(ask(1002, kMsgTypeConfirmJoinGroup, answer), ConnectorGroups::kCodeNotGroupOwner);
  EXPECT_EQ(ask(1001, kMsgTypeConfirmJoinGroup, answer), 200u);
  const nlohmann::json reply = notice(1003);
  EXPECT_EQ(reply["auditType"], 7);
  // The applicant is told who decided, in the admin field.
  EXPECT_EQ(reply["admin"], "1001");
  EXPECT_EQ(reply["confirm"], 2);
  EXPECT_EQ(server.groupMembers(closed), (std::vector<std::string>{"1001", "1003"}));
}

// The groups made are g1 to g5, the discussion g6, and g7 belonging to 1002. The paged list must
// leave out g6 for its kind and g7 for its owner.
TEST_F(ConnectorGroupsTest, OwnGroupsArePagedByBorderAndKind) {
  for (int i = 0; i < 5; ++i) createGroup(1001, "group" + std::to_string(i), 1);
  createGroup(1001, "talk", 1, /*discussion=*/true);
  createGroup(1002, "elsewhere", 1);

  std::vector<std::string> seen;
  std::string border;
  // Pages of two arrive as g1 g2, g3 g4, g5 and then an empty one, which ends the loop. The last
  // id of each page is the border for the next request, and the listing continues after it, so no
  // group appears twice.
  for (;;) {
    GetOwnerGroupsInner request;
    request.set_pagesize(2);
    request.set_target(2);
    // The first request has no border and therefore starts at the beginning.
    if (!border.empty()) request.set_groupid(border);
    GetOwnerGroupsRespInner page;
    ASSERT_EQ(ask(1001, kMsgTypeGetOwnerGroups, request, &page), 200u);
    if (page.groups_size() == 0) break;
    EXPECT_LE(page.groups_size(), 2);
    for (const GroupSimpleInfo& group : page.groups()) seen.push_back(group.groupid());
    border = page.groups(page.groups_size() - 1).groupid();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"g1", "g2", "g3", "g4", "g5"}));

  GetOwnerGroupsInner discussions;
  discussions.set_pagesize(20);
  discussions.set_target(1);
  GetOwnerGroupsRespInner page;
  ASSERT_EQ(ask(1001, kMsgTypeGetOwnerGroups, discussions, &page), 200u);
  ASSERT_EQ(page.groups_size(), 1);
  EXPECT_EQ(page.groups(0).target(), 1u);

  SearchGroupsInner search;
  // Type 2 searches by name: "group" is found in group0 to group4 but not in "talk" or
  // "elsewhere". The searcher, 1003, belongs to none of them, so membership is not needed to find
  // a group.
  search.set_searchtype(2);
  search.set_keywords("group");
  SearchGroupsRespInner found;
  ASSERT_EQ(ask(1003, kMsgTypeSearchGroups, search, &found), 200u);
  EXPECT_EQ(found.groups_size(), 5);
  // Type 1 searches by id, and g7 is the group 1002 created.
  search.set_searchtype(1);
  search.set_keywords("g7");
  SearchGroupsRespInner exact;
  ASSERT_EQ(ask(1003, kMsgTypeSearchGroups, search, &exact), 200u);
  ASSERT_EQ(exact.groups_size(), 1);
  EXPECT_EQ(exact.groups(0).name(), "elsewhere");

  GetGroupMembersInner members;
  members.set_groupid("g1");
  members.set_pagesize(20);
  // Finding a group does not open its member list: an outsider is refused.
  EXPECT_EQ(ask(1003, kMsgTypeGetGroupMembers, members), ConnectorGroups::kCodeNotGroupMember);
  GetGroupMembersRespInner list;
  ASSERT_EQ(ask(1001, kMsgTypeGetGroupMembers, members, &list), 200u);
  ASSERT_EQ(list.members_size(), 1);
  // Role 1 is the owner's, here the group's only member.
  EXPECT_EQ(list.members(0).role(), 1u);
}

// Receivers take messages of this kind for the group's own word, so the server must not let a
// client send one as an ordinary message.
TEST_F(ConnectorGroupsTest, AClientsOwnNoticeKindIsRefused) {
  SendMsgInner forged;
  forged.set_msgreceiver("1002");
  forged.set_msgtype(ConnectorGroups::kGroupNoticeKind);
  forged.set_msgdomain("e2F1ZGl0VHlwZSc6NH0=");
  EXPECT_EQ(ask(1001, kMsgTypeSendMsg, forged), ConnectorGroups::kCodeNoticeKindRefused);
  // Looking into the server's store shows that nothing was kept, with no need to wait for a push
  // that should not come.
  EXPECT_TRUE(server.storedMessages("1002").empty());
}

TEST_F(ConnectorGroupsTest, AGroupTextReachesEveryMemberButItsSender) {
  const std::string group = createGroup(1001, "读书会", 2);
  InviteJoinGroupInner invitation;
  invitation.set_groupid(group);
  invitation.add_members("1002");
  invitation.set_confirm(1);
  ASSERT_EQ(ask(1001, kMsgTypeInviteJoinGroup, invitation), 200u);
  // Takes the invitation out of the way; it stays in 1002's store as version 1, which the counts
  // below include.
  EXPECT_EQ(notice(1002)["auditType"], 2);
  // Does for texts what ask() does for requests: gives the answer's code, or 0 when none came.
  auto textCode = [&](int account, const std::string& receiver, const std::string& text) {
    auto answer = client(account).sendText(receiver, text);
    EXPECT_TRUE(answer);
    return answer ? answer->protoerrorcode() : 0u;
  };

  // Outsiders and unknown groups are refused; nothing is stored for anyone.
  EXPECT_EQ(textCode(1003, group, "let me in"), ConnectorGroups::kCodeNotGroupMember);
  EXPECT_EQ(textCode(1002, "g9", "anyone?"), ConnectorGroups::kCodeNoSuchGroup);
  // Also shows that the owner gets no notice of its own invitation, so the text below will be its
  // first message.
  EXPECT_TRUE(server.storedMessages("1001").empty());

  // A member's text, Chinese and all, goes to the others byte for byte, sent by the member to
  // the group, under each receiver's own version.
  const std::string text = "@读书会主持 你好";
  ASSERT_EQ(textCode(1002, group, text), 200u);
  // Read directly and not with notice(), which would expect the notice kind and the account as
  // receiver.
  auto push = client(1001).pushOf(kMsgTypePushMsg);
  ASSERT_TRUE(push);
  PushMsgInner pushed;
  ASSERT_TRUE(WireClient::parseBody(*push, &pushed));
  EXPECT_EQ(pushed.msgcontent(), text);
  EXPECT_EQ(pushed.msgsender(), "1002");
  EXPECT_EQ(pushed.msgreceiver(), group);
  // Version 1 for 1001, while 1002 already stands at 1 from its invitation: the same text has no
  // common number across the group.
  EXPECT_EQ(pushed.version(), 1u);
  EXPECT_EQ(server.storedMessages("1002").size(), 1u) << "the sender keeps only its invitation";
  EXPECT_TRUE(server.storedMessages("1003").empty());

  ASSERT_EQ(textCode(1001, group, "welcome"), 200u);
  const std::vector<PushMsgInner> stored = server.storedMessages("1002");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].version(), 2u);
  EXPECT_EQ(stored[1].msgcontent(), "welcome");
  EXPECT_EQ(stored[1].msgsender(), "1001");
  // Still one: the owner's own "welcome" is not stored for the owner.
  EXPECT_EQ(server.storedMessages("1001").size(), 1u);
}

TEST_F(ConnectorGroupsTest, RoomsAreListedJoinedByCommandAndDismissedByTheirCreator) {
  // From here on the server names accounts as prefix, dollar sign and account, so 1002 appears as
  // "800000$1002".
  server.setVoipPrefix("800000");
  CreateMultimediaMeetingInner create;
  create.set_meetingtype(1);
  create.set_roomname("room");
  // Two keywords in one string, separated by a space; the search below finds the room by the
  // second alone.
  create.set_keywords("chat music");
  create.set_square(30);
  CreateMultimediaMeetingRespInner made;
  ASSERT_EQ(ask(1002, kMsgTypeCreateMultimediaMeeting, create, &made), 200u);
  // A copy is needed, because the next creation parses its answer into the same message.
  const std::string room = made.meetingid();
  ASSERT_FALSE(room.empty());
  // This second room differs in type and keywords, so a list of exactly one shows that the
  // request's criteria are applied.
  create.set_meetingtype(2);
  create.set_keywords("other");
  ASSERT_EQ(ask(1002, kMsgTypeCreateMultimediaMeeting, create, &made), 200u);

  GetMeetingListInner list;
  list.set_meetingtype(1);
  list.set_keywords("music");
  GetMeetingListRespInner rooms;
  ASSERT_EQ(ask(1001, kMsgTypeGetMeetingList, list, &rooms), 200u);
  ASSERT_EQ(rooms.roomsinner_size(), 1);
  EXPECT_EQ(rooms.roomsinner(0).roomid(), room);
  EXPECT_EQ(rooms.roomsinner(0).creator(), "800000$1002");
  EXPECT_EQ(rooms.roomsinner(0).square(), 30u);

  // Puts the account in the room on the server directly, without a call or media. 1002 enters
  // first and so is the one told about 1001.
  ASSERT_TRUE(server.putInRoom("1002", room));
  ASSERT_TRUE(server.putInRoom("1001", room));
  EXPECT_FALSE(server.putInRoom("1001", "nowhere"));
  const SipMessageCmdDataInner joined = meetingNotice(1002);
  // 301 reports a member joining. The first notice 1002 reads names 1001, so its own entry brought
  // it none.
  EXPECT_EQ(joined.var(), 301u);
  EXPECT_EQ(joined.chatroomid(), room);
  EXPECT_EQ(joined.who(), "800000$1001");

  GetMeetingMembersInner members;
  members.set_meetingtype(1);
  members.set_roomid(room);
  GetMeetingMembersRespInner inside;
  ASSERT_EQ(ask(1001, kMsgTypeGetMeetingMembers, members, &inside), 200u);
  EXPECT_EQ(inside.voipprefix(), "800000");
  ASSERT_EQ(inside.memberinner_size(), 2);
  // Members are listed in the order they joined, so the second is 1001.
  EXPECT_EQ(inside.memberinner(1).member(), "800000$1001");

  DismissMultimediaMeetingInner dismiss;
  dismiss.set_meetingtype(1);
  dismiss.set_meetingid(room);
  // Being in the room is not enough: 1001 is a member but did not create it.
  EXPECT_EQ(ask(1001, kMsgTypeDismissMultimediaMeeting, dismiss),
            ConnectorGroups::kCodeNotRoomCreator);
  EXPECT_EQ(ask(1002, kMsgTypeDismissMultimediaMeeting, dismiss), 200u);
  const SipMessageCmdDataInner dismissed = meetingNotice(1001);
  // 303 reports the dismissal to those in the room.
  EXPECT_EQ(dismissed.var(), 303u);
  EXPECT_EQ(dismissed.chatroomid(), room);
  EXPECT_EQ(ask(1002, kMsgTypeDismissMultimediaMeeting, dismiss), ConnectorGroups::kCodeNoSuchRoom);
}

TEST_F(ConnectorGroupsTest, ConferenceMembersAreListedWithTheirVideoState) {
  CreateMultimediaMeetingInner create;
  create.set_meetingtype(2);
  create.set_roomname("conference");
  create.set_square(5);
  CreateMultimediaMeetingRespInner made;
  ASSERT_EQ(ask(1001, kMsgTypeCreateMultimediaMeeting, create, &made), 200u);
  const std::string room = made.meetingid();
  // The order of joining fixes the positions checked below: 1001 is member 0 and 1002 is member 1.
  ASSERT_TRUE(server.putInRoom("1001", room));
  ASSERT_TRUE(server.putInRoom("1002", room));
  (void)meetingNotice(1001);  // 1002 joined
  // One message serves both requests; publishing and withdrawing differ only in the message type
  // it is sent under.
  PublishVideoInner video;
  video.set_roomid(room);
  GetMeetingMembersInner members;
  members.set_meetingtype(2);
  members.set_roomid(room);
  // 1 published, 2 not: a member that just joined has not published.
  struct Case {
    const char* what;
    uint32_t request;  // 0: none
    uint32_t notice;   // what 1002 is told (0: nothing)
    uint32_t state;    // 1001's state in the list
  };
  // The rows run in order on the same room, each starting from the state the last one left: 1001
  // goes from 2 to 1 by publishing and back to 2 by withdrawing. The first row sends nothing and
  // checks the starting state.
  const Case cases[] = {
      {"joined", 0, 0, 2},
      {"published", kMsgTypePublishVideo, 607, 1},
      {"withdrawn", kMsgTypeUnpublishVideo, 608, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.request != 0) {
      ASSERT_EQ(ask(1001, c.request, video), 200u);
      const SipMessageCmdDataInner notice = meetingNotice(1002);
      EXPECT_EQ(notice.var(), c.notice);
      EXPECT_EQ(notice.videostate(), c.state);
    }
    GetMeetingMembersRespInner inside;
    ASSERT_EQ(ask(1002, kMsgTypeGetMeetingMembers, members, &inside), 200u);
    ASSERT_EQ(inside.memberinner_size(), 2);
    EXPECT_EQ(inside.memberinner(0).videostate(), c.state);
    // 1002 never publishes, so its state must stay 2 while that of 1001 changes.
    EXPECT_EQ(inside.memberinner(1).videostate(), 2u);
  }
}

// No one calls into the intercom here: being its creator or on its member list is enough to ask
// for the microphone.
TEST_F(ConnectorGroupsTest, IntercomMicrophoneIsHeldByOneMemberAtATime) {
  CreateInterphoneInner create;
  create.add_members("1002");
  create.add_members("1003");
  CreateInterphoneRespInner made;
  ASSERT_EQ(ask(1001, kMsgTypeCreateInterphone, create, &made), 200u);
  const SipMessageCmdDataInner invited = meetingNotice(1002);
  EXPECT_EQ(invited.var(), 201u);
  EXPECT_EQ(invited.interphoneid(), made.interphoneid());
  EXPECT_EQ(invited.from(), "1001");
  // Each listed member gets an invitation of its own, code 201.
  EXPECT_EQ(meetingNotice(1003).var(), 201u);

  ControlInterphoneMicInner take;
  take.set_interphoneid(made.interphoneid());
  // 1 asks for the microphone and 2, further down, gives it back.
  take.set_iscontrol(1);
  ControlInterphoneMicRespInner holder;
  ASSERT_EQ(ask(1001, kMsgTypeControlInterphoneMic, take, &holder), 200u);
  EXPECT_EQ(holder.controller(), "1001");
  // 205 tells the others that the microphone has been taken.
  EXPECT_EQ(meetingNotice(1003).var(), 205u);
  ControlInterphoneMicRespInner refusedHolder;
  EXPECT_EQ(ask(1002, kMsgTypeControlInterphoneMic, take, &refusedHolder),
            ConnectorGroups::kCodeMicrophoneTaken);
  // The refusal names the current holder, so the refused client can tell who is speaking.
  EXPECT_EQ(refusedHolder.controller(), "1001");

  // A copy, so that the original request can be sent once more by 1002 after the release.
  ControlInterphoneMicInner release = take;
  release.set_iscontrol(2);
  ASSERT_EQ(ask(1001, kMsgTypeControlInterphoneMic, release), 200u);
  ControlInterphoneMicRespInner next;
  // The same request that was refused a moment ago now succeeds, which shows that the release
  // really freed the microphone.
  EXPECT_EQ(ask(1002, kMsgTypeControlInterphoneMic, take, &next), 200u);
  EXPECT_EQ(next.controller(), "1002");
}

}  // namespace
