#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class ECGroup;
class ECGroupMember;
class ECGroupNoticeMessage;

// The decoders of the group answers' JSON texts (slots 30, 31, 33, 34, 36) and of the group
// command messages (kind 9). Any text may come in: a list text that is not an object with its list
// gives an empty list, a detail or card text that is not an object an empty value (no defaults
// applied). Conversions: texts as they are, integers from numbers or digit texts (missing: 0),
// "not-2" flags NO only for 2, truth values from true/false or non-zero numbers (missing: NO).
// Pure; any thread.
namespace GroupDecoders {

// "groups": "groupId", "name", "owner", "createdate", "isNotice" (not-2), "permission" (mode),
// "numbers", "scope", "isDiscuss" (truth).
std::vector<std::shared_ptr<ECGroup>> ownGroups(const std::string& text);
// "groups": "groupId", "name", "owner", "declared", "permission" (mode), "numbers", "scope".
std::vector<std::shared_ptr<ECGroup>> searchGroups(const std::string& text);
// "name", "owner", "declared", "createdate", "province", "city", "remark" (Base64 of UTF-8; left
// unset when empty or unreadable), "numbers", "permission", "type", "scope", "isDiscuss",
// "isNotice" and "apple" (not-2). Never null.
std::shared_ptr<ECGroup> groupDetail(const std::string& text);
// "members": "nickName" (display), "member", "speakState" (1 when missing), "role" (3), "sex" (1).
std::vector<std::shared_ptr<ECGroupMember>> groupMembers(const std::string& text);
// "display", "mail", "phone" (tel), "remark", "speakState" (1), "role" (3), "sex" (1). Never null.
std::shared_ptr<ECGroupMember> memberCard(const std::string& text);

// The command document of a group command message: its user data is the Base64 of UTF-8 JSON
// written with single quotes. Sets `decodedObject` to the document as it parsed, or null when
// anything failed. None for a document that does not decode, and for an "auditType" outside 1
// to 8, 10 and 12.
std::shared_ptr<ECGroupNoticeMessage> groupNotice(const std::string& sender,
                                                  const std::string& userdata,
                                                  const std::string& msgDateCreated,
                                                  nlohmann::json* decodedObject = nullptr);

}  // namespace GroupDecoders
