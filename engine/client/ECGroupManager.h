#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ECError.h"

class ECGroup;
class ECGroupMatch;
class ECGroupMember;
class ECGroupOption;

// The group operations of the message manager. Called on the main thread. Each completion takes
// an ECError first (200 success, 170002 or 170012 a refusal with its description, a core code,
// else the server's reason) and runs on the main thread: a refusal, or a request the core
// refuses, 0.5 seconds after the call on the calling thread's run loop. A completion may be empty:
// the request still goes out and its answer is dropped. A list or text that is "none" is an empty
// optional; objects given (groups, members) come back as the caller's own objects.
class ECGroupManager {
 public:
  using GroupCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECGroup>& group)>;
  using GroupIdCompletion = std::function<void(const ECError& error, const std::string& groupId)>;
  using GroupListCompletion = std::function<void(
      const ECError& error, const std::optional<std::vector<std::shared_ptr<ECGroup>>>& groups)>;
  using GroupMemberCompletion = std::function<void(
      const ECError& error, const std::string& groupId, const std::string& member)>;
  using InviteCompletion = std::function<void(const ECError& error, const std::string& groupId,
                                              const std::vector<std::string>& members)>;
  using MemberCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECGroupMember>& member)>;
  using MemberListCompletion = std::function<void(
      const ECError& error, const std::string& groupId,
      const std::optional<std::vector<std::shared_ptr<ECGroupMember>>>& members)>;
  using OptionCompletion =
      std::function<void(const ECError& error, const std::optional<std::string>& groupId)>;

  virtual ~ECGroupManager() = default;

  // Creates the group; its name (at most 50 characters sent and kept) and announcement (200) must
  // pass the name rule, province and city the place rule; type, scope and mode 0 become 1. The
  // completion gets the same group with the new id.
  virtual void createGroup(const std::shared_ptr<ECGroup>& group, GroupCompletion completion) = 0;
  virtual void modifyGroup(const std::shared_ptr<ECGroup>& group, GroupCompletion completion) = 0;
  virtual void deleteGroup(const std::string& groupId, GroupIdCompletion completion) = 0;
  // A type of 0 is written back as 2 before the keywords are checked.
  virtual void searchPublicGroups(const std::shared_ptr<ECGroupMatch>& match,
                                  GroupListCompletion completion) = 0;
  virtual void getGroupDetail(const std::string& groupId, GroupCompletion completion) = 0;
  virtual void joinGroup(const std::string& groupId, const std::optional<std::string>& reason,
                         GroupIdCompletion completion) = 0;
  // `confirm` 2 is sent as 2, anything else as 1.
  virtual void inviteJoinGroup(const std::string& groupId, const std::optional<std::string>& reason,
                               const std::vector<std::string>& members, int64_t confirm,
                               InviteCompletion completion) = 0;
  virtual void deleteGroupMember(const std::string& groupId, const std::string& member,
                                 GroupMemberCompletion completion) = 0;
  virtual void quitGroup(const std::string& groupId, GroupIdCompletion completion) = 0;
  virtual void modifyMemberCard(const std::shared_ptr<ECGroupMember>& member,
                                MemberCompletion completion) = 0;
  virtual void queryMemberCard(const std::string& member, const std::string& belong,
                               MemberCompletion completion) = 0;
  // Every member, 20 per page, in one completion.
  virtual void queryGroupMembers(const std::string& groupId, MemberListCompletion completion) = 0;
  // One page after the border member (none: the first page).
  virtual void queryGroupMembers(const std::string& groupId,
                                 const std::optional<std::string>& border, int64_t pageSize,
                                 MemberListCompletion completion) = 0;
  // Every group of the user, 20 per page, in one completion (ordinary groups, or `groupType`:
  // 1 discussion groups, 2 ordinary groups).
  virtual void queryOwnGroups(GroupListCompletion completion) = 0;
  virtual void queryOwnGroupsWith(int64_t groupType, GroupListCompletion completion) = 0;
  // One page of groups after the border group (none: the first page).
  virtual void queryOwnGroupsWithBoarder(const std::optional<std::string>& border,
                                         int64_t pageSize, GroupListCompletion completion) = 0;
  virtual void queryOwnGroupsWithBoarder(const std::optional<std::string>& border,
                                         int64_t pageSize, int64_t groupType,
                                         GroupListCompletion completion) = 0;
  virtual void forbidMemberSpeakStatus(const std::string& groupId, const std::string& member,
                                       int64_t speakStatus, GroupMemberCompletion completion) = 0;
  // `ackType` 2 accepts, 1 refuses.
  virtual void ackJoinGroupRequest(const std::string& groupId, const std::string& member,
                                   int64_t ackType, GroupMemberCompletion completion) = 0;
  virtual void ackInviteJoinGroupRequest(const std::string& groupId, const std::string& invitor,
                                         int64_t ackType, GroupIdCompletion completion) = 0;
  virtual void setGroupMessageOption(const std::shared_ptr<ECGroupOption>& option,
                                     OptionCompletion completion) = 0;
};
