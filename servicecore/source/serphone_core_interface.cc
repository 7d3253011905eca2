/*
 * Gives the client library a flat set of functions over one process-wide core and carries the
 * core's events back to it. Requests load the core pointer, or one of the core's request builders
 * or its call layer, and hand the arguments on, with a fixed fallback result when there is none.
 * Events take the opposite way: FillCoreCallbacks builds a table of forwarders, initialize passes
 * it to the new core, and a forwarder does the core's own bookkeeping before or after calling the
 * client's entry, if that is set. Logging, position, network and login-wanted values live in
 * process-wide values that exist without a core. initialize must come before requests that need
 * the core, and unInitialize ends its life.
 */
#include "servicecore/source/serphone_core_interface.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "module/audio_codecs/amr/AmrInterface.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/FileMessageGlue.h"
#include "servicecore/source/GroupRequests.h"
#include "servicecore/source/MediaThreadInfo.h"
#include "servicecore/source/MeetingRequests.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/SessionRequests.h"
#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/common.h"

namespace {

constexpr const char* kCoreVersion = "5.2.2.6";
// The logout request gets this long, 0.3 seconds, before unInitialize destroys the core. The wait
// blocks the thread that called unInitialize.
constexpr int kUnInitializeLogoutWaitMicroseconds = 300000;
// Counts characters without the terminator. makeCall writes up to 64 characters and then a zero at
// index 64, so the core's g_MakeCallId must hold at least 65 bytes; raise both together.
constexpr size_t kMakeCallIdMax = 64;
constexpr int kPositionScale = 1000;  // device reports carry thousandths of a degree
constexpr const char* kMediaTraceFileName = "ecmediaConsole.log";

// Null means that there is no core, and requests are then turned away. initialize stores the
// pointer once the core is fully built, and unInitialize clears it before destroying the core.
std::atomic<SerphoneCore*> g_Core{nullptr};
// Written by initialize before any core thread runs; read by the forwarders afterwards.
ClientCallbackInterface g_ClientCallbacks{};

// Built on first use, which C++ makes thread-safe for a local static. serphone_core_environment
// hands out this same object by reference, so changes meant for a core have to be made before
// initialize passes it to serphone_core_new.
SerphoneCoreEnvironment& environment() {
  static SerphoneCoreEnvironment value;
  return value;
}

// These values belong to the process and not to a core. They can therefore be set before
// initialize, and they keep their contents across unInitialize unless something resets them.
CoreProcessValues& values() { return CoreProcessValues::shared(); }

SerphoneCore* core() { return g_Core.load(); }

// Null covers two cases, no core and a core without a call layer. The callers do not tell them
// apart and answer both with the same fallback.
CallLayer* callLayer() {
  SerphoneCore* current = core();
  return current ? current->callLayer() : nullptr;
}

// Returns the caller's own pointer or a string literal and copies nothing. The result lives no
// longer than the argument does, so a client that wants to keep a text after its callback returns
// must copy it.
const char* orEmpty(const char* text) { return text ? text : ""; }

// The core-first forwarders of the event table, one per slot.
void core_onConnect(SerphoneCore* c, unsigned int clientNo, int reason, int authState,
                    const char* json) {
  // The core sees the connection result first and can keep it to itself: when this returns false,
  // the client is not told about the event at all.
  if (!c->serphone_core_process_auth_state(clientNo, reason, authState, json)) return;
  if (!g_ClientCallbacks.onConnect) return;
  // A logout may overtake a login that is still under way. The late result is then reported to the
  // client as kErrLoginNoLongerWanted in place of the original reason, and the network is paused
  // so that the unwanted connection does not go on.
  if (!c->values().g_bLoginWanted.load()) {
    reason = kErrLoginNoLongerWanted;
    c->serphone_core_pause_network();
  }
  g_ClientCallbacks.onConnect(clientNo, reason, orEmpty(json));
}

// The state is cleared and the network paused before the client hears of the logout, so a client
// that calls back into the core from its handler already meets the logged-out state. Both steps
// happen even if the client set no handler.
void core_onLogOut(SerphoneCore* c, unsigned int clientNo, int reason) {
  c->setAuthState(false);
  c->serphone_core_pause_network();
  if (g_ClientCallbacks.onLogOut) g_ClientCallbacks.onLogOut(clientNo, reason);
}

// Slots that only pass their values on, texts made non-null.
#define PASS_RESULT(slot, client)                                             \
  void core_##slot(SerphoneCore*, unsigned int clientNo, int reason) {        \
    if (g_ClientCallbacks.client) g_ClientCallbacks.client(clientNo, reason); \
  }
// The first argument names the generated core_ function and the second the member of
// g_ClientCallbacks it calls. The null check on the member lets a client leave out events it does
// not care for.
#define PASS_TEXT(slot, client)                                                              \
  void core_##slot(SerphoneCore*, unsigned int clientNo, int reason, const char* text) {     \
    if (g_ClientCallbacks.client) g_ClientCallbacks.client(clientNo, reason, orEmpty(text)); \
  }

// The choice of macro fixes the forwarder's signature: PASS_TEXT for events with a text,
// PASS_RESULT for those with just a number and a reason. It has to match the slot's type, since
// FillCoreCallbacks assigns the functions directly and function pointers of different types do not
// convert.
PASS_TEXT(onGetPersonInfo, onGetPersonInfo)
PASS_TEXT(onGetUserState, onGetUserState)
PASS_RESULT(onIgnoredResult, onIgnoredResult)
PASS_RESULT(onReportDevice, onReportDevice)
PASS_TEXT(onSyncMessage, onSyncMessage)
PASS_TEXT(onGetHistoryMessage, onGetHistoryMessage)
PASS_RESULT(onSendMessage, onSendMessage)
PASS_RESULT(onSendMcmMessage, onSendMcmMessage)
PASS_TEXT(onCreateGroup, onCreateGroup)
PASS_RESULT(onDismissGroup, onDismissGroup)
PASS_RESULT(onQuitGroup, onQuitGroup)
PASS_RESULT(onJoinGroup, onJoinGroup)
PASS_RESULT(onReplyRequestJoinGroup, onReplyRequestJoinGroup)
PASS_RESULT(onInviteJoinGroup, onInviteJoinGroup)
PASS_RESULT(onReplyInviteJoinGroup, onReplyInviteJoinGroup)
PASS_TEXT(onQueryOwnGroup, onQueryOwnGroup)
PASS_TEXT(onQueryGroupDetail, onQueryGroupDetail)
PASS_RESULT(onModifyGroup, onModifyGroup)
PASS_TEXT(onSearchPublicGroup, onSearchPublicGroup)
PASS_TEXT(onQueryGroupMember, onQueryGroupMember)
PASS_RESULT(onDeleteGroupMember, onDeleteGroupMember)
PASS_TEXT(onQueryGroupMemberCard, onQueryGroupMemberCard)
PASS_RESULT(onModifyGroupMemberCard, onModifyGroupMemberCard)
PASS_RESULT(onForbidMemberSpeakGroup, onForbidMemberSpeakGroup)
PASS_RESULT(onSetGroupMessageRule, onSetGroupMessageRule)
PASS_RESULT(onMakeCallBack, onMakeCallBack)
PASS_TEXT(onCreateMultimediaMeeting, onCreateMultimediaMeeting)
PASS_RESULT(onIgnoredNotice, onIgnoredNotice)
PASS_TEXT(onQueryMeetingMembers, onQueryMeetingMembers)
PASS_RESULT(onDismissMultiMediaMeeting, onDismissMultiMediaMeeting)
PASS_TEXT(onQueryMultiMediaMeetings, onQueryMultiMediaMeetings)
PASS_RESULT(onInviteJoinMultiMediaMeeting, onInviteJoinMultiMediaMeeting)
PASS_RESULT(onDeleteMemberMultiMediaMeeting, onDeleteMemberMultiMediaMeeting)
PASS_TEXT(onCreateInterphoneMeeting, onCreateInterphoneMeeting)
PASS_TEXT(onControlInterphoneMic, onControlInterphoneMic)
PASS_RESULT(onPublishVideo, onPublishVideo)
PASS_RESULT(onUnpublishVideo, onUnpublishVideo)
PASS_RESULT(onDeleteReadMessage, onDeleteReadMessage)
PASS_RESULT(onQueryOfflineCall, onQueryOfflineCall)

#undef PASS_RESULT
#undef PASS_TEXT

void core_onSetPersonInfo(SerphoneCore*, unsigned int clientNo, int reason, uint64_t version) {
  // This result carries a 64-bit version where the other results have a text or nothing, so
  // neither macro fits and the forwarder is written out.
  if (g_ClientCallbacks.onSetPersonInfo)
    g_ClientCallbacks.onSetPersonInfo(clientNo, reason, version);
}

// The slot is filled, but the event ends here: no client entry is called and no core state
// changes.
void core_onReserved(SerphoneCore*, unsigned int, int, const char*) {}

void core_onReceiveMultimediaMeetingMessage(SerphoneCore*, int var, const char* json) {
  if (g_ClientCallbacks.onReceiveMultimediaMeetingMessage) {
    g_ClientCallbacks.onReceiveMultimediaMeetingMessage(var, orEmpty(json));
  }
}

void core_onReceiveMcmMessage(SerphoneCore*, uint64_t version, const char* json) {
  if (g_ClientCallbacks.onReceiveMcmMessage) {
    g_ClientCallbacks.onReceiveMcmMessage(version, orEmpty(json));
  }
}

void core_onReceiveMcmCmdMessage(SerphoneCore*, uint64_t event, const char* json) {
  if (g_ClientCallbacks.onReceiveMcmCmdMessage) {
    g_ClientCallbacks.onReceiveMcmCmdMessage(event, orEmpty(json));
  }
}

// The confirmation of a pushed version may go out before the client library has handled it.
void core_onReceiveMessage(SerphoneCore* c, uint64_t version, const char* json) {
  // The push is counted before the client's handler runs and also when no handler is set, so the
  // count follows what arrived and not what the client dealt with.
  c->serphone_core_count_push();
  if (g_ClientCallbacks.onReceiveMessage)
    g_ClientCallbacks.onReceiveMessage(version, orEmpty(json));
}

void core_onReceiveMessageVersion(SerphoneCore* c, uint64_t version) {
  // A pushed version number without a message body counts as a push just like a full message in
  // core_onReceiveMessage.
  c->serphone_core_count_push();
  if (g_ClientCallbacks.onReceiveMessageVersion) g_ClientCallbacks.onReceiveMessageVersion(version);
}

void core_onPushPublishPresence(SerphoneCore*, const char* text) {
  if (g_ClientCallbacks.onPushPublishPresence)
    g_ClientCallbacks.onPushPublishPresence(orEmpty(text));
}

// The client answers by writing through the pointer. Without a handler nothing is written, and the
// value that the core put there beforehand stands, so the core must set it before raising the
// event.
void core_onGetLocalMessageVersion(SerphoneCore*, uint64_t* version) {
  if (g_ClientCallbacks.onGetLocalMessageVersion)
    g_ClientCallbacks.onGetLocalMessageVersion(version);
}

void core_onUploadFile(SerphoneCore* c, unsigned int clientNo, int reason, int offset,
                       _MediaThreadInfo* record) {
  // The order is file server state, then the upload's own handling with its record, then the
  // client. The client gets the reason unchanged, unlike in core_onDownloadFile, where the
  // handling may replace it.
  c->serphone_core_process_fileserver_state(clientNo, reason);
  serphone_process_onupload_file(c, clientNo, reason, offset, record);
  if (g_ClientCallbacks.onUploadFile) g_ClientCallbacks.onUploadFile(clientNo, reason, offset);
}

void core_onUploadLogFile(SerphoneCore* c, unsigned int clientNo, int reason) {
  c->serphone_core_process_fileserver_state(clientNo, reason);
  // The core closes its own account of the log upload before the client is told, whether the
  // reason means success or failure.
  c->serphone_core_log_upload_ended(clientNo, reason);
  if (g_ClientCallbacks.onUploadLogFile) g_ClientCallbacks.onUploadLogFile(clientNo, reason);
  // The client hears of the end of a log upload a second time, as a trace event with enable 0.
  // Level, policy and deadline are read from the process values at this moment, so they are the
  // current settings and not necessarily those at the start of the upload.
  if (g_ClientCallbacks.onReceiveServerEnableTrace) {
    CoreProcessValues& v = c->values();
    g_ClientCallbacks.onReceiveServerEnableTrace(0, v.logLevel.load(), v.g_LogUploadPolicy.load(),
                                                 v.g_LogUploadTimeOutStamp.load());
  }
}

// The address handed to the LVS rotation only starts the choice; its value is never used.
constexpr const char* kLvsPlaceholderHost = "127.0.0.1";

void core_onDownloadFile(SerphoneCore* c, unsigned int clientNo, int reason, int offset,
                         _MediaThreadInfo* record) {
  // Just a failed connection starts the choice of another server. Other download errors leave the
  // present address alone, since the server was reached.
  if (reason == kErrFileClientConnectFailed) {
    c->serphone_core_process_lvsserver_state(kLvsPlaceholderHost, 0);
  }
  // The handling may find a more exact reason than the transport had. With reason 0 and a result
  // of 7 the client is told 7; with a result of 0 it gets the reason as it came.
  const int expanded = serphone_process_ondownload_file(c, clientNo, reason, offset, record);
  if (g_ClientCallbacks.onDownloadFile) {
    g_ClientCallbacks.onDownloadFile(clientNo, expanded != 0 ? expanded : reason, offset);
  }
}

void core_onDownloadServerFile(SerphoneCore* c, unsigned int clientNo, int reason, int offset,
                               _MediaThreadInfo* record) {
  c->serphone_core_process_fileserver_state(clientNo, reason);
  // Works on a local copy of the core's task. If the finished thread left a record, its version,
  // address and policy replace those of the copy, so the result is matched to the download that
  // ended; without a record the core's own task is used as it is.
  ServerFileDownloadTask task = c->serverFileDownloadTask();
  if (record) {
    task.version = record->version;
    task.fileurl = record->fileurl;
    task.filePolicy = static_cast<int>(record->filePolicy);
  }
  c->serphone_core_process_ondownload_serverfile(clientNo, reason, offset, task);
  if (g_ClientCallbacks.onDownloadServerFile) {
    g_ClientCallbacks.onDownloadServerFile(clientNo, reason, offset);
  }
}

void core_onProgressReport(SerphoneCore*, unsigned int clientNo, int done, int total) {
  if (g_ClientCallbacks.onProgressReport) g_ClientCallbacks.onProgressReport(clientNo, done, total);
}

// The client learns of the server's wish first, and then the core acts on it. The reverse order
// would let the upload work begin before the client knew about it.
void core_onReceiveServerEnableTrace(SerphoneCore* c, bool enable, int level, int policy,
                                     int64_t deadline) {
  if (g_ClientCallbacks.onReceiveServerEnableTrace) {
    g_ClientCallbacks.onReceiveServerEnableTrace(enable ? 1 : 0, level, policy, deadline);
  }
  c->serphone_core_compressAndUploadLogfile(enable, level, policy, deadline);
}

void core_onChoiceLvsIP(SerphoneCore* c, const char* host, int port) {
  // The core stores the address before the client is told, so a request made from within the
  // handler works with the new one. The core gets host as it came, null included, while the client
  // gets an empty text for null.
  c->setLvsAddr(host, port);
  if (g_ClientCallbacks.onChoiceLvsIP) g_ClientCallbacks.onChoiceLvsIP(orEmpty(host), port);
}

void core_onCheckNetStat(SerphoneCore* c, unsigned int clientNo, int reason, int averageDelay,
                         int minimumDelay, int maximumDelay, _MediaThreadInfo* record, float loss) {
  // The measurement goes to the core alone; no client entry is called here. The record is handed
  // along so that the core can tie the figures to the request they belong to.
  c->serphone_core_process_ping_server(clientNo, reason, averageDelay, minimumDelay, maximumDelay,
                                       record, loss);
}

void core_onIncomingCallReceived(SerphoneCore*, int callType, const char* callid,
                                 const char* caller) {
  // The call events below share this form: the line is logged whether or not a handler is set, and
  // then the client is called. The texts pass through orEmpty for the log too, because a null
  // argument for %s is undefined behaviour.
  SERPHONE_LOG("onIncomingCallReceived,callType=%d,callid=%s,caller=%s \n", callType,
               orEmpty(callid), orEmpty(caller));
  if (g_ClientCallbacks.onIncomingCallReceived) {
    g_ClientCallbacks.onIncomingCallReceived(callType, orEmpty(callid), orEmpty(caller));
  }
}

void core_onCallProceeding(SerphoneCore*, const char* callid) {
  SERPHONE_LOG("onCallProceeding,callid=%s\n", orEmpty(callid));
  if (g_ClientCallbacks.onCallProceeding) g_ClientCallbacks.onCallProceeding(orEmpty(callid));
}

void core_onCallAlerting(SerphoneCore*, const char* callid) {
  SERPHONE_LOG("onCallAlerting,callid=%s\n", orEmpty(callid));
  if (g_ClientCallbacks.onCallAlerting) g_ClientCallbacks.onCallAlerting(orEmpty(callid));
}

void core_onCallAnswered(SerphoneCore*, const char* callid) {
  SERPHONE_LOG("onCallAnswered,callid=%s\n", orEmpty(callid));
  if (g_ClientCallbacks.onCallAnswered) g_ClientCallbacks.onCallAnswered(orEmpty(callid));
}

void core_onCallReleased(SerphoneCore*, const char* callid, int reason) {
  SERPHONE_LOG("onCallReleased,callid=%s,reason=%d\n", orEmpty(callid), reason);
  if (g_ClientCallbacks.onCallReleased) g_ClientCallbacks.onCallReleased(orEmpty(callid), reason);
}

void core_onDtmfReceived(SerphoneCore*, const char* callid, int dtmf) {
  SERPHONE_LOG("call_dtmfReceived,callid=%s,dtmf=%d\n", orEmpty(callid), dtmf);
  if (g_ClientCallbacks.onDtmfReceived) g_ClientCallbacks.onDtmfReceived(orEmpty(callid), dtmf);
}

void core_onSwitchCallMediaTypeRequest(SerphoneCore*, const char* callid, int video) {
  SERPHONE_LOG("onSwitchCallMediaTypeRequest,callid=%s,video=%d\n", orEmpty(callid), video);
  if (g_ClientCallbacks.onSwitchCallMediaTypeRequest) {
    g_ClientCallbacks.onSwitchCallMediaTypeRequest(orEmpty(callid), video);
  }
}

void core_onSwitchCallMediaTypeResponse(SerphoneCore*, const char* callid, int video) {
  SERPHONE_LOG("onSwitchCallMediaTypeResponse,callid=%s,video=%d\n", orEmpty(callid), video);
  if (g_ClientCallbacks.onSwitchCallMediaTypeResponse) {
    g_ClientCallbacks.onSwitchCallMediaTypeResponse(orEmpty(callid), video);
  }
}

// The argument order changes on the way: the core passes the reason after the texts, while the
// client's entry takes it first. The compiler would catch a mix-up of the reason with a text, but
// not one between conferenceId and member.
void core_onRequestConferenceMemberVideo(SerphoneCore*, const char* conferenceId,
                                         const char* member, int reason) {
  SERPHONE_LOG("onRequestConferenceMemberVideo,conferenceId=%s,member=%s,reason=%d\n",
               orEmpty(conferenceId), orEmpty(member), reason);
  if (g_ClientCallbacks.onRequestConferenceMemberVideo) {
    g_ClientCallbacks.onRequestConferenceMemberVideo(reason, orEmpty(conferenceId),
                                                     orEmpty(member));
  }
}

void core_onCancelConferenceMemberVideo(SerphoneCore*, const char* conferenceId, const char* member,
                                        int reason, void* window) {
  // The window pointer is cut down to an int for the log line, so on a 64-bit platform the log
  // shows its lower 32 bits. The client still receives the full pointer.
  SERPHONE_LOG("onCancelConferenceMemberVideo,conferenceId=%s,member=%s,reason=%d,window=%d\n",
               orEmpty(conferenceId), orEmpty(member), reason,
               static_cast<int>(reinterpret_cast<uintptr_t>(window)));
  if (g_ClientCallbacks.onCancelConferenceMemberVideo) {
    g_ClientCallbacks.onCancelConferenceMemberVideo(reason, orEmpty(conferenceId), orEmpty(member),
                                                    window);
  }
}

// The one slot whose texts reach the client library as they are, null included.
void core_onRemoteVideoRatio(SerphoneCore*, const char* id, int width, int height,
                             bool isVideoConference, const char* member) {
  // The log needs non-null texts, so orEmpty is used here although the call below passes the raw
  // pointers. A client handler for this event has to check id and member for null itself.
  SERPHONE_LOG(
      "onRemoteVideoRatio,CallidOrConferenceId=%s,width=%d,height=%d,isVideoConference=%d,"
      "member=%s\n",
      orEmpty(id), width, height, isVideoConference ? 1 : 0, orEmpty(member));
  if (g_ClientCallbacks.onRemoteVideoRatio) {
    g_ClientCallbacks.onRemoteVideoRatio(id, width, height, isVideoConference, member);
  }
}

// Supplies names for the log lines of setNetworkType. Type 1 gives WIFI and type 5 gives LAN,
// while -1 and 6 lie outside the table and give the last text, so an unknown type cannot index
// past the array. The position in the array is the type's number, so new names go at the end.
const char* networkName(int type) {
  static const char* const kNames[] = {"NONE", "WIFI", "4G", "3G", "2G", "LAN"};
  if (type >= 0 && type < static_cast<int>(std::size(kNames))) return kNames[type];
  return "unkonw";
}

// Does nothing without a call layer. That is why setLogInfo may be called before initialize: the
// wish stays in logEnabled and the trace file's path in the process values, and initialize applies
// both once the layer exists. Trace lines take the same way to the client as log lines, through
// core_onLogInfo.
void setMediaTrace(bool on) {
  CallLayer* layer = callLayer();
  if (!layer) return;
  if (on) {
    layer->setMediaTrace(true, values().mediaTraceFile().c_str(), core_onLogInfo);
  } else {
    layer->setMediaTrace(false, nullptr, nullptr);
  }
}

}  // namespace

// --- Forwarders and environment ---

void core_onLogInfo(int /*level*/, const char* line) {
  // Serves both the core's log callback and the call layer's media trace. The level is dropped, as
  // the client's entry takes the line alone.
  if (g_ClientCallbacks.onLogInfo) g_ClientCallbacks.onLogInfo(orEmpty(line));
}

// Starts from an empty table, so a slot without a line here stays at its default and its event
// does not reach a forwarder. A new event therefore needs both a forwarder and an assignment
// below. The assignments go by member name, so their order has no effect.
void FillCoreCallbacks(SerphoneCoreCallbacks* table) {
  *table = SerphoneCoreCallbacks{};
  table->onConnect = core_onConnect;
  table->onLogOut = core_onLogOut;
  table->onSetPersonInfo = core_onSetPersonInfo;
  table->onGetPersonInfo = core_onGetPersonInfo;
  table->onGetUserState = core_onGetUserState;
  table->onIgnoredResult = core_onIgnoredResult;
  table->onReportDevice = core_onReportDevice;
  table->onSyncMessage = core_onSyncMessage;
  table->onGetHistoryMessage = core_onGetHistoryMessage;
  table->onSendMessage = core_onSendMessage;
  table->onSendMcmMessage = core_onSendMcmMessage;
  table->onCreateGroup = core_onCreateGroup;
  table->onDismissGroup = core_onDismissGroup;
  table->onQuitGroup = core_onQuitGroup;
  table->onJoinGroup = core_onJoinGroup;
  table->onReplyRequestJoinGroup = core_onReplyRequestJoinGroup;
  table->onInviteJoinGroup = core_onInviteJoinGroup;
  table->onReplyInviteJoinGroup = core_onReplyInviteJoinGroup;
  table->onQueryOwnGroup = core_onQueryOwnGroup;
  table->onQueryGroupDetail = core_onQueryGroupDetail;
  table->onModifyGroup = core_onModifyGroup;
  table->onReserved = core_onReserved;
  table->onSearchPublicGroup = core_onSearchPublicGroup;
  table->onQueryGroupMember = core_onQueryGroupMember;
  table->onDeleteGroupMember = core_onDeleteGroupMember;
  table->onQueryGroupMemberCard = core_onQueryGroupMemberCard;
  table->onModifyGroupMemberCard = core_onModifyGroupMemberCard;
  table->onForbidMemberSpeakGroup = core_onForbidMemberSpeakGroup;
  table->onSetGroupMessageRule = core_onSetGroupMessageRule;
  table->onMakeCallBack = core_onMakeCallBack;
  table->onReceiveMultimediaMeetingMessage = core_onReceiveMultimediaMeetingMessage;
  table->onCreateMultimediaMeeting = core_onCreateMultimediaMeeting;
  table->onIgnoredNotice = core_onIgnoredNotice;
  table->onQueryMeetingMembers = core_onQueryMeetingMembers;
  table->onDismissMultiMediaMeeting = core_onDismissMultiMediaMeeting;
  table->onQueryMultiMediaMeetings = core_onQueryMultiMediaMeetings;
  table->onInviteJoinMultiMediaMeeting = core_onInviteJoinMultiMediaMeeting;
  table->onDeleteMemberMultiMediaMeeting = core_onDeleteMemberMultiMediaMeeting;
  table->onCreateInterphoneMeeting = core_onCreateInterphoneMeeting;
  table->onControlInterphoneMic = core_onControlInterphoneMic;
  table->onPublishVideo = core_onPublishVideo;
  table->onUnpublishVideo = core_onUnpublishVideo;
  table->onDeleteReadMessage = core_onDeleteReadMessage;
  table->onQueryOfflineCall = core_onQueryOfflineCall;
  table->onReceiveMcmMessage = core_onReceiveMcmMessage;
  table->onReceiveMcmCmdMessage = core_onReceiveMcmCmdMessage;
  table->onReceiveMessage = core_onReceiveMessage;
  table->onReceiveMessageVersion = core_onReceiveMessageVersion;
  table->onPushPublishPresence = core_onPushPublishPresence;
  table->onGetLocalMessageVersion = core_onGetLocalMessageVersion;
  table->onUploadFile = core_onUploadFile;
  table->onUploadLogFile = core_onUploadLogFile;
  table->onDownloadFile = core_onDownloadFile;
  table->onDownloadServerFile = core_onDownloadServerFile;
  table->onProgressReport = core_onProgressReport;
  table->onReceiveServerEnableTrace = core_onReceiveServerEnableTrace;
  table->onChoiceLvsIP = core_onChoiceLvsIP;
  table->onCheckNetStat = core_onCheckNetStat;
  table->onIncomingCallReceived = core_onIncomingCallReceived;
  table->onCallProceeding = core_onCallProceeding;
  table->onCallAlerting = core_onCallAlerting;
  table->onCallAnswered = core_onCallAnswered;
  table->onCallReleased = core_onCallReleased;
  table->onDtmfReceived = core_onDtmfReceived;
  table->onSwitchCallMediaTypeRequest = core_onSwitchCallMediaTypeRequest;
  table->onSwitchCallMediaTypeResponse = core_onSwitchCallMediaTypeResponse;
  table->onRequestConferenceMemberVideo = core_onRequestConferenceMemberVideo;
  table->onCancelConferenceMemberVideo = core_onCancelConferenceMemberVideo;
  table->onRemoteVideoRatio = core_onRemoteVideoRatio;
}

SerphoneCoreEnvironment& serphone_core_environment() { return environment(); }

SerphoneCore* serphone_core_instance() { return core(); }

// --- Life cycle and settings ---

const char* getVersion() {
  // Built on the first call and kept for the life of the process, so the returned pointer stays
  // valid. Date and time are those at which this source file was compiled. The text is 58
  // characters long: 38 up to the last #, 11 for the date, a space and 8 for the time, well within
  // the buffer.
  static const std::string text = [] {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s#%s#%s#%s#%s#%s %s", kCoreVersion, "iOS", "arm",
                  "voice=true", "video=true", __DATE__, __TIME__);
    return std::string(buffer);
  }();
  return text.c_str();
}

int isVoipEnabled() { return 1; }

int initialize(const ClientCallbackInterface* callbacks) {
  const char* version = getVersion();
  // Missing callbacks are reported ahead of an existing core, so a null argument gives
  // kErrInitializeNoCallbacks even on a second call. A second call with valid callbacks is refused
  // and leaves the running core's callbacks untouched.
  if (!callbacks) return kErrInitializeNoCallbacks;
  if (core()) return kErrInitializeCoreExists;
  // Copied as a whole, so the caller's structure may go away after the return. It has to be in
  // place before serphone_core_new, since events can arrive as soon as the core's threads run, and
  // the forwarders read it without a lock.
  g_ClientCallbacks = *callbacks;
  // Set before the core is built, so that log lines written during its construction can already
  // reach the client.
  serphone_log_set_callback([](int level, const char* line) { core_onLogInfo(level, line); });
  SerphoneCoreCallbacks table;
  FillCoreCallbacks(&table);
  SerphoneCore* created = nullptr;
  // Keeps exceptions of the construction from crossing into the client library. After a failure
  // g_Core is still null, so requests that need a core are turned away and initialize may be tried
  // again.
  try {
    created = serphone_core_new(table, environment());
  } catch (const std::exception&) {
    return kErrInitializeCoreFailed;
  }
  // Until this store, requests from other threads find no core. The steps below need it, because
  // setMediaTrace and callLayer find the call layer through g_Core.
  g_Core = created;
  SERPHONE_LOG("initialize, version[%s] \n", version);
  // Makes up for a setLogInfo that came before the core existed and so found no call layer to
  // trace.
  if (values().logEnabled.load()) setMediaTrace(true);
  // Comes last, so the state machine starts with the core already published and the media trace
  // already on.
  if (CallLayer* layer = callLayer()) layer->startCallStateMachine();
  return 0;
}

int unInitialize() {
  SerphoneCore* current = core();
  if (!current) return kErrCoreNotInitialized;
  SERPHONE_LOG(" unInitialize\n");
  // The flag is still set when the client did not log out itself. The logout is then sent on its
  // behalf, and its client number is thrown away, since the caller has no use for it.
  if (values().g_bLoginWanted.load()) {
    unsigned int dropped = 0;
    logout(&dropped);
    SleepMicroseconds(kUnInitializeLogoutWaitMicroseconds);
  }
  // Must happen while g_Core is still set: setMediaTrace looks up the call layer through it and
  // would do nothing after the pointer is cleared.
  if (values().logEnabled.load()) setMediaTrace(false);
  current->APICall();
  // Cleared ahead of the destruction, so that a request starting from now on is turned away and
  // does not pick up a core that is being torn down.
  g_Core = nullptr;
  serphone_core_destroy(current);
  // The flag belongs to the process and would otherwise outlive this core, making the next one
  // look as if a login were wanted.
  values().g_bLoginWanted = false;
  SERPHONE_LOG("unInitialize finished\n");
  return 0;
}

// Works with or without a core. Level, policy and the enabled flag are stored in either case,
// while the paths and the deadline are taken over only when logging is switched on.
void setLogInfo(bool enable, const char* logFileName, int level, const char* logFileName2,
                const char* logFileName3, int uploadPolicy, int64_t uploadDeadline) {
  CoreProcessValues& v = values();
  v.logEnabled = enable;
  v.g_LogUploadPolicy = uploadPolicy;
  v.logLevel = level;
  // Switching off closes the log and stops the trace but leaves the stored paths and the deadline
  // as they were.
  if (!enable) {
    serphone_log_close();
    setMediaTrace(false);
    return;
  }
  // A null or empty name keeps the main path of an earlier call. The two further paths are treated
  // differently: they are replaced on each enabling call, and null clears them.
  if (logFileName && *logFileName) v.setLogFilePath(logFileName);
  v.setLogFilePaths(logFileName2 ? logFileName2 : "", logFileName3 ? logFileName3 : "");
  v.g_LogUploadTimeOutStamp = uploadDeadline;
  serphone_log_open(logFileName);
  if (logFileName && *logFileName) {
    const std::string path = logFileName;
    // The media trace goes into the log file's folder. For /data/logs/app.log the last slash is at
    // index 10, and the first 11 characters give /data/logs/, so the trace lands in
    // /data/logs/ecmediaConsole.log. For app.log there is no slash, and ./ecmediaConsole.log
    // results. Without a name the earlier trace path stays.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    v.setMediaTraceFile(folder + kMediaTraceFileName);
  }
  setMediaTrace(true);
}

int setServerAddressFile(const char* path, const char* version, int sandbox) {
  SerphoneCore* current = core();
  if (!current) return kErrCoreNotInitialized;
  return current->serphone_core_set_ServerArr(path, version, sandbox);
}

int setServiceIp(const char* softVersion, const char* connectorHost, int connectorPort,
                 const char* fileServerHost, int fileServerPort) {
  SerphoneCore* current = core();
  if (!current) return kErrCoreNotInitialized;
  return current->setServiceIp(softVersion, connectorHost, connectorPort, fileServerHost,
                               fileServerPort);
}

void setNetworkType(int networkType, int subtype, const char* ip, const char* netId,
                    bool forceReconnect) {
  // The two texts are logged when both are present, as %s must not get a null pointer. If one is
  // missing, neither is shown, but a given one is still used below.
  if (ip && netId) {
    SERPHONE_LOG("setNetworkType (networktype=%s,ip=%s,netId=%s,forceReconnect=%d)\n",
                 networkName(networkType), ip, netId, forceReconnect ? 1 : 0);
  } else {
    SERPHONE_LOG("setNetworkType (networktype=%s,forceReconnect=%d)\n", networkName(networkType),
                 forceReconnect ? 1 : 0);
  }
  // With a core, the change is entirely the core's business, including the stored values. The
  // lines after this block run just when there is none.
  if (SerphoneCore* current = core()) {
    current->serphone_core_set_network_type(networkType, subtype, ip, netId, forceReconnect);
    return;
  }
  // Without a core there is no connection to renew, so forceReconnect is dropped and the rest is
  // kept in the process values.
  CoreProcessValues& v = values();
  v.g_NetworkType = networkType;
  v.g_NetSubType = subtype;
  // Reads the stored address, changes the given parts and writes it back whole. A null or empty
  // text means that the part is unknown and not that it should be cleared: a call with an ip and
  // no netId keeps the old netId.
  CoreProcessValues::NetAddress address = v.netAddress();
  if (ip && *ip) address.ip = ip;
  if (netId && *netId) address.netId = netId;
  v.setNetAddress(address);
}

void enterBackground() {
  if (SerphoneCore* current = core()) current->serphone_core_iphoneFrontToBack();
}

// The company password is a secret: neither value is logged.
void setPrivateCloud(const char* companyId, const char* companyPwd) {
  // The two values count as a pair. If one is null nothing changes, and the earlier pair stays in
  // force; empty texts are passed on.
  if (!companyId || !companyPwd) return;
  SERPHONE_LOG("setPrivateCloud\n");
  values().setPrivateCloud(companyId, companyPwd);
}

int setEncryptEnabled(bool enable) {
  SerphoneCore* current = core();
  if (!current) return kErrCoreNotInitialized;
  SERPHONE_LOG("setEncryptEnabled enable=%d\n", enable ? 1 : 0);
  // The setting is kept in the core and not in the process values. It therefore needs initialize
  // first and is gone after unInitialize, so a client has to set it again for a new core.
  current->m_bEncrypt = enable;
  return 0;
}

// Takes degrees and needs no core. reportDeviceDetail calls it too, after scaling its integer
// thousandths, so the latest of the two sources wins.
void setGeographical(float latitude, float longitude) {
  SERPHONE_LOG("setGeographical latitude=%f, longitude=%f\n", latitude, longitude);
  values().g_Latitude = latitude;
  values().g_Longitude = longitude;
}

int encrypt(char* out, int outSize, const char* in, const char* key) {
  SerphoneCore* current = core();
  if (!current) return kErrCoreNotInitialized;
  return current->serphone_core_encrypt(out, outSize, in, key);
}

// --- Session and messaging ---

int login(unsigned int* clientNo, const char* userName, const char* token, const char* appId,
          int deviceType, const char* deviceId, int networkType, int mode, int authType,
          const char* timestamp) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SerphoneCore* current = core();
  if (!current) return kErrCoreNotInitialized;
  // Set before the request goes out. The answer may come on another thread before
  // serphone_core_login returns, and core_onConnect would turn it into kErrLoginNoLongerWanted if
  // the flag were still clear.
  values().g_bLoginWanted = true;
  return current->serphone_core_login(clientNo, userName, token, appId, deviceType, deviceId,
                                      networkType, mode, authType, timestamp);
}

int logout(unsigned int* clientNo) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SerphoneCore* current = core();
  if (!current) return kErrCoreNotInitialized;
  SERPHONE_LOG("Disconnect to VRL\n");
  // Cleared before the request, so that a login result arriving from now on is recognised by
  // core_onConnect as no longer wanted. It also keeps unInitialize from sending a second logout.
  values().g_bLoginWanted = false;
  return current->serphone_core_logout(clientNo);
}

namespace {

// The session and messaging requests of the core's builders; 171003 without a core.
SessionRequests* sessionRequests() {
  SerphoneCore* current = core();
  return current ? current->sessionRequests() : nullptr;
}

}  // namespace

int reportDeviceDetail(unsigned int* clientNo, const char* deviceAgent, const char* macAddr,
                       const char* imsi, const char* phoneNumber, const char* deviceToken,
                       int latitude, int longitude) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  if (!requests) return kErrCoreNotInitialized;
  // A latitude of 39904 becomes 39.904 degrees. The cast comes before the division, as dividing
  // the integers would give 39. The position is stored whatever the request below returns, and the
  // request itself gets the unscaled integers.
  setGeographical(static_cast<float>(latitude) / kPositionScale,
                  static_cast<float>(longitude) / kPositionScale);
  return requests->AsynReportDeviceDetail(clientNo, deviceAgent, macAddr, imsi, phoneNumber,
                                          deviceToken, latitude, longitude);
}

// The order of the checks is shared by the requests that follow: a null clientNo is reported even
// when there is no core. With both in place the builder's own result is returned, and the outcome
// of the request comes later as an event.
int reportDeviceToken(unsigned int* clientNo, const char* deviceToken) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  return requests ? requests->AsynReportDeviceToken(clientNo, deviceToken)
                  : kErrCoreNotInitialized;
}

int setPersonInfo(unsigned int* clientNo, const char* nickname, int sex, const char* birth,
                  const char* sign) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  return requests ? requests->AsynSetPersonInfo(clientNo, nickname, sex, birth, sign)
                  : kErrCoreNotInitialized;
}

int getPersonInfo(unsigned int* clientNo, const char* account) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  return requests ? requests->AsynGetPersonInfo(clientNo, account) : kErrCoreNotInitialized;
}

int getUserState(unsigned int* clientNo, const char* account) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  return requests ? requests->AsynGetUserState(clientNo, account) : kErrCoreNotInitialized;
}

// The same request without an id of the caller's choosing. The checks are left to
// sendTextMessageWithId, so both functions give the same errors.
int sendTextMessage(unsigned int* clientNo, int msgType, const char* receiver, const char* text,
                    const char* userData) {
  return sendTextMessageWithId(clientNo, msgType, receiver, text, userData, nullptr);
}

int sendTextMessageWithId(unsigned int* clientNo, int msgType, const char* receiver,
                          const char* text, const char* userData, const char* msgId) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  // The builder takes the text ahead of the receiver, the reverse of this function's parameters.
  // Both are plain character pointers, so the compiler would not notice if they were swapped.
  return requests ? requests->AsyncSendMessage(clientNo, static_cast<uint32_t>(msgType), text,
                                               receiver, userData, msgId)
                  : kErrCoreNotInitialized;
}

int sendMcmMessage(unsigned int* clientNo, int deskEvent, const char* account,
                   const char* content) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  return requests ? requests->AsynSendMcmMessage(clientNo, static_cast<uint32_t>(deskEvent),
                                                 account, content)
                  : kErrCoreNotInitialized;
}

int syncMessage(unsigned int* clientNo, const char* version) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  return requests ? requests->AsynSyncMessage(clientNo, version) : kErrCoreNotInitialized;
}

int deleteReadMessage(unsigned int* clientNo, const char* version) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  return requests ? requests->AsynDeleteReadMessage(clientNo, version, nullptr)
                  : kErrCoreNotInitialized;
}

int queryOfflineCall(unsigned int* clientNo, const char* callid) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  return requests ? requests->AsynQueryOfflineCall(clientNo, callid) : kErrCoreNotInitialized;
}

// The user data and the longest call time are not part of the request.
int makeCallback(unsigned int* clientNo, const char* caller, const char* called,
                 const char* callerDisplay, const char* calledDisplay, const char* /*userData*/,
                 int /*maxCallTime*/) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SessionRequests* requests = sessionRequests();
  return requests ? requests->AsynMakeCallback(clientNo, caller, called, callerDisplay,
                                               calledDisplay)
                  : kErrCoreNotInitialized;
}

int sendMediaMessage(unsigned int* clientNo, const char* fileurl, const char* uuid,
                     const char* companyId, const char* companyPwd, const char* fileName,
                     const char* receiver, const char* msgDomain, int msgType, int offset,
                     int mcmType, const char* linkerid) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SerphoneCore* current = core();
  if (!current) return kErrCoreNotInitialized;
  // Uploads and downloads of media go to the file glue, which takes the core itself and not one of
  // its request builders. That is why this function and downloadMediaMessage fetch the core
  // directly.
  return serphone_UploadFile(current, clientNo, fileurl, uuid, companyId, companyPwd, fileName,
                             receiver, msgDomain, msgType, offset, mcmType, linkerid);
}

int downloadMediaMessage(unsigned int* clientNo, const char* fileurl, const char* uuid,
                         const char* fileName, int offset, int msgType) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  SerphoneCore* current = core();
  if (!current) return kErrCoreNotInitialized;
  return serphone_DownloadFile(current, clientNo, fileurl, uuid, fileName, offset, msgType);
}

// --- Groups and meetings: the service manager's builders ---

namespace {

GroupRequests* groupRequests() {
  SerphoneCore* current = core();
  return current ? current->groupRequests() : nullptr;
}

MeetingRequests* meetingRequests() {
  SerphoneCore* current = core();
  return current ? current->meetingRequests() : nullptr;
}

}  // namespace

// Every group and meeting function: 171130 without a place for the client number, 171003
// without a core, else the builder's result.
#define GROUP_REQUEST(call)                               \
  if (!clientNo) return kErrServiceManageInvalidArgument; \
  GroupRequests* requests = groupRequests();              \
  return requests ? requests->call : kErrCoreNotInitialized
// Both macros rely on a parameter called clientNo, declare a local called requests and end in a
// return without its semicolon. A function body can thus hold one use and nothing after it. The
// call is pasted behind the arrow, so its arguments are evaluated just when the builder exists.
#define MEETING_REQUEST(call)                             \
  if (!clientNo) return kErrServiceManageInvalidArgument; \
  MeetingRequests* requests = meetingRequests();          \
  return requests ? requests->call : kErrCoreNotInitialized

int createGroup(unsigned int* clientNo, const char* groupName, int type, const char* province,
                const char* city, int scope, const char* declared, int permission, int mode,
                const char* groupDomain, bool isDiscuss) {
  GROUP_REQUEST(AsynCreateGroup(clientNo, groupName, type, province, city, scope, declared,
                                permission, mode, groupDomain, isDiscuss));
}
int deleteGroup(unsigned int* clientNo, const char* groupId) {
  GROUP_REQUEST(AsynDeleteGroup(clientNo, groupId));
}
int quitGroup(unsigned int* clientNo, const char* groupId) {
  GROUP_REQUEST(AsynQuitGroup(clientNo, groupId));
}
int joinGroup(unsigned int* clientNo, const char* groupId, const char* declared) {
  GROUP_REQUEST(AsynJoinGroup(clientNo, groupId, declared));
}
int ackJoinGroupRequest(unsigned int* clientNo, const char* groupId, const char* memberId,
                        int confirm) {
  GROUP_REQUEST(AsynAckJoinGroupRequest(clientNo, groupId, memberId, confirm));
}
// members is an array of memberCount texts. Pointer and count go to the builder as they are, so
// they have to agree with each other at the call.
int inviteJoinGroup(unsigned int* clientNo, const char* groupId, const char* declared,
                    const char** members, int memberCount, int confirm) {
  GROUP_REQUEST(AsynInviteJoinGroup(clientNo, groupId, declared, members, memberCount, confirm));
}
int getGroupDetail(unsigned int* clientNo, const char* groupId) {
  GROUP_REQUEST(AsynGetGroupDetail(clientNo, groupId));
}
int queryOwnGroups(unsigned int* clientNo, const char* borderGroupId, int pageSize, int target) {
  GROUP_REQUEST(AsynQueryOwnGroups(clientNo, borderGroupId, pageSize, target));
}
int forbidMemberSpeak(unsigned int* clientNo, const char* groupId, const char* member,
                      int forbidState) {
  GROUP_REQUEST(AsynForbidMemberSpeak(clientNo, groupId, member, forbidState));
}
int modifyGroup(unsigned int* clientNo, const char* groupId, const char* groupName, int type,
                const char* province, const char* city, int scope, const char* declared,
                int permission, const char* groupDomain) {
  GROUP_REQUEST(AsynModifyGroup(clientNo, groupId, groupName, type, province, city, scope, declared,
                                permission, groupDomain));
}
int ackInviteJoinGroupRequest(unsigned int* clientNo, const char* groupId, const char* invitor,
                              int confirm) {
  GROUP_REQUEST(AsynAckInviteJoinGroupRequest(clientNo, groupId, invitor, confirm));
}
int searchPublicGroups(unsigned int* clientNo, int searchType, const char* keywords) {
  GROUP_REQUEST(AsynSearchPublicGroups(clientNo, searchType, keywords));
}
int queryGroupMembers(unsigned int* clientNo, const char* groupId, const char* borderMember,
                      int pageSize) {
  GROUP_REQUEST(AsynQueryGroupMembers(clientNo, groupId, borderMember, pageSize));
}
int deleteGroupMember(unsigned int* clientNo, const char* groupId, const char* member) {
  GROUP_REQUEST(AsynDeleteGroupMember(clientNo, groupId, member));
}
int queryMemberCard(unsigned int* clientNo, const char* groupId, const char* memberId) {
  GROUP_REQUEST(AsynQueryMemberCard(clientNo, groupId, memberId));
}
// Here member comes before groupId, while queryMemberCard and deleteGroupMember take the group
// first. Both are character pointers, so a caller who swaps them gets no warning.
int modifyMemberCard(unsigned int* clientNo, const char* member, const char* groupId,
                     const char* display, const char* phone, const char* mail, const char* remark) {
  GROUP_REQUEST(AsynModifyMemberCard(clientNo, member, groupId, display, phone, mail, remark));
}
int setGroupMessageOption(unsigned int* clientNo, const char* groupId, int isNotice,
                          int isApplePush) {
  GROUP_REQUEST(AsynSetGroupMessageOption(clientNo, groupId, isNotice, isApplePush));
}

int createMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomName,
                            const char* password, const char* keywords, int voiceMode, int square,
                            bool autoClose, bool autoDelete) {
  MEETING_REQUEST(AsynCreateMultimediaMeeting(clientNo, meetingType, roomName, password, keywords,
                                              voiceMode, square, autoClose, autoDelete));
}
int deleteMemberMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomId,
                                  const char* member, bool isAccount) {
  MEETING_REQUEST(
      AsynDeleteMemberMultimediaMeeting(clientNo, meetingType, roomId, member, isAccount));
}
int dismissMultimediaMeeting(unsigned int* clientNo, int meetingType, const char* roomId) {
  MEETING_REQUEST(AsynDismissMultimediaMeeting(clientNo, meetingType, roomId));
}
int queryMultimediaMeetings(unsigned int* clientNo, int meetingType, const char* keywords) {
  MEETING_REQUEST(AsynQueryMultimediaMeetings(clientNo, meetingType, keywords));
}
// Written out because the type decides between two builder functions, which MEETING_REQUEST cannot
// express. Members of an interphone meeting have a query of their own, which needs no meeting
// type; all other types go to the general query along with the type.
int queryMeetingMembers(unsigned int* clientNo, int meetingType, const char* roomId) {
  if (!clientNo) return kErrServiceManageInvalidArgument;
  MeetingRequests* requests = meetingRequests();
  if (!requests) return kErrCoreNotInitialized;
  return meetingType == MeetingRequests::kInterphoneMeetingType
             ? requests->AsynQueryInterphoneMembers(clientNo, roomId)
             : requests->AsynQueryMeetingMembers(clientNo, meetingType, roomId);
}
int inviteJoinMultimediaMeeting(unsigned int* clientNo, const char* roomId, bool isPhone,
                                const char** members, int memberCount, bool isSpeak, bool isListen,
                                const char* displayNumber) {
  MEETING_REQUEST(AsynInviteJoinMultimediaMeeting(clientNo, roomId, isPhone, members, memberCount,
                                                  isSpeak, isListen, displayNumber));
}
int createInterphoneMeeting(unsigned int* clientNo, const char** members, int memberCount) {
  MEETING_REQUEST(AsynCreateInterphoneMeeting(clientNo, members, memberCount));
}
int controlInterphoneMic(unsigned int* clientNo, bool isControl, const char* interphoneId) {
  MEETING_REQUEST(AsynControlInterphoneMic(clientNo, isControl, interphoneId));
}
// Publishing and unpublishing share one builder function, and the message type alone tells them
// apart.
int publishVideo(unsigned int* clientNo, const char* roomId) {
  MEETING_REQUEST(AsynPublishVideo(clientNo, roomId, kMsgTypePublishVideo));
}
int unpublishVideo(unsigned int* clientNo, const char* roomId) {
  MEETING_REQUEST(AsynPublishVideo(clientNo, roomId, kMsgTypeUnpublishVideo));
}

#undef GROUP_REQUEST
#undef MEETING_REQUEST

// --- Calls and media: the call layer's operations ---

int makeCall(const char** callid, int callType, const char* called) {
  if (!callid) return kErrServiceManageInvalidArgument;
  SerphoneCore* current = core();
  CallLayer* layer = callLayer();
  if (!current || !layer) return kErrCoreNotInitialized;
  // Logged just for a non-null number, because of the %s. A null number is still passed to the
  // call layer and not refused here.
  if (called) SERPHONE_LOG("makeCall,callType=%d,called=%s \n", callType, called);
  const std::string generated = layer->GenerateCallID();
  // An id of 70 characters is cut to its first 64 with the zero at index 64; one of 20 characters
  // is copied whole with the zero at index 20. The zero is written by hand because memcpy copies
  // the characters alone.
  const size_t size = std::min(generated.size(), kMakeCallIdMax);
  std::memcpy(current->g_MakeCallId, generated.data(), size);
  current->g_MakeCallId[size] = '\0';
  // The call layer gets the stored id and not the generated one, so that it and the client know
  // the call by the same text even after a cut. The client receives a pointer into the core: the
  // next makeCall overwrites the text and unInitialize ends its life, so an id needed for longer
  // has to be copied.
  layer->makeCall(current->g_MakeCallId, callType, called);
  *callid = current->g_MakeCallId;
  return 0;
}

// A result of 0 means that the request was handed to the call layer and not that the call was
// accepted. A null callid is left out of the log but still passed on. alertingCall and releaseCall
// work in the same way.
int acceptCall(const char* callid, int callType) {
  CallLayer* layer = callLayer();
  if (!layer) return kErrCoreNotInitialized;
  if (callid) SERPHONE_LOG("acceptCall,Type=%d,callid=%s \n", callType, callid);
  layer->acceptCall(callid, callType);
  return 0;
}

int alertingCall(const char* callid) {
  CallLayer* layer = callLayer();
  if (!layer) return kErrCoreNotInitialized;
  if (callid) SERPHONE_LOG("alertingCall,callid=%s \n", callid);
  layer->alertingCall(callid);
  return 0;
}

int releaseCall(const char* callid, int reason) {
  CallLayer* layer = callLayer();
  if (!layer) return kErrCoreNotInitialized;
  if (callid) SERPHONE_LOG("releaseCall,callid=%s,reason=%d \n", callid, reason);
  layer->releaseCall(callid, reason);
  return 0;
}

int setVideoView(void* view, void* localView) {
  CallLayer* layer = callLayer();
  if (!layer) return kErrCoreNotInitialized;
  SERPHONE_LOG("setVideoView,view=%d,localView=%d \n",
               static_cast<int>(reinterpret_cast<uintptr_t>(view)),
               static_cast<int>(reinterpret_cast<uintptr_t>(localView)));
  return layer->setVideoView(view, localView);
}

// Pass-throughs: the call layer's result, or the no-core value when there is no call layer.
#define CALL_LAYER_OR(noCore)     \
  CallLayer* layer = callLayer(); \
  if (!layer) return noCore

int getCameraInfo(CameraInfo** cameras) {
  // The output pointer is checked before the call layer is looked up, so a null pointer gives the
  // argument error even without a core. The other functions here that check their output pointers
  // keep this order.
  if (!cameras) return kErrServiceManageInvalidArgument;
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->getCameraInfo(cameras);
}
int selectCamera(int cameraIndex, int capabilityIndex, int fps, int rotate, bool force) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->selectCamera(cameraIndex, capabilityIndex, fps, rotate, force);
}
// Null here can mean that there is no core, so the result has to be checked before it is used as a
// text.
const char* getCurrentCall() {
  CALL_LAYER_OR(nullptr);
  return layer->getCurrentCall();
}
int enableLoudsSpeaker(bool enable) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->setLoudSpeakerStatus(enable);
}
// False also stands for a missing call layer. A caller that must tell a switched-off loudspeaker
// from a missing core needs another function for that; the same goes for getMuteStatus and
// getCodecEnabled.
bool getLoudsSpeakerStatus() {
  CALL_LAYER_OR(false);
  return layer->getLoudSpeakerStatus();
}
int setMute(bool on) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->setMuteStatus(on);
}
bool getMuteStatus() {
  CALL_LAYER_OR(false);
  return layer->getMuteStatus();
}
int setAudioConfigEnabled(int type, bool enabled, int mode) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->setAudioConfigEnabled(type, enabled, mode);
}
int getAudioConfigEnabled(int type, bool* enabled, int* mode) {
  if (!enabled || !mode) return kErrServiceManageInvalidArgument;
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->getAudioConfigEnabled(type, enabled, mode);
}
int setCodecEnabled(int codec, bool enabled) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->setCodecEnabled(codec, enabled);
}
bool getCodecEnabled(int codec) {
  CALL_LAYER_OR(false);
  return layer->getCodecEnabled(codec);
}
int setCodecNack(bool audio, bool video) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  // The call layer's function gives no result to pass on here, so 0 just says that the setting was
  // handed over.
  layer->setCodecNack(audio, video);
  return 0;
}
int getCallStatistics(const char* callid, bool video, serphone::CallStatisticsInfo* statistics) {
  if (!statistics) return kErrServiceManageInvalidArgument;
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->getCallStatistics(callid, video, statistics);
}
void setVideoBitRates(int bitrate) {
  // The empty macro argument leaves a bare return, which is what a void function needs. Without a
  // call layer the bit rate is dropped and not kept for a later core.
  CALL_LAYER_OR();
  layer->setVideoBitRates(bitrate);
}
int requestSwitchCallMediaType(const char* callid, int mediaType) {
  // The fallback is 0 here and in responseSwitchCallMediaType, not kErrCoreNotInitialized as in
  // most of the neighbouring functions, so 0 does not prove that a request was sent.
  CALL_LAYER_OR(0);
  return layer->requestSwitchCallMediaType(callid, mediaType);
}
int responseSwitchCallMediaType(const char* callid, int mediaType) {
  CALL_LAYER_OR(0);
  return layer->responseSwitchCallMediaType(callid, mediaType);
}
int getNetworkStatistic(const char* callid, long long* duration, long long* txBytesSim,
                        long long* rxBytesSim, long long* txBytesWifi, long long* rxBytesWifi) {
  // All five places are required, even if the caller wants one figure. The check covers them
  // together, so a refused call has written none of them.
  if (!duration || !txBytesSim || !rxBytesSim || !txBytesWifi || !rxBytesWifi) {
    return kErrServiceManageInvalidArgument;
  }
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->getNetworkStatistic(callid, duration, txBytesSim, rxBytesSim, txBytesWifi,
                                    rxBytesWifi);
}
void setCallOptionFlag(bool on) {
  CALL_LAYER_OR();
  // The option switches the call layer's VAD, which the function's name does not show. Like the
  // bit rate, it is lost if there is no call layer yet.
  layer->setVadEnabled(on);
}
int setUserData(int type, const char* data) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->setUserData(type, data);
}
int getUserData(int type, char* buffer, int bufferSize) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->getUserData(type, buffer, bufferSize);
}
int sendDTMF(const char* callid, char dtmf) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->sendDTMF(callid, dtmf);
}
int setVideoConferenceAddr(const char* address) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->setVideoConferenceAddr(address);
}
int setVideoConferenceLocalNamePrefix(const char* prefix) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->setVideoConferenceLocalNamePrefix(prefix);
}
int requestMemberVideo(const char* conferenceNo, const char* conferencePasswd, const char* member,
                       void* videoWindow, int port) {
  // videoWindow is handed to the call layer as an opaque pointer and not looked at here.
  // stopMemberVideo names the video by conference and member and needs no window.
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->requestMemberVideo(conferenceNo, conferencePasswd, member, videoWindow, port);
}
int stopMemberVideo(const char* conferenceNo, const char* conferencePasswd, const char* member) {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->stopMemberVideo(conferenceNo, conferencePasswd, member);
}
int releaseVideoConference() {
  CALL_LAYER_OR(kErrCoreNotInitialized);
  return layer->releaseVideoConference();
}

#undef CALL_LAYER_OR

// --- Voice-message encoding: the process-wide AMR-NB encoder ---

int16_t amrEncoderCreate() { return tessaromedia::TessaroAmr_GlobalEncoderCreate(); }
// The encoder functions do not touch the core, so they work before initialize and after
// unInitialize. As there is one encoder for the process, freeing it ends it for all its users at
// once.
int16_t amrEncoderFree() { return tessaromedia::TessaroAmr_GlobalEncoderFree(); }
int16_t amrEncoderInit(int16_t dtxMode) { return tessaromedia::TessaroAmr_GlobalEncoderInit(dtxMode); }
// AMR-NB codes speech in frames of 20 ms, which is 160 samples at 8000 samples a second. The
// encoder carries state from frame to frame, so the samples of two recordings must not be mixed
// through this one encoder; finish one before starting the next.
int16_t amrEncode(int16_t* samples, int16_t sampleCount, uint8_t* output, int16_t mode) {
  return tessaromedia::TessaroAmr_GlobalEncode(samples, sampleCount, output, mode);
}
