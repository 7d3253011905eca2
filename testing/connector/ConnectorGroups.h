#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"

namespace google::protobuf {
class MessageLite;
}

namespace testbed {

// The server's half of groups and meetings for the loopback connector (ConnectorServer holds one
// under its lock and turns each outcome into frames).
//
// Groups: create (ids "g1", "g2", ...), dismiss, quit, join (a public group, permission 1, at
// once; any other through the owner's answer), invite (confirm 2: each invitee answers first;
// any other confirm: the invitees are members at once), answers to join requests and
// invitations, own groups and members paged by border and page size, detail, search (type 1
// exact by id, otherwise by a part of the name; discussion groups are not found), member cards,
// forbid speak, message options. A text sent to a group goes to every member but its sender
// (textReceivers). Each event becomes a group notice for the accounts it concerns:
// a command document (single-quoted JSON, "auditType" 1 to 12) that the server stores and pushes
// as a message of kind 9, Base64 in its user data, sent by the group.
//
// Meetings: voice rooms (type 1) and video conferences (type 2) created, listed by type and a
// part of their keywords, their members read (with the prefix set by setVoipPrefix), dismissed,
// members removed, invitations recorded; intercoms created (the creator a member), their
// microphone taken and released, their members read; video published and withdrawn. Notices
// (push 129) go to the members concerned: 303/603 dismissed, 304/604 removed, 201 invited into
// an intercom, 202 and 301/601 joined, 203 and 302/602 left, 205/206 microphone, 607/608 video.
// Joining is a call: the server puts an account into a room when RoomCalls answered its call, or
// when told (putInRoom), and takes it out when that call ends. A holder leaving an intercom frees
// its microphone (206); an intercom whose last member left is over (204 to all its members).
// Removal and dismissal end the room calls concerned (the outcome's `endedCalls`); a call to a
// dismissed room is refused with 707, one with another password than the room's with 708.
//
// The acting account is always the connection's login, never a field of the request. Owner
// operations (dismiss, modify, remove, forbid, answering join requests) by anyone else are
// refused with kCodeNotGroupOwner, a room's dismissal and removals by anyone but its creator
// with kCodeNotRoomCreator.
//
// Threads: none of its own; the caller serialises every call.
class ConnectorGroups {
 public:
  static constexpr uint32_t kCodeSuccess = 200;
  static constexpr uint32_t kCodeBadRequest = 560002;  // body missing, unreadable or incomplete
  static constexpr uint32_t kCodeNoSuchGroup = 560010;
  static constexpr uint32_t kCodeNotGroupOwner = 560011;
  static constexpr uint32_t kCodeNotGroupMember = 560012;
  static constexpr uint32_t kCodeNoSuchGroupRequest = 560013;  // nothing to answer
  static constexpr uint32_t kCodeAlreadyGroupMember = 560014;
  static constexpr uint32_t kCodeUnknownInvitee = 560015;
  static constexpr uint32_t kCodeNoSuchRoom = 560016;
  static constexpr uint32_t kCodeNotRoomCreator = 560017;
  static constexpr uint32_t kCodeMicrophoneTaken = 560018;
  static constexpr uint32_t kCodeOwnerCannotQuit = 560019;  // the owner dismisses instead
  // A client's own message of the group-notice kind: notices come only from the server.
  static constexpr uint32_t kCodeNoticeKindRefused = 560020;
  static constexpr uint32_t kGroupNoticeKind = 9;

  // The notice kinds of a group command document.
  enum AuditType : int {
    kProposer = 1,
    kInvited = 2,
    kJoined = 3,
    kDismissed = 4,
    kQuit = 5,
    kRemoved = 6,
    kJoinAnswered = 7,
    kInviteAnswered = 8,
    kModified = 10,
  };

  // What the server knows of its accounts.
  struct Accounts {
    std::function<bool(const std::string& account)> exists;
    std::function<std::string(const std::string& account)> nickname;  // empty: none
    // Where a member's published video is to be had, told when it publishes or withdraws it;
    // none set: the member's account.
    std::function<std::string(const std::string& roomId, const std::string& account,
                              bool published)>
        videoSource;
  };

  struct GroupNotice {
    std::string receiver;
    std::string groupId;   // the sender of the notice message
    std::string document;  // the single-quoted command document
  };
  struct MeetingNotice {
    std::string receiver;
    SipMessageCmdDataInner notice;
  };
  // Room calls the room's server ends: one member's, or every member's when `account` is empty.
  struct EndedCalls {
    std::string roomId;
    std::string account;
  };
  // An intercom's microphone changed hands: the holder now (empty: nobody).
  struct SpeakerChange {
    std::string roomId;
    std::string holder;
  };
  struct Outcome {
    uint32_t code = kCodeSuccess;
    std::shared_ptr<google::protobuf::MessageLite> body;  // the answer's body, or none
    std::vector<GroupNotice> groupNotices;
    std::vector<MeetingNotice> meetingNotices;
    std::vector<EndedCalls> endedCalls;
    std::optional<SpeakerChange> speaker;
  };

  // The causes that refuse a room call.
  static constexpr uint32_t kCauseRoomGone = 707;  // dismissed, or over
  static constexpr uint32_t kCauseWrongPassword = 708;

  explicit ConnectorGroups(Accounts accounts);

  // The request types handled here: 30 to 55, 57 and 58.
  static bool handles(uint32_t type);
  // One request of `type` with its plain length-delimited body, by `actor`.
  Outcome handle(uint32_t type, const std::string& actor, const std::string& body);

  // Commands. Puts the account into a room or intercom as if its call had been answered there
  // (the others hear that it joined); kCodeNoSuchRoom for an unknown room.
  Outcome putInRoom(const std::string& account, const std::string& roomId);
  // Takes the account out of a room or intercom as its call there ended (the others hear that it
  // left); nothing when it is not in the room, kCodeNoSuchRoom for an unknown room.
  Outcome takeOutOfRoom(const std::string& account, const std::string& roomId);
  // Tells the inviter of a voice room that `invitee` refused its invitation (306).
  Outcome refuseInvitation(const std::string& roomId, const std::string& inviter,
                           const std::string& invitee);
  // Whether a call to `roomId` carrying the caller data `callerData` may join: 0, or the cause
  // that refuses it (kCauseRoomGone, kCauseWrongPassword). The password is compared as the client
  // encodes it, the "confpwd" item of the caller data against the one the room was created with.
  uint32_t admission(const std::string& roomId, const std::string& callerData) const;
  // A room or intercom that exists or existed: calls to it belong to the rooms.
  bool roomKnown(const std::string& roomId) const {
    return rooms_.count(roomId) != 0 || gone_.count(roomId) != 0;
  }
  // The account prefix that member lists report; empty: none. With a prefix, rooms and intercoms
  // name their members as the product's server does, "<prefix>$<account>" (member lists, room
  // lists' creators, the notices' `who` and `from`).
  void setVoipPrefix(const std::string& prefix) { voipPrefix_ = prefix; }

  // Who receives a text that `sender` sends to the group `groupId`: every member but the sender,
  // in the order they joined. kCodeNoSuchGroup for an unknown group, kCodeNotGroupMember when the
  // sender is no member (the list stays empty then).
  uint32_t textReceivers(const std::string& groupId, const std::string& sender,
                         std::vector<std::string>* receivers) const;

  // Observation.
  std::vector<std::string> groupMembers(const std::string& groupId) const;
  std::vector<std::string> roomMembers(const std::string& roomId) const;
  std::vector<std::string> roomInvitations(const std::string& roomId) const;
  bool roomExists(const std::string& roomId) const { return rooms_.count(roomId) != 0; }
  // A room's type and name (0 and empty for an unknown room).
  uint32_t roomType(const std::string& roomId) const;
  std::string roomName(const std::string& roomId) const;

 private:
  struct Member {
    std::string account;
    uint32_t role = 3;  // 1 owner, 3 member
    uint32_t speakState = 1;
    std::string display;
    std::string phone;
    std::string mail;
    std::string remark;
    uint32_t isNotice = 1;
    uint32_t isApplePush = 1;
  };
  struct Group {
    uint64_t order = 0;
    std::string id;
    std::string name;
    std::string owner;
    std::optional<uint32_t> type;
    std::string province;
    std::string city;
    uint32_t scope = 0;
    std::string declared;
    uint32_t permission = 0;
    std::string domain;
    bool discussion = false;
    std::string created;
    std::vector<Member> members;                 // in the order they joined
    std::map<std::string, std::string> asking;   // account -> reason of its join request
    std::map<std::string, std::string> invited;  // account -> invitor, awaiting the answer
  };
  struct RoomMember {
    std::string account;
    uint32_t videoState = 0;  // video conferences: 1 published, 2 not
    std::string videoSource;
  };
  struct Room {
    std::string id;
    uint32_t type = 1;  // 1 voice, 2 video, 3 intercom
    std::string name;
    std::string creator;
    std::string password;
    uint32_t square = 0;
    std::string keywords;
    std::string created;
    std::vector<RoomMember> members;    // in the room now
    std::vector<std::string> invited;   // invitations, in order
    std::vector<std::string> intercom;  // an intercom's members, online or not
    std::string microphone;             // who holds an intercom's microphone
  };

  using Handler = Outcome (ConnectorGroups::*)(const std::string& actor, const std::string& body);
  static const std::map<uint32_t, Handler>& handlers();

  // Groups.
  Outcome createGroup(const std::string& actor, const std::string& body);
  Outcome dismissGroup(const std::string& actor, const std::string& body);
  Outcome quitGroup(const std::string& actor, const std::string& body);
  Outcome joinGroup(const std::string& actor, const std::string& body);
  Outcome answerJoin(const std::string& actor, const std::string& body);
  Outcome invite(const std::string& actor, const std::string& body);
  Outcome answerInvitation(const std::string& actor, const std::string& body);
  Outcome ownGroups(const std::string& actor, const std::string& body);
  Outcome detail(const std::string& actor, const std::string& body);
  Outcome modifyGroup(const std::string& actor, const std::string& body);
  Outcome search(const std::string& actor, const std::string& body);
  Outcome members(const std::string& actor, const std::string& body);
  Outcome removeMember(const std::string& actor, const std::string& body);
  Outcome card(const std::string& actor, const std::string& body);
  Outcome modifyCard(const std::string& actor, const std::string& body);
  Outcome forbid(const std::string& actor, const std::string& body);
  Outcome messageOptions(const std::string& actor, const std::string& body);
  // Meetings.
  Outcome createRoom(const std::string& actor, const std::string& body);
  Outcome removeFromRoom(const std::string& actor, const std::string& body);
  Outcome dismissRoom(const std::string& actor, const std::string& body);
  Outcome listRooms(const std::string& actor, const std::string& body);
  Outcome roomMemberList(const std::string& actor, const std::string& body);
  Outcome inviteIntoRoom(const std::string& actor, const std::string& body);
  Outcome createIntercom(const std::string& actor, const std::string& body);
  Outcome microphone(const std::string& actor, const std::string& body);
  Outcome intercomMemberList(const std::string& actor, const std::string& body);
  Outcome publishVideo(const std::string& actor, const std::string& body);
  Outcome withdrawVideo(const std::string& actor, const std::string& body);

  // Helpers.
  Group* group(const std::string& id);
  static Member* memberOf(Group& group, const std::string& account);
  static const Member* memberOf(const Group& group, const std::string& account);
  Member& addMember(Group& group, const std::string& account);
  // A command document of `auditType` about `group`, with further members.
  static std::string document(const Group& group, int auditType,
                              const std::vector<std::pair<std::string, std::string>>& texts,
                              const std::vector<std::pair<std::string, int64_t>>& numbers = {});
  // The notice to every member of `group` but those in `except`.
  static void noticeMembers(Outcome& outcome, const Group& group, const std::string& document,
                            const std::set<std::string>& except);
  Room* room(const std::string& id);
  // A room notice of `var` for every member in the room but `except`.
  void noticeRoom(Outcome& outcome, const Room& room, uint32_t var, const std::string& who,
                  const std::string& except) const;
  SipMessageCmdDataInner roomNotice(const Room& room, uint32_t var, const std::string& who) const;
  // `account` as rooms and intercoms name it: tagged with the prefix when one is set.
  std::string memberName(const std::string& account) const;
  Outcome videoChange(const std::string& actor, const std::string& body, bool published);

  Accounts accounts_;
  std::map<std::string, Group> groups_;
  std::map<std::string, Room> rooms_;
  std::set<std::string> gone_;  // dismissed rooms and intercoms that are over
  uint64_t nextGroup_ = 1;
  uint64_t nextRoom_ = 1;
  std::string voipPrefix_;
};

}  // namespace testbed
