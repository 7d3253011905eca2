#pragma once

class ECserviceManage;
class MsgLiteInner;
class ResponseHandlers;

// The service manager's handlers of the group (30-46) and meeting (47-58) answers. Each reads the
// envelope's reason and client number; a handler with a body parses it only when the reason is
// 200 and the body is not empty (171132 with no text when it does not parse) and reports the
// reason with its text (an id, or a JSON document of GroupMeetingJson; none when there is
// nothing); a result-only handler never reads the body, so a broken body still reports the
// server's reason. Each reports through its slot of the core's event table and returns the
// reason it reported. Response thread.

// Registers every handler below, and one result-only handler for each of the other types.
void RegisterGroupMeetingAnswers(ResponseHandlers& handlers);

int onAsynCreateGroup(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynGetGroupDetail(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynQueryOwnGroups(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynSearchPublicGroups(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynQueryGroupMembers(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynQueryMemberCard(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynCreateMultimediaMeeting(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynQueryMultiMediaMeetings(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynQueryMultiMeetingMembers(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynCreateInterphoneMeeting(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynControlInterphoneMic(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynQueryInterphoneMembers(ECserviceManage& manager, const MsgLiteInner& envelope);
