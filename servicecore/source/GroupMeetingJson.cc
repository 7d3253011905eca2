/*
 * Converts decoded group and meeting answers from protobuf messages into JSON texts. Answers made
 * of a list go through listJson, which builds the root, lets one callback add the members before
 * the array and another fill each entry. The group detail and the member card build their root
 * directly and so return a report even when no field is present. In both shapes JsonPtr holds the
 * tree while report reads it. cJSON appends members, so the order of the ADD lines is the order in
 * the text, and moving one changes the output.
 */
#include "servicecore/source/GroupMeetingJson.h"

#include <string>
#include <vector>

#include "servicecore/source/Base64.h"
#include "servicecore/source/ECprotobuf/group/GetGroupDetailResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/group/QueryGroupMemberCardResp.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingListResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembersResp.pb.h"
#include "servicecore/source/ResponseJsonBuilding.h"

namespace {

using response_json_internal::addText;
using response_json_internal::JsonPtr;
using response_json_internal::report;

// The value of target that marks a discussion; addIsDiscuss reports false for another value and
// for an absent field.
constexpr uint32_t kDiscussionTarget = 1;

// A template because GroupSimpleInfo and GetGroupDetailRespInner are unrelated message classes
// that both carry target. Unlike the ADD lines it writes its member even when the field is
// missing: target 1 gives true, target 2 or no target gives false.
template <typename Message>
void addIsDiscuss(cJSON* object, const Message& message) {
  const bool discussion = message.has_target() && message.target() == kDiscussionTarget;
  cJSON_AddItemToObject(object, "isDiscuss", cJSON_CreateBool(discussion));
}

// The bytes go in with their explicit length, so zero bytes inside them are encoded too.
std::string base64(const std::string& bytes) {
  std::vector<char> encoded(EncodeBase64Size(static_cast<int>(bytes.size())));
  EncodeBase64(encoded.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<int>(bytes.size()));
  // The string is built up to the first zero byte, so this relies on EncodeBase64Size counting a
  // terminator and EncodeBase64 writing it.
  return encoded.data();
}

// One object per list entry, in order, under `key` of a new document; the members of each by
// `fill`. No document for an empty list. `head` adds the members that come before the list.
template <typename Entries, typename Fill, typename Head>
std::optional<JsonReport> listJson(const char* key, const Entries& entries, Head head, Fill fill) {
  // Returns before head runs, so an empty list also drops the members that head would have added,
  // such as the group id.
  if (entries.empty()) return std::nullopt;
  JsonPtr root(cJSON_CreateObject());
  // Must stay ahead of the array's creation, or the head members would follow the list in the
  // text.
  head(root.get());
  cJSON* list = cJSON_AddArrayToObject(root.get(), key);
  for (const auto& entry : entries) {
    cJSON* o = cJSON_CreateObject();
    // An entry without present fields still becomes an object, so the array has as many elements
    // as the answer has entries.
    fill(o, entry);
    // The array takes ownership of the object here, and the root owns the array, so nothing is
    // freed separately.
    cJSON_AddItemToArray(list, o);
  }
  return report(root.get());
}

// Serves the answers that put nothing before their list.
void noHead(cJSON*) {}

}  // namespace

std::optional<JsonReport> OwnGroupsJson(const GetOwnerGroupsRespInner& answer) {
  return listJson("groups", answer.groups(), noHead, [](cJSON* o, const GroupSimpleInfo& group) {
    ADD_TEXT_IF(o, "groupId", group, groupid);
    ADD_TEXT_IF(o, "name", group, name);
    ADD_TEXT_IF(o, "owner", group, owner);
    ADD_NUMBER_IF(o, "permission", group, permission);
    ADD_NUMBER_IF(o, "isNotice", group, isnotice);
    ADD_NUMBER_IF(o, "scope", group, scope);
    // Here the JSON name "numbers" is fed from membercount, whereas the group detail feeds it from
    // a field called numbers.
    ADD_NUMBER_IF(o, "numbers", group, membercount);
    ADD_TEXT_IF(o, "createdate", group, datecreated);
    addIsDiscuss(o, group);
  });
}

JsonReport GroupDetailJson(const GetGroupDetailRespInner& answer) {
  JsonPtr root(cJSON_CreateObject());
  cJSON* o = root.get();
  ADD_TEXT_IF(o, "createdate", answer, datecreated);
  ADD_TEXT_IF(o, "declared", answer, declared);
  ADD_TEXT_IF(o, "name", answer, groupname);
  ADD_TEXT_IF(o, "owner", answer, creator);
  ADD_NUMBER_IF(o, "type", answer, type);
  ADD_TEXT_IF(o, "province", answer, province);
  ADD_TEXT_IF(o, "city", answer, city);
  // Tests presence by hand because the value has to pass through base64 first. The "remark" of a
  // member card, by contrast, is the field's own text.
  if (answer.has_groupdomain()) addText(o, "remark", base64(answer.groupdomain()));
  ADD_NUMBER_IF(o, "scope", answer, scope);
  ADD_NUMBER_IF(o, "numbers", answer, numbers);
  ADD_NUMBER_IF(o, "isNotice", answer, isnotice);
  ADD_NUMBER_IF(o, "apple", answer, isapplepush);
  ADD_NUMBER_IF(o, "permission", answer, permission);
  // Being unconditional, this makes an answer without any field come out as an object holding just
  // "isDiscuss" false.
  addIsDiscuss(o, answer);
  return report(o);
}

std::optional<JsonReport> SearchGroupsJson(const SearchGroupsRespInner& answer) {
  return listJson("groups", answer.groups(), noHead, [](cJSON* o, const GroupSearchInfo& group) {
    ADD_TEXT_IF(o, "groupId", group, groupid);
    ADD_TEXT_IF(o, "name", group, name);
    ADD_TEXT_IF(o, "owner", group, owner);
    ADD_NUMBER_IF(o, "permission", group, permission);
    ADD_TEXT_IF(o, "declared", group, declared);
    ADD_NUMBER_IF(o, "scope", group, scope);
    ADD_NUMBER_IF(o, "numbers", group, membercount);
  });
}

std::optional<JsonReport> GroupMembersJson(const GetGroupMembersRespInner& answer) {
  // The head callback captures answer by reference, which is sound because listJson calls it
  // before returning and does not keep it.
  return listJson(
      "members", answer.members(),
      [&answer](cJSON* root) { ADD_TEXT_IF(root, "groupid", answer, groupid); },
      [](cJSON* o, const GroupMemberInner& member) {
        ADD_TEXT_IF(o, "nickName", member, nickname);
        ADD_TEXT_IF(o, "member", member, member);
        ADD_NUMBER_IF(o, "speakState", member, speakstate);
        ADD_NUMBER_IF(o, "role", member, role);
        ADD_NUMBER_IF(o, "sex", member, sex);
      });
}

// An answer with no present field gives an empty object rather than no text, since this does not
// go through listJson.
JsonReport GroupMemberCardJson(const QueryGroupMemberCardRespInner& answer) {
  JsonPtr root(cJSON_CreateObject());
  cJSON* o = root.get();
  ADD_TEXT_IF(o, "display", answer, display);
  ADD_TEXT_IF(o, "groupid", answer, groupid);
  ADD_TEXT_IF(o, "mail", answer, mail);
  ADD_TEXT_IF(o, "member", answer, member);
  ADD_TEXT_IF(o, "phone", answer, phone);
  ADD_TEXT_IF(o, "remark", answer, remark);
  ADD_NUMBER_IF(o, "speakState", answer, speakstate);
  ADD_NUMBER_IF(o, "role", answer, role);
  ADD_NUMBER_IF(o, "sex", answer, sex);
  return report(o);
}

std::optional<JsonReport> MeetingListJson(const GetMeetingListRespInner& answer) {
  return listJson("meetings", answer.roomsinner(), noHead,
                  [](cJSON* o, const MeetingRoomInner& room) {
                    // The JSON name differs from the message field: roomid is reported as
                    // "meetingid", and roomname below as "name".
                    ADD_TEXT_IF(o, "meetingid", room, roomid);
                    ADD_TEXT_IF(o, "name", room, roomname);
                    ADD_TEXT_IF(o, "creator", room, creator);
                    ADD_NUMBER_IF(o, "square", room, square);
                    ADD_NUMBER_IF(o, "validate", room, validate);
                    ADD_TEXT_IF(o, "keywords", room, keywords);
                    ADD_NUMBER_IF(o, "joined", room, joined);
                  });
}

std::optional<JsonReport> MeetingMembersJson(const GetMeetingMembersRespInner& answer) {
  return listJson(
      "members", answer.memberinner(),
      [&answer](cJSON* root) { ADD_TEXT_IF(root, "voipprefix", answer, voipprefix); },
      [](cJSON* o, const MeetingMemberInner& member) {
        ADD_TEXT_IF(o, "member", member, member);
        ADD_NUMBER_IF(o, "type", member, type);
        ADD_NUMBER_IF(o, "videostate", member, videostate);
        ADD_TEXT_IF(o, "videosource", member, videosource);
      });
}

// Same shape as MeetingMembersJson, but the entries are another message type, with "mic" and
// "online" in place of the video members, and "type" comes last.
std::optional<JsonReport> InterphoneMembersJson(const GetInterphoneMembersRespInner& answer) {
  return listJson(
      "members", answer.memberinner(),
      [&answer](cJSON* root) { ADD_TEXT_IF(root, "voipprefix", answer, voipprefix); },
      [](cJSON* o, const InterphoneMemberInner& member) {
        ADD_TEXT_IF(o, "member", member, member);
        ADD_NUMBER_IF(o, "mic", member, mic);
        ADD_NUMBER_IF(o, "online", member, online);
        ADD_NUMBER_IF(o, "type", member, type);
      });
}
