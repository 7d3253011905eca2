#pragma once

#include <string>

class ECserviceManage;

// The service manager's seventeen group request builders. Each checks its required arguments
// (171130 when one is null or empty, or a member list is null, empty or holds a null entry within
// its count; the client number is then left as it was), fills its wire message, and queues it
// through QueueRequest (0 queued, or 171132). Texts are copied as given; integers travel in their
// unsigned wire fields bit for bit. The answer comes later through the core's event table under
// the client number (a nonzero one as given, else a new one written back).
//
// The acting user (creator, operator, quitor, joiner, acker, invitor, asker, deletor) is the user
// name of the last saved login, read under the service manager's login lock so that a login
// rewriting it is never half read; before any login it is the empty text.
//
// Threads: any; several callers at once.
class GroupRequests {
 public:
  explicit GroupRequests(ECserviceManage& manager);

  int AsynCreateGroup(unsigned int* clientNo, const char* groupName, int type, const char* province,
                      const char* city, int scope, const char* declared, int permission, int mode,
                      const char* groupDomain, bool isDiscuss);
  int AsynDeleteGroup(unsigned int* clientNo, const char* groupId);
  int AsynQuitGroup(unsigned int* clientNo, const char* groupId);
  int AsynJoinGroup(unsigned int* clientNo, const char* groupId, const char* declared);
  int AsynAckJoinGroupRequest(unsigned int* clientNo, const char* groupId, const char* memberId,
                              int confirm);
  int AsynInviteJoinGroup(unsigned int* clientNo, const char* groupId, const char* declared,
                          const char* const* members, int memberCount, int confirm);
  int AsynAckInviteJoinGroupRequest(unsigned int* clientNo, const char* groupId,
                                    const char* invitor, int confirm);
  int AsynQueryOwnGroups(unsigned int* clientNo, const char* borderGroupId, int pageSize,
                         int target);
  int AsynGetGroupDetail(unsigned int* clientNo, const char* groupId);
  int AsynModifyGroup(unsigned int* clientNo, const char* groupId, const char* groupName, int type,
                      const char* province, const char* city, int scope, const char* declared,
                      int permission, const char* groupDomain);
  int AsynSearchPublicGroups(unsigned int* clientNo, int searchType, const char* keywords);
  int AsynQueryGroupMembers(unsigned int* clientNo, const char* groupId, const char* borderMember,
                            int pageSize);
  int AsynDeleteGroupMember(unsigned int* clientNo, const char* groupId, const char* member);
  int AsynQueryMemberCard(unsigned int* clientNo, const char* groupId, const char* memberId);
  int AsynModifyMemberCard(unsigned int* clientNo, const char* member, const char* groupId,
                           const char* display, const char* phone, const char* mail,
                           const char* remark);
  int AsynForbidMemberSpeak(unsigned int* clientNo, const char* groupId, const char* member,
                            int forbidState);
  int AsynSetGroupMessageOption(unsigned int* clientNo, const char* groupId, int isNotice,
                                int isApplePush);

 private:
  std::string actingUser() const;

  ECserviceManage& manager_;
};
