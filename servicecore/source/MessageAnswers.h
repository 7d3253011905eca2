#pragma once

class ECserviceManage;
class MsgLiteInner;
class ResponseHandlers;

// The service manager's handlers that carry instant messages to the client library: the pushes
// of a new version (18), of a message (19), of a desk message or command (126) and of a meeting
// notice (129); the answers of the sync (27) and history (59) requests, and the results of
// sending an instant message (29), a desk message (126) and of deleting a read message (72).
// Pushes 18, 19, 126 and answers 27, 59 may come enciphered. Each takes the service manager and
// the parsed envelope, reports through the core's event table and returns the code it reported
// (171132 after a body that did not parse, 171142 after synced content that did not inflate).
// They run on the response thread, so reports keep the order of arrival.

// Registers every handler below for its message type, answer or push.
void RegisterMessageAnswers(ResponseHandlers& handlers);

int onPushMessageVer(ECserviceManage& manager, const MsgLiteInner& envelope);
// A pushed message addressed to an account other than the one logged in is dropped: a
// connector's mistake must not show one user another user's message.
int onPushMessage(ECserviceManage& manager, const MsgLiteInner& envelope);
int onPushMcmMessage(ECserviceManage& manager, const MsgLiteInner& envelope);
int onSipMessageCmdData(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynSyncMessage(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynGetHistoryMessage(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsyncSendMessage(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynSendMcmMessage(ECserviceManage& manager, const MsgLiteInner& envelope);
int onAsynDeleteReadMessage(ECserviceManage& manager, const MsgLiteInner& envelope);
