/*
 * Answers the group and meeting requests of accounts from state held in memory, with groups in one
 * map and voice, video and intercom rooms in another. A request is dispatched by message type to a
 * handler that parses the body, checks the actor's rights, changes the state and returns an
 * Outcome. The Outcome holds the code, an optional answer body, and the notices, ended calls and
 * speaker change for the caller to carry out; nothing is sent from here. Where a notice is built
 * relative to a membership change decides who receives it. No lock is taken here, so calls that
 * may overlap must be serialised by the caller.
 */
#include "testing/connector/ConnectorGroups.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string_view>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/group/ConfirmInviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ConfirmJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/CreateGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/CreateGroupResp.pb.h"
#include "servicecore/source/ECprotobuf/group/DeleteGroupMember.pb.h"
#include "servicecore/source/ECprotobuf/group/DismissGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ForbidMemberSpeak.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupDetail.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupDetailResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembers.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroups.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/group/InviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/JoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ModifyGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ModifyMemberCard.pb.h"
#include "servicecore/source/ECprotobuf/group/QueryGroupMemberCard.pb.h"
#include "servicecore/source/ECprotobuf/group/QueryGroupMemberCardResp.pb.h"
#include "servicecore/source/ECprotobuf/group/QuitGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroups.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/group/SetGroupMessagRule.pb.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMic.pb.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMicResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphone.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphoneResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeetingResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DeleteMultimediaMeetingMember.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DismissMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembers.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingList.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingListResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembers.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/InviteJoinChatRoom.pb.h"
#include "servicecore/source/ECprotobuf/meeting/PublishVideo.pb.h"
#include "testing/connector/WireClient.h"

namespace testbed {
namespace {

// A group with this permission is joined at once; with any other value joinGroup passes the
// request to the owner.
constexpr uint32_t kPublicPermission = 1;
// The target separates discussions from ordinary groups; in ownGroups any other value lists both
// kinds.
constexpr uint32_t kDiscussionTarget = 1;
constexpr uint32_t kOrdinaryTarget = 2;
constexpr uint32_t kConfirmFirst = 2;  // an invitation the invitee answers first
// The confirm value that says yes, both when an owner answers a request to join and when an
// invitee answers an invitation. Other values count as a refusal.
constexpr uint32_t kAccepted = 2;
// Marks the owner among group members and, as the type field, the creator in the room and intercom
// member lists; the others in those two lists get 2.
constexpr uint32_t kOwnerRole = 1;
constexpr uint32_t kSearchById = 1;
// The room type decides which notice codes are used and which id field a notice fills.
constexpr uint32_t kVoiceRoom = 1;
constexpr uint32_t kVideoRoom = 2;
constexpr uint32_t kIntercom = 3;
// A video conference member's video state, as the member list and the notices give it.
constexpr uint32_t kVideoShown = 1;
constexpr uint32_t kVideoNotShown = 2;
constexpr uint32_t kYes = 2;  // mic, online, validate: 2 says yes
constexpr uint32_t kNo = 1;
// Any other control value releases the microphone.
constexpr uint32_t kMicTake = 1;
// Rooms and intercoms draw from the same counter, nextRoom_, and differ by their base: with the
// counter at 5 a room becomes 80000005 and an intercom 70000005.
constexpr uint64_t kRoomNumberBase = 80000000;
constexpr uint64_t kIntercomNumberBase = 70000000;

// Meeting notices.
constexpr uint32_t kIntercomInvited = 201;
// Joining, leaving, removal and dismissal have separate codes for each room type that uses them,
// so the code must be chosen by the room's type.
constexpr uint32_t kIntercomJoined = 202;
constexpr uint32_t kIntercomLeft = 203;
constexpr uint32_t kMicTaken = 205;
constexpr uint32_t kMicReleased = 206;
constexpr uint32_t kVoiceJoined = 301;
constexpr uint32_t kVoiceLeft = 302;
constexpr uint32_t kVoiceDismissed = 303;
constexpr uint32_t kVoiceRemoved = 304;
constexpr uint32_t kVoiceRefused = 306;
constexpr uint32_t kIntercomOver = 204;
constexpr uint32_t kVideoJoined = 601;
constexpr uint32_t kVideoLeft = 602;
constexpr uint32_t kVideoDismissed = 603;
constexpr uint32_t kVideoRemoved = 604;
constexpr uint32_t kVideoPublished = 607;
constexpr uint32_t kVideoWithdrawn = 608;

// Milliseconds since the system clock's epoch as decimal text, used for the creation time of
// groups and rooms.
std::string nowText() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

template <typename Message>
bool parse(const std::string& body, Message* message) {
  return WireClient::parseLengthDelimited(body, message);
}

// An outcome with nothing but its code: no body, no notices and no ended calls.
ConnectorGroups::Outcome refused(uint32_t code) {
  ConnectorGroups::Outcome outcome;
  outcome.code = code;
  return outcome;
}

// Sets just the body and leaves the code at the value Outcome starts with. The shared pointer
// keeps the concrete message alive behind the type that Outcome stores.
template <typename Message>
ConnectorGroups::Outcome answered(std::shared_ptr<Message> body) {
  ConnectorGroups::Outcome outcome;
  outcome.body = std::move(body);
  return outcome;
}

// The members of a list after `border` (all without one; none after an unknown one), at most
// `size`.
template <typename Item, typename Key>
std::vector<const Item*> page(const std::vector<const Item*>& items, const std::string& border,
                              uint32_t size, Key key) {
  // Works on pointers, so the items must outlive the returned page and must not move meanwhile.
  auto from = items.begin();
  if (!border.empty()) {
    from = std::find_if(items.begin(), items.end(),
                        [&](const Item* item) { return key(*item) == border; });
    // Steps past the border, which the client already has: for items a, b, c, d with border b and
    // size 2 the page is c, d. An unknown border leaves from at the end and gives an empty page.
    if (from != items.end()) ++from;
  }
  std::vector<const Item*> result;
  // A size of 0 gives an empty page, not an unlimited one.
  for (; from != items.end() && result.size() < size; ++from) result.push_back(*from);
  return result;
}

}  // namespace

// The callbacks in accounts are the link to the account data. videoSource may be unset, as it is
// tested before its call; nickname and exists are called without such a test and must be usable.
ConnectorGroups::ConnectorGroups(Accounts accounts) : accounts_(std::move(accounts)) {}

// Built once, on the first call, and shared by all instances because it holds member function
// pointers rather than bound objects. Adding an entry is what makes both handles and handle know a
// type.
const std::map<uint32_t, ConnectorGroups::Handler>& ConnectorGroups::handlers() {
  static const std::map<uint32_t, Handler> table = {
      {kMsgTypeCreateGroup, &ConnectorGroups::createGroup},
      {kMsgTypeDismissGroup, &ConnectorGroups::dismissGroup},
      {kMsgTypeQuitGroup, &ConnectorGroups::quitGroup},
      {kMsgTypeJoinGroup, &ConnectorGroups::joinGroup},
      {kMsgTypeConfirmJoinGroup, &ConnectorGroups::answerJoin},
      {kMsgTypeInviteJoinGroup, &ConnectorGroups::invite},
      {kMsgTypeGetGroupDetail, &ConnectorGroups::detail},
      {kMsgTypeGetOwnerGroups, &ConnectorGroups::ownGroups},
      {kMsgTypeForbidMemberSpeak, &ConnectorGroups::forbid},
      {kMsgTypeModifyGroup, &ConnectorGroups::modifyGroup},
      {kMsgTypeConfirmInviteJoinGroup, &ConnectorGroups::answerInvitation},
      {kMsgTypeSearchGroups, &ConnectorGroups::search},
      {kMsgTypeGetGroupMembers, &ConnectorGroups::members},
      {kMsgTypeDeleteGroupMember, &ConnectorGroups::removeMember},
      {kMsgTypeQueryGroupMemberCard, &ConnectorGroups::card},
      {kMsgTypeModifyMemberCard, &ConnectorGroups::modifyCard},
      {kMsgTypeSetGroupMessageRule, &ConnectorGroups::messageOptions},
      {kMsgTypeCreateMultimediaMeeting, &ConnectorGroups::createRoom},
      {kMsgTypeDeleteMultimediaMeetingMember, &ConnectorGroups::removeFromRoom},
      {kMsgTypeDismissMultimediaMeeting, &ConnectorGroups::dismissRoom},
      {kMsgTypeGetMeetingList, &ConnectorGroups::listRooms},
      {kMsgTypeGetMeetingMembers, &ConnectorGroups::roomMemberList},
      {kMsgTypeInviteJoinChatRoom, &ConnectorGroups::inviteIntoRoom},
      {kMsgTypeCreateInterphone, &ConnectorGroups::createIntercom},
      {kMsgTypeControlInterphoneMic, &ConnectorGroups::microphone},
      {kMsgTypeGetInterphoneMembers, &ConnectorGroups::intercomMemberList},
      {kMsgTypePublishVideo, &ConnectorGroups::publishVideo},
      {kMsgTypeUnpublishVideo, &ConnectorGroups::withdrawVideo},
  };
  return table;
}

bool ConnectorGroups::handles(uint32_t type) { return handlers().count(type) != 0; }

// The actor is the account the request came from. Handlers check rights against it, not against a
// name in the body. An unknown type is refused like a malformed request.
ConnectorGroups::Outcome ConnectorGroups::handle(uint32_t type, const std::string& actor,
                                                 const std::string& body) {
  auto found = handlers().find(type);
  if (found == handlers().end()) return refused(kCodeBadRequest);
  return (this->*found->second)(actor, body);
}

// --- Helpers

ConnectorGroups::Group* ConnectorGroups::group(const std::string& id) {
  // The pointer refers into the map and stays valid until this group is erased; null means no such
  // group.
  auto found = groups_.find(id);
  return found == groups_.end() ? nullptr : &found->second;
}

// The pointer refers into the member vector, so adding or removing a member may invalidate it.
ConnectorGroups::Member* ConnectorGroups::memberOf(Group& group, const std::string& account) {
  for (Member& member : group.members) {
    if (member.account == account) return &member;
  }
  return nullptr;
}

const ConnectorGroups::Member* ConnectorGroups::memberOf(const Group& group,
                                                         const std::string& account) {
  // The cast selects the overload for a changeable group; without it this function would call
  // itself without end. That overload changes nothing, and the result is const again.
  return memberOf(const_cast<Group&>(group), account);
}

// Adding an account that is already a member returns the existing entry, so its role, card and
// options are kept. The reference is good until the member list changes again.
ConnectorGroups::Member& ConnectorGroups::addMember(Group& group, const std::string& account) {
  if (Member* existing = memberOf(group, account)) return *existing;
  group.members.push_back(Member{});
  group.members.back().account = account;
  return group.members.back();
}

std::string ConnectorGroups::document(const Group& group, int auditType,
                                      const std::vector<std::pair<std::string, std::string>>& texts,
                                      const std::vector<std::pair<std::string, int64_t>>& numbers) {
  // The ordered type keeps the keys in the order they are set; the plain JSON type would sort them
  // by name.
  nlohmann::ordered_json command;
  command["auditType"] = auditType;
  command["groupId"] = group.id;
  command["groupName"] = group.name;
  for (const auto& [key, value] : texts) command[key] = value;
  for (const auto& [key, value] : numbers) command[key] = value;
  if (group.discussion) command["target"] = kDiscussionTarget;
  std::string text = command.dump();
  // Every double quote of the finished text becomes a single one, those inside values included. A
  // nested text {"a":1} is first escaped as {\"a\":1} and leaves as {\'a\':1}.
  std::replace(text.begin(), text.end(), '"', '\'');
  return text;
}

// Goes by the member list as it is at the call: made before a removal the removed member hears
// too, made after it not.
void ConnectorGroups::noticeMembers(Outcome& outcome, const Group& group,
                                    const std::string& document,
                                    const std::set<std::string>& except) {
  for (const Member& member : group.members) {
    if (except.count(member.account) == 0) {
      outcome.groupNotices.push_back({member.account, group.id, document});
    }
  }
}

// --- Groups

ConnectorGroups::Outcome ConnectorGroups::createGroup(const std::string& actor,
                                                      const std::string& body) {
  CreateGroupInner request;
  if (!parse(body, &request) || request.groupname().empty()) return refused(kCodeBadRequest);
  Group made;
  // The numeric order is kept beside the id because the map sorts ids as text, which puts g10
  // before g2.
  made.order = nextGroup_++;
  made.id = "g" + std::to_string(made.order);
  made.name = request.groupname();
  made.owner = actor;
  // Stays unset when the request has no type, so that detail can leave the field out instead of
  // reporting a 0 nobody sent.
  if (request.has_type()) made.type = request.type();
  made.province = request.province();
  made.city = request.city();
  made.scope = request.scope();
  made.declared = request.declared();
  made.permission = request.permission();
  made.domain = request.groupdomain();
  made.discussion = request.target() == kDiscussionTarget;
  made.created = nowText();
  // The creator is both the owner and the first member; handlers that check membership rely on the
  // owner being in the list.
  addMember(made, actor).role = kOwnerRole;
  auto answer = std::make_shared<CreateGroupRespInner>();
  answer->set_groupid(made.id);
  // std::move is just a cast here, so made.id is still whole when it is used as the key. The
  // contents move with the assignment, and nothing may read made after it.
  groups_[made.id] = std::move(made);
  return answered(answer);
}

ConnectorGroups::Outcome ConnectorGroups::dismissGroup(const std::string& actor,
                                                       const std::string& body) {
  DismissGroupInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  if (found->owner != actor) return refused(kCodeNotGroupOwner);
  Outcome outcome;
  // Built before the erase, which destroys the members and the name that the notice needs and
  // leaves found dangling.
  noticeMembers(outcome, *found, document(*found, kDismissed, {}), {actor});
  groups_.erase(request.groupid());
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::quitGroup(const std::string& actor,
                                                    const std::string& body) {
  QuitGroupInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  if (!memberOf(*found, actor)) return refused(kCodeNotGroupMember);
  // The owner must dismiss the group instead; leaving would make a group whose owner is not a
  // member.
  if (found->owner == actor) return refused(kCodeOwnerCannotQuit);
  found->members.erase(std::remove_if(found->members.begin(), found->members.end(),
                                      [&](const Member& m) { return m.account == actor; }),
                       found->members.end());
  Outcome outcome;
  // Built after the removal, so the remaining members hear of it and the one who quit does not.
  noticeMembers(
      outcome, *found,
      document(*found, kQuit, {{"member", actor}, {"nickName", accounts_.nickname(actor)}}), {});
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::joinGroup(const std::string& actor,
                                                    const std::string& body) {
  JoinGroupInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  if (memberOf(*found, actor)) return refused(kCodeAlreadyGroupMember);
  const std::vector<std::pair<std::string, std::string>> about = {
      {"member", actor}, {"nickName", accounts_.nickname(actor)}, {"declared", request.declared()}};
  Outcome outcome;
  if (found->permission == kPublicPermission) {
    // Noticed before the actor is added, so the members already inside hear of it and the new one
    // gets just the answer.
    noticeMembers(outcome, *found, document(*found, kJoined, about), {});
    addMember(*found, actor);
    return outcome;
  }
  // Keyed by account: asking again replaces the earlier reason, and the owner is noticed again.
  found->asking[actor] = request.declared();
  // The owner alone decides, so nobody else hears of the request; answerJoin later finds it in
  // asking.
  outcome.groupNotices.push_back({found->owner, found->id, document(*found, kProposer, about)});
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::answerJoin(const std::string& actor,
                                                     const std::string& body) {
  ConfirmJoinGroupInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  if (found->owner != actor) return refused(kCodeNotGroupOwner);
  auto asking = found->asking.find(request.memberid());
  // An answer needs an open request, so the owner cannot use this to add an account that never
  // asked.
  if (asking == found->asking.end()) return refused(kCodeNoSuchGroupRequest);
  // Copies, because the erase below destroys the entry the iterator points to while both texts are
  // still needed. Erasing for either answer means that one request is answered once.
  const std::string asker = asking->first;
  const std::string reason = asking->second;
  found->asking.erase(asking);
  Outcome outcome;
  const std::string nickName = accounts_.nickname(asker);
  if (request.confirm() == kAccepted) {
    // Made before the asker is added: the other members hear of the join, the owner who accepted
    // it does not, and the asker gets the separate answer below.
    noticeMembers(outcome, *found,
                  document(*found, kJoined,
                           {{"member", asker}, {"nickName", nickName}, {"declared", reason}}),
                  {actor});
    addMember(*found, asker);
  }
  // Sent for acceptance and refusal alike; the confirm number carries the owner's choice.
  outcome.groupNotices.push_back(
      {asker, found->id,
       document(*found, kJoinAnswered,
                {{"admin", actor}, {"member", asker}, {"nickName", nickName}},
                {{"confirm", request.confirm()}})});
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::invite(const std::string& actor,
                                                 const std::string& body) {
  InviteJoinGroupInner request;
  if (!parse(body, &request) || request.members_size() == 0) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  if (!memberOf(*found, actor)) return refused(kCodeNotGroupMember);
  // All names are checked before any is used, so one unknown invitee refuses the whole request
  // with nothing changed.
  for (const std::string& invitee : request.members()) {
    if (!accounts_.exists(invitee)) return refused(kCodeUnknownInvitee);
  }
  const bool answerFirst = request.confirm() == kConfirmFirst;
  // The same text goes to each invitee, so it is built once. Its confirm tells whether an answer
  // is awaited: 2 when it is, 1 when the invitee has been added already.
  const std::string notice = document(*found, kInvited,
                                      {{"member", actor},
                                       {"nickName", accounts_.nickname(actor)},
                                       {"declared", request.declared()}},
                                      {{"confirm", answerFirst ? kConfirmFirst : 1}});
  Outcome outcome;
  for (const std::string& invitee : request.members()) {
    // Existing members are passed over without a notice, and the request still succeeds.
    if (memberOf(*found, invitee)) continue;
    if (answerFirst) {
      // Remembers who invited, so that answerInvitation knows whom to tell. A later invitation to
      // the same account replaces the inviter.
      found->invited[invitee] = actor;
    } else {
      addMember(*found, invitee);
    }
    outcome.groupNotices.push_back({invitee, found->id, notice});
  }
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::answerInvitation(const std::string& actor,
                                                           const std::string& body) {
  ConfirmInviteJoinGroupInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  // Looked up by the actor, so an account can answer just its own invitation.
  auto invitation = found->invited.find(actor);
  if (invitation == found->invited.end()) return refused(kCodeNoSuchGroupRequest);
  const std::string invitor = invitation->second;
  found->invited.erase(invitation);
  // Acceptance adds the member, but the one notice goes to the inviter; the other members are not
  // told.
  if (request.confirm() == kAccepted) addMember(*found, actor);
  Outcome outcome;
  outcome.groupNotices.push_back(
      {invitor, found->id,
       document(*found, kInviteAnswered,
                {{"admin", invitor}, {"member", actor}, {"nickName", accounts_.nickname(actor)}},
                {{"confirm", request.confirm()}})});
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::ownGroups(const std::string& actor,
                                                    const std::string& body) {
  GetOwnerGroupsInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  // Collects the groups the actor is a member of, not just those it owns.
  std::vector<const Group*> mine;
  for (const auto& [id, candidate] : groups_) {
    if (!memberOf(candidate, actor)) continue;
    if (request.target() == kDiscussionTarget && !candidate.discussion) continue;
    if (request.target() == kOrdinaryTarget && candidate.discussion) continue;
    mine.push_back(&candidate);
  }
  // Sorted by creation, since paging needs a fixed order: the client passes the last group id it
  // got as the border of the next page.
  std::sort(mine.begin(), mine.end(),
            [](const Group* a, const Group* b) { return a->order < b->order; });
  auto answer = std::make_shared<GetOwnerGroupsRespInner>();
  for (const Group* entry :
       page(mine, request.groupid(), request.pagesize(), [](const Group& g) { return g.id; })) {
    // Cannot be null: the loop above kept just the groups that have the actor as a member.
    const Member* self = memberOf(*entry, actor);
    GroupSimpleInfo* info = answer->add_groups();
    info->set_groupid(entry->id);
    info->set_name(entry->name);
    info->set_owner(entry->owner);
    info->set_permission(entry->permission);
    info->set_isnotice(self->isNotice);
    info->set_membercount(static_cast<uint32_t>(entry->members.size()));
    info->set_scope(entry->scope);
    info->set_datecreated(entry->created);
    if (entry->discussion) info->set_target(kDiscussionTarget);
  }
  return answered(answer);
}

ConnectorGroups::Outcome ConnectorGroups::detail(const std::string& actor,
                                                 const std::string& body) {
  GetGroupDetailInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  auto answer = std::make_shared<GetGroupDetailRespInner>();
  answer->set_creator(found->owner);
  answer->set_groupname(found->name);
  if (found->type) answer->set_type(*found->type);
  answer->set_province(found->province);
  answer->set_city(found->city);
  answer->set_scope(found->scope);
  answer->set_declared(found->declared);
  answer->set_datecreated(found->created);
  answer->set_numbers(static_cast<uint32_t>(found->members.size()));
  // The detail is open to non-members, who get it without the two personal options, as those are
  // stored per member.
  if (const Member* self = memberOf(*found, actor)) {
    answer->set_isnotice(self->isNotice);
    answer->set_isapplepush(self->isApplePush);
  }
  answer->set_permission(found->permission);
  answer->set_groupdomain(found->domain);
  if (found->discussion) answer->set_target(kDiscussionTarget);
  return answered(answer);
}

ConnectorGroups::Outcome ConnectorGroups::modifyGroup(const std::string& actor,
                                                      const std::string& body) {
  ModifyGroupInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  if (found->owner != actor) return refused(kCodeNotGroupOwner);
  // Starts as an empty object, so a request that changes nothing yields {} in the notice; a
  // default JSON value would be dumped as null.
  nlohmann::ordered_json changed = nlohmann::ordered_json::object();
  // Fields are taken by presence, so an absent one keeps its value and a present but empty one
  // overwrites. The chained assignment stores the value in the group and repeats it in the notice.
  if (request.has_groupname()) changed["name"] = found->name = request.groupname();
  // The type is optional in the group, so the assignment yields the optional and must be
  // dereferenced for the JSON.
  if (request.has_type()) changed["type"] = *(found->type = request.type());
  if (request.has_province()) changed["province"] = found->province = request.province();
  if (request.has_city()) changed["city"] = found->city = request.city();
  if (request.has_scope()) changed["scope"] = found->scope = request.scope();
  if (request.has_declared()) changed["declared"] = found->declared = request.declared();
  if (request.has_permission()) changed["permission"] = found->permission = request.permission();
  if (request.has_groupdomain()) changed["groupDomain"] = found->domain = request.groupdomain();
  Outcome outcome;
  // Built after the changes, so its groupName is already the new name; the old one is not sent.
  noticeMembers(outcome, *found,
                document(*found, kModified, {{"member", actor}, {"ext", changed.dump()}}), {actor});
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::search(const std::string&, const std::string& body) {
  SearchGroupsInner request;
  if (!parse(body, &request) || request.keywords().empty()) return refused(kCodeBadRequest);
  auto answer = std::make_shared<SearchGroupsRespInner>();
  for (const auto& [id, candidate] : groups_) {
    // Discussions are not found by searching, not even by their exact id.
    if (candidate.discussion) continue;
    // An id must match in full, while a name matches on any part and with upper and lower case
    // told apart: "est" finds "test" but "Test" does not.
    const bool matches = request.searchtype() == kSearchById
                             ? id == request.keywords()
                             : candidate.name.find(request.keywords()) != std::string::npos;
    if (!matches) continue;
    GroupSearchInfo* info = answer->add_groups();
    info->set_groupid(id);
    info->set_name(candidate.name);
    info->set_owner(candidate.owner);
    info->set_permission(candidate.permission);
    info->set_declared(candidate.declared);
    info->set_membercount(static_cast<uint32_t>(candidate.members.size()));
    info->set_scope(candidate.scope);
  }
  return answered(answer);
}

ConnectorGroups::Outcome ConnectorGroups::members(const std::string& actor,
                                                  const std::string& body) {
  GetGroupMembersInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  if (!memberOf(*found, actor)) return refused(kCodeNotGroupMember);
  std::vector<const Member*> all;
  // The pointers refer into the group's member vector, which stays unchanged until the answer is
  // filled.
  for (const Member& member : found->members) all.push_back(&member);
  auto answer = std::make_shared<GetGroupMembersRespInner>();
  answer->set_groupid(found->id);
  for (const Member* member :
       page(all, request.memacc(), request.pagesize(), [](const Member& m) { return m.account; })) {
    GroupMemberInner* entry = answer->add_members();
    entry->set_member(member->account);
    // The name on the member's card for this group goes before the account's own nickname; with
    // neither, the field is left out.
    const std::string nickName =
        member->display.empty() ? accounts_.nickname(member->account) : member->display;
    if (!nickName.empty()) entry->set_nickname(nickName);
    entry->set_speakstate(member->speakState);
    entry->set_role(member->role);
  }
  return answered(answer);
}

ConnectorGroups::Outcome ConnectorGroups::removeMember(const std::string& actor,
                                                       const std::string& body) {
  DeleteGroupMemberInner request;
  if (!parse(body, &request) || request.member_size() == 0) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  if (found->owner != actor) return refused(kCodeNotGroupOwner);
  // One request removes one member: the first name in the list is the one acted on.
  const std::string removed = request.member(0);
  // The owner cannot remove itself and gets the same code as for a name that is not in the group.
  if (!memberOf(*found, removed) || removed == actor) return refused(kCodeNotGroupMember);
  Outcome outcome;
  // Made before the removal, so the removed member hears of it as well; the owner who asked does
  // not.
  noticeMembers(
      outcome, *found,
      document(*found, kRemoved, {{"member", removed}, {"nickName", accounts_.nickname(removed)}}),
      {actor});
  found->members.erase(std::remove_if(found->members.begin(), found->members.end(),
                                      [&](const Member& m) { return m.account == removed; }),
                       found->members.end());
  return outcome;
}

// Readable by any account, as the actor is not looked at; just the account asked about must be a
// member.
ConnectorGroups::Outcome ConnectorGroups::card(const std::string&, const std::string& body) {
  QueryGroupMemberCardInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.belong());
  if (!found) return refused(kCodeNoSuchGroup);
  const Member* member = memberOf(*found, request.memberid());
  if (!member) return refused(kCodeNotGroupMember);
  auto answer = std::make_shared<QueryGroupMemberCardRespInner>();
  answer->set_member(member->account);
  answer->set_groupid(found->id);
  answer->set_display(member->display);
  answer->set_phone(member->phone);
  answer->set_mail(member->mail);
  answer->set_remark(member->remark);
  answer->set_speakstate(member->speakState);
  answer->set_role(member->role);
  return answered(answer);
}

ConnectorGroups::Outcome ConnectorGroups::modifyCard(const std::string& actor,
                                                     const std::string& body) {
  ModifyMemberCardInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.belong());
  if (!found) return refused(kCodeNoSuchGroup);
  // Members change their own card and the owner changes anyone's. An outsider naming itself passes
  // here and is refused below as not a member.
  if (request.member() != actor && found->owner != actor) return refused(kCodeNotGroupOwner);
  Member* member = memberOf(*found, request.member());
  if (!member) return refused(kCodeNotGroupMember);
  // Presence decides, so sending an empty text clears a field while leaving it out keeps it.
  if (request.has_display()) member->display = request.display();
  if (request.has_phone()) member->phone = request.phone();
  if (request.has_mail()) member->mail = request.mail();
  if (request.has_remark()) member->remark = request.remark();
  return Outcome{};
}

ConnectorGroups::Outcome ConnectorGroups::forbid(const std::string& actor,
                                                 const std::string& body) {
  ForbidMemberSpeakInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  if (found->owner != actor) return refused(kCodeNotGroupOwner);
  Member* member = memberOf(*found, request.member());
  if (!member) return refused(kCodeNotGroupMember);
  // The state is stored as sent and reported by members and card; textReceivers goes by membership
  // alone.
  member->speakState = request.forbidstate();
  return Outcome{};
}

uint32_t ConnectorGroups::textReceivers(const std::string& groupId, const std::string& sender,
                                        std::vector<std::string>* receivers) const {
  // Cleared first, so the list is empty with any refusal and never holds leftovers of an earlier
  // call. It is also empty with success when the sender is the sole member.
  receivers->clear();
  auto found = groups_.find(groupId);
  if (found == groups_.end()) return kCodeNoSuchGroup;
  if (!memberOf(found->second, sender)) return kCodeNotGroupMember;
  for (const Member& member : found->second.members) {
    if (member.account != sender) receivers->push_back(member.account);
  }
  return kCodeSuccess;
}

ConnectorGroups::Outcome ConnectorGroups::messageOptions(const std::string& actor,
                                                         const std::string& body) {
  SetGroupMessageRuleInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Group* found = group(request.groupid());
  if (!found) return refused(kCodeNoSuchGroup);
  Member* self = memberOf(*found, actor);
  if (!self) return refused(kCodeNotGroupMember);
  // The options belong to the actor's own membership in this group; ownGroups and detail report
  // them from there.
  if (request.has_isnotice()) self->isNotice = request.isnotice();
  if (request.has_isapplepush()) self->isApplePush = request.isapplepush();
  return Outcome{};
}

// --- Meetings

ConnectorGroups::Room* ConnectorGroups::room(const std::string& id) {
  // Like group, a pointer into the map that is valid until this room is erased, with null for an
  // unknown id.
  auto found = rooms_.find(id);
  return found == rooms_.end() ? nullptr : &found->second;
}

// The room's id goes into a different field for each type, so a client can tell the kind from the
// field that is filled. An intercom notice also names the creator and the creation time.
SipMessageCmdDataInner ConnectorGroups::roomNotice(const Room& room, uint32_t var,
                                                   const std::string& who) const {
  SipMessageCmdDataInner notice;
  notice.set_var(var);
  if (room.type == kIntercom) {
    notice.set_interphoneid(room.id);
    notice.set_datecreated(room.created);
    notice.set_from(memberName(room.creator));
  } else if (room.type == kVideoRoom) {
    notice.set_roomid(room.id);
  } else {
    notice.set_chatroomid(room.id);
  }
  if (!who.empty()) notice.set_who(memberName(who));
  return notice;
}

// With a prefix of p, account 1001 is given as p$1001; without one the bare account is used.
// Comparisons in this class use bare accounts, so this belongs just where a name leaves in an
// answer or notice.
std::string ConnectorGroups::memberName(const std::string& account) const {
  return voipPrefix_.empty() ? account : voipPrefix_ + "$" + account;
}

void ConnectorGroups::noticeRoom(Outcome& outcome, const Room& room, uint32_t var,
                                 const std::string& who, const std::string& except) const {
  const SipMessageCmdDataInner notice = roomNotice(room, var, who);
  // Starts with those named when an intercom was created, whether they joined or not; other room
  // types leave that list empty. Members inside are then added once each: with list A, B and
  // members B, C the receivers are A, B, C.
  std::vector<std::string> receivers = room.intercom;
  for (const RoomMember& member : room.members) {
    if (std::find(receivers.begin(), receivers.end(), member.account) == receivers.end()) {
      receivers.push_back(member.account);
    }
  }
  for (const std::string& receiver : receivers) {
    if (receiver != except) outcome.meetingNotices.push_back({receiver, notice});
  }
}

ConnectorGroups::Outcome ConnectorGroups::createRoom(const std::string& actor,
                                                     const std::string& body) {
  CreateMultimediaMeetingInner request;
  if (!parse(body, &request) || request.roomname().empty()) return refused(kCodeBadRequest);
  Room made;
  made.id = std::to_string(kRoomNumberBase + nextRoom_++);
  // Any type other than video becomes a voice room; intercoms are made by createIntercom.
  made.type = request.meetingtype() == kVideoRoom ? kVideoRoom : kVoiceRoom;
  made.name = request.roomname();
  made.creator = actor;
  // Kept exactly as sent, as admission later compares the caller's text with it.
  made.password = request.pwd();
  made.square = request.square();
  made.keywords = request.keywords();
  made.created = nowText();
  auto answer = std::make_shared<CreateMultimediaMeetingRespInner>();
  // Filled before the room is moved into the map. The creator is not yet inside: members appear
  // through putInRoom.
  answer->set_meetingid(made.id);
  rooms_[made.id] = std::move(made);
  return answered(answer);
}

ConnectorGroups::Outcome ConnectorGroups::removeFromRoom(const std::string& actor,
                                                         const std::string& body) {
  DeleteMultimediaMeetingMemberInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Room* found = room(request.meeting());
  if (!found) return refused(kCodeNoSuchRoom);
  if (found->creator != actor) return refused(kCodeNotRoomCreator);
  auto member = std::find_if(found->members.begin(), found->members.end(),
                             [&](const RoomMember& m) { return m.account == request.member(); });
  if (member == found->members.end()) return refused(kCodeBadRequest);
  // Every member hears of it, the creator who removed and the removed member included.
  Outcome outcome;
  // Must come before the erase: the removed member is still on the list here, and that is how it
  // hears.
  noticeRoom(outcome, *found, found->type == kVideoRoom ? kVideoRemoved : kVoiceRemoved,
             request.member(), "");
  found->members.erase(member);
  // Asks for the removed member's call in this room to be ended. The name is taken from the
  // request, since the iterator is no longer valid.
  outcome.endedCalls.push_back({found->id, request.member()});
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::dismissRoom(const std::string& actor,
                                                      const std::string& body) {
  DismissMultimediaMeetingInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Room* found = room(request.meetingid());
  if (!found) return refused(kCodeNoSuchRoom);
  if (found->creator != actor) return refused(kCodeNotRoomCreator);
  // Every member hears of it, the creator included: its room screen waits for the notice to leave.
  Outcome outcome;
  noticeRoom(outcome, *found, found->type == kVideoRoom ? kVideoDismissed : kVoiceDismissed, "",
             "");
  // Names the room alone, as takeOutOfRoom does when an intercom ends, because the whole room goes
  // and not one member.
  outcome.endedCalls.push_back({found->id, ""});
  // The id is copied before the erase destroys the room that found points to.
  gone_.insert(found->id);
  rooms_.erase(request.meetingid());
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::listRooms(const std::string&, const std::string& body) {
  GetMeetingListInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  auto answer = std::make_shared<GetMeetingListRespInner>();
  for (const auto& [id, candidate] : rooms_) {
    if (candidate.type != request.meetingtype()) continue;
    // An unset keywords field matches every room of the type, as an empty text is found at the
    // start of any text.
    if (candidate.keywords.find(request.keywords()) == std::string::npos) continue;
    MeetingRoomInner* entry = answer->add_roomsinner();
    entry->set_roomid(id);
    entry->set_roomname(candidate.name);
    entry->set_creator(memberName(candidate.creator));
    entry->set_square(candidate.square);
    // Tells a client whether to ask for a password, without giving the password itself.
    entry->set_validate(candidate.password.empty() ? kNo : kYes);
    entry->set_keywords(candidate.keywords);
    entry->set_joined(static_cast<uint32_t>(candidate.members.size()));
  }
  return answered(answer);
}

ConnectorGroups::Outcome ConnectorGroups::roomMemberList(const std::string&,
                                                         const std::string& body) {
  GetMeetingMembersInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Room* found = room(request.roomid());
  if (!found) return refused(kCodeNoSuchRoom);
  auto answer = std::make_shared<GetMeetingMembersRespInner>();
  for (const RoomMember& member : found->members) {
    MeetingMemberInner* entry = answer->add_memberinner();
    entry->set_member(memberName(member.account));
    entry->set_type(member.account == found->creator ? kOwnerRole : 2);
    entry->set_videostate(member.videoState);
    entry->set_videosource(member.videoSource);
  }
  // Sent beside the names, which already carry it, so that a client can split it off again.
  if (!voipPrefix_.empty()) answer->set_voipprefix(voipPrefix_);
  return answered(answer);
}

ConnectorGroups::Outcome ConnectorGroups::inviteIntoRoom(const std::string&,
                                                         const std::string& body) {
  InviteJoinChatRoomInner request;
  if (!parse(body, &request) || request.members_size() == 0) return refused(kCodeBadRequest);
  Room* found = room(request.roomid());
  if (!found) return refused(kCodeNoSuchRoom);
  for (const InviteMemberInner& member : request.members()) {
    // Invitations are recorded in order, repeats included, for roomInvitations to read. Nobody is
    // noticed and nobody becomes a member by this.
    found->invited.push_back(member.member());
  }
  return Outcome{};
}

ConnectorGroups::Outcome ConnectorGroups::createIntercom(const std::string& actor,
                                                         const std::string& body) {
  CreateInterphoneInner request;
  if (!parse(body, &request) || request.members_size() == 0) return refused(kCodeBadRequest);
  Room made;
  made.id = std::to_string(kIntercomNumberBase + nextRoom_++);
  made.type = kIntercom;
  made.creator = actor;
  made.created = nowText();
  // The creator comes first, and names given twice or naming the creator again are dropped, so
  // each account gets one invitation and one line in the member list.
  made.intercom.push_back(actor);
  for (const std::string& member : request.members()) {
    if (std::find(made.intercom.begin(), made.intercom.end(), member) == made.intercom.end()) {
      made.intercom.push_back(member);
    }
  }
  Outcome outcome;
  // Works on the local room before it is stored. The list above supplies the receivers, as nobody
  // has joined yet, and the creator gets the answer instead of a notice.
  noticeRoom(outcome, made, kIntercomInvited, "", actor);
  auto answer = std::make_shared<CreateInterphoneRespInner>();
  answer->set_interphoneid(made.id);
  outcome.body = answer;
  rooms_[made.id] = std::move(made);
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::microphone(const std::string& actor,
                                                     const std::string& body) {
  ControlInterphoneMicInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Room* found = room(request.interphoneid());
  if (!found || found->type != kIntercom) return refused(kCodeNoSuchRoom);
  auto answer = std::make_shared<ControlInterphoneMicRespInner>();
  Outcome outcome;
  // While another account holds the microphone, taking and releasing are both refused, and the
  // body names the holder. If 1001 holds it and 1002 asks, 1002 gets the error with controller
  // 1001. The holder itself passes and may take it again or release it.
  if (!found->microphone.empty() && found->microphone != actor) {
    answer->set_controller(found->microphone);
    outcome.code = kCodeMicrophoneTaken;
    outcome.body = answer;
    return outcome;
  }
  const bool take = request.iscontrol() == kMicTake;
  found->microphone = take ? actor : "";
  // Names the actor on release as well, although the microphone is then free; the room's own field
  // is what says who speaks.
  answer->set_controller(actor);
  outcome.body = answer;
  // Reports the new holder, or an empty name after a release, for the caller to apply to the
  // room's audio.
  outcome.speaker = SpeakerChange{found->id, found->microphone};
  noticeRoom(outcome, *found, take ? kMicTaken : kMicReleased, actor, actor);
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::intercomMemberList(const std::string&,
                                                             const std::string& body) {
  GetInterphoneMembersInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Room* found = room(request.roomid());
  if (!found || found->type != kIntercom) return refused(kCodeNoSuchRoom);
  auto answer = std::make_shared<GetInterphoneMembersRespInner>();
  for (const std::string& account : found->intercom) {
    // Online means having joined the intercom through putInRoom, not being logged in; an account
    // that was invited but has not joined is listed as offline.
    const bool online = std::any_of(found->members.begin(), found->members.end(),
                                    [&](const RoomMember& m) { return m.account == account; });
    InterphoneMemberInner* entry = answer->add_memberinner();
    entry->set_member(memberName(account));
    entry->set_type(account == found->creator ? kOwnerRole : 2);
    entry->set_mic(found->microphone == account ? kYes : kNo);
    entry->set_online(online ? kYes : kNo);
  }
  if (!voipPrefix_.empty()) answer->set_voipprefix(voipPrefix_);
  return answered(answer);
}

// Publishing and withdrawing share this path, so the state stored for the member and the one told
// to the others cannot drift apart.
ConnectorGroups::Outcome ConnectorGroups::videoChange(const std::string& actor,
                                                      const std::string& body, bool published) {
  PublishVideoInner request;
  if (!parse(body, &request)) return refused(kCodeBadRequest);
  Room* found = room(request.roomid());
  if (!found) return refused(kCodeNoSuchRoom);
  auto member = std::find_if(found->members.begin(), found->members.end(),
                             [&](const RoomMember& m) { return m.account == actor; });
  if (member == found->members.end()) return refused(kCodeBadRequest);
  member->videoState = published ? kVideoShown : kVideoNotShown;
  // The callback is asked on withdrawal too, so that it learns of the change, although its result
  // is then not used. Without a callback the account itself serves as the source.
  const std::string source =
      accounts_.videoSource ? accounts_.videoSource(found->id, actor, published) : actor;
  member->videoSource = published ? source : "";
  Outcome outcome;
  // Built here rather than through noticeRoom, which has no way to pass the video state and
  // source. Both are read back from the member, so the notice matches what roomMemberList reports.
  SipMessageCmdDataInner notice =
      roomNotice(*found, published ? kVideoPublished : kVideoWithdrawn, actor);
  notice.set_videostate(member->videoState);
  notice.set_videosource(member->videoSource);
  for (const RoomMember& other : found->members) {
    if (other.account != actor) outcome.meetingNotices.push_back({other.account, notice});
  }
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::publishVideo(const std::string& actor,
                                                       const std::string& body) {
  return videoChange(actor, body, /*published=*/true);
}

ConnectorGroups::Outcome ConnectorGroups::withdrawVideo(const std::string& actor,
                                                        const std::string& body) {
  return videoChange(actor, body, /*published=*/false);
}

ConnectorGroups::Outcome ConnectorGroups::putInRoom(const std::string& account,
                                                    const std::string& roomId) {
  Room* found = room(roomId);
  if (!found) return refused(kCodeNoSuchRoom);
  Outcome outcome;
  const bool inside = std::any_of(found->members.begin(), found->members.end(),
                                  [&](const RoomMember& m) { return m.account == account; });
  // Entering twice succeeds without a second entry or a second notice.
  if (inside) return outcome;
  const uint32_t var = found->type == kIntercom    ? kIntercomJoined
                       : found->type == kVideoRoom ? kVideoJoined
                                                   : kVoiceJoined;
  // The account is excluded by name because in an intercom it may be among the receivers through
  // the invited list before it has joined.
  noticeRoom(outcome, *found, var, account, account);
  // In a video room the member starts without shown video until publishVideo changes it; in other
  // rooms the state is 0.
  found->members.push_back(
      RoomMember{account, found->type == kVideoRoom ? kVideoNotShown : 0, ""});
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::takeOutOfRoom(const std::string& account,
                                                        const std::string& roomId) {
  Room* found = room(roomId);
  if (!found) return refused(kCodeNoSuchRoom);
  auto member = std::find_if(found->members.begin(), found->members.end(),
                             [&](const RoomMember& m) { return m.account == account; });
  Outcome outcome;
  // Leaving a room one is not in succeeds and tells nobody, so a repeated leave does no harm.
  if (member == found->members.end()) return outcome;
  found->members.erase(member);
  // A holder who leaves must free the microphone, or microphone would refuse everyone else. The
  // release is announced before the leaving, and the speaker change follows from it.
  if (found->type == kIntercom && found->microphone == account) {
    found->microphone.clear();
    noticeRoom(outcome, *found, kMicReleased, account, account);
    outcome.speaker = SpeakerChange{found->id, ""};
  }
  const uint32_t var = found->type == kIntercom    ? kIntercomLeft
                       : found->type == kVideoRoom ? kVideoLeft
                                                   : kVoiceLeft;
  noticeRoom(outcome, *found, var, account, account);
  // Just an intercom ends when its last member leaves; voice and video rooms stay, even empty,
  // until dismissRoom. The test works because the member was erased above.
  if (found->type == kIntercom && found->members.empty()) {
    // The intercom is over: every member hears it, whoever joined or not.
    noticeRoom(outcome, *found, kIntercomOver, "", "");
    outcome.endedCalls.push_back({found->id, ""});
    gone_.insert(found->id);
    // Last of all, since found points into the erased entry and the notices and the ended call
    // still needed it.
    rooms_.erase(roomId);
  }
  return outcome;
}

ConnectorGroups::Outcome ConnectorGroups::refuseInvitation(const std::string& roomId,
                                                           const std::string& inviter,
                                                           const std::string& invitee) {
  Room* found = room(roomId);
  if (!found) return refused(kCodeNoSuchRoom);
  Outcome outcome;
  // The inviter is told for voice rooms; for video rooms and intercoms the refusal is accepted
  // without a notice.
  if (found->type == kVoiceRoom) {
    outcome.meetingNotices.push_back({inviter, roomNotice(*found, kVoiceRefused, invitee)});
  }
  return outcome;
}

// Decides whether a caller may enter a room and changes nothing: 0 admits, any other value is the
// cause for refusing. Entering itself is done by putInRoom.
uint32_t ConnectorGroups::admission(const std::string& roomId,
                                    const std::string& callerData) const {
  auto found = rooms_.find(roomId);
  if (found == rooms_.end()) return kCauseRoomGone;
  // "...;confpwd=<encoded password>" with or without a closing ";".
  std::string password;
  constexpr std::string_view kItem = "confpwd=";
  size_t at = callerData.find(kItem);
  // A hit counts at the very start or right after a semicolon, so the tail of a longer key is
  // passed over. In "xconfpwd=a;confpwd=b" the hit at 1 follows an x and is skipped, and the one
  // at 11 is used.
  while (at != std::string::npos && at != 0 && callerData[at - 1] != ';') {
    at = callerData.find(kItem, at + 1);
  }
  if (at != std::string::npos) {
    const size_t from = at + kItem.size();
    // In "confpwd=abc;n=1" the value starts at 8 and the semicolon is at 11, so 3 characters are
    // taken. Without a closing semicolon the count becomes huge, and substr cuts it at the end of
    // the text.
    password = callerData.substr(from, callerData.find(';', from) - from);
  }
  // Compared in the form in which both were sent, with no decoding here. A room without a password
  // admits a caller who sends none, while one who sends a password is refused.
  return password == found->second.password ? 0 : kCauseWrongPassword;
}

// --- Observation

std::vector<std::string> ConnectorGroups::groupMembers(const std::string& groupId) const {
  // Returns copies in joining order; an unknown group gives the same empty list as one without
  // members.
  std::vector<std::string> accounts;
  auto found = groups_.find(groupId);
  if (found == groups_.end()) return accounts;
  for (const Member& member : found->second.members) accounts.push_back(member.account);
  return accounts;
}

std::vector<std::string> ConnectorGroups::roomMembers(const std::string& roomId) const {
  std::vector<std::string> accounts;
  auto found = rooms_.find(roomId);
  if (found == rooms_.end()) return accounts;
  // Lists those inside the room now; accounts invited to an intercom that have not joined are not
  // among them.
  for (const RoomMember& member : found->second.members) accounts.push_back(member.account);
  return accounts;
}

uint32_t ConnectorGroups::roomType(const std::string& roomId) const {
  auto found = rooms_.find(roomId);
  // 0 is no room type, so it marks an unknown or ended room.
  return found == rooms_.end() ? 0 : found->second.type;
}

std::string ConnectorGroups::roomName(const std::string& roomId) const {
  auto found = rooms_.find(roomId);
  return found == rooms_.end() ? std::string() : found->second.name;
}

std::vector<std::string> ConnectorGroups::roomInvitations(const std::string& roomId) const {
  auto found = rooms_.find(roomId);
  // The accounts in the order inviteIntoRoom recorded them; they stay listed after joining, as
  // nothing here removes them while the room exists.
  return found == rooms_.end() ? std::vector<std::string>() : found->second.invited;
}

}  // namespace testbed
