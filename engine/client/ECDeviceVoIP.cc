// ECDevice: the call events (main thread). Each call's record (its VoIPCall under its call id) is
// kept up to date and handed to the delegate; the ring, ring-back and busy sounds play here; a
// meeting join's record (argv2 the meeting mark) is finished instead of reported.
#include <filesystem>
#include <system_error>

#include "engine/client/AnswerDictionary.h"
#include "engine/client/CallerData.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECMeetingManagerImplement.h"
#include "engine/client/ECResources.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "engine/client/VoIPCall.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AVAudioSession.h"

namespace {

constexpr int64_t kJoinAnswered = 200;
constexpr int64_t kBusy = 175486;
constexpr int64_t kDeclined = 175603;
// The same small numbers recur below with different meanings. kIdle and kInMeeting are values of
// the shared runningType, kProceeding to kReleased are values of a call's callStatus, kOutgoing
// and kIncomingDirect go with callDirect, and kLandingCall is compared with callType. The delegate
// receives callStatus as a plain number, so changing one changes what the app sees.
constexpr uint64_t kIdle = 0;
constexpr uint64_t kInMeeting = 2;
constexpr uint64_t kProceeding = 0;
constexpr uint64_t kAlerting = 1;
constexpr uint64_t kFailed = 2;
constexpr uint64_t kIncoming = 3;
constexpr uint64_t kAnswered = 4;
constexpr uint64_t kReleased = 11;
constexpr uint64_t kOutgoing = 0;
constexpr uint64_t kIncomingDirect = 1;
constexpr int64_t kLandingCall = 2;
// Loop counts say how often the player returns to the start, not how often it plays: a negative
// count repeats until stop(), and 1 gives two plays.
constexpr int kUntilStopped = -1;
constexpr int kTwice = 1;
constexpr auto kBusyRelease = std::chrono::seconds(14);
constexpr const char* kRing = "ring.wav";
constexpr const char* kRingBack = "ringback.wav";
constexpr const char* kBusySound = "busy.wav";

// The pointer form of any_cast gives null instead of throwing, so a record whose argv1 holds
// something else, or nothing, comes back as a null call that callers must check.
std::shared_ptr<VoIPCall> callOf(const ECCallBackBlock& record) {
  const auto* call = std::any_cast<std::shared_ptr<VoIPCall>>(&record.argv1);
  return call ? *call : nullptr;
}

bool isMeetingJoin(const ECCallBackBlock& record) {
  // The cast matches the exact type: a mark stored as a plain int would not be found, and the
  // record would be treated as an ordinary call.
  const int64_t* mark = std::any_cast<int64_t>(&record.argv2);
  return mark && *mark == ECMeetingManagerImplement::kMeetingJoinMark;
}

bool fileExists(const std::string& path) {
  std::error_code ignored;
  // The error_code overload keeps a missing or unreadable path from throwing; such a path simply
  // counts as no file.
  return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}

// Completes a join 0.5 seconds later, as the join's answer always comes.
void completeJoinLater(const ECCallBackBlock& record, const ECError& error,
                       const std::string& meetingNumber) {
  if (!record.oneObjectCompletion) return;
  // The completion is copied into the block because the failure handler removes the record right
  // after calling this, before the block has run.
  ECMainThread::performBolockDelayOnCurThread(
      [completion = record.oneObjectCompletion, error, meetingNumber] {
        completion(error, meetingNumber);
      });
}

// The record of an ordinary call (not a join) that holds its call.
std::shared_ptr<VoIPCall> ordinaryCall(const std::string& callid) {
  std::shared_ptr<ECCallBackBlock> record =
      ECShareData::sharedInstance().getVoIPCallBackOfCallId(callid);
  if (!record || isMeetingJoin(*record)) return nullptr;
  return callOf(*record);
}

// A report without a record leaves a running meeting alone: a call ignored during a meeting
// cannot free the guard.
void freeRunningStateUnlessMeeting() {
  ECShareData& share = ECShareData::sharedInstance();
  if (share.runningType != kInMeeting) share.runningType = kIdle;
}

}  // namespace

// Takes over the one player the device has. The new file is opened before the old sound is
// stopped, so an empty path or a file that cannot be opened leaves the current sound playing. The
// speaker is switched on once the new sound has started.
void ECDevice::playSound(const std::string& path, int loops) {
  if (path.empty()) return;
  std::shared_ptr<platform::AVAudioPlayer> next =
      platform::AVAudioPlayer::playerWithContentsOfFile(path);
  if (!next) return;
  if (player) player->stop();
  player = std::move(next);
  player->prepareToPlay();
  player->numberOfLoops = loops;
  player->play();
  (void)ECCore().enableLoudsSpeaker(true);
}

void ECDevice::stopSound() {
  // Without a player the core is not called at all. The event handlers call this whether or not
  // something plays, so a second stop must not send the core another speaker switch.
  if (!player) return;
  (void)ECCore().enableLoudsSpeaker(false);
  player->stop();
  player.reset();
}

// Announces a call in a fixed order: alert the core, store the record, then ask the delegate for a
// ring. The record goes in first so that the call id can already be looked up while the delegate
// runs. runningType is left as it is here.
void ECDevice::onVoIP_CallIncomingCallback(const AnswerDictionary& answer) {
  const std::string callid = answer.value<std::string>(AnswerDictionary::kCallId);
  const int64_t callType = answer.value<int32_t>(AnswerDictionary::kCallType);
  const std::string caller = answer.value<std::string>(AnswerDictionary::kCallerId);
  (void)ECCore().alertingCall(callid.c_str());
  ECShareData& share = ECShareData::sharedInstance();
  // The core has been told that the call is alerting, but during a meeting nothing else happens:
  // no record, no delegate call and no ring. Later reports for this call id therefore find no
  // record.
  if (share.runningType == kInMeeting) return;
  ECShareData::enterVoipCallFlow(true);

  auto call = std::make_shared<VoIPCall>();
  call->callID = callid;
  call->callDirect = kIncomingDirect;
  call->callType = callType;
  call->callStatus = kIncoming;
  call->caller = caller;
  auto record = std::make_shared<ECCallBackBlock>();
  record->argv1 = call;
  record->argv2 = ECVoIPManagerImplement::kOrdinaryCallMark;
  share.setVoIPCallBack(record, callid);

  const CallerData::Fields fields =
      CallerData::parse(answer.value<std::string>(AnswerDictionary::kCallerData), callType);
  ECVoIPManagerImplement::checkCameraAuthorization(callType);
  std::shared_ptr<ECDeviceDelegate> listener = delegate();
  // The record stays when there is no delegate, so the call can still be found by its id; it just
  // does not ring.
  if (!listener) return;
  std::optional<std::string> ring;
  if (fields.isMeeting) {
    // The caller's name is dpname when there is one, else the nickname: with dpname "Boss" and
    // nickname "Ann" the delegate gets "Boss".
    const nlohmann::json meetingData = {
        {kECMeetingDelegate_CallerAccount, caller},
        {kECMeetingDelegate_CallerPhone, fields.tel},
        {kECMeetingDelegate_CallerName, fields.dpname.empty() ? fields.nickname : fields.dpname},
        {kECMeetingDelegate_CallerConfId, fields.confid},
        {kECMeetingDelegate_CallerConfType, fields.conftype}};
    ring = listener->onMeetingCallReceived(callid, callType, meetingData);
  } else {
    ring = listener->onIncomingCallReceived(callid, caller, fields.tel, fields.nickname, callType);
  }
  // No answer and an empty answer differ: nullopt selects the bundled ring, while an empty string
  // fails the file check below and leaves the call silent.
  const std::string path = ring ? *ring : getResourceBundlePath(kRing).value_or("");
  if (fileExists(path)) playSound(path, kUntilStopped);
}

void ECDevice::onVoIP_CallProceedingCallback(const std::string& callid) {
  std::shared_ptr<VoIPCall> call = ordinaryCall(callid);
  if (!call) return;
  call->callStatus = kProceeding;
  // An incoming call skips the ring-back but is still reported with the new status. The audio
  // category is set before the sound starts, and is left alone if the ring-back file is not found.
  if (call->callDirect == kOutgoing) {
    if (std::optional<std::string> path = ECResources::pathOf(kRingBack)) {
      platform::AVAudioSession::sharedInstance().setCategory(
          platform::AVAudioSession::kCategoryPlayAndRecord,
          platform::AVAudioSession::kCategoryOptionDefaultToSpeaker);
      playSound(*path, kUntilStopped);
    }
  }
  if (std::shared_ptr<ECDeviceDelegate> listener = delegate()) listener->onCallEvents(call);
}

void ECDevice::onVoIP_CallAlertingCallback(const std::string& callid) {
  std::shared_ptr<VoIPCall> call = ordinaryCall(callid);
  if (!call) return;
  call->callStatus = kAlerting;
  // For other call types the ring-back goes on through the alerting state and is stopped by the
  // answer, failure or release.
  if (call->callDirect == kOutgoing && call->callType == kLandingCall) stopSound();
  if (std::shared_ptr<ECDeviceDelegate> listener = delegate()) listener->onCallEvents(call);
}

void ECDevice::onVoIP_CallAnsweredCallback(const std::string& callid) {
  // The sound stops before the record is looked up, so it ends even for a call id that has no
  // record.
  stopSound();
  ECShareData::enterVoipCallFlow(true);
  std::shared_ptr<ECCallBackBlock> record =
      ECShareData::sharedInstance().getVoIPCallBackOfCallId(callid);
  if (!record) return;
  std::shared_ptr<VoIPCall> call = callOf(*record);
  if (!isMeetingJoin(*record)) {
    std::shared_ptr<ECDeviceDelegate> listener = delegate();
    // Without a delegate the status is not moved to answered either; state and report change
    // together.
    if (!call || !listener) return;
    call->callStatus = kAnswered;
    listener->onCallEvents(call);
    return;
  }
  if (!record->oneObjectCompletion) return;
  (void)ECCore().enableLoudsSpeaker(true);
  // A join is answered with code 200 and the callee kept in its call as the meeting number, or an
  // empty string if the record holds no call. The record is not removed here.
  completeJoinLater(*record, ECError::errorWithCode(kJoinAnswered), call ? call->callee : "");
}

// Ends a failed call in one of two ways. Ordinary failures drop the record and set runningType to
// idle at once; a busy or declined call that has a delegate and a busy sound keeps both until its
// release 14 seconds later.
void ECDevice::onVoIP_CallFailedCallback(const AnswerDictionary& answer) {
  const std::string callid = answer.value<std::string>(AnswerDictionary::kCallId);
  const int64_t reason = answer.reason();
  stopSound();
  ECShareData::enterVoipCallFlow(false);
  ECShareData& share = ECShareData::sharedInstance();
  std::shared_ptr<ECCallBackBlock> record = share.getVoIPCallBackOfCallId(callid);
  if (!record) {
    freeRunningStateUnlessMeeting();
    return;
  }
  std::shared_ptr<VoIPCall> call = callOf(*record);
  // A call already reported as released gets no second report; its leftover record is dropped and
  // runningType is not touched.
  if (!call || call->callStatus == kReleased) {
    share.removeVoIPCallBackForCallId(callid);
    return;
  }
  if (isMeetingJoin(*record)) {
    completeJoinLater(*record, ECError::errorWithCode(reason), call->callee);
  } else if (std::shared_ptr<ECDeviceDelegate> listener = delegate()) {
    call->reason = reason;
    call->callStatus = kFailed;
    listener->onCallEvents(call);
    if (reason == kBusy || reason == kDeclined) {
      if (std::optional<std::string> path = ECResources::pathOf(kBusySound)) {
        playSound(*path, kTwice);
        // A weak pointer lets the device be destroyed during the 14 seconds; the timer then does
        // nothing.
        std::weak_ptr<ECDevice> weak = weak_from_this();
        delayedReleases_.push_back(
            platform::RunLoop::main().performAfter(kBusyRelease, [weak, callid] {
              if (std::shared_ptr<ECDevice> alive = weak.lock()) {
                alive->onVoIP_CallReleasedCallback(callid);
              }
            }));
        // Returning here skips the cleanup below, because the delayed release needs the record to
        // report status 11. If the busy sound is not found, the call falls through and ends at
        // once.
        return;
      }
    }
  }
  share.removeVoIPCallBackForCallId(callid);
  share.runningType = kIdle;
}

void ECDevice::onVoIP_CallReleasedCallback(const std::string& callid) {
  std::vector<std::shared_ptr<platform::Timer>> due;
  // Pending delayed releases are cancelled first. One firing later would stop whatever sound is
  // playing by then, even with its record gone. The swap empties the list and keeps the timers
  // alive until this method returns, which matters when one of them is the caller.
  due.swap(delayedReleases_);
  for (const std::shared_ptr<platform::Timer>& release : due) release->invalidate();
  stopSound();
  ECShareData::enterVoipCallFlow(false);
  ECShareData& share = ECShareData::sharedInstance();
  std::shared_ptr<ECCallBackBlock> record = share.getVoIPCallBackOfCallId(callid);
  if (!record) {
    freeRunningStateUnlessMeeting();
    return;
  }
  std::shared_ptr<VoIPCall> call = callOf(*record);
  std::shared_ptr<ECDeviceDelegate> listener = delegate();
  if (call && !isMeetingJoin(*record) && listener) {
    // The reason is not overwritten, so a busy call is released with the code it failed with.
    call->callStatus = kReleased;
    listener->onCallEvents(call);
  }
  // These steps come after the report, so the record can still be found while the delegate handles
  // status 11.
  share.runningType = kIdle;
  share.removeVoIPCallBackForCallId(callid);
}

// Passes the digit on without looking for a record, so it reaches the delegate even for an unknown
// call id. kCallbackData holds a string here but a 32-bit number in the two media switch events
// below.
void ECDevice::onVoIP_ReceivedDTMFCallback(const AnswerDictionary& answer) {
  if (std::shared_ptr<ECDeviceDelegate> listener = delegate()) {
    listener->onReceiveFrom(answer.value<std::string>(AnswerDictionary::kCallId),
                            answer.value<std::string>(AnswerDictionary::kCallbackData));
  }
}

void ECDevice::onVoIP_SwitchCallMediaTypeRequestCallback(const AnswerDictionary& answer) {
  if (std::shared_ptr<ECDeviceDelegate> listener = delegate()) {
    listener->onSwitchCallMediaTypeRequest(answer.value<std::string>(AnswerDictionary::kCallId),
                                           answer.value<int32_t>(AnswerDictionary::kCallbackData));
  }
}

void ECDevice::onVoIP_SwitchCallMediaTypeResponseCallback(const AnswerDictionary& answer) {
  if (std::shared_ptr<ECDeviceDelegate> listener = delegate()) {
    listener->onSwitchCallMediaTypeResponse(answer.value<std::string>(AnswerDictionary::kCallId),
                                            answer.value<int32_t>(AnswerDictionary::kCallbackData));
  }
}

void ECDevice::onVoIP_RemoteVideoRatioChange(const AnswerDictionary& answer) {
  if (std::shared_ptr<ECDeviceDelegate> listener = delegate()) {
    listener->onCallVideoRatioChanged(answer.value<std::string>(AnswerDictionary::kCallId),
                                      answer.value<std::string>("voip"),
                                      answer.value<bool>("isConf"), answer.value<int32_t>("width"),
                                      answer.value<int32_t>("height"));
  }
}

std::optional<std::string> ECDevice::onNeedGetOfflineOfCallId() {
  std::shared_ptr<ECDeviceDelegate> listener = delegate();
  // Without a delegate the answer is the same as from a delegate that names no call: nullopt.
  return listener ? listener->onGetOfflineCallId() : std::nullopt;
}
