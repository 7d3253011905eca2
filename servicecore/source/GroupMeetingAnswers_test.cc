/*
 * Sends serialised answers through the handlers registered with the service manager and checks the
 * event that the recording callbacks receive. A test makes the protodata from a protobuf message
 * or from raw bytes; route() then finds the handler by the envelope's type, calls it and returns
 * the newest event, while `routed_` keeps the handler's own result. Slots are compared as numbers,
 * so a type tied to the wrong handler or callback is noticed. An event's values read as client
 * number and reason, such as "7,200", and its text is an empty optional when none was reported.
 */
#include "servicecore/source/GroupMeetingAnswers.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/group/CreateGroupResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupDetailResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/group/QueryGroupMemberCardResp.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMicResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphoneResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeetingResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingListResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembersResp.pb.h"
#include "servicecore/source/testsupport/AnswerTestCore.h"

// Covers the group and meeting answers as the service manager routes them: every JSON text
// (members, order, presence, "isDiscuss", Base64 "remark"), list answers without entries, the id
// texts, reasons other than 200, and broken bodies for the handlers that read them and for those
// that do not.

namespace {

using Event = RecordingCoreCallbacks::Event;
// Used in every envelope, which is why each expected values string begins with "7,".
constexpr uint32_t kClientNo = 7;

// Takes bytes rather than a literal because zero bytes count: {0x00} must give a string of length
// one, which a C string would turn into an empty one.
std::string groupMeetingAnswersRaw(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The text's members in their order, compact; and whether it is cJSON's formatted print.
std::string members(const std::string& text) {
  // ordered_json keeps the members as written, where plain json would sort them by name, so a
  // changed order fails the comparison. With exceptions off, a text that does not parse becomes a
  // discarded value whose dump matches no expected document.
  return nlohmann::ordered_json::parse(text, nullptr, false).dump();
}
// Parses the text and prints it again: the two are equal only if the text already has the line
// breaks and tabs of cJSON_Print.
bool isFormattedPrint(const std::string& text) {
  cJSON* parsed = cJSON_Parse(text.c_str());
  char* printed = cJSON_Print(parsed);
  // Must be settled before the frees below. `printed` is null when printing failed, and the first
  // operand then keeps the comparison from reading it.
  const bool same = printed && text == printed;
  // The print and the parsed tree are separate allocations, both owned by this function. The text
  // came from cJSON's allocator and so goes back through cJSON_free.
  cJSON_free(printed);
  cJSON_Delete(parsed);
  return same;
}

class GroupMeetingAnswersTest : public ::testing::Test {
 protected:
  // Routes an answer of `type` through the handler the service manager has for it; the event.
  Event route(const MsgLiteInner& envelope) {
    // The recorder keeps earlier events, and tests route several answers in a row, so the check
    // below compares against this count.
    const size_t before = test_.recorder.events().size();
    // Looking the handler up, instead of calling the onAsyn functions directly, tests the
    // registration along with the handler.
    const ResponseHandlers::Handler handler =
        test_.manager().handlers().answerHandler(envelope.prototype());
    EXPECT_TRUE(handler) << envelope.prototype();
    // EXPECT_TRUE records the failure but does not stop, so an empty handler has to be kept from
    // being called here.
    if (!handler) return {};
    routed_ = handler(test_.manager(), envelope);
    const std::vector<Event> events = test_.recorder.events();
    // An answer must be reported exactly once: neither dropped nor sent to two slots.
    EXPECT_EQ(events.size(), before + 1);
    // back() on an empty vector is undefined, so a handler that reported nothing gives a default
    // event and the test goes on to its own checks.
    return events.empty() ? Event{} : events.back();
  }
  // For well-formed messages, which the test core turns into an envelope.
  Event answer(uint32_t type, const google::protobuf::MessageLite& body, uint32_t code = 200) {
    return route(AnswerTestCore::envelope(type, kClientNo, code, &body));
  }
  // Sets the protodata byte for byte, which bodies that are empty or deliberately broken need. The
  // code defaults to 200, the reason under which bodies are read.
  Event answerWithData(uint32_t type, const std::string& protodata, uint32_t code = 200) {
    MsgLiteInner envelope = AnswerTestCore::envelope(type, kClientNo, code);
    envelope.set_protodata(protodata);
    return route(envelope);
  }

  // googletest builds a new fixture object for each test, so events recorded by one test are not
  // seen by the next.
  AnswerTestCore test_;
  // What the last handler returned; it should equal the reason in the event.
  int routed_ = 0;
};

// One answer and its expected event. `body` is a function, so a row's message is built only when
// its turn comes, and `json` is in the compact form that members() returns.
struct JsonCase {
  const char* what;
  uint32_t type;
  std::function<std::string()> body;  // the protodata's message, serialised
  int slot;
  const char* json;
};

// Puts the size in front of the message in a single byte. That equals protobuf's varint length
// only up to 127 bytes, so larger bodies would need a real varint. A four-byte message gives five
// bytes, the first of them 0x04.
std::string lengthDelimited(const google::protobuf::MessageLite& message) {
  const std::string bytes = message.SerializeAsString();
  return std::string(1, static_cast<char>(bytes.size())) + bytes;
}

// The order in which the setters run has no bearing on the result, since protobuf identifies
// fields by number. The expected order comes from the JSON functions alone.
TEST_F(GroupMeetingAnswersTest, JsonTextsHoldThePresentFieldsInTheirOrder) {
  const JsonCase cases[] = {
      {"own groups: every field, discussion and not", kMsgTypeGetOwnerGroups,
       [] {
         // Target 1 gives "isDiscuss":true and target 2 gives false. The second group has nothing
         // else set, which shows that absent fields are left out while "isDiscuss" is written
         // regardless.
         GetOwnerGroupsRespInner answer;
         GroupSimpleInfo* first = answer.add_groups();
         first->set_target(1);
         first->set_datecreated("2024");
         first->set_scope(3);
         first->set_membercount(4);
         first->set_isnotice(2);
         first->set_permission(1);
         first->set_owner("o");
         first->set_name("n");
         first->set_groupid("g1");
         answer.add_groups()->set_target(2);
         return lengthDelimited(answer);
       },
       18,
       R"({"groups":[{"groupId":"g1","name":"n","owner":"o","permission":1,"isNotice":2,)"
       R"("scope":3,"numbers":4,"createdate":"2024","isDiscuss":true},{"isDiscuss":false}]})"},
      {"detail: remark of abc, no target", kMsgTypeGetGroupDetail,
       [] {
         // The domain goes out as "remark" in Base64: the three bytes of "abc" become the four
         // characters YWJj, with no padding. The target is left unset, which counts as no
         // discussion.
         GetGroupDetailRespInner answer;
         answer.set_permission(2);
         answer.set_isapplepush(1);
         answer.set_isnotice(2);
         answer.set_numbers(9);
         answer.set_scope(1);
         answer.set_groupdomain("abc");
         answer.set_city("c");
         answer.set_province("p");
         answer.set_type(5);
         answer.set_creator("o");
         answer.set_groupname("n");
         answer.set_declared("d");
         answer.set_datecreated("2024");
         return lengthDelimited(answer);
       },
       19,
       R"({"createdate":"2024","declared":"d","name":"n","owner":"o","type":5,"province":"p",)"
       R"("city":"c","remark":"YWJj","scope":1,"numbers":9,"isNotice":2,"apple":1,)"
       R"("permission":2,"isDiscuss":false})"},
      {"detail: empty domain, target 2", kMsgTypeGetGroupDetail,
       [] {
         // A domain that is present but empty still gives a "remark": presence decides, not
         // content.
         GetGroupDetailRespInner answer;
         answer.set_groupdomain("");
         answer.set_target(2);
         return lengthDelimited(answer);
       },
       19, R"({"remark":"","isDiscuss":false})"},
      {"detail: nothing but a discussion target", kMsgTypeGetGroupDetail,
       [] {
         GetGroupDetailRespInner answer;
         answer.set_target(1);
         return lengthDelimited(answer);
       },
       19, R"({"isDiscuss":true})"},
      {"detail: an empty body still gives a document", kMsgTypeGetGroupDetail,
       [] { return groupMeetingAnswersRaw({0x00}); }, 19, R"({"isDiscuss":false})"},
      {"search: groupid, name and count (scope before numbers)", kMsgTypeSearchGroups,
       [] {
         return groupMeetingAnswersRaw(
             {0x0b, 0x0a, 0x09, 0x0a, 0x02, 0x67, 0x31, 0x12, 0x01, 0x6e, 0x30, 0x03});
       },
       22, R"({"groups":[{"groupId":"g1","name":"n","numbers":3}]})"},
      {"search: every field, and a record without any", kMsgTypeSearchGroups,
       [] {
         // A count of 0 and an empty "declared" are written because they are present. The record
         // without fields keeps its place as {}, and search results carry no "isDiscuss".
         SearchGroupsRespInner answer;
         GroupSearchInfo* group = answer.add_groups();
         group->set_scope(2);
         group->set_membercount(0);
         group->set_declared("");
         group->set_permission(1);
         group->set_owner("o");
         group->set_name("n");
         group->set_groupid("g1");
         answer.add_groups();
         return lengthDelimited(answer);
       },
       22,
       R"({"groups":[{"groupId":"g1","name":"n","owner":"o","permission":1,"declared":"",)"
       R"("scope":2,"numbers":0},{}]})"},
      {"members: group first, nick name before member; an absent speak state stays out",
       kMsgTypeGetGroupMembers,
       [] {
         // The second member sets no speak state, role or sex, and none of them is filled in with
         // a default.
         GetGroupMembersRespInner answer;
         GroupMemberInner* full = answer.add_members();
         full->set_sex(2);
         full->set_role(1);
         full->set_speakstate(2);
         full->set_member("a");
         full->set_nickname("A");
         answer.add_members()->set_member("b");
         answer.set_groupid("g1");
         return lengthDelimited(answer);
       },
       23,
       R"({"groupid":"g1","members":[{"nickName":"A","member":"a","speakState":2,"role":1,)"
       R"("sex":2},{"member":"b"}]})"},
      {"members without a group id", kMsgTypeGetGroupMembers,
       [] {
         return groupMeetingAnswersRaw({0x05, 0x12, 0x03, 0x0a, 0x01, 0x61});
       },
       23, R"({"members":[{"member":"a"}]})"},
      {"member card", kMsgTypeQueryGroupMemberCard,
       [] {
         // A card's "remark" goes out as plain text, unlike the Base64 one of the group detail.
         QueryGroupMemberCardRespInner answer;
         answer.set_sex(1);
         answer.set_role(3);
         answer.set_speakstate(1);
         answer.set_remark("r");
         answer.set_mail("m");
         answer.set_phone("13800001234");
         answer.set_display("d");
         answer.set_groupid("g1");
         answer.set_member("a");
         return lengthDelimited(answer);
       },
       25,
       R"({"display":"d","groupid":"g1","mail":"m","member":"a","phone":"13800001234",)"
       R"("remark":"r","speakState":1,"role":3,"sex":1})"},
      {"room list", kMsgTypeGetMeetingList,
       [] {
         // The room's id is written as "meetingid". The second room has only that, so its entry
         // has one member.
         GetMeetingListRespInner answer;
         MeetingRoomInner* room = answer.add_roomsinner();
         room->set_joined(2);
         room->set_keywords("k");
         room->set_validate(1);
         room->set_square(30);
         room->set_creator("c");
         room->set_roomname("n");
         room->set_roomid("r1");
         answer.add_roomsinner()->set_roomid("r2");
         return lengthDelimited(answer);
       },
       35,
       R"({"meetings":[{"meetingid":"r1","name":"n","creator":"c","square":30,"validate":1,)"
       R"("keywords":"k","joined":2},{"meetingid":"r2"}]})"},
      {"room members: prefix first, element fields 5 to 7 not read", kMsgTypeGetMeetingMembers,
       [] {
         // `datasource` and `state` are set on purpose: their absence from the expected text shows
         // that they are not passed on.
         GetMeetingMembersRespInner answer;
         MeetingMemberInner* member = answer.add_memberinner();
         member->set_datasource("x");
         member->set_state("s");
         member->set_videosource("v");
         member->set_videostate(1);
         member->set_type(2);
         member->set_member("a");
         answer.set_voipprefix("p");
         return lengthDelimited(answer);
       },
       33,
       R"({"voipprefix":"p","members":[{"member":"a","type":2,"videostate":1,)"
       R"("videosource":"v"}]})"},
      {"intercom members: two entries in order", kMsgTypeGetInterphoneMembers,
       [] {
         // Arrives in the same slot as the room members, 33, but with "mic" and "online" in the
         // entries and no video members. The second entry lacks "mic" and "type", so they stay
         // out.
         return groupMeetingAnswersRaw({0x1b, 0x0a, 0x0c, 0x0a, 0x04, 0x31, 0x30, 0x30, 0x31, 0x10,
                                        0x01, 0x18, 0x02, 0x20, 0x02, 0x0a, 0x08, 0x0a, 0x04, 0x31,
                                        0x30, 0x30, 0x32, 0x20, 0x01, 0x12, 0x01, 0x70});
       },
       33,
       R"({"voipprefix":"p","members":[{"member":"1001","mic":2,"online":2,"type":1},)"
       R"({"member":"1002","online":1}]})"},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Event event = answerWithData(c.type, c.body());
    EXPECT_EQ(event.slot, c.slot);
    EXPECT_EQ(event.values, "7,200");
    // Must be an ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(event.text);
    EXPECT_EQ(members(*event.text), c.json);
    // members() drops all white space, so the layout of the text needs this check of its own.
    EXPECT_TRUE(isFormattedPrint(*event.text)) << *event.text;
    EXPECT_EQ(routed_, 200);
  }
}

// The reason stays 200 here, so a receiver has to take 200 without a text as an empty list. A
// group id or prefix that did arrive is not reported, because no document is made for it alone.
TEST_F(GroupMeetingAnswersTest, ListsWithoutEntriesGiveNoText) {
  GetGroupMembersRespInner groupOnly;
  groupOnly.set_groupid("g1");
  GetMeetingMembersRespInner prefixOnly;
  prefixOnly.set_voipprefix("p");
  GetInterphoneMembersRespInner interphonePrefixOnly;
  interphonePrefixOnly.set_voipprefix("p");
  // The rows with {0x00} hold a message of length zero, but the protodata itself is one byte long,
  // so it counts as a body and is parsed. None of these rows takes the path of a missing body.
  const struct {
    const char* what;
    uint32_t type;
    std::string protodata;
    int slot;
  } cases[] = {
      {"own groups", kMsgTypeGetOwnerGroups, groupMeetingAnswersRaw({0x00}), 18},
      {"search", kMsgTypeSearchGroups, groupMeetingAnswersRaw({0x00}), 22},
      {"members with a group id", kMsgTypeGetGroupMembers, lengthDelimited(groupOnly), 23},
      {"rooms", kMsgTypeGetMeetingList, groupMeetingAnswersRaw({0x00}), 35},
      {"room members with a prefix", kMsgTypeGetMeetingMembers, lengthDelimited(prefixOnly), 33},
      {"intercom members with a prefix", kMsgTypeGetInterphoneMembers,
       lengthDelimited(interphonePrefixOnly), 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Event event = answerWithData(c.type, c.protodata);
    EXPECT_EQ(event.slot, c.slot);
    EXPECT_EQ(event.values, "7,200");
    EXPECT_FALSE(event.text);
  }
}

// Separates three states of the field: filled, present but empty, and absent. The first two give a
// text, the last gives none.
TEST_F(GroupMeetingAnswersTest, IdTextsAreTheFieldWhenPresent) {
  CreateGroupRespInner group;
  group.set_groupid("g5");
  CreateGroupRespInner emptyGroup;
  // Setting an empty string still marks the field as present, which is what makes this message
  // different from the {0x00} row.
  emptyGroup.set_groupid("");
  CreateMultimediaMeetingRespInner room;
  room.set_meetingid("r5");
  ControlInterphoneMicRespInner controller;
  controller.set_controller("1001");
  const struct {
    const char* what;
    uint32_t type;
    std::string protodata;
    int slot;
    std::optional<std::string> text;
  } cases[] = {
      {"group id", kMsgTypeCreateGroup, lengthDelimited(group), 11, "g5"},
      {"empty group id", kMsgTypeCreateGroup, lengthDelimited(emptyGroup), 11, ""},
      {"no group id", kMsgTypeCreateGroup, groupMeetingAnswersRaw({0x00}), 11, std::nullopt},
      {"room id", kMsgTypeCreateMultimediaMeeting, lengthDelimited(room), 31, "r5"},
      {"intercom id", kMsgTypeCreateInterphone,
       groupMeetingAnswersRaw({0x05, 0x0a, 0x03, 0x61, 0x62, 0x63}), 38, "abc"},
      {"microphone holder", kMsgTypeControlInterphoneMic, lengthDelimited(controller), 39, "1001"},
      {"no microphone holder", kMsgTypeControlInterphoneMic, groupMeetingAnswersRaw({0x00}), 39,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Event event = answerWithData(c.type, c.protodata);
    EXPECT_EQ(event.slot, c.slot);
    EXPECT_EQ(event.values, "7,200");
    // Compares the optionals as a whole, so "" and no text do not pass for each other.
    EXPECT_EQ(event.text, c.text);
  }
}

TEST_F(GroupMeetingAnswersTest, OtherReasonsPassUnchangedWithoutText) {
  GetGroupDetailRespInner detail;
  detail.set_groupname("n");
  // The body is a group detail although the type is a result-only one; that handler does not look
  // at it, so any message will do.
  Event event = answer(kMsgTypeModifyGroup, detail, 560073);
  EXPECT_EQ(event.slot, 20);
  EXPECT_EQ(event.values, "7,560073");
  // The same body now goes to a handler that can read it. It holds a group name, yet no text comes
  // out, because the reason is not 200.
  event = answer(kMsgTypeGetGroupDetail, detail, 560073);
  EXPECT_EQ(event.slot, 19);
  EXPECT_EQ(event.values, "7,560073");
  EXPECT_FALSE(event.text);
  EXPECT_EQ(routed_, 560073);
  // A service-manager code (an overdue request) takes the same road.
  event = route(AnswerTestCore::envelope(kMsgTypeGetMeetingList, kClientNo, 171137));
  EXPECT_EQ(event.slot, 35);
  EXPECT_EQ(event.values, "7,171137");
  EXPECT_FALSE(event.text);
}

// Every envelope here says 200, so the body is the only thing wrong. A handler that reads it must
// report the parse error instead, and one that does not must still report 200.
TEST_F(GroupMeetingAnswersTest, BrokenBodiesFailOnlyTheHandlersThatReadThem) {
  const std::string broken =
      groupMeetingAnswersRaw({0x05, 0x0a});  // announces five bytes, holds one
  // The twelve types with a named handler. Slot 33 stands twice because room members and intercom
  // members share a callback.
  const std::pair<uint32_t, int> reading[] = {
      {kMsgTypeCreateGroup, 11},
      {kMsgTypeGetGroupDetail, 19},
      {kMsgTypeGetOwnerGroups, 18},
      {kMsgTypeSearchGroups, 22},
      {kMsgTypeGetGroupMembers, 23},
      {kMsgTypeQueryGroupMemberCard, 25},
      {kMsgTypeCreateMultimediaMeeting, 31},
      {kMsgTypeGetMeetingList, 35},
      {kMsgTypeGetMeetingMembers, 33},
      {kMsgTypeCreateInterphone, 38},
      {kMsgTypeControlInterphoneMic, 39},
      {kMsgTypeGetInterphoneMembers, 33},
  };
  for (const auto& [type, slot] : reading) {
    SCOPED_TRACE(type);
    const Event event = answerWithData(type, broken);
    EXPECT_EQ(event.slot, slot);
    EXPECT_EQ(event.values, "7," + std::to_string(kErrServiceManageProtoData));
    EXPECT_FALSE(event.text);
    // The handler must return the replaced code as well, not the 200 that came in the envelope.
    EXPECT_EQ(routed_, kErrServiceManageProtoData);
  }
  // The sixteen types of the result-only table. Together with the list above they cover each type
  // that RegisterGroupMeetingAnswers registers, so a type moved from one kind to the other has to
  // move here too.
  const std::pair<uint32_t, int> resultOnly[] = {
      {kMsgTypeDismissGroup, 12},        {kMsgTypeQuitGroup, 13},
      {kMsgTypeJoinGroup, 14},           {kMsgTypeConfirmJoinGroup, 15},
      {kMsgTypeInviteJoinGroup, 16},     {kMsgTypeConfirmInviteJoinGroup, 17},
      {kMsgTypeModifyGroup, 20},         {kMsgTypeDeleteGroupMember, 24},
      {kMsgTypeModifyMemberCard, 26},    {kMsgTypeForbidMemberSpeak, 27},
      {kMsgTypeSetGroupMessageRule, 28}, {kMsgTypeDismissMultimediaMeeting, 34},
      {kMsgTypeInviteJoinChatRoom, 36},  {kMsgTypeDeleteMultimediaMeetingMember, 37},
      {kMsgTypePublishVideo, 40},        {kMsgTypeUnpublishVideo, 41},
  };
  for (const auto& [type, slot] : resultOnly) {
    SCOPED_TRACE(type);
    // These are the same broken bytes as above; an outcome of 200 proves that they were not
    // parsed.
    const Event event = answerWithData(type, broken);
    EXPECT_EQ(event.slot, slot);
    EXPECT_EQ(event.values, "7,200");
    EXPECT_FALSE(event.text);
    EXPECT_EQ(routed_, 200);
  }
}

}  // namespace
