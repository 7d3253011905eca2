#pragma once

#include <string>

#include "engine/client/ECGroupManager.h"

// The group operations as the message manager runs them: each checks its arguments in order
// (refusals 170002 and 170012 with the descriptions of the group manager), prepares the wire forms
// (defaults, shortening, flags as 1 or 2), calls the core with client number 0 and keeps a pending
// record in ECShareData under the number the core gave; the device's group answers complete it.
// The all-pages listings keep a growable list that the answers fill page by page.
//
// Threads: the caller's (the main thread); refusals reach the completion 0.5 seconds later on the
// calling thread's run loop.
class ECGroupManagerImpl : public virtual ECGroupManager {
 public:
  // The longest name and announcement a request sends, in UTF-16 units.
  static constexpr size_t kNameLimit = 50;
  static constexpr size_t kDeclaredLimit = 200;
  // The page size of the all-pages listings.
  static constexpr int kPageSize = 20;

  // Names and announcements: not empty, every unit ASCII (U+0000 excepted: it cannot travel in a
  // zero-terminated text), a CJK ideograph U+4E00-U+9FA5 or the ideographic comma U+3001.
  static bool passesNameRule(const std::string& text);
  // Provinces and cities: not empty, Latin letters and the CJK ideographs only.
  static bool passesPlaceRule(const std::string& text);

  // ECGroupManager
  void createGroup(const std::shared_ptr<ECGroup>& group, GroupCompletion completion) override;
  void modifyGroup(const std::shared_ptr<ECGroup>& group, GroupCompletion completion) override;
  void deleteGroup(const std::string& groupId, GroupIdCompletion completion) override;
  void searchPublicGroups(const std::shared_ptr<ECGroupMatch>& match,
                          GroupListCompletion completion) override;
  void getGroupDetail(const std::string& groupId, GroupCompletion completion) override;
  void joinGroup(const std::string& groupId, const std::optional<std::string>& reason,
                 GroupIdCompletion completion) override;
  void inviteJoinGroup(const std::string& groupId, const std::optional<std::string>& reason,
                       const std::vector<std::string>& members, int64_t confirm,
                       InviteCompletion completion) override;
  void deleteGroupMember(const std::string& groupId, const std::string& member,
                         GroupMemberCompletion completion) override;
  void quitGroup(const std::string& groupId, GroupIdCompletion completion) override;
  void modifyMemberCard(const std::shared_ptr<ECGroupMember>& member,
                        MemberCompletion completion) override;
  void queryMemberCard(const std::string& member, const std::string& belong,
                       MemberCompletion completion) override;
  void queryGroupMembers(const std::string& groupId, MemberListCompletion completion) override;
  void queryGroupMembers(const std::string& groupId, const std::optional<std::string>& border,
                         int64_t pageSize, MemberListCompletion completion) override;
  void queryOwnGroups(GroupListCompletion completion) override;
  void queryOwnGroupsWith(int64_t groupType, GroupListCompletion completion) override;
  void queryOwnGroupsWithBoarder(const std::optional<std::string>& border, int64_t pageSize,
                                 GroupListCompletion completion) override;
  void queryOwnGroupsWithBoarder(const std::optional<std::string>& border, int64_t pageSize,
                                 int64_t groupType, GroupListCompletion completion) override;
  void forbidMemberSpeakStatus(const std::string& groupId, const std::string& member,
                               int64_t speakStatus, GroupMemberCompletion completion) override;
  void ackJoinGroupRequest(const std::string& groupId, const std::string& member, int64_t ackType,
                           GroupMemberCompletion completion) override;
  void ackInviteJoinGroupRequest(const std::string& groupId, const std::string& invitor,
                                 int64_t ackType, GroupIdCompletion completion) override;
  void setGroupMessageOption(const std::shared_ptr<ECGroupOption>& option,
                             OptionCompletion completion) override;
};
