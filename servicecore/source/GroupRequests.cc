/*
 * Turns group calls with plain C arguments into protobuf messages and hands each to QueueRequest
 * with the message type that tells its kind. The methods share one shape: refuse missing required
 * arguments before building anything, fill a local message, queue it and pass QueueRequest's
 * result back. Their one shared state is the manager reference, which supplies the user name and
 * takes the request. Optional texts follow two rules: where TextGiven guards a field, an empty
 * text is left out like a null one; where a bare null test does, an empty text is set as a value.
 */
#include "servicecore/source/GroupRequests.h"

#include <cstdint>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/group/ConfirmInviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ConfirmJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/CreateGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/DeleteGroupMember.pb.h"
#include "servicecore/source/ECprotobuf/group/DismissGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ForbidMemberSpeak.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupDetail.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembers.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroups.pb.h"
#include "servicecore/source/ECprotobuf/group/InviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/JoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ModifyGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ModifyMemberCard.pb.h"
#include "servicecore/source/ECprotobuf/group/QueryGroupMemberCard.pb.h"
#include "servicecore/source/ECprotobuf/group/QuitGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroups.pb.h"
#include "servicecore/source/ECprotobuf/group/SetGroupMessagRule.pb.h"
#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/RequestBuilding.h"

namespace {

// Matched exactly: type -1 leaves the field unset, while -2 would still be sent, as 4294967294.
constexpr int kTypeLeftOut = -1;           // a create request without a group type
constexpr uint32_t kDiscussionTarget = 1;  // the target of a discussion group

// Conversion to unsigned is modulo 2^32, so -1 becomes 4294967295 and nothing is refused here. A
// method that wants to drop zero or negative numbers has to test them before calling this.
uint32_t wire(int value) { return static_cast<uint32_t>(value); }

}  // namespace

// Holds a reference, not a copy, so the manager must outlive this object.
GroupRequests::GroupRequests(ECserviceManage& manager) : manager_(manager) {}

// Read anew for each request that names the acting user, so one built after a new login carries
// the new name. The result is the caller's own string.
std::string GroupRequests::actingUser() const { return manager_.savedLogin().userName; }

int GroupRequests::AsynCreateGroup(unsigned int* clientNo, const char* groupName, int type,
                                   const char* province, const char* city, int scope,
                                   const char* declared, int permission, int mode,
                                   const char* groupDomain, bool isDiscuss) {
  // Only the group name is required. The test comes before the login is read, so a refused call
  // queues nothing.
  if (!TextGiven(groupName)) return kErrServiceManageInvalidArgument;
  CreateGroupInner request;
  request.set_creator(actingUser());
  request.set_groupname(groupName);
  // Type 0 is sent from here, unlike in AsynModifyGroup, where 0 leaves the field unset.
  if (type != kTypeLeftOut) request.set_type(wire(type));
  if (TextGiven(province)) request.set_province(province);
  if (TextGiven(city)) request.set_city(city);
  // Scope, like permission below, is set whatever its value, so 0 is passed on and a negative
  // number wraps.
  request.set_scope(wire(scope));
  if (TextGiven(declared)) request.set_declared(declared);
  request.set_permission(wire(permission));
  // Zero or less counts as not given: mode 2 is set, while 0 and -1 leave the field out.
  if (mode > 0) request.set_mode(wire(mode));
  if (TextGiven(groupDomain)) request.set_groupdomain(groupDomain);
  // An ordinary group leaves the target unset instead of sending a number of its own.
  if (isDiscuss) request.set_target(kDiscussionTarget);
  return QueueRequest(manager_, clientNo, kMsgTypeCreateGroup, request);
}

// Sends a dismissal of the whole group; taking out one person is AsynDeleteGroupMember's work.
int GroupRequests::AsynDeleteGroup(unsigned int* clientNo, const char* groupId) {
  if (!TextGiven(groupId)) return kErrServiceManageInvalidArgument;
  DismissGroupInner request;
  // The trailing underscore comes from protobuf's C++ generator, because a field called operator
  // would clash with the keyword.
  request.set_operator_(actingUser());
  request.set_groupid(groupId);
  return QueueRequest(manager_, clientNo, kMsgTypeDismissGroup, request);
}

// The one who leaves is the acting user; there is no member argument, so this call cannot take out
// somebody else.
int GroupRequests::AsynQuitGroup(unsigned int* clientNo, const char* groupId) {
  if (!TextGiven(groupId)) return kErrServiceManageInvalidArgument;
  QuitGroupInner request;
  request.set_groupid(groupId);
  request.set_quitor(actingUser());
  return QueueRequest(manager_, clientNo, kMsgTypeQuitGroup, request);
}

int GroupRequests::AsynJoinGroup(unsigned int* clientNo, const char* groupId,
                                 const char* declared) {
  if (!TextGiven(groupId)) return kErrServiceManageInvalidArgument;
  JoinGroupInner request;
  request.set_joiner(actingUser());
  request.set_groupid(groupId);
  // An empty text is left out here, while AsynInviteJoinGroup sets it.
  if (TextGiven(declared)) request.set_declared(declared);
  return QueueRequest(manager_, clientNo, kMsgTypeJoinGroup, request);
}

// Answers somebody's wish to join: memberId is the person being answered and the acting user is
// the one answering. The confirm value is passed on without a range check.
int GroupRequests::AsynAckJoinGroupRequest(unsigned int* clientNo, const char* groupId,
                                           const char* memberId, int confirm) {
  if (!TextGiven(groupId) || !TextGiven(memberId)) return kErrServiceManageInvalidArgument;
  ConfirmJoinGroupInner request;
  request.set_acker(actingUser());
  request.set_groupid(groupId);
  request.set_memberid(memberId);
  request.set_confirm(wire(confirm));
  return QueueRequest(manager_, clientNo, kMsgTypeConfirmJoinGroup, request);
}

int GroupRequests::AsynInviteJoinGroup(unsigned int* clientNo, const char* groupId,
                                       const char* declared, const char* const* members,
                                       int memberCount, int confirm) {
  // The member check has to pass before the loop below, which reads members[0] to
  // members[memberCount - 1] with no tests of its own; a null entry there would be undefined
  // behaviour in the string conversion.
  if (!TextGiven(groupId) || !MemberListGiven(members, memberCount)) {
    return kErrServiceManageInvalidArgument;
  }
  InviteJoinGroupInner request;
  request.set_invitor(actingUser());
  request.set_groupid(groupId);
  // Order and duplicates are kept: "a", "b", "a" with a count of 3 adds three entries.
  for (int i = 0; i < memberCount; ++i) request.add_members(members[i]);
  request.set_confirm(wire(confirm));
  if (declared) request.set_declared(declared);
  return QueueRequest(manager_, clientNo, kMsgTypeInviteJoinGroup, request);
}

// The invitor is the caller's argument, the person whose invitation is answered, not the acting
// user as in AsynInviteJoinGroup. This message carries no acting user at all.
int GroupRequests::AsynAckInviteJoinGroupRequest(unsigned int* clientNo, const char* groupId,
                                                 const char* invitor, int confirm) {
  if (!TextGiven(groupId) || !TextGiven(invitor)) return kErrServiceManageInvalidArgument;
  ConfirmInviteJoinGroupInner request;
  request.set_groupid(groupId);
  request.set_confirm(wire(confirm));
  request.set_invitor(invitor);
  return QueueRequest(manager_, clientNo, kMsgTypeConfirmInviteJoinGroup, request);
}

// Nothing is required, so this call has no argument test. Without a border id the message holds
// just the asker, the page size and a nonzero target. The page size is not checked: -1 goes out as
// 4294967295.
int GroupRequests::AsynQueryOwnGroups(unsigned int* clientNo, const char* borderGroupId,
                                      int pageSize, int target) {
  GetOwnerGroupsInner request;
  request.set_asker(actingUser());
  request.set_pagesize(wire(pageSize));
  // The test is for nonzero, not for positive as with mode in AsynCreateGroup, so a negative
  // target is sent, wrapped.
  if (target != 0) request.set_target(wire(target));
  if (TextGiven(borderGroupId)) request.set_groupid(borderGroupId);
  return QueueRequest(manager_, clientNo, kMsgTypeGetOwnerGroups, request);
}

int GroupRequests::AsynGetGroupDetail(unsigned int* clientNo, const char* groupId) {
  if (!TextGiven(groupId)) return kErrServiceManageInvalidArgument;
  GetGroupDetailInner request;
  request.set_asker(actingUser());
  request.set_groupid(groupId);
  return QueueRequest(manager_, clientNo, kMsgTypeGetGroupDetail, request);
}

// Sets just the fields that are given, so the receiver can tell them from the rest. With type 2, a
// null name, an empty province and the other arguments null or 0, the message holds the group id,
// the type and an empty province.
int GroupRequests::AsynModifyGroup(unsigned int* clientNo, const char* groupId,
                                   const char* groupName, int type, const char* province,
                                   const char* city, int scope, const char* declared,
                                   int permission, const char* groupDomain) {
  if (!TextGiven(groupId)) return kErrServiceManageInvalidArgument;
  ModifyGroupInner request;
  request.set_groupid(groupId);
  if (groupName) request.set_groupname(groupName);
  // Zero or less leaves a number out, here and for scope and permission, so this call cannot send
  // 0 for any of the three, though AsynCreateGroup can.
  if (type > 0) request.set_type(wire(type));
  if (province) request.set_province(province);
  if (city) request.set_city(city);
  if (scope > 0) request.set_scope(wire(scope));
  if (declared) request.set_declared(declared);
  if (permission > 0) request.set_permission(wire(permission));
  if (groupDomain) request.set_groupdomain(groupDomain);
  return QueueRequest(manager_, clientNo, kMsgTypeModifyGroup, request);
}

// Null keywords do not refuse the call: the request is still queued, with the asker and the search
// type alone.
int GroupRequests::AsynSearchPublicGroups(unsigned int* clientNo, int searchType,
                                          const char* keywords) {
  SearchGroupsInner request;
  request.set_asker(actingUser());
  if (keywords) request.set_keywords(keywords);
  request.set_searchtype(wire(searchType));
  return QueueRequest(manager_, clientNo, kMsgTypeSearchGroups, request);
}

int GroupRequests::AsynQueryGroupMembers(unsigned int* clientNo, const char* groupId,
                                         const char* borderMember, int pageSize) {
  if (!TextGiven(groupId)) return kErrServiceManageInvalidArgument;
  GetGroupMembersInner request;
  request.set_asker(actingUser());
  request.set_groupid(groupId);
  request.set_pagesize(wire(pageSize));
  // A null or empty border member leaves the field unset, the same rule as the border group id in
  // AsynQueryOwnGroups.
  if (TextGiven(borderMember)) request.set_memacc(borderMember);
  return QueueRequest(manager_, clientNo, kMsgTypeGetGroupMembers, request);
}

int GroupRequests::AsynDeleteGroupMember(unsigned int* clientNo, const char* groupId,
                                         const char* member) {
  if (!TextGiven(groupId) || !TextGiven(member)) return kErrServiceManageInvalidArgument;
  DeleteGroupMemberInner request;
  request.set_deletor(actingUser());
  request.set_groupid(groupId);
  // The wire field is a list, but one call adds exactly one member, so removing three people takes
  // three calls.
  request.add_member(member);
  return QueueRequest(manager_, clientNo, kMsgTypeDeleteGroupMember, request);
}

int GroupRequests::AsynQueryMemberCard(unsigned int* clientNo, const char* groupId,
                                       const char* memberId) {
  if (!TextGiven(groupId) || !TextGiven(memberId)) return kErrServiceManageInvalidArgument;
  QueryGroupMemberCardInner request;
  // The group id travels in the field named belong, here and in AsynModifyMemberCard. No acting
  // user is set.
  request.set_belong(groupId);
  request.set_memberid(memberId);
  return QueueRequest(manager_, clientNo, kMsgTypeQueryGroupMemberCard, request);
}

// The member comes before the group id, the reverse of the other methods here. Both are plain text
// pointers, so swapped arguments still compile and pass the test below. The member is the caller's
// argument and is not compared with the acting user.
int GroupRequests::AsynModifyMemberCard(unsigned int* clientNo, const char* member,
                                        const char* groupId, const char* display, const char* phone,
                                        const char* mail, const char* remark) {
  if (!TextGiven(member) || !TextGiven(groupId)) return kErrServiceManageInvalidArgument;
  ModifyMemberCardInner request;
  request.set_member(member);
  request.set_belong(groupId);
  // For the four card texts null means left out, while an empty text is set as a value.
  if (display) request.set_display(display);
  if (phone) request.set_phone(phone);
  if (mail) request.set_mail(mail);
  if (remark) request.set_remark(remark);
  return QueueRequest(manager_, clientNo, kMsgTypeModifyMemberCard, request);
}

int GroupRequests::AsynForbidMemberSpeak(unsigned int* clientNo, const char* groupId,
                                         const char* member, int forbidState) {
  if (!TextGiven(groupId) || !TextGiven(member)) return kErrServiceManageInvalidArgument;
  ForbidMemberSpeakInner request;
  request.set_operator_(actingUser());
  request.set_member(member);
  request.set_groupid(groupId);
  // The state is passed on as given, with no range check.
  request.set_forbidstate(wire(forbidState));
  return QueueRequest(manager_, clientNo, kMsgTypeForbidMemberSpeak, request);
}

// Both options are set on every call, so a caller who wants to change one must also pass the
// wanted value of the other. No acting user is set.
int GroupRequests::AsynSetGroupMessageOption(unsigned int* clientNo, const char* groupId,
                                             int isNotice, int isApplePush) {
  if (!TextGiven(groupId)) return kErrServiceManageInvalidArgument;
  SetGroupMessageRuleInner request;
  request.set_groupid(groupId);
  request.set_isnotice(wire(isNotice));
  request.set_isapplepush(wire(isApplePush));
  return QueueRequest(manager_, clientNo, kMsgTypeSetGroupMessageRule, request);
}
