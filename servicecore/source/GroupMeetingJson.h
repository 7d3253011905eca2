#pragma once

#include <optional>

#include "servicecore/source/ResponseJson.h"

class GetGroupDetailRespInner;
class GetGroupMembersRespInner;
class GetInterphoneMembersRespInner;
class GetMeetingListRespInner;
class GetMeetingMembersRespInner;
class GetOwnerGroupsRespInner;
class QueryGroupMemberCardRespInner;
class SearchGroupsRespInner;

// The JSON texts of the group and meeting answers, as free functions (pure; any thread). The
// conventions of ResponseJson hold: members in a fixed order, a member only for a present field,
// integers as numbers, cJSON's formatted printer. A list answer without entries gives no text.

// {"groups": [...]}: "groupId", "name", "owner", "permission", "isNotice", "scope", "numbers",
// "createdate" each if present, then "isDiscuss" (always: true only for target 1).
std::optional<JsonReport> OwnGroupsJson(const GetOwnerGroupsRespInner& answer);
// "createdate", "declared", "name", "owner", "type", "province", "city", "remark" (the group
// domain in Base64), "scope", "numbers", "isNotice", "apple", "permission" each if present, then
// "isDiscuss" (always).
JsonReport GroupDetailJson(const GetGroupDetailRespInner& answer);
// {"groups": [...]}: "groupId", "name", "owner", "permission", "declared", "scope", "numbers".
std::optional<JsonReport> SearchGroupsJson(const SearchGroupsRespInner& answer);
// "groupid" if present, then "members": "nickName", "member", "speakState", "role", "sex".
std::optional<JsonReport> GroupMembersJson(const GetGroupMembersRespInner& answer);
// "display", "groupid", "mail", "member", "phone", "remark", "speakState", "role", "sex".
JsonReport GroupMemberCardJson(const QueryGroupMemberCardRespInner& answer);

// {"meetings": [...]}: "meetingid", "name", "creator", "square", "validate", "keywords", "joined".
std::optional<JsonReport> MeetingListJson(const GetMeetingListRespInner& answer);
// "voipprefix" if present, then "members": "member", "type", "videostate", "videosource".
std::optional<JsonReport> MeetingMembersJson(const GetMeetingMembersRespInner& answer);
// "voipprefix" if present, then "members": "member", "mic", "online", "type".
std::optional<JsonReport> InterphoneMembersJson(const GetInterphoneMembersRespInner& answer);
