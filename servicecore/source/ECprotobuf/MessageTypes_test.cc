/*
 * Checks the message-type table against the generated protobuf classes at run time, since the
 * table holds body classes as plain text that the compiler can't tie to a class. The link is made
 * in two steps: a hand-written list pairs an instance of each message with its expected name, the
 * first test holds that list to what the runtime reports, and the second looks up the table's
 * names in it. The remaining tests pin which types carry encryption flags and how the lookup
 * treats known and unknown types. The tests share only constant data, so they can run in any
 * order.
 */
#include "servicecore/source/ECprotobuf/MessageTypes.h"

#include <google/protobuf/message_lite.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "servicecore/source/ECprotobuf/call/CallBackAction.pb.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/call/QueryOfflineCall.pb.h"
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
#include "servicecore/source/ECprotobuf/login/AppleDeviceToken.pb.h"
#include "servicecore/source/ECprotobuf/login/ConfirmMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/DeleteReadMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/DeviceDetail.pb.h"
#include "servicecore/source/ECprotobuf/login/GetUserState.pb.h"
#include "servicecore/source/ECprotobuf/login/GetUserStateResp.pb.h"
#include "servicecore/source/ECprotobuf/login/HistoryMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedResult.pb.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedTest.pb.h"
#include "servicecore/source/ECprotobuf/login/IpTransfer.pb.h"
#include "servicecore/source/ECprotobuf/login/IpUpdate.pb.h"
#include "servicecore/source/ECprotobuf/login/LogUpload.pb.h"
#include "servicecore/source/ECprotobuf/login/Logout.pb.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfo.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfoResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresence.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresenceResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsgNotify.pb.h"
#include "servicecore/source/ECprotobuf/login/QueryPersonInfo.pb.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"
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
#include "servicecore/source/ECprotobuf/meeting/SetConfUserState.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"

namespace {

// Pairs a generated message with the name expected of it, so that both the runtime's answer and
// the table's text can be compared with one literal. A body newly named in the table needs a row
// of this kind too, otherwise the lookup of its name finds nothing and the table test fails.
struct SchemaMessage {
  // Points at the class's shared default instance, which belongs to the protobuf runtime and lives
  // as long as the program. It must not be deleted or changed. The MessageLite base is enough here
  // because GetTypeName is virtual.
  const google::protobuf::MessageLite* instance;
  // The full protobuf name, not the C++ class name. The two differ for nested messages: the class
  // IpSpeedTestInner_ServerAddr reports "IpSpeedTestInner.ServerAddr", with a dot, which also
  // keeps it apart from the top-level "ServerAddr". A package would be part of this name as well,
  // so the bare names hold only for a schema without one.
  const char* typeName;
};

// Every message of the schema with the type name it reports.
const SchemaMessage kSchemaMessages[] = {
    {&AppleDeviceTokenInner::default_instance(), "AppleDeviceTokenInner"},
    {&ConfirmMsgInner::default_instance(), "ConfirmMsgInner"},
    {&DeleteReadMsgInner::default_instance(), "DeleteReadMsgInner"},
    {&DeviceDetailInner::default_instance(), "DeviceDetailInner"},
    {&GetUserStateInner::default_instance(), "GetUserStateInner"},
    {&GetUserStateRespInner::default_instance(), "GetUserStateRespInner"},
    {&HistoryMsgInner::default_instance(), "HistoryMsgInner"},
    {&IpSpeedResultInner::default_instance(), "IpSpeedResultInner"},
    {&IpSpeedTestInner::default_instance(), "IpSpeedTestInner"},
    {&IpSpeedTestInner_ServerAddr::default_instance(), "IpSpeedTestInner.ServerAddr"},
    {&IpTransferInner::default_instance(), "IpTransferInner"},
    {&IpUpdateInner::default_instance(), "IpUpdateInner"},
    {&LogUploadInner::default_instance(), "LogUploadInner"},
    {&LogoutInner::default_instance(), "LogoutInner"},
    {&SelectItemsInner::default_instance(), "SelectItemsInner"},
    {&UserIRCNInner::default_instance(), "UserIRCNInner"},
    {&MSGDataInner::default_instance(), "MSGDataInner"},
    {&AgentInfoInner::default_instance(), "AgentInfoInner"},
    {&AgentStateOptInner::default_instance(), "AgentStateOptInner"},
    {&MCMDataInner::default_instance(), "MCMDataInner"},
    {&MsgLiteInner::default_instance(), "MsgLiteInner"},
    {&PersonInfoInner::default_instance(), "PersonInfoInner"},
    {&PersonInfoRespInner::default_instance(), "PersonInfoRespInner"},
    {&PublishPresenceInner::default_instance(), "PublishPresenceInner"},
    {&PublishPresenceRespInner::default_instance(), "PublishPresenceRespInner"},
    {&Friend::default_instance(), "Friend"},
    {&PushMsgInner::default_instance(), "PushMsgInner"},
    {&PushMsgNotifyInner::default_instance(), "PushMsgNotifyInner"},
    {&QueryPersonInfoInner::default_instance(), "QueryPersonInfoInner"},
    {&SendMsgInner::default_instance(), "SendMsgInner"},
    {&SyncMsgInner::default_instance(), "SyncMsgInner"},
    {&SyncMsgRespInner::default_instance(), "SyncMsgRespInner"},
    {&InstantMessage::default_instance(), "InstantMessage"},
    {&UserAuthInner::default_instance(), "UserAuthInner"},
    {&UserAuthRespInner::default_instance(), "UserAuthRespInner"},
    {&ServerAddr::default_instance(), "ServerAddr"},
    {&ConfigParams::default_instance(), "ConfigParams"},
    {&TransferPolicy::default_instance(), "TransferPolicy"},
    {&LogUploadPolicy::default_instance(), "LogUploadPolicy"},
    {&IpSpeedTestPolicy::default_instance(), "IpSpeedTestPolicy"},
    {&ConfirmInviteJoinGroupInner::default_instance(), "ConfirmInviteJoinGroupInner"},
    {&ConfirmJoinGroupInner::default_instance(), "ConfirmJoinGroupInner"},
    {&CreateGroupInner::default_instance(), "CreateGroupInner"},
    {&CreateGroupRespInner::default_instance(), "CreateGroupRespInner"},
    {&DeleteGroupMemberInner::default_instance(), "DeleteGroupMemberInner"},
    {&DismissGroupInner::default_instance(), "DismissGroupInner"},
    {&ForbidMemberSpeakInner::default_instance(), "ForbidMemberSpeakInner"},
    {&GetGroupDetailInner::default_instance(), "GetGroupDetailInner"},
    {&GetGroupDetailRespInner::default_instance(), "GetGroupDetailRespInner"},
    {&GetGroupMembersInner::default_instance(), "GetGroupMembersInner"},
    {&GetGroupMembersRespInner::default_instance(), "GetGroupMembersRespInner"},
    {&GroupMemberInner::default_instance(), "GroupMemberInner"},
    {&GetOwnerGroupsInner::default_instance(), "GetOwnerGroupsInner"},
    {&GetOwnerGroupsRespInner::default_instance(), "GetOwnerGroupsRespInner"},
    {&GroupSimpleInfo::default_instance(), "GroupSimpleInfo"},
    {&InviteJoinGroupInner::default_instance(), "InviteJoinGroupInner"},
    {&JoinGroupInner::default_instance(), "JoinGroupInner"},
    {&ModifyGroupInner::default_instance(), "ModifyGroupInner"},
    {&ModifyMemberCardInner::default_instance(), "ModifyMemberCardInner"},
    {&QueryGroupMemberCardInner::default_instance(), "QueryGroupMemberCardInner"},
    {&QueryGroupMemberCardRespInner::default_instance(), "QueryGroupMemberCardRespInner"},
    {&QuitGroupInner::default_instance(), "QuitGroupInner"},
    {&SearchGroupsInner::default_instance(), "SearchGroupsInner"},
    {&SearchGroupsRespInner::default_instance(), "SearchGroupsRespInner"},
    {&GroupSearchInfo::default_instance(), "GroupSearchInfo"},
    {&SetGroupMessageRuleInner::default_instance(), "SetGroupMessageRuleInner"},
    {&ControlInterphoneMicInner::default_instance(), "ControlInterphoneMicInner"},
    {&ControlInterphoneMicRespInner::default_instance(), "ControlInterphoneMicRespInner"},
    {&CreateInterphoneInner::default_instance(), "CreateInterphoneInner"},
    {&CreateInterphoneRespInner::default_instance(), "CreateInterphoneRespInner"},
    {&CreateMultimediaMeetingInner::default_instance(), "CreateMultimediaMeetingInner"},
    {&CreateMultimediaMeetingRespInner::default_instance(), "CreateMultimediaMeetingRespInner"},
    {&DeleteMultimediaMeetingMemberInner::default_instance(), "DeleteMultimediaMeetingMemberInner"},
    {&DismissMultimediaMeetingInner::default_instance(), "DismissMultimediaMeetingInner"},
    {&GetInterphoneMembersInner::default_instance(), "GetInterphoneMembersInner"},
    {&GetInterphoneMembersRespInner::default_instance(), "GetInterphoneMembersRespInner"},
    {&InterphoneMemberInner::default_instance(), "InterphoneMemberInner"},
    {&GetMeetingListInner::default_instance(), "GetMeetingListInner"},
    {&GetMeetingListRespInner::default_instance(), "GetMeetingListRespInner"},
    {&MeetingRoomInner::default_instance(), "MeetingRoomInner"},
    {&GetMeetingMembersInner::default_instance(), "GetMeetingMembersInner"},
    {&GetMeetingMembersRespInner::default_instance(), "GetMeetingMembersRespInner"},
    {&MeetingMemberInner::default_instance(), "MeetingMemberInner"},
    {&InviteJoinChatRoomInner::default_instance(), "InviteJoinChatRoomInner"},
    {&InviteMemberInner::default_instance(), "InviteMemberInner"},
    {&PublishVideoInner::default_instance(), "PublishVideoInner"},
    {&SetConfUserStateInner::default_instance(), "SetConfUserStateInner"},
    {&SipMessageCmdDataInner::default_instance(), "SipMessageCmdDataInner"},
    {&CallBackActionInner::default_instance(), "CallBackActionInner"},
    {&MediaDesNameAddrInner::default_instance(), "MediaDesNameAddrInner"},
    {&MediaDesNameAddrInner_MediaFormatInner::default_instance(),
     "MediaDesNameAddrInner.MediaFormatInner"},
    {&ConnInfoInner::default_instance(), "ConnInfoInner"},
    {&MediaAttrInner::default_instance(), "MediaAttrInner"},
    {&OwnerCreatorInner::default_instance(), "OwnerCreatorInner"},
    {&SessionDesProtocolInner::default_instance(), "SessionDesProtocolInner"},
    {&CallEventDataInner::default_instance(), "CallEventDataInner"},
    {&QueryOfflineCall::default_instance(), "QueryOfflineCall"},
};

// Guards the list that the table test relies on. Each row is checked in two ways: the name must be
// what the instance itself reports, and it must not have occurred in an earlier row.
TEST(MessageTypes, EveryMessageReportsItsBareName) {
  std::set<std::string> names;
  for (const SchemaMessage& message : kSchemaMessages) {
    // Compares text, not pointers, because one side is a string object and not a second C string.
    // EXPECT lets the loop go on after a mismatch, so one run shows each wrong row.
    EXPECT_EQ(message.instance->GetTypeName(), message.typeName);
    // insert() returns false in second when the name is already in the set, which catches a row
    // that was copied and not edited. The name is streamed because the failure would otherwise not
    // say which row was repeated.
    EXPECT_TRUE(names.insert(message.typeName).second) << message.typeName;
  }
}

// Walks the table once and checks three rules for each row: types rise strictly, at least one
// direction has a body, and each body named is in the schema list. A misspelt body such as
// "SyncMsgRespIner" would still compile in the table, and it is caught here.
TEST(MessageTypes, TableNamesOnlyBodiesOfTheSchema) {
  std::map<std::string, const google::protobuf::MessageLite*> byName;
  // Indexing by name lets a later duplicate silently replace an earlier one, so this map does not
  // show repeated names. The uniqueness check in the test above covers that.
  for (const SchemaMessage& message : kSchemaMessages) byName[message.typeName] = message.instance;
  // Starting from 0 makes the first row obey the same comparison as the others, and it also rules
  // out a row of type 0.
  uint32_t previous = 0;
  for (const MessageTypeEntry& entry : kMessageTypeTable) {
    // Adds the type number to any failure reported in this pass of the loop. It has to stand
    // before the checks, since it covers only what follows it in the scope.
    SCOPED_TRACE(entry.type);
    // Strictly greater, so a duplicate fails as well as a row out of order: 3 then 5 passes, while
    // a second 5 fails as 5 > 5. Duplicates matter because FindMessageType returns the first
    // match, which would leave the later row unreachable.
    EXPECT_GT(entry.type, previous);
    // Updated even when the check above failed, so one misplaced row does not drag down those
    // after it. With 3, 7, 5, 6, only the 5 is reported, because 6 is then compared with 5.
    previous = entry.type;
    // A single body is enough: type 3 has only a push and type 15 only a request. A row with none
    // would still be found by FindMessageType, yet would describe no direction at all.
    EXPECT_FALSE(entry.requestBody.empty() && entry.answerBody.empty() && entry.pushBody.empty());
    for (std::string_view body : {entry.requestBody, entry.answerBody, entry.pushBody}) {
      // An empty name is a legal entry meaning there is no body to look up, so it is skipped.
      // Without this test, nearly the whole table would fail, as few rows fill more than two
      // columns.
      if (!body.empty()) {
        // The map is keyed by std::string with the default ordering, which does not accept a
        // string_view for lookup, hence the explicit copy. A map holds a key at most once, so the
        // count is 1 when found and 0 when not.
        EXPECT_EQ(byName.count(std::string(body)), 1u) << body;
      }
    }
  }
}

// Gathers the flagged types per direction and compares whole sets, so a flag that was lost and a
// flag that was set by mistake both fail. Changing an encryption flag in the table therefore means
// changing the matching set here.
TEST(MessageTypes, OnlyTheDeskAndChatBodiesAreEnciphered) {
  std::set<uint32_t> requests, answers, pushes;
  for (const MessageTypeEntry& entry : kMessageTypeTable) {
    // Types are collected, not body names, because one body class can serve several rows or
    // directions. MCMDataInner, for example, is both the request and the push of type 126, and
    // each direction has its own flag.
    if (entry.requestEnciphered) requests.insert(entry.type);
    if (entry.answerEnciphered) answers.insert(entry.type);
    if (entry.pushEnciphered) pushes.insert(entry.type);
  }
  EXPECT_EQ(requests, (std::set<uint32_t>{kMsgTypeSendMsg, kMsgTypeMCMData}));
  // These two types, 27 and 59, share the answer body SyncMsgRespInner, so their flags belong
  // together. Type 126 is missing here although its other two directions are flagged, since its
  // row names no answer body.
  EXPECT_EQ(answers, (std::set<uint32_t>{kMsgTypeSyncMsg, kMsgTypeHistoryMsg}));
  EXPECT_EQ(pushes, (std::set<uint32_t>{kMsgTypePushMsgNotify, kMsgTypePushMsg, kMsgTypeMCMData}));
}

// Covers both outcomes of the lookup, a row or nullptr, and shows that it works at run time as
// well as during compilation.
TEST(MessageTypes, FindsRowsByType) {
  // ASSERT and not EXPECT: it ends the test on a null result, before the next line dereferences
  // the pointer.
  ASSERT_NE(FindMessageType(kMsgTypeCallEventData), nullptr);
  EXPECT_EQ(FindMessageType(kMsgTypeCallEventData)->pushBody, "CallEventDataInner");
  // 4 lies in a gap between the rows for 3 and 5, so this shows that the search wants an exact
  // match and does not settle for a neighbour.
  EXPECT_EQ(FindMessageType(4), nullptr);
  // The keep-alive marker is an ordinary uint32_t value, 0xFFFFFFFF, far above the table's last
  // type, 129. A row for it would make a queue marker look like a type that has a body.
  EXPECT_EQ(FindMessageType(kKeepAliveRequestType), nullptr);
  // Evaluated by the compiler, so it holds FindMessageType and the table to being usable in
  // constant expressions. If the row were gone, the null dereference would not be a constant
  // expression, and the build would stop instead of a test failing.
  static_assert(FindMessageType(kMsgTypeUserAuth)->answerBody == "UserAuthRespInner");
}

}  // namespace
