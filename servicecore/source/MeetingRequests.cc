/*
 * Builds the meeting requests and hands them to the service manager's queue. The methods share one
 * path: refuse a missing required argument, fill a protobuf request, then pass it with its message
 * type and the caller's client number to QueueRequest, whose result is returned. The manager
 * reference is the only state, so calls do not depend on one another or on an order. The flag and
 * kind constants at the top fix the numbers sent, and they differ from field to field.
 */
#include "servicecore/source/MeetingRequests.h"

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMic.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphone.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DeleteMultimediaMeetingMember.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DismissMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembers.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingList.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembers.pb.h"
#include "servicecore/source/ECprotobuf/meeting/InviteJoinChatRoom.pb.h"
#include "servicecore/source/ECprotobuf/meeting/PublishVideo.pb.h"
#include "servicecore/source/RequestBuilding.h"

namespace {

// Yes and no on the wire: most flags say yes with 2; the room's own closing says yes with 1.
constexpr uint32_t kYes = 2;
constexpr uint32_t kNo = 1;
// These two run opposite to kYes and kNo, so sending the closing flag through yesNo would reverse
// its meaning.
constexpr uint32_t kAutoCloseYes = 1;
constexpr uint32_t kAutoCloseNo = 2;
// Shared by invitation and removal, so both describe a member's kind with the same numbers.
constexpr uint32_t kMemberPhone = 1;
constexpr uint32_t kMemberAccount = 2;
constexpr uint32_t kInviteMeetingType = 1;  // every invitation, video conferences included
constexpr uint32_t kMicTake = 1;
constexpr uint32_t kMicRelease = 2;

// Converts without a range check, so meeting types, voice mode and square go out as the caller
// gave them.
uint32_t wire(int value) { return static_cast<uint32_t>(value); }
uint32_t yesNo(bool flag) { return flag ? kYes : kNo; }

}  // namespace

// Keeps a reference only, so the manager must outlive this object.
MeetingRequests::MeetingRequests(ECserviceManage& manager) : manager_(manager) {}

int MeetingRequests::AsynCreateMultimediaMeeting(unsigned int* clientNo, int meetingType,
                                                 const char* roomName, const char* password,
                                                 const char* keywords, int voiceMode, int square,
                                                 bool autoClose, bool autoDelete) {
  // The room name is the only argument that can be refused here; it is tested before set_roomname
  // reads the pointer.
  if (!TextGiven(roomName)) return kErrServiceManageInvalidArgument;
  CreateMultimediaMeetingInner request;
  request.set_meetingtype(wire(meetingType));
  request.set_roomname(roomName);
  // A password or keywords not given leave their fields unset.
  if (TextGiven(password)) request.set_pwd(password);
  if (TextGiven(keywords)) request.set_keywords(keywords);
  request.set_voicemode(wire(voiceMode));
  request.set_square(wire(square));
  // With both flags true, autoclose is sent as 1 and autodelete as 2.
  request.set_autoclose(autoClose ? kAutoCloseYes : kAutoCloseNo);
  request.set_autodelete(yesNo(autoDelete));
  return QueueRequest(manager_, clientNo, kMsgTypeCreateMultimediaMeeting, request);
}

int MeetingRequests::AsynQueryMeetingMembers(unsigned int* clientNo, int meetingType,
                                             const char* roomId) {
  if (!TextGiven(roomId)) return kErrServiceManageInvalidArgument;
  GetMeetingMembersInner request;
  request.set_meetingtype(wire(meetingType));
  request.set_roomid(roomId);
  return QueueRequest(manager_, clientNo, kMsgTypeGetMeetingMembers, request);
}

// Takes no meeting type, because the message type already marks the query as one for an intercom;
// the body is the room id alone.
int MeetingRequests::AsynQueryInterphoneMembers(unsigned int* clientNo, const char* roomId) {
  if (!TextGiven(roomId)) return kErrServiceManageInvalidArgument;
  GetInterphoneMembersInner request;
  request.set_roomid(roomId);
  return QueueRequest(manager_, clientNo, kMsgTypeGetInterphoneMembers, request);
}

int MeetingRequests::AsynDismissMultimediaMeeting(unsigned int* clientNo, int meetingType,
                                                  const char* roomId) {
  if (!TextGiven(roomId)) return kErrServiceManageInvalidArgument;
  DismissMultimediaMeetingInner request;
  request.set_meetingtype(wire(meetingType));
  // The room id goes into a field named meetingid here, while the member queries use roomid and
  // the removal uses meeting.
  request.set_meetingid(roomId);
  return QueueRequest(manager_, clientNo, kMsgTypeDismissMultimediaMeeting, request);
}

// Has no required argument, so it does not return kErrServiceManageInvalidArgument itself; without
// keywords the request carries only the meeting type.
int MeetingRequests::AsynQueryMultimediaMeetings(unsigned int* clientNo, int meetingType,
                                                 const char* keywords) {
  GetMeetingListInner request;
  request.set_meetingtype(wire(meetingType));
  if (TextGiven(keywords)) request.set_keywords(keywords);
  return QueueRequest(manager_, clientNo, kMsgTypeGetMeetingList, request);
}

int MeetingRequests::AsynInviteJoinMultimediaMeeting(unsigned int* clientNo, const char* roomId,
                                                     bool isPhone, const char* const* members,
                                                     int memberCount, bool isSpeak, bool isListen,
                                                     const char* displayNumber) {
  // Both checks come before the loop, which reads members[0] to members[memberCount - 1] without
  // testing them again.
  if (!TextGiven(roomId) || !MemberListGiven(members, memberCount)) {
    return kErrServiceManageInvalidArgument;
  }
  InviteJoinChatRoomInner request;
  request.set_meetingtype(kInviteMeetingType);
  request.set_roomid(roomId);
  request.set_speak(yesNo(isSpeak));
  request.set_listen(yesNo(isListen));
  if (TextGiven(displayNumber)) request.set_disnumber(displayNumber);
  for (int i = 0; i < memberCount; ++i) {
    // The new entry belongs to the request and is filled in place, so it must not be freed here.
    InviteMemberInner* entry = request.add_members();
    entry->set_member(members[i]);
    // One flag covers the whole list, so phone numbers and accounts have to be invited in separate
    // calls.
    entry->set_type(isPhone ? kMemberPhone : kMemberAccount);
  }
  return QueueRequest(manager_, clientNo, kMsgTypeInviteJoinChatRoom, request);
}

int MeetingRequests::AsynDeleteMemberMultimediaMeeting(unsigned int* clientNo, int meetingType,
                                                       const char* roomId, const char* member,
                                                       bool isAccount) {
  if (!TextGiven(roomId) || !TextGiven(member)) return kErrServiceManageInvalidArgument;
  DeleteMultimediaMeetingMemberInner request;
  request.set_meetingtype(wire(meetingType));
  request.set_meeting(roomId);
  request.set_member(member);
  // The flag has the opposite sense to the invitation's isPhone: true means an account and sends
  // 2, whereas isPhone sends 1 when true.
  request.set_type(isAccount ? kMemberAccount : kMemberPhone);
  return QueueRequest(manager_, clientNo, kMsgTypeDeleteMultimediaMeetingMember, request);
}

int MeetingRequests::AsynCreateInterphoneMeeting(unsigned int* clientNo, const char* const* members,
                                                 int memberCount) {
  if (!MemberListGiven(members, memberCount)) return kErrServiceManageInvalidArgument;
  CreateInterphoneInner request;
  // Members go as bare strings with no kind beside them, unlike the entries of an invitation.
  for (int i = 0; i < memberCount; ++i) request.add_members(members[i]);
  return QueueRequest(manager_, clientNo, kMsgTypeCreateInterphone, request);
}

int MeetingRequests::AsynControlInterphoneMic(unsigned int* clientNo, bool isControl,
                                              const char* interphoneId) {
  if (!TextGiven(interphoneId)) return kErrServiceManageInvalidArgument;
  ControlInterphoneMicInner request;
  request.set_interphoneid(interphoneId);
  // Taking the microphone sends 1 and releasing it sends 2, so yesNo would give the reverse.
  request.set_iscontrol(isControl ? kMicTake : kMicRelease);
  return QueueRequest(manager_, clientNo, kMsgTypeControlInterphoneMic, request);
}

// Publishing and withdrawing share this body, so the type passed through to the envelope is all
// that tells them apart. It is not checked here, and the caller must pass the right one.
int MeetingRequests::AsynPublishVideo(unsigned int* clientNo, const char* roomId, uint32_t type) {
  if (!TextGiven(roomId)) return kErrServiceManageInvalidArgument;
  PublishVideoInner request;
  request.set_roomid(roomId);
  return QueueRequest(manager_, clientNo, type, request);
}
