/*
 * Drives the flat request functions against a real core whose clock, call layer and transport are
 * test doubles, then reads back the frames that reach the transport. The fixture starts a fresh
 * core for each test with the saved user u1. Two tables, one for groups and one for meetings, pair
 * a call with its expected message type and body; a single test walks both, matching the n-th call
 * to the n-th frame. The remaining tests cover the caller's client number, an empty saved login,
 * refused arguments and a core that has been shut down.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/group/CreateGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/InviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ModifyMemberCard.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/meeting/InviteJoinChatRoom.pb.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/RecordingCallLayer.h"
#include "servicecore/source/testsupport/RecordingCoreTransport.h"

// Covers the group and meeting requests of the flat call interface as the core queues them: the
// fields of each (present, absent, empty), the wire bytes of the known vectors, the envelope, the
// client number rules and every refusal. The answers are GroupMeetingAnswers_test's.

namespace {

// Gives lower-case pairs split by spaces, so a mismatch prints legibly: the bytes 0x0a 0x02 become
// "0a 02". The loop variable is unsigned char because a negative char, shifted right, would index
// outside kDigits.
std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// Builds the expected body from the same message classes that the core uses. Cases based on it
// therefore check which fields are set and to what, while the cases with literal bytes also pin
// the encoding.
std::string bytesOf(const google::protobuf::MessageLite& message) {
  return message.SerializeAsString();
}

// The environment is a process-wide object holding pointers to this fixture's clock and transport,
// so each test fills it before starting the core and clears it after stopping it.
class GroupMeetingRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SerphoneCoreEnvironment& environment = serphone_core_environment();
    // Starts from defaults, so that no setting left by an earlier test carries over.
    environment = SerphoneCoreEnvironment{};
    environment.clock = &clock_;
    // One object serves as both clock and waits, so time and waiting are under the same manual
    // control.
    environment.waits = &clock_;
    environment.transport = &transport_;
    environment.makeCallLayer = [](SerphoneCore&) {
      return std::make_unique<RecordingCallLayer>();
    };
    ClientCallbackInterface table{};
    // A failure here is fatal to SetUp, so the core instance is not touched below and the test
    // body does not run.
    ASSERT_EQ(initialize(&table), 0);
    ECserviceManage& manager = serphone_core_instance()->serviceManage();
    manager.SetServerAddr("v", "127.0.0.1", 1);
    SavedLogin login;
    // This is the acting user in the expected bodies, where it appears as 'u', '1' or as 0x75,
    // 0x31. Changing it breaks most of the literal vectors.
    login.userName = "u1";
    manager.setSavedLogin(login);
  }

  // The result of unInitialize is ignored because a test may have shut the core down itself, as
  // the last one does. The shutdown comes before the members are destroyed, since the core was
  // given their addresses.
  void TearDown() override {
    (void)unInitialize();
    // Drops the pointers to clock_ and transport_, which would otherwise dangle once this fixture
    // is gone.
    serphone_core_environment() = SerphoneCoreEnvironment{};
  }

  // The envelope of the `n`-th frame handed to the transport (1 is the first).
  MsgLiteInner sent(size_t n) {
    // Waits for the frame before reading it. The check is an EXPECT because gtest's fatal ASSERT
    // macros need a function returning void.
    EXPECT_TRUE(transport_.awaitSendAttempts(n));
    MsgLiteInner envelope;
    // Since n counts from 1, the index is n - 1. If the frame never arrived, at() throws and the
    // test fails instead of reading past the end.
    const std::string frame = transport_.sent().at(n - 1).data;
    EXPECT_EQ(
        ParseFromProtoBuffer(nullptr, &envelope, frame.data(), static_cast<int>(frame.size())), 0);
    return envelope;
  }

  // The body of an envelope without its length prefix.
  static std::string body(const MsgLiteInner& envelope) {
    // The prefix is a varint, which takes one byte for lengths up to 127, so dropping one
    // character removes all of it. A body of 8 bytes arrives as 9, the first being 0x08. A case
    // with 128 bytes or more would need a longer cut here and a different length check in the
    // table test.
    const std::string& data = envelope.protodata();
    return data.empty() ? data : data.substr(1);  // every body here is shorter than 128 bytes
  }

  ManualCoreClock clock_;
  RecordingCoreTransport transport_;
};

using Request = std::function<int(unsigned int*)>;

// One successful request and what it must put on the wire. The call takes just the place for the
// client number; its other arguments are fixed inside the lambda.
struct Case {
  const char* what;
  Request call;
  // Compared with the envelope's prototype, which tells apart requests whose bodies are identical,
  // such as quit and detail.
  uint32_t type;
  std::string body;  // the serialised request
};

// Builds from a range rather than a C string, so zero bytes are kept. Many vectors contain them,
// for zero values and empty texts.
std::string groupMeetingRequestsRaw(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// These arrays have static lifetime, so the lambdas can use them without a capture after the table
// functions have returned.
const char* kTwo[] = {"a", "b"};
// Longer than the count of 3 passed with it, so that reading past the count would show up as extra
// members.
const char* kFive[] = {"m1", "m2", "m3", "m4", "m5"};
const char* kPhones[] = {"13800000001", "13800000002", "13800000003"};
const char* kInterphone[] = {"1001", "1002"};

// The larger expected messages are built first and serialised into the table, so they need not
// outlive this function. To add a case, give the call, its type and a body shorter than 128 bytes.
std::vector<Case> groupCases() {
  // Expected result of the second create case, in which no field is left out. The creator is not
  // an argument; it comes from the saved login.
  CreateGroupInner fullCreate;
  fullCreate.set_creator("u1");
  fullCreate.set_groupname("n");
  // Set explicitly because type 0 is a value that createGroup sends. The case before it passes -1,
  // which leaves the field out.
  fullCreate.set_type(0);
  fullCreate.set_province("p");
  fullCreate.set_city("c");
  fullCreate.set_scope(3);
  fullCreate.set_declared("d");
  fullCreate.set_permission(2);
  // Sent because it is above 0; mode 0 in the first create case leaves the field out, while scope
  // 0 and permission 0 there are still sent.
  fullCreate.set_mode(2);
  fullCreate.set_groupdomain("x");
  // Stands for the true passed as the last argument; with false no target is written.
  fullCreate.set_target(1);

  // Expected result of inviting with kFive, count 3 and confirm 2: m1, m2 and m3 in that order.
  // The text argument is null, so no text field is set.
  InviteJoinGroupInner firstThree;
  firstThree.set_invitor("u1");
  firstThree.set_groupid("g1");
  for (int i = 0; i < 3; ++i) firstThree.add_members(kFive[i]);
  firstThree.set_confirm(2);

  // The call names the member before the group, while the message has the group, as belong, ahead
  // of the member. Swapped arguments would therefore show here.
  ModifyMemberCardInner fullCard;
  fullCard.set_belong("g1");
  fullCard.set_member("m1");
  fullCard.set_display("d");
  // An empty phone is still set, because for a card an empty text is sent and a null one is left
  // out. The case before it shows the other half with three nulls.
  fullCard.set_phone("");
  fullCard.set_mail("m");
  fullCard.set_remark("r");

  // The rules for empty input differ between requests, and neighbouring cases pin them down. An
  // invitation sends an empty text but omits a null one; joining omits an empty reason. Own groups
  // omit a null or empty border and kind 0, yet send page size 0. Search always has its first
  // number, here 0 or 1, and sends empty keywords but not null ones. Making these rules uniform in
  // the core would change the bytes on the wire.
  return {
      {"create: type -1, mode 0, empty texts, no discussion: creator, name, scope, permission",
       [](unsigned* c) { return createGroup(c, "n", -1, "", "", 0, "", 0, 0, "", false); },
       kMsgTypeCreateGroup,
       groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x12, 0x01, 'n', 0x30, 0x00, 0x40, 0x00})},
      {"create: type 0 is sent, every text, mode above 0, discussion target 1",
       [](unsigned* c) { return createGroup(c, "n", 0, "p", "c", 3, "d", 2, 2, "x", true); },
       kMsgTypeCreateGroup, bytesOf(fullCreate)},
      {"dismiss: operator and group", [](unsigned* c) { return deleteGroup(c, "g1"); },
       kMsgTypeDismissGroup,
       groupMeetingRequestsRaw({0x0a, 0x02, 0x75, 0x31, 0x12, 0x02, 0x67, 0x31})},
      {"quit", [](unsigned* c) { return quitGroup(c, "g1"); }, kMsgTypeQuitGroup,
       groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x12, 0x02, 'g', '1'})},
      {"join without a reason", [](unsigned* c) { return joinGroup(c, "g1", ""); },
       kMsgTypeJoinGroup, groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x12, 0x02, 'g', '1'})},
      {"join with a reason", [](unsigned* c) { return joinGroup(c, "g1", "r"); }, kMsgTypeJoinGroup,
       groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x12, 0x02, 'g', '1', 0x1a, 0x01, 'r'})},
      {"answer a join request", [](unsigned* c) { return ackJoinGroupRequest(c, "g1", "m1", 2); },
       kMsgTypeConfirmJoinGroup,
       groupMeetingRequestsRaw(
           {0x0a, 0x02, 'u', '1', 0x12, 0x02, 'g', '1', 0x1a, 0x02, 'm', '1', 0x20, 0x02})},
      {"invite a and b, confirm 1, no text",
       [](unsigned* c) { return inviteJoinGroup(c, "g1", nullptr, kTwo, 2, 1); },
       kMsgTypeInviteJoinGroup,
       groupMeetingRequestsRaw({0x0a, 0x02, 0x75, 0x31, 0x12, 0x02, 0x67, 0x31, 0x22, 0x01, 0x61,
                                0x22, 0x01, 0x62, 0x28, 0x01})},
      {"invite with an empty text: field 3 of length 0",
       [](unsigned* c) { return inviteJoinGroup(c, "g1", "", kTwo, 2, 1); },
       kMsgTypeInviteJoinGroup,
       groupMeetingRequestsRaw({0x0a, 0x02, 0x75, 0x31, 0x12, 0x02, 0x67, 0x31, 0x1a, 0x00, 0x22,
                                0x01, 0x61, 0x22, 0x01, 0x62, 0x28, 0x01})},
      {"invite the first three of five",
       [](unsigned* c) { return inviteJoinGroup(c, "g1", nullptr, kFive, 3, 2); },
       kMsgTypeInviteJoinGroup, bytesOf(firstThree)},
      {"answer an invitation: group, confirm, invitor; no acting user",
       [](unsigned* c) { return ackInviteJoinGroupRequest(c, "g1", "u9", 2); },
       kMsgTypeConfirmInviteJoinGroup,
       groupMeetingRequestsRaw({0x0a, 0x02, 'g', '1', 0x12, 0x02, 'u', '9', 0x18, 0x02})},
      {"own groups, first page of 20, kind 2",
       [](unsigned* c) { return queryOwnGroups(c, nullptr, 20, 2); }, kMsgTypeGetOwnerGroups,
       groupMeetingRequestsRaw({0x0a, 0x02, 0x75, 0x31, 0x18, 0x14, 0x20, 0x02})},
      {"own groups after a border, kind 0 left out",
       [](unsigned* c) { return queryOwnGroups(c, "g9", 20, 0); }, kMsgTypeGetOwnerGroups,
       groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x12, 0x02, 'g', '9', 0x18, 0x14})},
      {"own groups, page size 0 still sent",
       [](unsigned* c) { return queryOwnGroups(c, "", 0, 0); }, kMsgTypeGetOwnerGroups,
       groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x18, 0x00})},
      {"detail", [](unsigned* c) { return getGroupDetail(c, "g1"); }, kMsgTypeGetGroupDetail,
       groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x12, 0x02, 'g', '1'})},
      {"modify: type 0, scope -1, permission 2, empty name; no modifier",
       [](unsigned* c) {
         // Type 0 and scope -1 leave their fields out here, although createGroup does send type 0.
         // The null texts are left out as well, while the empty name travels with length 0. What
         // remains is the group, the name and permission 2, without the acting user.
         return modifyGroup(c, "g1", "", 0, nullptr, nullptr, -1, nullptr, 2, nullptr);
       },
       kMsgTypeModifyGroup,
       groupMeetingRequestsRaw({0x12, 0x02, 'g', '1', 0x1a, 0x00, 0x48, 0x02})},
      {"search without keywords", [](unsigned* c) { return searchPublicGroups(c, 0, nullptr); },
       kMsgTypeSearchGroups, groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x10, 0x00})},
      {"search with empty keywords", [](unsigned* c) { return searchPublicGroups(c, 1, ""); },
       kMsgTypeSearchGroups,
       groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x10, 0x01, 0x1a, 0x00})},
      {"members, first page", [](unsigned* c) { return queryGroupMembers(c, "g1", nullptr, 20); },
       kMsgTypeGetGroupMembers,
       groupMeetingRequestsRaw({0x0a, 0x02, 'g', '1', 0x12, 0x02, 'u', '1', 0x20, 0x14})},
      {"members after m9, page size 0",
       [](unsigned* c) { return queryGroupMembers(c, "g1", "m9", 0); }, kMsgTypeGetGroupMembers,
       groupMeetingRequestsRaw(
           {0x0a, 0x02, 'g', '1', 0x12, 0x02, 'u', '1', 0x1a, 0x02, 0x6d, 0x39, 0x20, 0x00})},
      {"remove a member: a list of one",
       [](unsigned* c) { return deleteGroupMember(c, "g1", "m1"); }, kMsgTypeDeleteGroupMember,
       groupMeetingRequestsRaw({0x0a, 0x02, 'u', '1', 0x12, 0x02, 'g', '1', 0x1a, 0x02, 'm', '1'})},
      {"member card", [](unsigned* c) { return queryMemberCard(c, "g1", "m1"); },
       kMsgTypeQueryGroupMemberCard,
       groupMeetingRequestsRaw({0x0a, 0x02, 'm', '1', 0x12, 0x02, 'g', '1'})},
      {"card with an empty display and nothing else",
       [](unsigned* c) { return modifyMemberCard(c, "m1", "g1", "", nullptr, nullptr, nullptr); },
       kMsgTypeModifyMemberCard,
       groupMeetingRequestsRaw({0x0a, 0x02, 'g', '1', 0x12, 0x02, 'm', '1', 0x1a, 0x00})},
      {"card with every text",
       [](unsigned* c) { return modifyMemberCard(c, "m1", "g1", "d", "", "m", "r"); },
       kMsgTypeModifyMemberCard, bytesOf(fullCard)},
      {"forbid m1 with state 1", [](unsigned* c) { return forbidMemberSpeak(c, "g1", "m1", 1); },
       kMsgTypeForbidMemberSpeak,
       groupMeetingRequestsRaw(
           {0x0a, 0x02, 0x75, 0x31, 0x12, 0x02, 0x67, 0x31, 0x1a, 0x02, 0x6d, 0x31, 0x20, 0x01})},
      {"options: notices on, push off",
       [](unsigned* c) { return setGroupMessageOption(c, "g1", 1, 2); },
       kMsgTypeSetGroupMessageRule,
       groupMeetingRequestsRaw({0x0a, 0x02, 0x67, 0x31, 0x10, 0x01, 0x18, 0x02})},
  };
}

// Unlike many of the group requests, the bodies here do not carry the acting user, so the saved
// login has no part in them.
std::vector<Case> meetingCases() {
  // Expected result of inviting three phone numbers with both flags false. The empty last argument
  // of that call leaves disnumber out.
  InviteJoinChatRoomInner phones;
  phones.set_meetingtype(1);
  phones.set_roomid("r1");
  // The flags travel as 1 and 2, not as 0 and 1: false gives 1, and true gives 2 as in the
  // accounts message below.
  phones.set_speak(1);
  phones.set_listen(1);
  for (const char* phone : kPhones) {
    // The message owns the entry, and entries keep the order in which they are added, which must
    // match kPhones.
    InviteMemberInner* entry = phones.add_members();
    entry->set_member(phone);
    // Type 1 goes with phone numbers and type 2 with accounts. It is set on each entry, not once
    // for the request.
    entry->set_type(1);
  }
  InviteJoinChatRoomInner accounts;
  // Stays 1 although this case is about a video conference: inviteJoinMultimediaMeeting takes no
  // meeting type, so the caller cannot choose another.
  accounts.set_meetingtype(1);
  accounts.set_roomid("r1");
  accounts.set_speak(2);
  accounts.set_listen(2);
  accounts.set_disnumber("d");
  // A single entry, because the call passes kTwo with a count of 1; "b" must not appear.
  InviteMemberInner* account = accounts.add_members();
  account->set_member("a");
  account->set_type(2);

  // Mind the booleans, which point in different ways. True means an account when removing a member
  // but phone numbers when inviting, though both requests write 2 for an account and 1 for a
  // phone. For the microphone, true becomes 1 and false 2. In queryMeetingMembers, type 3 selects
  // another message type and leaves the meeting type out of the body.
  return {
      {"voice room, no password or keywords, both flags clear",
       [](unsigned* c) {
         // The empty password and the null keywords are both left out. The arguments 2 and 30 are
         // voice mode and size; the size comes first on the wire, as 0x1e. With both flags false
         // the body ends in the values 2 and 1.
         return createMultimediaMeeting(c, 1, "abc", "", nullptr, 2, 30, false, false);
       },
       kMsgTypeCreateMultimediaMeeting,
       groupMeetingRequestsRaw({0x08, 0x01, 0x12, 0x03, 0x61, 0x62, 0x63, 0x20, 0x1e, 0x30, 0x02,
                                0x38, 0x02, 0x40, 0x01})},
      {"video conference with keywords, both flags set",
       [](unsigned* c) {
         // With both flags true the last two values are 1 and 2, the reverse of the case above. So
         // the two flags are not encoded alike, and a shared conversion for them would fail here.
         return createMultimediaMeeting(c, 2, "abc", nullptr, "k", 1, 5, true, true);
       },
       kMsgTypeCreateMultimediaMeeting,
       groupMeetingRequestsRaw({0x08, 0x02, 0x12, 0x03, 0x61, 0x62, 0x63, 0x20, 0x05, 0x2a, 0x01,
                                0x6b, 0x30, 0x01, 0x38, 0x01, 0x40, 0x02})},
      {"a password goes between the name and the size, voice mode and size 0 still sent",
       [](unsigned* c) {
         // Completes the pairs: together with the two cases above, password and keywords have each
         // been passed both as null and as empty, and are omitted either way.
         return createMultimediaMeeting(c, 1, "abc", "p", "", 0, 0, false, false);
       },
       kMsgTypeCreateMultimediaMeeting,
       groupMeetingRequestsRaw({0x08, 0x01, 0x12, 0x03, 'a', 'b', 'c', 0x1a, 0x01, 'p', 0x20, 0x00,
                                0x30, 0x00, 0x38, 0x02, 0x40, 0x01})},
      {"remove an account",
       [](unsigned* c) { return deleteMemberMultimediaMeeting(c, 1, "8001", "1000", true); },
       kMsgTypeDeleteMultimediaMeetingMember,
       groupMeetingRequestsRaw({0x08, 0x01, 0x12, 0x04, 0x38, 0x30, 0x30, 0x31, 0x1a, 0x04, 0x31,
                                0x30, 0x30, 0x30, 0x20, 0x02})},
      {"remove a phone number",
       [](unsigned* c) { return deleteMemberMultimediaMeeting(c, 2, "r", "139", false); },
       kMsgTypeDeleteMultimediaMeetingMember,
       groupMeetingRequestsRaw(
           {0x08, 0x02, 0x12, 0x01, 'r', 0x1a, 0x03, '1', '3', '9', 0x20, 0x01})},
      {"dismiss", [](unsigned* c) { return dismissMultimediaMeeting(c, 2, "8001"); },
       kMsgTypeDismissMultimediaMeeting,
       groupMeetingRequestsRaw({0x08, 0x02, 0x12, 0x04, 0x38, 0x30, 0x30, 0x31})},
      {"list without keywords", [](unsigned* c) { return queryMultimediaMeetings(c, 1, nullptr); },
       kMsgTypeGetMeetingList, groupMeetingRequestsRaw({0x08, 0x01})},
      {"list with keywords", [](unsigned* c) { return queryMultimediaMeetings(c, 2, "k"); },
       kMsgTypeGetMeetingList, groupMeetingRequestsRaw({0x08, 0x02, 0x12, 0x01, 'k'})},
      {"room members", [](unsigned* c) { return queryMeetingMembers(c, 1, "8001"); },
       kMsgTypeGetMeetingMembers,
       groupMeetingRequestsRaw({0x08, 0x01, 0x12, 0x04, 0x38, 0x30, 0x30, 0x31})},
      {"intercom members: its own request, no meeting type",
       [](unsigned* c) { return queryMeetingMembers(c, 3, "8001"); }, kMsgTypeGetInterphoneMembers,
       groupMeetingRequestsRaw({0x0a, 0x04, 0x38, 0x30, 0x30, 0x31})},
      {"invite three phone numbers, speak and listen clear",
       [](unsigned* c) {
         // The true after the room says that the list holds phone numbers; the count 3 covers the
         // whole array.
         return inviteJoinMultimediaMeeting(c, "r1", true, kPhones, 3, false, false, "");
       },
       kMsgTypeInviteJoinChatRoom, bytesOf(phones)},
      {"invite an account into a video conference: still meeting type 1",
       [](unsigned* c) {
         // False marks the entries as accounts, and the two true flags become the value 2 in speak
         // and listen.
         return inviteJoinMultimediaMeeting(c, "r1", false, kTwo, 1, true, true, "d");
       },
       kMsgTypeInviteJoinChatRoom, bytesOf(accounts)},
      {"create an intercom", [](unsigned* c) { return createInterphoneMeeting(c, kInterphone, 2); },
       kMsgTypeCreateInterphone,
       groupMeetingRequestsRaw(
           {0x0a, 0x04, 0x31, 0x30, 0x30, 0x31, 0x0a, 0x04, 0x31, 0x30, 0x30, 0x32})},
      {"take the microphone", [](unsigned* c) { return controlInterphoneMic(c, true, "i1"); },
       kMsgTypeControlInterphoneMic, groupMeetingRequestsRaw({0x0a, 0x02, 'i', '1', 0x10, 0x01})},
      {"release the microphone", [](unsigned* c) { return controlInterphoneMic(c, false, "i1"); },
       kMsgTypeControlInterphoneMic, groupMeetingRequestsRaw({0x0a, 0x02, 'i', '1', 0x10, 0x02})},
      {"publish video", [](unsigned* c) { return publishVideo(c, "r1"); }, kMsgTypePublishVideo,
       groupMeetingRequestsRaw({0x0a, 0x02, 'r', '1'})},
      {"withdraw video", [](unsigned* c) { return unpublishVideo(c, "r1"); },
       kMsgTypeUnpublishVideo, groupMeetingRequestsRaw({0x0a, 0x02, 'r', '1'})},
  };
}

// Runs all cases on one core, so it also shows that one request leaves nothing behind that alters
// the next.
TEST_F(GroupMeetingRequestsTest, EachRequestQueuesItsFieldsInAPlainEnvelope) {
  std::vector<Case> cases = groupCases();
  // The temporary vector lives until the loop ends, so its elements can be moved out of it.
  for (Case& c : meetingCases()) cases.push_back(std::move(c));
  // Counts across both tables. A request that queued two frames, or none, would shift all later
  // comparisons, so the first failing trace is the one to look at.
  size_t frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at 0 for each case, which asks the core to choose a number; the chosen one must then
    // match the envelope's.
    unsigned int clientNo = 0;
    // Fatal, because a refused request sends no frame and the count would no longer match the
    // cases.
    ASSERT_EQ(c.call(&clientNo), 0);
    EXPECT_NE(clientNo, 0u);
    const MsgLiteInner envelope = sent(++frame);
    EXPECT_EQ(envelope.prototype(), c.type);
    EXPECT_EQ(envelope.protoclientno(), clientNo);
    // Absence is checked, not emptiness: these three fields must not be set at all on a request.
    EXPECT_FALSE(envelope.has_protoencrypt());
    EXPECT_FALSE(envelope.has_protoerrorcode());
    EXPECT_FALSE(envelope.has_prototoken());
    // Checks the prefix that body() drops unseen. The first create case has 11 bytes, so its
    // leading byte must be 11.
    EXPECT_EQ(static_cast<unsigned char>(envelope.protodata()[0]), c.body.size());
    EXPECT_EQ(hex(body(envelope)), hex(c.body));
  }
}

// A nonzero number from the caller is kept and reaches the envelope; zero on entry means that the
// core picks one.
TEST_F(GroupMeetingRequestsTest, AGivenClientNumberTravelsUnchanged) {
  unsigned int clientNo = 7;
  ASSERT_EQ(deleteGroup(&clientNo, "g1"), 0);
  EXPECT_EQ(clientNo, 7u);
  EXPECT_EQ(sent(1).protoclientno(), 7u);
  unsigned int fresh = 0;
  ASSERT_EQ(publishVideo(&fresh, "r1"), 0);
  EXPECT_NE(fresh, 0u);
  // The number picked by the core must also differ from the 7 that the caller used just before.
  EXPECT_NE(fresh, 7u);
}

TEST_F(GroupMeetingRequestsTest, BeforeAnyLoginTheActingUserIsEmpty) {
  // Replaces the login stored by SetUp with a default one, which gives the state before a login
  // without a second fixture.
  serphone_core_instance()->serviceManage().setSavedLogin(SavedLogin{});
  unsigned int clientNo = 0;
  ASSERT_EQ(deleteGroup(&clientNo, "g1"), 0);
  // The user field is still sent, with length 0, instead of being left out. Compare the dismiss
  // case of the table, which differs just in carrying u1.
  EXPECT_EQ(hex(body(sent(1))), hex(groupMeetingRequestsRaw({0x0a, 0x00, 0x12, 0x02, 'g', '1'})));
}

// Goes through the required arguments of the requests, as null in some entries and empty in
// others, and through lists that are missing, have no entries or contain a null.
TEST_F(GroupMeetingRequestsTest, MissingArgumentsAreRefusedAndTheClientNumberKept) {
  // The null sits at index 1, so a count of 2 or 3 includes it. The lambdas that use this local
  // array capture it by reference and run before it goes out of scope.
  const char* withNull[] = {"a", nullptr, "c"};
  // An entry spoils one required argument and keeps the others usable, so the refusal can be
  // traced to it. Empty optional texts, as in the create entries, are not the cause: the table
  // above shows them accepted.
  const std::pair<const char*, Request> refusals[] = {
      {"create without a name",
       [](unsigned* c) { return createGroup(c, "", 1, "", "", 0, "", 0, 0, "", false); }},
      {"create with a null name",
       [](unsigned* c) { return createGroup(c, nullptr, 1, "", "", 0, "", 0, 0, "", false); }},
      {"dismiss", [](unsigned* c) { return deleteGroup(c, ""); }},
      {"quit", [](unsigned* c) { return quitGroup(c, nullptr); }},
      {"join", [](unsigned* c) { return joinGroup(c, "", "r"); }},
      {"answer a join without a member",
       [](unsigned* c) { return ackJoinGroupRequest(c, "g", "", 2); }},
      {"invite with count 0", [](unsigned* c) { return inviteJoinGroup(c, "g", "", kTwo, 0, 1); }},
      {"invite with a null list",
       [](unsigned* c) { return inviteJoinGroup(c, "g", "", nullptr, 2, 1); }},
      {"invite with a null entry within the count",
       [&](unsigned* c) { return inviteJoinGroup(c, "g", "", withNull, 3, 1); }},
      {"invite without a group",
       [](unsigned* c) { return inviteJoinGroup(c, "", "", kTwo, 2, 1); }},
      {"answer an invitation without an invitor",
       [](unsigned* c) { return ackInviteJoinGroupRequest(c, "g", nullptr, 2); }},
      {"detail", [](unsigned* c) { return getGroupDetail(c, ""); }},
      {"modify", [](unsigned* c) { return modifyGroup(c, "", "n", 1, "", "", 1, "", 1, ""); }},
      {"members", [](unsigned* c) { return queryGroupMembers(c, "", "m", 20); }},
      {"remove without a member", [](unsigned* c) { return deleteGroupMember(c, "g", ""); }},
      {"card without a group", [](unsigned* c) { return queryMemberCard(c, "", "m"); }},
      {"change a card without a member",
       [](unsigned* c) { return modifyMemberCard(c, "", "g", "d", "", "", ""); }},
      {"forbid without a member",
       [](unsigned* c) { return forbidMemberSpeak(c, "g", nullptr, 1); }},
      {"options", [](unsigned* c) { return setGroupMessageOption(c, "", 1, 1); }},
      {"room without a name",
       [](unsigned* c) {
         // Password, keywords and sizes are all valid here, leaving the empty name as the reason.
         return createMultimediaMeeting(c, 1, "", "p", "k", 1, 30, false, false);
       }},
      {"remove from a room without a member",
       [](unsigned* c) { return deleteMemberMultimediaMeeting(c, 1, "r", "", true); }},
      {"dismiss a room", [](unsigned* c) { return dismissMultimediaMeeting(c, 1, ""); }},
      {"room members", [](unsigned* c) { return queryMeetingMembers(c, 1, ""); }},
      {"intercom members", [](unsigned* c) { return queryMeetingMembers(c, 3, nullptr); }},
      {"invite nobody",
       [](unsigned* c) {
         // The list itself is valid; the count of 0 is what gets refused.
         return inviteJoinMultimediaMeeting(c, "r", true, kTwo, 0, true, true, "");
       }},
      {"invite with a null entry",
       [&](unsigned* c) {
         // The count of 2 stops right after the null, so the check has to reach the last counted
         // entry.
         return inviteJoinMultimediaMeeting(c, "r", true, withNull, 2, true, true, "");
       }},
      {"intercom of nobody", [](unsigned* c) { return createInterphoneMeeting(c, nullptr, 2); }},
      {"intercom with count -1", [](unsigned* c) { return createInterphoneMeeting(c, kTwo, -1); }},
      {"microphone", [](unsigned* c) { return controlInterphoneMic(c, true, ""); }},
      {"publish", [](unsigned* c) { return publishVideo(c, ""); }},
      {"withdraw", [](unsigned* c) { return unpublishVideo(c, nullptr); }},
  };
  for (const auto& [what, call] : refusals) {
    SCOPED_TRACE(what);
    // Each refusal runs three times: with a number given, with 0 and with no place at all. The
    // first two show that a refused call neither overwrites the caller's number nor hands out a
    // new one.
    unsigned int clientNo = 7;
    EXPECT_EQ(call(&clientNo), kErrServiceManageInvalidArgument);
    EXPECT_EQ(clientNo, 7u);
    unsigned int unset = 0;
    EXPECT_EQ(call(&unset), kErrServiceManageInvalidArgument);
    EXPECT_EQ(unset, 0u);
    // Two faults at once, a null place and a bad argument, still give the same code, and the call
    // must not write through the null.
    EXPECT_EQ(call(nullptr), kErrServiceManageInvalidArgument);
  }
  // Nothing was queued: the next request is the first frame.
  unsigned int clientNo = 0;
  ASSERT_EQ(getGroupDetail(&clientNo, "g1"), 0);
  EXPECT_EQ(sent(1).prototype(), kMsgTypeGetGroupDetail);
  // The type above shows that the first frame is this request; the count shows that no other send
  // was attempted by then.
  EXPECT_EQ(transport_.sendAttempts(), 1u);
}

// These three requests have no required text, so the null place is the one thing left to refuse.
TEST_F(GroupMeetingRequestsTest, ANullPlaceForTheClientNumberIsRefusedEvenWithoutArguments) {
  EXPECT_EQ(queryOwnGroups(nullptr, nullptr, 20, 2), kErrServiceManageInvalidArgument);
  EXPECT_EQ(searchPublicGroups(nullptr, 2, "k"), kErrServiceManageInvalidArgument);
  EXPECT_EQ(queryMultimediaMeetings(nullptr, 1, nullptr), kErrServiceManageInvalidArgument);
  (void)unInitialize();
  unsigned int clientNo = 0;
  // With the core shut down the argument error still wins, so the null place is checked before the
  // state of the core.
  EXPECT_EQ(queryOwnGroups(nullptr, nullptr, 20, 2), kErrServiceManageInvalidArgument);
  // The same call with a valid place gets past that check and reports the missing core.
  EXPECT_EQ(queryOwnGroups(&clientNo, nullptr, 20, 2), kErrCoreNotInitialized);
  EXPECT_EQ(publishVideo(&clientNo, "r"), kErrCoreNotInitialized);
  // Neither refused call assigned a number, as with the refusals for bad arguments.
  EXPECT_EQ(clientNo, 0u);
}

}  // namespace
