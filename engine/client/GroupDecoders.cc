/*
 * Turns the JSON texts of group answers, and the Base64 documents of group command messages, into
 * group, member and notice objects. The answer decoders parse through objectOf; the list ones then
 * give listOf a lambda that fills one element, while the detail and the card fill a single object.
 * groupNotice goes its own way: it decodes and checks the bytes, turns the quotes, parses, lets
 * kindOf build the concrete notice and then adds the fields common to all kinds. No state is kept
 * between calls.
 */
#include "engine/client/GroupDecoders.h"

#include <algorithm>

#include "engine/client/ClientAnswerDecoders.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Text.h"

namespace GroupDecoders {
namespace {

using ClientAnswerDecoders::integerMember;
using ClientAnswerDecoders::optionalTextMember;
using ClientAnswerDecoders::textMember;

// A missing flag reads as 0 through integerMember, which is not 2, so absence means yes.
constexpr int64_t kNo = 2;  // the flags that say no with 2
// These three defaults stand in only for a key that is absent from a parsed object. A member that
// is never filled keeps its own initial values instead.
constexpr int64_t kDefaultSpeakState = 1;
constexpr int64_t kDefaultRole = 3;
constexpr int64_t kDefaultSex = 1;
constexpr int64_t kDiscussionTarget = 1;
constexpr int64_t kInvitationAwaitsAnswer = 2;

// The values are compared with the document's "auditType", so they must not be renumbered. 9 and
// 11 are left out and fall to the default branch of kindOf.
enum AuditType : int64_t {
  kAuditProposer = 1,
  kAuditInvited = 2,
  kAuditJoined = 3,
  kAuditDismissed = 4,
  kAuditQuit = 5,
  kAuditRemoved = 6,
  kAuditJoinAnswered = 7,
  kAuditInviteAnswered = 8,
  kAuditModified = 10,
  kAuditAdmin = 12,
};

// A text that loginAnswer gives nothing for becomes a null json, so callers need just one
// is_object() check for every kind of bad input.
nlohmann::json objectOf(const std::string& text) {
  return ClientAnswerDecoders::loginAnswer(text).value_or(nlohmann::json());
}

bool notTwo(const nlohmann::json& object, const char* key) {
  return integerMember(object, key) != kNo;
}

// Booleans count as they are and numbers by being non-zero, so 1 and 0.5 are true. Texts are not
// converted: "1" and "true" both give false.
bool truthValue(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  // Reading as double keeps a fraction such as 0.5 from being cut to 0 and turning false.
  if (found->is_number()) return found->get<double>() != 0;
  return false;
}

// The fallback depends on the key being present, not on its value: {"role":0} gives 0, while {}
// gives 3 for the role. A present value that is not a number is left to integerMember.
int64_t integerOr(const nlohmann::json& object, const char* key, int64_t fallback) {
  return object.contains(key) ? integerMember(object, key) : fallback;
}

// The elements of `key` in `text`, each decoded by `decode`.
template <typename Value, typename Decode>
std::vector<std::shared_ptr<Value>> listOf(const std::string& text, const char* key,
                                           Decode decode) {
  std::vector<std::shared_ptr<Value>> values;
  const nlohmann::json object = objectOf(text);
  if (!object.is_object()) return values;
  auto list = object.find(key);
  if (list == object.end() || !list->is_array()) return values;
  for (const nlohmann::json& element : *list) {
    auto value = std::make_shared<Value>();
    // An element that is not an object still adds a Value with its initial fields, so the result
    // has as many entries as the JSON array and keeps its order. [{...},5] gives two entries, the
    // second unfilled.
    if (element.is_object()) decode(element, *value);
    values.push_back(std::move(value));
  }
  return values;
}

// Base64 of UTF-8 as text; none when either step fails.
std::optional<std::string> base64Text(const std::string& base64) {
  std::optional<std::string> bytes = platform::Base64::decode(base64);
  if (!bytes) return std::nullopt;
  // Bytes that are not UTF-8 read back as U+FFFD, so they do not survive the round trip.
  if (platform::Text::utf8(platform::Text::utf16(*bytes)) != *bytes) return std::nullopt;
  return bytes;
}

// Shared by the member list and the card so that both apply the same defaults. Callers must have
// checked that `object` is a JSON object, since any other value would take the defaults as if it
// had been read.
void memberFields(const nlohmann::json& object, ECGroupMember& member) {
  member.speakStatus = integerOr(object, "speakState", kDefaultSpeakState);
  member.role = integerOr(object, "role", kDefaultRole);
  member.sex = integerOr(object, "sex", kDefaultSex);
}

template <typename Notice>
std::shared_ptr<Notice> notice() {
  return std::make_shared<Notice>();
}

// The kind of `auditType` with its own fields; none for the types that carry no notice.
std::shared_ptr<ECGroupNoticeMessage> kindOf(int64_t auditType, const nlohmann::json& document) {
  // The fields are read once, before the kind is known, and each case takes those it needs.
  // messageType is not set in any case, as each notice type brings its own.
  const std::string member = textMember(document, "member");
  const std::string nickName = textMember(document, "nickName");
  const std::string declared = textMember(document, "declared");
  const std::string admin = textMember(document, "admin");
  const int64_t confirm = integerMember(document, "confirm");
  switch (auditType) {
    case kAuditProposer: {
      auto proposer = notice<ECProposerMsg>();
      proposer->proposer = member;
      proposer->nickName = nickName;
      proposer->declared = declared;
      // Fixed at 1 whatever the document says: a proposal with 'confirm':0 still comes out with 1.
      proposer->confirm = 1;
      return proposer;
    }
    case kAuditInvited: {
      auto inviter = notice<ECInviterMsg>();
      // The inviter's admin comes from "member"; the document's "admin" is not used for this kind.
      inviter->admin = member;
      inviter->nickName = nickName;
      inviter->declared = declared;
      // The number is narrowed to a yes or no: 2 gives 1, while 1, any other number and a missing
      // "confirm" (0) give 0.
      inviter->confirm = confirm == kInvitationAwaitsAnswer ? 1 : 0;
      return inviter;
    }
    case kAuditJoined: {
      auto joined = notice<ECJoinGroupMsg>();
      joined->member = member;
      joined->nickName = nickName;
      joined->declared = declared;
      return joined;
    }
    case kAuditDismissed:
      return notice<ECDismissGroupMsg>();
    case kAuditQuit: {
      auto quit = notice<ECQuitGroupMsg>();
      quit->member = member;
      quit->nickName = nickName;
      return quit;
    }
    case kAuditRemoved: {
      auto removed = notice<ECRemoveMemberMsg>();
      removed->member = member;
      removed->nickName = nickName;
      return removed;
    }
    case kAuditJoinAnswered: {
      auto reply = notice<ECReplyJoinGroupMsg>();
      reply->admin = admin;
      // Here and in the invitation reply the document's number is passed on unchanged, so 2 stays
      // 2, unlike in the invitation above.
      reply->confirm = confirm;
      reply->member = member;
      reply->nickName = nickName;
      return reply;
    }
    case kAuditInviteAnswered: {
      auto reply = notice<ECReplyInviteGroupMsg>();
      reply->admin = admin;
      reply->confirm = confirm;
      reply->member = member;
      reply->nickName = nickName;
      return reply;
    }
    case kAuditModified: {
      auto modified = notice<ECModifyGroupMsg>();
      modified->member = member;
      // "ext" is a JSON document held as text inside the outer one, so it needs a parse of its
      // own. When it is missing, does not parse or is not an object, the notice is still returned
      // and modifyDic keeps its initial value.
      const nlohmann::json ext = objectOf(textMember(document, "ext"));
      if (ext.is_object()) modified->modifyDic = ext;
      return modified;
    }
    case kAuditAdmin: {
      // This `admin` hides the text of the same name read above. The field it fills comes from
      // "member".
      auto admin = notice<ECChangeAdminMsg>();
      admin->member = member;
      admin->nickName = nickName;
      return admin;
    }
    // An unlisted type gives null, which groupNotice passes on as no notice.
    default:
      return nullptr;
  }
}

}  // namespace

std::vector<std::shared_ptr<ECGroup>> ownGroups(const std::string& text) {
  return listOf<ECGroup>(text, "groups", [](const nlohmann::json& object, ECGroup& group) {
    group.groupId = optionalTextMember(object, "groupId");
    group.name = optionalTextMember(object, "name");
    group.owner = optionalTextMember(object, "owner");
    group.createdTime = optionalTextMember(object, "createdate");
    group.isNotice = notTwo(object, "isNotice");
    group.mode = static_cast<uint64_t>(integerMember(object, "permission"));
    group.memberCount = integerMember(object, "numbers");
    group.scope = static_cast<uint64_t>(integerMember(object, "scope"));
    group.isDiscuss = truthValue(object, "isDiscuss");
  });
}

std::vector<std::shared_ptr<ECGroup>> searchGroups(const std::string& text) {
  return listOf<ECGroup>(text, "groups", [](const nlohmann::json& object, ECGroup& group) {
    group.groupId = optionalTextMember(object, "groupId");
    group.name = optionalTextMember(object, "name");
    group.owner = optionalTextMember(object, "owner");
    group.declared = optionalTextMember(object, "declared");
    group.mode = static_cast<uint64_t>(integerMember(object, "permission"));
    group.memberCount = integerMember(object, "numbers");
    group.scope = static_cast<uint64_t>(integerMember(object, "scope"));
  });
}

// The object's groupId is left unset, because the id is not read from this text. A caller that
// needs it must fill it in.
std::shared_ptr<ECGroup> groupDetail(const std::string& text) {
  auto group = std::make_shared<ECGroup>();
  const nlohmann::json object = objectOf(text);
  if (!object.is_object()) return group;
  group->name = optionalTextMember(object, "name");
  group->owner = optionalTextMember(object, "owner");
  group->declared = optionalTextMember(object, "declared");
  group->createdTime = optionalTextMember(object, "createdate");
  group->province = optionalTextMember(object, "province");
  group->city = optionalTextMember(object, "city");
  const std::string remark = textMember(object, "remark");
  // An empty remark is skipped, so it stays unset instead of becoming an empty text. A remark that
  // fails to decode also ends up unset, and the other fields are still read.
  if (!remark.empty()) group->remark = base64Text(remark);
  group->memberCount = integerMember(object, "numbers");
  group->mode = static_cast<uint64_t>(integerMember(object, "permission"));
  group->type = integerMember(object, "type");
  group->scope = static_cast<uint64_t>(integerMember(object, "scope"));
  group->isDiscuss = truthValue(object, "isDiscuss");
  group->isNotice = notTwo(object, "isNotice");
  group->isPushAPNS = notTwo(object, "apple");
  return group;
}

std::vector<std::shared_ptr<ECGroupMember>> groupMembers(const std::string& text) {
  return listOf<ECGroupMember>(text, "members",
                               [](const nlohmann::json& object, ECGroupMember& member) {
                                 // The list names the display text "nickName", whereas the card
                                 // below names it "display".
                                 member.display = optionalTextMember(object, "nickName");
                                 member.memberId = optionalTextMember(object, "member");
                                 memberFields(object, member);
                               });
}

std::shared_ptr<ECGroupMember> memberCard(const std::string& text) {
  auto member = std::make_shared<ECGroupMember>();
  const nlohmann::json object = objectOf(text);
  if (!object.is_object()) return member;
  member->display = optionalTextMember(object, "display");
  member->mail = optionalTextMember(object, "mail");
  member->tel = optionalTextMember(object, "phone");
  // The card's remark is kept as it arrives, whereas groupDetail decodes the group's remark from
  // Base64.
  member->remark = optionalTextMember(object, "remark");
  memberFields(object, *member);
  return member;
}

std::shared_ptr<ECGroupNoticeMessage> groupNotice(const std::string& sender,
                                                  const std::string& userdata,
                                                  const std::string& msgDateCreated,
                                                  nlohmann::json* decodedObject) {
  // Cleared before the first return, so a caller that reuses its variable does not see an earlier
  // document after a failure.
  if (decodedObject) *decodedObject = nullptr;
  std::optional<std::string> text = base64Text(userdata);
  if (!text) return nullptr;
  // Must come before the parse, since JSON accepts only double quotes. Every apostrophe is turned,
  // including one inside a value, so 'O'Brien' makes the parse fail. Working on bytes cannot
  // damage a multi-byte character, as UTF-8 uses the apostrophe's byte for nothing else.
  std::replace(text->begin(), text->end(), '\'', '"');
  // The last argument turns exceptions off, so a bad document comes back as a discarded value,
  // tested next.
  const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded()) return nullptr;
  // Handed over before the object and "auditType" checks, so the caller also gets documents that
  // yield no notice, such as an array or one of type 9.
  if (decodedObject) *decodedObject = document;
  if (!document.is_object()) return nullptr;
  std::shared_ptr<ECGroupNoticeMessage> result =
      kindOf(integerMember(document, "auditType"), document);
  if (!result) return nullptr;
  // The common fields go through the base pointer, so a new kind added to kindOf gets them without
  // more code. The date comes from the message, not from the document.
  result->sender = sender;
  result->groupId = textMember(document, "groupId");
  result->groupName = textMember(document, "groupName");
  result->dateCreated = msgDateCreated;
  // Only 1 marks a discussion; 2 and a missing "target" (0) both give false.
  result->isDiscuss = integerMember(document, "target") == kDiscussionTarget;
  return result;
}

}  // namespace GroupDecoders
