#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// The group notices: what a group command message reports, one kind per event (the base class
// and its nine kinds live together here, each a plain value). Each kind's constructor sets its
// `messageType`. The engine reports a notice once, to ECGroupDelegate, and keeps nothing.
class ECGroupNoticeMessage {
 public:
  virtual ~ECGroupNoticeMessage() = default;

  std::string sender;
  std::string groupId;
  std::string groupName;
  uint64_t messageType = 0;
  std::string dateCreated;
  bool isRead = false;  // for the application, which marks the notices it has shown
  bool isDiscuss = false;

 protected:
  explicit ECGroupNoticeMessage(uint64_t type) : messageType(type) {}
};

// The kinds' message types.
inline constexpr uint64_t kECGroupNoticeDismiss = 0;
inline constexpr uint64_t kECGroupNoticeInviter = 1;
inline constexpr uint64_t kECGroupNoticeProposer = 2;
inline constexpr uint64_t kECGroupNoticeJoin = 3;
inline constexpr uint64_t kECGroupNoticeQuit = 4;
inline constexpr uint64_t kECGroupNoticeRemoveMember = 5;
inline constexpr uint64_t kECGroupNoticeReplyInvite = 6;
inline constexpr uint64_t kECGroupNoticeReplyJoin = 7;
inline constexpr uint64_t kECGroupNoticeModify = 8;
inline constexpr uint64_t kECGroupNoticeChangeAdmin = 9;

// The group was dismissed.
class ECDismissGroupMsg : public ECGroupNoticeMessage {
 public:
  ECDismissGroupMsg() : ECGroupNoticeMessage(kECGroupNoticeDismiss) {}
};

// The user is invited into the group by `admin`; `confirm` 1 when the invitation waits for the
// user's answer.
class ECInviterMsg : public ECGroupNoticeMessage {
 public:
  ECInviterMsg() : ECGroupNoticeMessage(kECGroupNoticeInviter) {}
  std::string admin;
  std::string nickName;
  std::string declared;
  int64_t confirm = 0;
};

// `proposer` asks to join the group.
class ECProposerMsg : public ECGroupNoticeMessage {
 public:
  ECProposerMsg() : ECGroupNoticeMessage(kECGroupNoticeProposer) {}
  std::string proposer;
  std::string nickName;
  std::string declared;
  int64_t confirm = 0;
};

class ECJoinGroupMsg : public ECGroupNoticeMessage {
 public:
  ECJoinGroupMsg() : ECGroupNoticeMessage(kECGroupNoticeJoin) {}
  std::string member;
  std::string nickName;
  std::string declared;
};

class ECQuitGroupMsg : public ECGroupNoticeMessage {
 public:
  ECQuitGroupMsg() : ECGroupNoticeMessage(kECGroupNoticeQuit) {}
  std::string member;
  std::string nickName;
};

class ECRemoveMemberMsg : public ECGroupNoticeMessage {
 public:
  ECRemoveMemberMsg() : ECGroupNoticeMessage(kECGroupNoticeRemoveMember) {}
  std::string member;
  std::string nickName;
};

// An invitation or a join request was answered; `confirm` 2 accepted, anything else refused.
class ECReplyInviteGroupMsg : public ECGroupNoticeMessage {
 public:
  ECReplyInviteGroupMsg() : ECGroupNoticeMessage(kECGroupNoticeReplyInvite) {}
  std::string admin;
  int64_t confirm = 0;
  std::string member;
  std::string nickName;
};

class ECReplyJoinGroupMsg : public ECGroupNoticeMessage {
 public:
  ECReplyJoinGroupMsg() : ECGroupNoticeMessage(kECGroupNoticeReplyJoin) {}
  std::string admin;
  int64_t confirm = 0;
  std::string member;
  std::string nickName;
};

// The group was changed by `member`; `modifyDic` holds the changed fields.
class ECModifyGroupMsg : public ECGroupNoticeMessage {
 public:
  ECModifyGroupMsg() : ECGroupNoticeMessage(kECGroupNoticeModify) {}
  std::string member;
  nlohmann::json modifyDic = nlohmann::json::object();
};

class ECChangeAdminMsg : public ECGroupNoticeMessage {
 public:
  ECChangeAdminMsg() : ECGroupNoticeMessage(kECGroupNoticeChangeAdmin) {}
  std::string member;
  std::string nickName;
};
