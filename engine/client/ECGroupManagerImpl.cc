/*
 * Checks the arguments of a group request, passes it to the core, and files the completion under
 * the client number that the core filled in, along with the values its answer will need. If the
 * arguments fail the check, or keep declines the core's result, the completion is scheduled
 * through deliverLater instead, so the caller doesn't get it from inside its own call. The steps
 * must stay in that order, because the client number has no meaning before the core call. The
 * methods work from their arguments alone, and some write shortened texts or defaults back into
 * the caller's object.
 */
#include "engine/client/ECGroupManagerImpl.h"

#include <utility>

#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMatch.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECGroupOption.h"
#include "engine/client/GroupCompletions.h"
#include "engine/client/RequestRecords.h"
#include "platform/foundation/Text.h"

namespace {

using GroupCompletions::erase;
using platform::Text;
using RequestRecords::deliverLater;
using RequestRecords::keep;
using RequestRecords::refusal;

// Refusal descriptions.
constexpr const char* kNameEmpty = "群组名称为空";
// The three illegal-character texts go out with kECErrWrongArgument, the texts about something
// empty with kECErrMissingArgument. Where a text names two arguments, it doesn't tell which of
// them was empty.
constexpr const char* kNameIllegal = "名称有非法字符";
constexpr const char* kDeclaredIllegal = "公告有非法字符";
constexpr const char* kPlaceIllegal = "省份或城市有非法字符";
constexpr const char* kIdOrNameEmpty = "群组ID或名字为空";
constexpr const char* kIdEmpty = "群组ID为空";
constexpr const char* kKeywordsEmpty = "检索内容为空";
constexpr const char* kIdOrMemberEmpty = "群组ID或成员为空";
constexpr const char* kIdOrInvitorEmpty = "群组ID或邀请者为空";

constexpr int64_t kDefaultValue = 1;       // type, scope and mode of a creation left at 0
constexpr uint64_t kFuzzySearch = 2;       // the search type left at 0
constexpr int64_t kOrdinaryGroups = 2;     // the group kind of the listings that take none
constexpr int kModeDismissable = 2;        // the creation's mode field for isDismiss
constexpr int kModeKept = 1;
constexpr int64_t kConfirmFirst = 2;       // an invitation the invitee answers first
constexpr int kConfirmAtOnce = 1;
// Off is 2 and not 0, so a bool can't simply be converted: false would arrive as 0.
// setGroupMessageOption maps both of its flags through these two values.
constexpr int kFlagOn = 1;
constexpr int kFlagOff = 2;

// The values must match the completion's parameters after the error, in type and order; a listing
// passes the group id and an unset list, for example. Returning void lets a method write "return
// refuse(...)" and leave in one statement.
template <typename Completion, typename... Values>
void refuse(const Completion& completion, int64_t code, const char* description,
            Values... values) {
  deliverLater(completion, refusal(code, description), values...);
}

// Runs when keep has returned false. The core's result becomes the error's code, and the values
// follow the same rule as in refuse.
template <typename Completion, typename... Values>
void coreRefused(const Completion& completion, int result, Values... values) {
  deliverLater(completion, ECError::errorWithCode(result), values...);
}

// The pointer belongs to the optional's string and holds until that string changes, which is
// enough for the duration of a core call. An unset text becomes null, but a text that is set and
// empty still goes out as "".
const char* orNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// Treats an empty text like an unset one. The checks use this, while orNull keeps the two apart.
bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// Counts UTF-16 units, not bytes: a name of 60 Chinese characters is 180 bytes in UTF-8 but 60
// units, and is cut to its first 50. It changes the caller's object in place. Call it after the
// name rule has passed: the rule admits no surrogates, so the cut can't fall inside a pair.
void shorten(std::optional<std::string>& text, size_t limit) {
  if (text && Text::utf16Length(*text) > limit) *text = Text::substringToIndex(*text, limit);
}

// Every UTF-16 unit of `text` is in one of `ranges`; an empty text fails.
bool unitsIn(const std::string& text, std::initializer_list<std::pair<char16_t, char16_t>> ranges) {
  const std::u16string units = Text::utf16(text);
  // Without this an empty text would pass, as it has no unit outside the ranges.
  if (units.empty()) return false;
  for (char16_t unit : units) {
    bool inside = false;
    // Both ends count as inside, so a single character is written as a range that starts and ends
    // on it.
    for (const auto& [first, last] : ranges) inside = inside || (unit >= first && unit <= last);
    if (!inside) return false;
  }
  return true;
}

// The name and announcement checks of a creation or a modification; none when they pass.
const char* nameRefusal(const ECGroup& group) {
  // The whole text is checked before it is shortened: an illegal character at position 60 of a
  // name refuses the group even though 50 characters would be sent. An unset name fails here too,
  // but the callers have already refused it as missing.
  if (!ECGroupManagerImpl::passesNameRule(group.name.value_or(""))) return kNameIllegal;
  // The announcement is optional. Since the rule fails on an empty text, it has to be skipped when
  // there is nothing to check.
  if (given(group.declared) && !ECGroupManagerImpl::passesNameRule(*group.declared)) {
    return kDeclaredIllegal;
  }
  return nullptr;
}

}  // namespace

// Allows ASCII without NUL, control characters and line breaks included, the ideographs U+4E00 to
// U+9FA5, and the ideographic comma U+3001. An accented letter such as U+00E9 fails, as does the
// full-width comma U+FF0C. An emoji fails through its surrogate units.
bool ECGroupManagerImpl::passesNameRule(const std::string& text) {
  return unitsIn(text, {{u'\u0001', u'\u007F'}, {u'\u4E00', u'\u9FA5'}, {u'\u3001', u'\u3001'}});
}

// Letters and ideographs alone, without spaces, digits or punctuation: "Beijing" passes, "New
// York" fails on its space.
bool ECGroupManagerImpl::passesPlaceRule(const std::string& text) {
  return unitsIn(text, {{u'A', u'Z'}, {u'a', u'z'}, {u'\u4E00', u'\u9FA5'}});
}

// All checks come before the first write, so a group refused here returns unchanged. If the core
// refuses, the group comes back with its texts already shortened and its defaults filled in.
void ECGroupManagerImpl::createGroup(const std::shared_ptr<ECGroup>& group,
                                     GroupCompletion completion) {
  if (!group || !given(group->name)) {
    return refuse(completion, kECErrMissingArgument, kNameEmpty, group);
  }
  if (const char* refused = nameRefusal(*group)) {
    return refuse(completion, kECErrWrongArgument, refused, group);
  }
  // Both places are optional, and an empty one skips the rule, which it would fail.
  if ((given(group->province) && !passesPlaceRule(*group->province)) ||
      (given(group->city) && !passesPlaceRule(*group->city))) {
    return refuse(completion, kECErrWrongArgument, kPlaceIllegal, group);
  }
  shorten(group->declared, kDeclaredLimit);
  shorten(group->name, kNameLimit);
  // The defaults are written into the group rather than into the call, so the application sees in
  // its own object what was sent.
  if (group->type == 0) group->type = kDefaultValue;
  if (group->scope == 0) group->scope = kDefaultValue;
  if (group->mode == 0) group->mode = kDefaultValue;
  unsigned int clientNo = 0;
  const int result = ECCore().createGroup(
      &clientNo, group->name->c_str(), static_cast<int>(group->type), orNull(group->province),
      orNull(group->city), static_cast<int>(group->scope), orNull(group->declared),
      static_cast<int>(group->mode), group->isDismiss ? kModeDismissable : kModeKept,
      orNull(group->remark), group->isDiscuss);
  // The group itself is kept, not a copy of its fields, because the completion must return this
  // same object with the new id.
  if (keep(result, clientNo, erase(completion), group)) return;
  coreRefused(completion, result, group);
}

// Needs the id as well as the name, even when the name is not meant to change. Unlike a creation,
// it fills in no defaults: type, scope and mode go out as they stand, 0 included. The place rule
// takes no part, and isDismiss and isDiscuss are not sent.
void ECGroupManagerImpl::modifyGroup(const std::shared_ptr<ECGroup>& group,
                                     GroupCompletion completion) {
  if (!group || !given(group->groupId) || !given(group->name)) {
    return refuse(completion, kECErrMissingArgument, kIdOrNameEmpty, group);
  }
  if (const char* refused = nameRefusal(*group)) {
    return refuse(completion, kECErrWrongArgument, refused, group);
  }
  shorten(group->name, kNameLimit);
  shorten(group->declared, kDeclaredLimit);
  unsigned int clientNo = 0;
  const int result = ECCore().modifyGroup(
      &clientNo, group->groupId->c_str(), orNull(group->name), static_cast<int>(group->type),
      orNull(group->province), orNull(group->city), static_cast<int>(group->scope),
      orNull(group->declared), static_cast<int>(group->mode), orNull(group->remark));
  if (keep(result, clientNo, erase(completion), group)) return;
  coreRefused(completion, result, group);
}

// The id is handed to each outcome, so the completion can tell which group it concerns even after
// a refusal.
void ECGroupManagerImpl::deleteGroup(const std::string& groupId, GroupIdCompletion completion) {
  if (groupId.empty()) return refuse(completion, kECErrMissingArgument, kIdEmpty, groupId);
  unsigned int clientNo = 0;
  const int result = ECCore().deleteGroup(&clientNo, groupId.c_str());
  if (keep(result, clientNo, erase(completion), groupId)) return;
  coreRefused(completion, result, groupId);
}

void ECGroupManagerImpl::searchPublicGroups(const std::shared_ptr<ECGroupMatch>& match,
                                            GroupListCompletion completion) {
  using NoList = std::optional<std::vector<std::shared_ptr<ECGroup>>>;
  // This runs ahead of the null check below and so needs its own test of match.
  if (match && match->searchType == 0) match->searchType = kFuzzySearch;
  if (!match || !given(match->keywords)) {
    return refuse(completion, kECErrMissingArgument, kKeywordsEmpty, NoList());
  }
  unsigned int clientNo = 0;
  const int result = ECCore().searchPublicGroups(&clientNo, static_cast<int>(match->searchType),
                                                 match->keywords->c_str());
  // No values are kept with this request: the completion takes a list, which has to come from the
  // answer.
  if (keep(result, clientNo, erase(completion))) return;
  coreRefused(completion, result, NoList());
}

void ECGroupManagerImpl::getGroupDetail(const std::string& groupId, GroupCompletion completion) {
  // A refusal has no group to show, so the completion gets a null pointer and must look at the
  // error first. The id is kept with an accepted request but is not passed to a refused
  // completion.
  const std::shared_ptr<ECGroup> none;
  if (groupId.empty()) return refuse(completion, kECErrMissingArgument, kIdEmpty, none);
  unsigned int clientNo = 0;
  const int result = ECCore().getGroupDetail(&clientNo, groupId.c_str());
  if (keep(result, clientNo, erase(completion), groupId)) return;
  coreRefused(completion, result, none);
}

void ECGroupManagerImpl::joinGroup(const std::string& groupId,
                                   const std::optional<std::string>& reason,
                                   GroupIdCompletion completion) {
  if (groupId.empty()) return refuse(completion, kECErrMissingArgument, kIdEmpty, groupId);
  unsigned int clientNo = 0;
  // An unset reason reaches the core as null, whereas an empty one is sent as an empty text.
  const int result = ECCore().joinGroup(&clientNo, groupId.c_str(), orNull(reason));
  if (keep(result, clientNo, erase(completion), groupId)) return;
  coreRefused(completion, result, groupId);
}

void ECGroupManagerImpl::inviteJoinGroup(const std::string& groupId,
                                         const std::optional<std::string>& reason,
                                         const std::vector<std::string>& members, int64_t confirm,
                                         InviteCompletion completion) {
  if (groupId.empty() || members.empty()) {
    return refuse(completion, kECErrMissingArgument, kIdOrMemberEmpty, groupId, members);
  }
  // The texts live in `members` for the duration of the call.
  std::vector<const char*> texts;
  // The vector holds bare pointers into the strings of members, in the same order, and its size is
  // the count given to the core.
  texts.reserve(members.size());
  for (const std::string& member : members) texts.push_back(member.c_str());
  unsigned int clientNo = 0;
  // confirm is compared at its full 64 bits before it becomes an int. Converting first would let
  // 4294967298, which is 2 to the power of 32 plus 2, pass for 2; compared this way it is sent as
  // 1.
  const int result = ECCore().inviteJoinGroup(
      &clientNo, groupId.c_str(), orNull(reason), texts.data(), static_cast<int>(texts.size()),
      confirm == kConfirmFirst ? static_cast<int>(kConfirmFirst) : kConfirmAtOnce);
  // The id and the whole list go with the request because the completion returns both.
  if (keep(result, clientNo, erase(completion), groupId, members)) return;
  coreRefused(completion, result, groupId, members);
}

void ECGroupManagerImpl::deleteGroupMember(const std::string& groupId, const std::string& member,
                                           GroupMemberCompletion completion) {
  if (groupId.empty() || member.empty()) {
    return refuse(completion, kECErrMissingArgument, kIdOrMemberEmpty, groupId, member);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().deleteGroupMember(&clientNo, groupId.c_str(), member.c_str());
  if (keep(result, clientNo, erase(completion), groupId, member)) return;
  coreRefused(completion, result, groupId, member);
}

void ECGroupManagerImpl::quitGroup(const std::string& groupId, GroupIdCompletion completion) {
  if (groupId.empty()) return refuse(completion, kECErrMissingArgument, kIdEmpty, groupId);
  unsigned int clientNo = 0;
  const int result = ECCore().quitGroup(&clientNo, groupId.c_str());
  if (keep(result, clientNo, erase(completion), groupId)) return;
  coreRefused(completion, result, groupId);
}

// The member must name both itself and its group. The other card fields are optional: an unset one
// goes out as null and an empty one as an empty text. The caller's own object returns in either
// outcome.
void ECGroupManagerImpl::modifyMemberCard(const std::shared_ptr<ECGroupMember>& member,
                                          MemberCompletion completion) {
  if (!member || !given(member->memberId) || !given(member->groupId)) {
    return refuse(completion, kECErrMissingArgument, kIdOrMemberEmpty, member);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().modifyMemberCard(
      &clientNo, member->memberId->c_str(), member->groupId->c_str(), orNull(member->display),
      orNull(member->tel), orNull(member->mail), orNull(member->remark));
  if (keep(result, clientNo, erase(completion), member)) return;
  coreRefused(completion, result, member);
}

// The order turns round here: the parameters give member before belong, while the core call and
// the kept values take belong first. Both are strings, so the compiler would accept a swap.
void ECGroupManagerImpl::queryMemberCard(const std::string& member, const std::string& belong,
                                         MemberCompletion completion) {
  const std::shared_ptr<ECGroupMember> none;
  if (belong.empty() || member.empty()) {
    return refuse(completion, kECErrMissingArgument, kIdOrMemberEmpty, none);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().queryMemberCard(&clientNo, belong.c_str(), member.c_str());
  if (keep(result, clientNo, erase(completion), belong, member)) return;
  coreRefused(completion, result, none);
}

// Asks for the first page, with a null border, and keeps an empty growable list with the request;
// the pages gather there until the one completion can be given.
void ECGroupManagerImpl::queryGroupMembers(const std::string& groupId,
                                           MemberListCompletion completion) {
  using NoList = std::optional<std::vector<std::shared_ptr<ECGroupMember>>>;
  if (groupId.empty()) return refuse(completion, kECErrMissingArgument, kIdEmpty, groupId, NoList());
  unsigned int clientNo = 0;
  const int result = ECCore().queryGroupMembers(&clientNo, groupId.c_str(), nullptr, kPageSize);
  auto growable = std::make_shared<GroupCompletions::GrowableList<ECGroupMember>>();
  if (keep(result, clientNo, erase(completion), groupId, growable)) return;
  // A refused request gives an unset list, not an empty one, so the application can tell a failure
  // from a group without members.
  coreRefused(completion, result, groupId, NoList());
}

// Keeps no growable list, which is what sets this request apart from the full listing: its answer
// is a single page. An unset border goes out as null and selects the first page.
void ECGroupManagerImpl::queryGroupMembers(const std::string& groupId,
                                           const std::optional<std::string>& border,
                                           int64_t pageSize, MemberListCompletion completion) {
  using NoList = std::optional<std::vector<std::shared_ptr<ECGroupMember>>>;
  if (groupId.empty()) return refuse(completion, kECErrMissingArgument, kIdEmpty, groupId, NoList());
  unsigned int clientNo = 0;
  const int result = ECCore().queryGroupMembers(&clientNo, groupId.c_str(), orNull(border),
                                                static_cast<int>(pageSize));
  if (keep(result, clientNo, erase(completion), groupId)) return;
  coreRefused(completion, result, groupId, NoList());
}

void ECGroupManagerImpl::queryOwnGroups(GroupListCompletion completion) {
  queryOwnGroupsWith(kOrdinaryGroups, std::move(completion));
}

// There is no argument to check, so a refusal here can come from the core alone. groupType is kept
// beside the list because a request for a further page has to name the same kind of group.
void ECGroupManagerImpl::queryOwnGroupsWith(int64_t groupType, GroupListCompletion completion) {
  unsigned int clientNo = 0;
  const int result =
      ECCore().queryOwnGroups(&clientNo, nullptr, kPageSize, static_cast<int>(groupType));
  auto growable = std::make_shared<GroupCompletions::GrowableList<ECGroup>>();
  if (keep(result, clientNo, erase(completion), growable, groupType)) return;
  coreRefused(completion, result, std::optional<std::vector<std::shared_ptr<ECGroup>>>());
}

void ECGroupManagerImpl::queryOwnGroupsWithBoarder(const std::optional<std::string>& border,
                                                   int64_t pageSize,
                                                   GroupListCompletion completion) {
  queryOwnGroupsWithBoarder(border, pageSize, kOrdinaryGroups, std::move(completion));
}

// The single-page form: neither a list nor the kind is kept, as nothing has to be fetched after
// the answer.
void ECGroupManagerImpl::queryOwnGroupsWithBoarder(const std::optional<std::string>& border,
                                                   int64_t pageSize, int64_t groupType,
                                                   GroupListCompletion completion) {
  unsigned int clientNo = 0;
  const int result = ECCore().queryOwnGroups(&clientNo, orNull(border), static_cast<int>(pageSize),
                                             static_cast<int>(groupType));
  if (keep(result, clientNo, erase(completion))) return;
  coreRefused(completion, result, std::optional<std::vector<std::shared_ptr<ECGroup>>>());
}

void ECGroupManagerImpl::forbidMemberSpeakStatus(const std::string& groupId,
                                                 const std::string& member, int64_t speakStatus,
                                                 GroupMemberCompletion completion) {
  if (groupId.empty() || member.empty()) {
    return refuse(completion, kECErrMissingArgument, kIdOrMemberEmpty, groupId, member);
  }
  unsigned int clientNo = 0;
  // speakStatus is passed on as given; its meaning is left to the core and the server.
  const int result = ECCore().forbidMemberSpeak(&clientNo, groupId.c_str(), member.c_str(),
                                                static_cast<int>(speakStatus));
  if (keep(result, clientNo, erase(completion), groupId, member)) return;
  coreRefused(completion, result, groupId, member);
}

// Answers someone's request to join, so both the group and the asking member must be named, and
// the completion returns both.
void ECGroupManagerImpl::ackJoinGroupRequest(const std::string& groupId, const std::string& member,
                                             int64_t ackType, GroupMemberCompletion completion) {
  if (groupId.empty() || member.empty()) {
    return refuse(completion, kECErrMissingArgument, kIdOrMemberEmpty, groupId, member);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().ackJoinGroupRequest(&clientNo, groupId.c_str(), member.c_str(),
                                                  static_cast<int>(ackType));
  if (keep(result, clientNo, erase(completion), groupId, member)) return;
  coreRefused(completion, result, groupId, member);
}

// The invitor is required and sent, but the completion takes the group id alone, so the invitor is
// not kept with the request.
void ECGroupManagerImpl::ackInviteJoinGroupRequest(const std::string& groupId,
                                                   const std::string& invitor, int64_t ackType,
                                                   GroupIdCompletion completion) {
  if (groupId.empty() || invitor.empty()) {
    return refuse(completion, kECErrMissingArgument, kIdOrInvitorEmpty, groupId);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().ackInviteJoinGroupRequest(&clientNo, groupId.c_str(),
                                                        invitor.c_str(), static_cast<int>(ackType));
  if (keep(result, clientNo, erase(completion), groupId)) return;
  coreRefused(completion, result, groupId);
}

// The id in the completion is optional: set for an accepted request, unset for a refusal by the
// check or by the core, even when the option carries one.
void ECGroupManagerImpl::setGroupMessageOption(const std::shared_ptr<ECGroupOption>& option,
                                               OptionCompletion completion) {
  const std::optional<std::string> none;
  if (!option || !given(option->groupId)) {
    return refuse(completion, kECErrMissingArgument, kIdEmpty, none);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().setGroupMessageOption(&clientNo, option->groupId->c_str(),
                                                    option->isNotice ? kFlagOn : kFlagOff,
                                                    option->isPushAPNS ? kFlagOn : kFlagOff);
  // The id is kept in place of the option, since the completion returns nothing else from it.
  if (keep(result, clientNo, erase(completion), *option->groupId)) return;
  coreRefused(completion, result, none);
}
