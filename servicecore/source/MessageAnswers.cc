/*
 * Turns message envelopes from the server into calls on the application's callback slots. Handlers
 * for pushes and for sync or history answers parse the body and convert it to JSON where the slot
 * takes a text; the remaining answers report just the code and client number. A push that has no
 * readable body or does not parse ends without a report, while an answer is reported even when it
 * failed, so the request's client number still gets its result. RegisterMessageAnswers connects
 * the handlers to their message types and has to run before they can be reached.
 */
#include "servicecore/source/MessageAnswers.h"

#include <optional>
#include <string>

#include "servicecore/source/AnswerReport.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsgNotify.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"
#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/EnvelopeBody.h"
#include "servicecore/source/ResponseHandlers.h"
#include "servicecore/source/ResponseJson.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/ServerCodes.h"

namespace {

// Group ids begin with this letter; a group message names the group as its receiver.
constexpr char kGroupIdPrefix = 'g';

// Fixes the decipher flag to true for the message bodies; onSipMessageCmdData calls
// ParseEnvelopeBody itself because it needs false.
template <typename Message>
int parseMaybeEnciphered(const MsgLiteInner& envelope, const char* logName, Message* body) {
  return ParseEnvelopeBody(envelope, /*decipher=*/true, logName, body);
}

// The empty test must come first, since front() on an empty string is undefined. A message with no
// receiver or with a group as receiver counts as ours: "g12" passes, while "1001" is foreign when
// the saved login is "1002".
bool addressedToSomeoneElse(ECserviceManage& manager, const PushMsgInner& message) {
  const std::string& receiver = message.msgreceiver();
  if (receiver.empty() || receiver.front() == kGroupIdPrefix) return false;
  return receiver != manager.savedLogin().userName;
}

// The sync and the history answer: the same body, the same text, their own slot and log line.
int messagesAnswer(ECserviceManage& manager, const MsgLiteInner& envelope, const char* logName,
                   void (*SerphoneCoreCallbacks::*slot)(SerphoneCore*, unsigned int, int,
                                                        const char*)) {
  // Starts as the server's code and is replaced only when parsing or inflating fails here.
  int code = static_cast<int>(envelope.protoerrorcode());
  // Stays empty when there is no readable body, parsing fails or the answer holds no messages; the
  // slot then receives a null text.
  std::optional<JsonReport> json;
  if (HasReadableBody(envelope)) {
    SyncMsgRespInner answer;
    if (parseMaybeEnciphered(envelope, "onAsynSyncMessage", &answer) != 0) {
      code = kErrServiceManageProtoData;
    } else if (answer.syncmessages_size() > 0) {
      bool inflateFailed = false;
      json = SyncMessagesJson(answer, &inflateFailed);
      // A failed inflate changes the code but keeps the JSON, so the application gets both the
      // error and the text that was built.
      if (inflateFailed) code = kErrServiceManageUncompress;
    }
  }
  // The log receives logText and the slot receives text; keep the two apart when editing either
  // call.
  SERPHONE_LOG("%s,tcpMsgIdOut=%u,errcode=%d,jsonstr=%s \n", logName, envelope.protoclientno(),
               code, json ? json->logText.c_str() : "(null)");
  ReportThroughSlot(manager, slot, envelope.protoclientno(), code,
                    json ? json->text.c_str() : nullptr);
  return code;
}

}  // namespace

int onPushMessageVer(ECserviceManage& manager, const MsgLiteInner& envelope) {
  // Without a readable body there is no version to report, so the envelope's own code is returned
  // and the slot is not called.
  if (!HasReadableBody(envelope)) return static_cast<int>(envelope.protoerrorcode());
  PushMsgNotifyInner push;
  if (parseMaybeEnciphered(envelope, "onPushMessageVer", &push) != 0) {
    return kErrServiceManageProtoData;
  }
  SERPHONE_LOG("onPushMessageVer,errcode=%d,vesion=%llu \n", kServerCodeSuccess,
               static_cast<unsigned long long>(push.version()));
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onReceiveMessageVersion,
                    static_cast<uint64_t>(push.version()));
  return kServerCodeSuccess;
}

int onPushMessage(ECserviceManage& manager, const MsgLiteInner& envelope) {
  if (!HasReadableBody(envelope)) return static_cast<int>(envelope.protoerrorcode());
  PushMsgInner push;
  if (parseMaybeEnciphered(envelope, "onPushMessage", &push) != 0) {
    return kErrServiceManageProtoData;
  }
  // The slot takes the version as its first argument, so a push without one is dropped and still
  // counts as success.
  if (!push.has_version()) return kServerCodeSuccess;
  // Tested before the JSON is built, so a message for another account leaves only a log line and
  // reaches no slot.
  if (addressedToSomeoneElse(manager, push)) {
    SERPHONE_LOG("onPushMessage,vesion=%llu for another account, dropped \n",
                 static_cast<unsigned long long>(push.version()));
    return kServerCodeSuccess;
  }
  const JsonReport json = PushMessageJson(push);
  SERPHONE_LOG("onPushMessage,errcode=%d,jsonstr=%s \n", kServerCodeSuccess, json.logText.c_str());
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onReceiveMessage,
                    static_cast<uint64_t>(push.version()), json.text.c_str());
  return kServerCodeSuccess;
}

int onPushMcmMessage(ECserviceManage& manager, const MsgLiteInner& envelope) {
  // Returns 0 here, not the envelope's code as the other push handlers do.
  if (!HasReadableBody(envelope)) return 0;
  MCMDataInner push;
  if (parseMaybeEnciphered(envelope, "onPushMcmMessage", &push) != 0) {
    return kErrServiceManageProtoData;
  }
  // The event number selects the slot. Messages are reported with their version, commands with the
  // event number itself, so the first argument means something different in each.
  if (IsDeskMessageEvent(push.mcmevent())) {
    const std::optional<JsonReport> json = DeskMessageJson(push);
    // A message event may yield no JSON; it then ends with 0 and no report.
    if (!json) return 0;
    ReportThroughSlot(manager, &SerphoneCoreCallbacks::onReceiveMcmMessage,
                      static_cast<uint64_t>(push.version()), json->text.c_str());
    return kServerCodeSuccess;
  }
  const JsonReport json = DeskCommandJson(push);
  serphone_log_print("pushMcmMessage", __LINE__, "jsonString=%s", json.logText.c_str());
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onReceiveMcmCmdMessage,
                    static_cast<uint64_t>(push.mcmevent()), json.text.c_str());
  return kServerCodeSuccess;
}

int onSipMessageCmdData(ECserviceManage& manager, const MsgLiteInner& envelope) {
  if (!HasReadableBody(envelope)) return static_cast<int>(envelope.protoerrorcode());
  SipMessageCmdDataInner push;
  // This body is read without deciphering, unlike the other pushes handled here.
  if (ParseEnvelopeBody(envelope, /*decipher=*/false, "", &push) != 0) {
    return kErrServiceManageProtoData;
  }
  const JsonReport json = MeetingNoticeJson(push);
  SERPHONE_LOG("onSipMessageCmdData,var=%u,errcode=%d,jsonstr=%s \n", push.var(),
               kServerCodeSuccess, json.logText.c_str());
  // var travels beside the JSON as a separate argument, so the application can read it without
  // parsing the text.
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onReceiveMultimediaMeetingMessage,
                    static_cast<int>(push.var()), json.text.c_str());
  return kServerCodeSuccess;
}

int onAsynSyncMessage(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return messagesAnswer(manager, envelope, "onAsynSyncMessage",
                        &SerphoneCoreCallbacks::onSyncMessage);
}

int onAsynGetHistoryMessage(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return messagesAnswer(manager, envelope, "onAsynGetHistoryMessage",
                        &SerphoneCoreCallbacks::onGetHistoryMessage);
}

// The envelope alone holds the result: its code says how the send went, and its client number says
// which request is meant. No body is read.
int onAsyncSendMessage(ECserviceManage& manager, const MsgLiteInner& envelope) {
  const int code = static_cast<int>(envelope.protoerrorcode());
  SERPHONE_LOG("onAsyncSendMessage,errcode=%d,protoclientno=%u \n", code, envelope.protoclientno());
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onSendMessage, envelope.protoclientno(), code);
  return code;
}

int onAsynSendMcmMessage(ECserviceManage& manager, const MsgLiteInner& envelope) {
  const int code = static_cast<int>(envelope.protoerrorcode());
  SERPHONE_LOG("onAsynSendMcmMessage,errcode=%d,protoclientno=%u \n", code,
               envelope.protoclientno());
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onSendMcmMessage, envelope.protoclientno(),
                    code);
  return code;
}

// Works like the send answers but writes no log line.
int onAsynDeleteReadMessage(ECserviceManage& manager, const MsgLiteInner& envelope) {
  const int code = static_cast<int>(envelope.protoerrorcode());
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onDeleteReadMessage, envelope.protoclientno(),
                    code);
  return code;
}

// kMsgTypeMCMData is registered twice on purpose of direction: as a push it leads to
// onPushMcmMessage, as an answer to onAsynSendMcmMessage. Swapping the two setters would send an
// envelope to a handler that reads it differently.
void RegisterMessageAnswers(ResponseHandlers& handlers) {
  handlers.setPushHandler(kMsgTypePushMsgNotify, onPushMessageVer);
  handlers.setPushHandler(kMsgTypePushMsg, onPushMessage);
  handlers.setPushHandler(kMsgTypeMCMData, onPushMcmMessage);
  handlers.setPushHandler(kMsgTypeSipMessageCmdData, onSipMessageCmdData);
  handlers.setAnswerHandler(kMsgTypeSyncMsg, onAsynSyncMessage);
  handlers.setAnswerHandler(kMsgTypeHistoryMsg, onAsynGetHistoryMessage);
  handlers.setAnswerHandler(kMsgTypeSendMsg, onAsyncSendMessage);
  handlers.setAnswerHandler(kMsgTypeMCMData, onAsynSendMcmMessage);
  handlers.setAnswerHandler(kMsgTypeDeleteReadMsg, onAsynDeleteReadMessage);
}
