// The event table's slots of the call events (43-53) and of conference member video (54, 55).
#include <string>
#include <vector>

#include "engine/client/AnswerDictionary.h"
#include "engine/client/ClientCallbackSteps.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECLogLine.h"

namespace ClientCallbackTable {
namespace {

constexpr int kCallerDataType = 2;
constexpr int kCallerDataBuffer = 1024;
// The fixed client numbers member-video answers are logged with.
constexpr int kMemberVideoRequest = -5;
constexpr int kMemberVideoCancel = -6;

// A null text becomes an empty one, and the copy frees the queued steps from depending on the
// core's pointer.
std::string copyOf(const char* text) { return text ? text : ""; }

using CallIdFinish = void (ECDevice::*)(const std::string&);
using AnswerFinish = void (ECDevice::*)(const AnswerDictionary&);

// A slot that carries only a call id, logged as "<name> callid=%s".
template <const char* kName, CallIdFinish kFinish>
void callIdSlot(const char* callid) {
  // Slots are plain functions without a context argument, so they look up the device themselves;
  // with none, the event is dropped.
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  std::string id = copyOf(callid);
  device->printDebugLog(std::string(kName) + " callid=" + id);
  toParseQueue([id = std::move(id)](ECDevice& alive) {
    toMainThread(alive, [id](ECDevice& main) { (main.*kFinish)(id); });
  });
}

// Hands `answer` to `finish` on the main thread, by way of the parse queue.
void toFinish(AnswerFinish finish, AnswerDictionary answer) {
  // The closures own the answer, since they may run after the slot has returned: it is moved into
  // the first and copied into the second. `finish` is called on the device that toMainThread
  // passes in, not on one held from the slot.
  toParseQueue([finish, answer = std::move(answer)](ECDevice& alive) {
    toMainThread(alive, [finish, answer](ECDevice& main) { (main.*finish)(answer); });
  });
}

// Only logs: no answer is queued for this event.
void onQueryOfflineCall(unsigned int clientNo, int reason) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  device->printDebugLog(
      ECLogLine("onQueryOfflineCall clientNo=%d,reason=%d", static_cast<int>(clientNo), reason));
}

void onMakeCallBack(unsigned int clientNo, int reason) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  device->printDebugLog(
      ECLogLine("onMakeCallBack clientNo=%d,reason=%d", static_cast<int>(clientNo), reason));
  // This answer carries just the client number and reason, so callbackData() is empty for its
  // receiver.
  toFinish(&ECDevice::onCallbackReason_Argv1, AnswerDictionary(clientNo, reason));
}

// The caller data is read here, on the core's thread, so that it belongs to this call.
void onIncomingCallReceived(int callType, const char* callid, const char* caller) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  const std::string id = copyOf(callid);
  const std::string callerId = copyOf(caller);
  device->printDebugLog(ECLogLine("onIncomingCallReceived callType=%d callid=%s caller=%s",
                                  callType, id.c_str(), callerId.c_str()));
  // Zero-filled, so if getUserData writes nothing, the caller data reads as an empty text.
  std::vector<char> data(kCallerDataBuffer, '\0');
  (void)ECCore().getUserData(kCallerDataType, data.data(), kCallerDataBuffer);
  // Keeps the std::string built from data.data() inside the buffer: at most 1023 characters,
  // ending at the first zero byte.
  data.back() = '\0';
  AnswerDictionary answer;
  // std::any matches exact types, so the receiver must ask for an int32_t here; another integer
  // type would give value()'s fallback.
  answer.set(AnswerDictionary::kCallType, static_cast<int32_t>(callType));
  answer.set(AnswerDictionary::kCallId, id);
  answer.set(AnswerDictionary::kCallerId, callerId);
  answer.set(AnswerDictionary::kCallerData, std::string(data.data()));
  toFinish(&ECDevice::onVoIP_CallIncomingCallback, std::move(answer));
}

// Named arrays, because a string literal cannot be a template argument; each one is the name
// callIdSlot logs.
constexpr char kOnCallProceeding[] = "onCallProceeding";
constexpr char kOnCallAlerting[] = "onCallAlerting";
constexpr char kOnCallAnswered[] = "onCallAnswered";

void onCallReleased(const char* callid, int reason) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  std::string id = copyOf(callid);
  device->printDebugLog(ECLogLine("onCallReleased callid=%s reason=%d", id.c_str(), reason));
  toParseQueue([id = std::move(id), reason](ECDevice& alive) {
    // Reason 0 goes to the released callback with the id alone; any other value goes to the failed
    // callback with id and reason. One event reaches one of the two, not both.
    if (reason == 0) {
      toMainThread(alive, [id](ECDevice& main) { main.onVoIP_CallReleasedCallback(id); });
      return;
    }
    AnswerDictionary answer;
    answer.set(AnswerDictionary::kReason, static_cast<int32_t>(reason));
    answer.set(AnswerDictionary::kCallId, id);
    toMainThread(alive, [answer = std::move(answer)](ECDevice& main) {
      main.onVoIP_CallFailedCallback(answer);
    });
  });
}

void onDtmfReceived(const char* callid, int digit) {
  if (!ECDevice::currentDevice()) return;
  AnswerDictionary answer;
  answer.set(AnswerDictionary::kCallId, copyOf(callid));
  // The int is taken as a character code: 53 gives the text "5".
  answer.set(AnswerDictionary::kCallbackData, std::string(1, static_cast<char>(digit)));
  toFinish(&ECDevice::onVoIP_ReceivedDTMFCallback, std::move(answer));
}

// Shared by the switch request and response slots, which differ just in the finishing method.
// `video` is passed on unchanged, as an int32_t under kCallbackData.
template <AnswerFinish kFinish>
void switchSlot(const char* callid, int video) {
  if (!ECDevice::currentDevice()) return;
  AnswerDictionary answer;
  answer.set(AnswerDictionary::kCallId, copyOf(callid));
  answer.set(AnswerDictionary::kCallbackData, static_cast<int32_t>(video));
  toFinish(kFinish, std::move(answer));
}

void onRemoteVideoRatio(const char* callidOrConferenceId, int width, int height,
                        bool isVideoConference, const char* member) {
  if (!ECDevice::currentDevice()) return;
  AnswerDictionary answer;
  // Holds a call id or a conference id; "isConf" below tells the receiver which.
  answer.set(AnswerDictionary::kCallId, copyOf(callidOrConferenceId));
  // The dictionary keeps keys as std::string_view without copying the text, so a key must outlive
  // the answer, as these literals do.
  answer.set("voip", copyOf(member));
  answer.set("width", static_cast<int32_t>(width));
  answer.set("height", static_cast<int32_t>(height));
  answer.set("isConf", isVideoConference);
  toFinish(&ECDevice::onVoIP_RemoteVideoRatioChange, std::move(answer));
}

// The name and client number are used for the log line alone: the answer has no kClientNo, so
// clientNo() on it gives 0.
template <const char* kName, int kClientNo, AnswerFinish kFinish>
void memberVideoAnswer(int reason, const char* conferenceId, const char* member) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  const std::string conference = copyOf(conferenceId);
  const std::string account = copyOf(member);
  device->printDebugLog(ECLogLine("%s clientNo=%d,reason=%d,conferenceId=%s,member=%s", kName,
                                  kClientNo, reason, conference.c_str(), account.c_str()));
  AnswerDictionary answer;
  // A reason of 0 reaches the receiver as 200, though the log line above shows 0; other values
  // pass unchanged, so 404 stays 404.
  answer.set(AnswerDictionary::kReason, static_cast<int32_t>(reason == 0 ? 200 : reason));
  answer.set(AnswerDictionary::kCallbackData, conference);
  answer.set(AnswerDictionary::kId, account);
  toFinish(kFinish, std::move(answer));
}

constexpr char kOnRequestConferenceMemberVideo[] = "onRequestConferenceMemberVideo";
constexpr char kOnCancelConferenceMemberVideo[] = "onCancelConferenceMemberVideo";

void onRequestConferenceMemberVideo(int reason, const char* conferenceId, const char* member) {
  memberVideoAnswer<kOnRequestConferenceMemberVideo, kMemberVideoRequest,
                    &ECDevice::onMeeting_RequestVideoCallBack>(reason, conferenceId, member);
}

// The window argument is ignored; it is there to fit the slot's signature.
void onCancelConferenceMemberVideo(int reason, const char* conferenceId, const char* member,
                                   void* /*window*/) {
  memberVideoAnswer<kOnCancelConferenceMemberVideo, kMemberVideoCancel,
                    &ECDevice::onMeeting_CancelVideoCallBack>(reason, conferenceId, member);
}

}  // namespace

// Assigns the slots of this group and leaves the rest of the table as it was. The functions keep
// no state of their own, so calling it again stores the same pointers.
void addCallSlots(ClientCallbackInterface& slots) {
  slots.onQueryOfflineCall = onQueryOfflineCall;
  slots.onMakeCallBack = onMakeCallBack;
  slots.onIncomingCallReceived = onIncomingCallReceived;
  slots.onCallProceeding = callIdSlot<kOnCallProceeding, &ECDevice::onVoIP_CallProceedingCallback>;
  slots.onCallAlerting = callIdSlot<kOnCallAlerting, &ECDevice::onVoIP_CallAlertingCallback>;
  slots.onCallAnswered = callIdSlot<kOnCallAnswered, &ECDevice::onVoIP_CallAnsweredCallback>;
  slots.onCallReleased = onCallReleased;
  slots.onDtmfReceived = onDtmfReceived;
  slots.onSwitchCallMediaTypeRequest =
      switchSlot<&ECDevice::onVoIP_SwitchCallMediaTypeRequestCallback>;
  slots.onSwitchCallMediaTypeResponse =
      switchSlot<&ECDevice::onVoIP_SwitchCallMediaTypeResponseCallback>;
  slots.onRemoteVideoRatio = onRemoteVideoRatio;
  slots.onRequestConferenceMemberVideo = onRequestConferenceMemberVideo;
  slots.onCancelConferenceMemberVideo = onCancelConferenceMemberVideo;
}

}  // namespace ClientCallbackTable
