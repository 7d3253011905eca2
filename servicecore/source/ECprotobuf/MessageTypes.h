#pragma once

#include <cstdint>
#include <string_view>

// Message types of the engine link: the prototype of every envelope, each named after the body
// it carries. A request goes out with a client number, its answer comes back with the same one,
// and a push comes without one.

inline constexpr uint32_t kMsgTypeIpTransfer = 3;
inline constexpr uint32_t kMsgTypeIpSpeed = 5;  // request: a result; push: an order
inline constexpr uint32_t kMsgTypeKickOff = 6;
inline constexpr uint32_t kMsgTypeLogUpload = 7;
inline constexpr uint32_t kMsgTypeIpUpdate = 8;
inline constexpr uint32_t kMsgTypeConfirmMsg = 15;
inline constexpr uint32_t kMsgTypeAppleDeviceToken = 16;
inline constexpr uint32_t kMsgTypePushMsgNotify = 18;
inline constexpr uint32_t kMsgTypePushMsg = 19;
inline constexpr uint32_t kMsgTypeUserAuth = 20;  // login and relogin
inline constexpr uint32_t kMsgTypeLogout = 21;
inline constexpr uint32_t kMsgTypeDeviceDetail = 22;
inline constexpr uint32_t kMsgTypePersonInfo = 23;
inline constexpr uint32_t kMsgTypeQueryPersonInfo = 24;
inline constexpr uint32_t kMsgTypeSyncMsg = 27;
inline constexpr uint32_t kMsgTypeSendMsg = 29;
inline constexpr uint32_t kMsgTypeCreateGroup = 30;
inline constexpr uint32_t kMsgTypeDismissGroup = 31;
inline constexpr uint32_t kMsgTypeQuitGroup = 32;
inline constexpr uint32_t kMsgTypeJoinGroup = 33;
inline constexpr uint32_t kMsgTypeConfirmJoinGroup = 34;
inline constexpr uint32_t kMsgTypeInviteJoinGroup = 35;
inline constexpr uint32_t kMsgTypeGetGroupDetail = 36;
inline constexpr uint32_t kMsgTypeGetOwnerGroups = 37;
inline constexpr uint32_t kMsgTypeForbidMemberSpeak = 38;
inline constexpr uint32_t kMsgTypeModifyGroup = 39;
inline constexpr uint32_t kMsgTypeConfirmInviteJoinGroup = 40;
inline constexpr uint32_t kMsgTypeSearchGroups = 41;
inline constexpr uint32_t kMsgTypeGetGroupMembers = 42;
inline constexpr uint32_t kMsgTypeDeleteGroupMember = 43;
inline constexpr uint32_t kMsgTypeQueryGroupMemberCard = 44;
inline constexpr uint32_t kMsgTypeModifyMemberCard = 45;
inline constexpr uint32_t kMsgTypeSetGroupMessageRule = 46;
inline constexpr uint32_t kMsgTypeCreateMultimediaMeeting = 47;
inline constexpr uint32_t kMsgTypeDeleteMultimediaMeetingMember = 48;
inline constexpr uint32_t kMsgTypeDismissMultimediaMeeting = 49;
inline constexpr uint32_t kMsgTypeGetMeetingList = 50;
inline constexpr uint32_t kMsgTypeGetMeetingMembers = 51;
inline constexpr uint32_t kMsgTypeInviteJoinChatRoom = 52;
inline constexpr uint32_t kMsgTypeCreateInterphone = 53;
inline constexpr uint32_t kMsgTypeControlInterphoneMic = 54;
inline constexpr uint32_t kMsgTypeGetInterphoneMembers = 55;
inline constexpr uint32_t kMsgTypeCallBackAction = 56;
inline constexpr uint32_t kMsgTypePublishVideo = 57;
inline constexpr uint32_t kMsgTypeUnpublishVideo = 58;
inline constexpr uint32_t kMsgTypeHistoryMsg = 59;
inline constexpr uint32_t kMsgTypePublishPresence = 70;
inline constexpr uint32_t kMsgTypeGetUserState = 71;
inline constexpr uint32_t kMsgTypeDeleteReadMsg = 72;
inline constexpr uint32_t kMsgTypeQueryOfflineCall = 73;
inline constexpr uint32_t kMsgTypeMCMData = 126;  // customer-service desk
inline constexpr uint32_t kMsgTypeCallEventData = 127;
inline constexpr uint32_t kMsgTypeSipMessageCmdData = 129;  // meeting notices

// Marks the keep-alive record of the request queue; it never becomes an envelope.
inline constexpr uint32_t kKeepAliveRequestType = 0xFFFFFFFF;

// One row of the message-type table: the body class of each direction, by type name; an empty
// name means no such direction, or (for an answer) that only the result code is read.
struct MessageTypeEntry {
  uint32_t type;
  std::string_view requestBody;
  std::string_view answerBody;
  std::string_view pushBody;
  bool requestEnciphered;  // enciphered when message encryption is on
  bool answerEnciphered;   // may arrive enciphered (protoencrypt present and not 0)
  bool pushEnciphered;     // may arrive enciphered
};

// Every type that has a request, an answer or a push. No other type has a handler.
inline constexpr MessageTypeEntry kMessageTypeTable[] = {
    {kMsgTypeIpTransfer, "", "", "IpTransferInner", false, false, false},
    {kMsgTypeIpSpeed, "IpSpeedResultInner", "", "IpSpeedTestInner", false, false, false},
    {kMsgTypeKickOff, "", "", "UserAuthRespInner", false, false, false},
    {kMsgTypeLogUpload, "", "", "LogUploadInner", false, false, false},
    {kMsgTypeIpUpdate, "", "", "IpUpdateInner", false, false, false},
    {kMsgTypeConfirmMsg, "ConfirmMsgInner", "", "", false, false, false},
    {kMsgTypeAppleDeviceToken, "AppleDeviceTokenInner", "", "", false, false, false},
    {kMsgTypePushMsgNotify, "", "", "PushMsgNotifyInner", false, false, true},
    {kMsgTypePushMsg, "", "", "PushMsgInner", false, false, true},
    {kMsgTypeUserAuth, "UserAuthInner", "UserAuthRespInner", "", false, false, false},
    {kMsgTypeLogout, "LogoutInner", "", "", false, false, false},
    {kMsgTypeDeviceDetail, "DeviceDetailInner", "", "", false, false, false},
    {kMsgTypePersonInfo, "PersonInfoInner", "PersonInfoRespInner", "", false, false, false},
    {kMsgTypeQueryPersonInfo, "QueryPersonInfoInner", "PersonInfoRespInner", "", false, false,
     false},
    {kMsgTypeSyncMsg, "SyncMsgInner", "SyncMsgRespInner", "", false, true, false},
    {kMsgTypeSendMsg, "SendMsgInner", "", "", true, false, false},
    {kMsgTypeCreateGroup, "CreateGroupInner", "CreateGroupRespInner", "", false, false, false},
    {kMsgTypeDismissGroup, "DismissGroupInner", "", "", false, false, false},
    {kMsgTypeQuitGroup, "QuitGroupInner", "", "", false, false, false},
    {kMsgTypeJoinGroup, "JoinGroupInner", "", "", false, false, false},
    {kMsgTypeConfirmJoinGroup, "ConfirmJoinGroupInner", "", "", false, false, false},
    {kMsgTypeInviteJoinGroup, "InviteJoinGroupInner", "", "", false, false, false},
    {kMsgTypeGetGroupDetail, "GetGroupDetailInner", "GetGroupDetailRespInner", "", false, false,
     false},
    {kMsgTypeGetOwnerGroups, "GetOwnerGroupsInner", "GetOwnerGroupsRespInner", "", false, false,
     false},
    {kMsgTypeForbidMemberSpeak, "ForbidMemberSpeakInner", "", "", false, false, false},
    {kMsgTypeModifyGroup, "ModifyGroupInner", "", "", false, false, false},
    {kMsgTypeConfirmInviteJoinGroup, "ConfirmInviteJoinGroupInner", "", "", false, false, false},
    {kMsgTypeSearchGroups, "SearchGroupsInner", "SearchGroupsRespInner", "", false, false, false},
    {kMsgTypeGetGroupMembers, "GetGroupMembersInner", "GetGroupMembersRespInner", "", false, false,
     false},
    {kMsgTypeDeleteGroupMember, "DeleteGroupMemberInner", "", "", false, false, false},
    {kMsgTypeQueryGroupMemberCard, "QueryGroupMemberCardInner", "QueryGroupMemberCardRespInner", "",
     false, false, false},
    {kMsgTypeModifyMemberCard, "ModifyMemberCardInner", "", "", false, false, false},
    {kMsgTypeSetGroupMessageRule, "SetGroupMessageRuleInner", "", "", false, false, false},
    {kMsgTypeCreateMultimediaMeeting, "CreateMultimediaMeetingInner",
     "CreateMultimediaMeetingRespInner", "", false, false, false},
    {kMsgTypeDeleteMultimediaMeetingMember, "DeleteMultimediaMeetingMemberInner", "", "", false,
     false, false},
    {kMsgTypeDismissMultimediaMeeting, "DismissMultimediaMeetingInner", "", "", false, false,
     false},
    {kMsgTypeGetMeetingList, "GetMeetingListInner", "GetMeetingListRespInner", "", false, false,
     false},
    {kMsgTypeGetMeetingMembers, "GetMeetingMembersInner", "GetMeetingMembersRespInner", "", false,
     false, false},
    {kMsgTypeInviteJoinChatRoom, "InviteJoinChatRoomInner", "", "", false, false, false},
    {kMsgTypeCreateInterphone, "CreateInterphoneInner", "CreateInterphoneRespInner", "", false,
     false, false},
    {kMsgTypeControlInterphoneMic, "ControlInterphoneMicInner", "ControlInterphoneMicRespInner", "",
     false, false, false},
    {kMsgTypeGetInterphoneMembers, "GetInterphoneMembersInner", "GetInterphoneMembersRespInner", "",
     false, false, false},
    {kMsgTypeCallBackAction, "CallBackActionInner", "", "", false, false, false},
    {kMsgTypePublishVideo, "PublishVideoInner", "", "", false, false, false},
    {kMsgTypeUnpublishVideo, "PublishVideoInner", "", "", false, false, false},
    // The engine sends no history query; it still reads the answer.
    {kMsgTypeHistoryMsg, "HistoryMsgInner", "SyncMsgRespInner", "", false, true, false},
    // The engine sends nothing of this type; an answer of it is judged by its code.
    {kMsgTypePublishPresence, "", "", "PublishPresenceRespInner", false, false, false},
    {kMsgTypeGetUserState, "GetUserStateInner", "GetUserStateRespInner", "", false, false, false},
    {kMsgTypeDeleteReadMsg, "DeleteReadMsgInner", "", "", false, false, false},
    {kMsgTypeQueryOfflineCall, "QueryOfflineCall", "", "", false, false, false},
    {kMsgTypeMCMData, "MCMDataInner", "", "MCMDataInner", true, false, true},
    // Pushed call events go to the call layer; answers are not read.
    {kMsgTypeCallEventData, "CallEventDataInner", "", "CallEventDataInner", false, false, false},
    {kMsgTypeSipMessageCmdData, "", "", "SipMessageCmdDataInner", false, false, false},
};

// The table's row for `type`, or nullptr when the type has none.
constexpr const MessageTypeEntry* FindMessageType(uint32_t type) {
  for (const MessageTypeEntry& entry : kMessageTypeTable) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}
