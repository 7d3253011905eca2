/*
 * Puts guards between the application and the core's flat functions, using state kept in
 * ECShareData. Placing a call stores a record under the call id; accepting, rejecting and sending
 * a digit look that record up first, and releasing removes it. The shared running type turns these
 * requests away during a meeting, moves to "in call" once the core accepts an answer, and goes
 * back to idle on reject or release. Refusals met while placing a call or asking for a call-back
 * are queued, so the delegate or completion hears of them after the method has returned. Settings
 * and statistics go more directly, with values narrowed to int and the core's structs copied into
 * shared objects.
 */
#include "engine/client/ECVoIPManagerImplement.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/client/CallStatisticsInfo.h"
#include "engine/client/CameraDeviceInfo.h"
#include "engine/client/ECAudioConfig.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCallBackEntity.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECShareData.h"
#include "engine/client/NetworkStatistic.h"
#include "engine/client/VoIPCall.h"
#include "engine/client/VoIPCallUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIDevice.h"
#include "servicecore/source/call/CallActionInterface.h"

namespace {

// Starting value of the outcome in makeCallWithType. It is compared there and goes neither to the
// core nor to the delegate.
constexpr int64_t kCallPlaced = 200;
constexpr int64_t kNotSupported = 170013;
constexpr int64_t kMeetingRuns = 170486;
constexpr int64_t kNoCaller = 170002;
constexpr const char* kNoCallerText = "主叫或被叫为空";
// Equal to kECCallRejectBusy in ECVoIPManager.h. If the two part, a busy rejection goes out as
// kDeclined.
constexpr int64_t kBusy = 175486;
constexpr int64_t kBusyCause = 486;
constexpr int64_t kDeclined = 175603;
// The answer when a request is turned down here without a code from the core; setVideoView also
// folds the core's failure codes into it.
constexpr int64_t kRefused = -1;
// The next three are values of ECShareData's runningType. This code writes idle and in-call, and
// just compares against in-meeting.
constexpr uint64_t kIdle = 0;
constexpr uint64_t kInCall = 1;
constexpr uint64_t kInMeeting = 2;
// A callStatus value, not a running type, although it shares the number 2 with kInMeeting.
constexpr uint64_t kFailed = 2;
constexpr int64_t kVideoCall = 1;
constexpr int kCallerDataType = 2;
constexpr int kUserAgentType = 1;
constexpr int kEchoCancellation = 1;
constexpr int kEchoCancellationMode = 4;
// Room for 64 characters of a call id and the closing zero.
constexpr size_t kCallIdBuffer = 65;

bool inMeeting() { return ECShareData::sharedInstance().runningType == kInMeeting; }

// The version text's fourth and fifth "#" pieces say whether the core has voice and video.
std::vector<std::string> versionPieces(const char* version) {
  // Empty pieces are kept so that positions stay fixed: "a##b" gives "a", "", "b". A null version
  // gives one empty piece, which later reads as a core without voice.
  std::vector<std::string> pieces;
  std::string text = version ? version : "";
  size_t start = 0;
  for (;;) {
    const size_t hash = text.find('#', start);
    pieces.push_back(
        text.substr(start, hash == std::string::npos ? std::string::npos : hash - start));
    // Tested after the push, so the text behind the last "#" is kept too.
    if (hash == std::string::npos) return pieces;
    start = hash + 1;
  }
}

// Removes the character that ends a field in callerData: "1;tel=2" becomes "1tel=2". An "=" may
// stay, since it cannot end a field.
std::string withoutSeparator(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != ';') kept += c;
  }
  return kept;
}

// Goes through the main thread because UIKit needs it and the system may answer a permission
// request on another thread. The alert gets an empty delegate, so nobody is told of the button
// press.
void showCameraAlert() {
  ECMainThread::performBlockOnMainThread([] {
    const std::string message =
        "请在“设置-隐私-相机”选项中允许【" + ECShareData::getBundleDisplayName() + "】访问你的相机";
    auto alert = std::make_shared<UIAlertView>("无法使用相机", message,
                                               std::weak_ptr<UIAlertViewDelegate>(), "确定");
    alert->show();
  });
}

}  // namespace

void ECVoIPManagerImplement::checkCameraAuthorization(int64_t callType) {
  using platform::AVCaptureDevice;
  if (!ECShareData::sharedInstance().isDisplayAuthWarn || callType != kVideoCall) return;
  // Compares the major version as a number: "6.1.3" gives 6 and returns, "10.2" gives 10 and goes
  // on. Compared as text, "10.2" would sort before "7".
  if (std::atoi(UIDevice::currentDevice()->systemVersion.c_str()) < 7) return;
  switch (AVCaptureDevice::authorizationStatusForMediaType()) {
    case AVCaptureDevice::kAuthorized:
      return;
    case AVCaptureDevice::kRestricted:
    case AVCaptureDevice::kDenied:
      showCameraAlert();
      return;
    case AVCaptureDevice::kNotDetermined:
      // The user may answer long after this method has returned, so the block captures nothing and
      // depends on no manager.
      AVCaptureDevice::requestAccessForMediaType([](bool granted) {
        if (!granted) showCameraAlert();
      });
      return;
  }
}

// The device holds this manager, so the way back is a weak pointer; a shared one would keep both
// alive for good.
ECVoIPManagerImplement::ECVoIPManagerImplement(std::weak_ptr<ECDevice> device)
    : device_(std::move(device)) {
  const ECCoreFunctions& core = ECCore();
  core.setCallOptionFlag(true);
  (void)core.setCodecNack(true, true);
  (void)core.setAudioConfigEnabled(kEchoCancellation, true, kEchoCancellationMode);
}

// Touches neither the records in ECShareData nor the core, so calls are not hung up by destroying
// the manager.
ECVoIPManagerImplement::~ECVoIPManagerImplement() {
  userPhoneNumber.clear();
  userName.clear();
}

// Whatever 64-bit value comes in, one of three constants comes out, so the casts to int in
// rejectCall and releaseCall lose nothing.
int64_t ECVoIPManagerImplement::reasonToSend(int64_t reason) {
  return reason == kBusy || reason == kBusyCause ? reason : kDeclined;
}

// Both fields are written even when empty: with nothing set the result is "tel=;nickname=;".
std::string ECVoIPManagerImplement::callerData(const std::string& tel,
                                               const std::string& nickname) {
  return "tel=" + withoutSeparator(tel) + ";nickname=" + withoutSeparator(nickname) + ";";
}

// Counts from the next call placed, since makeCallWithType builds the caller data anew; a call
// already running keeps what was sent.
void ECVoIPManagerImplement::setSelfName(const std::string& name) { userName = name; }

void ECVoIPManagerImplement::enterVoipCallFlow(bool entering) {
  ECShareData::enterVoipCallFlow(entering);
}

void ECVoIPManagerImplement::performBlockOnMainThread(Block block) {
  ECMainThread::performBlockOnMainThread(std::move(block));
}

// The block may run after the manager is gone, so the callers here queue blocks holding copies and
// weak pointers, not `this`.
void ECVoIPManagerImplement::performBolockDelayOnCurThread(Block block) {
  ECMainThread::performBolockDelayOnCurThread(std::move(block));
}

// Calling an empty std::function throws std::bad_function_call, hence the test.
void ECVoIPManagerImplement::callBlock(const Block& block) const {
  if (block) block();
}

// True when a record exists under the id and holds a call that is not null. The mark in argv2 is
// not looked at.
bool ECVoIPManagerImplement::hasCall(const std::string& callid) const {
  std::shared_ptr<ECCallBackBlock> record =
      ECShareData::sharedInstance().getVoIPCallBackOfCallId(callid);
  if (!record) return false;
  // The pointer form of any_cast yields null for another stored type, where the reference form
  // would throw.
  const auto* call = std::any_cast<std::shared_ptr<VoIPCall>>(&record->argv1);
  return call && *call;
}

void ECVoIPManagerImplement::reportFailedCallLater(const std::string& callid, int64_t callType,
                                                   const std::string& called, int64_t reason) {
  std::shared_ptr<ECDevice> device = device_.lock();
  // Without a delegate at this moment the event is dropped, even if one is set before the delay is
  // over.
  if (!device || !device->delegate()) return;
  auto call = std::make_shared<VoIPCall>();
  call->callID = callid;
  call->callDirect = 0;
  call->callType = callType;
  call->callee = called;
  call->reason = reason;
  call->callStatus = kFailed;
  // The waiting block must not keep the device alive, but it shares the call object, which has no
  // other owner.
  std::weak_ptr<ECDevice> weak = device_;
  performBolockDelayOnCurThread([weak, call] {
    std::shared_ptr<ECDevice> alive = weak.lock();
    if (!alive) return;
    // Asked again at delivery, so a delegate exchanged during the wait gets the event and a
    // removed one does not.
    if (std::shared_ptr<ECDeviceDelegate> delegate = alive->delegate())
      delegate->onCallEvents(call);
  });
}

// --- ECVoIPCallManager

std::string ECVoIPManagerImplement::makeCallWithType(int64_t callType, const std::string& called) {
  // Taken before the checks so that a refused call has an id to return and to report. Reading
  // platform::Clock lets a manual clock fix the value.
  const std::string timeText =
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                         platform::Clock::current().date().time_since_epoch())
                         .count());
  const ECCoreFunctions& core = ECCore();
  const std::vector<std::string> pieces = versionPieces(core.getVersion());
  const bool voice = pieces.size() > 3 && pieces[3] == "voice=true";
  const bool video = pieces.size() > 4 && pieces[4] == "video=true";
  int64_t outcome = kCallPlaced;
  // Voice is needed for all call types, video just for type 1.
  if (!voice || (callType == kVideoCall && !video)) outcome = kNotSupported;
  // Runs before the refusal is acted on, so a video call turned down below can still bring up the
  // camera alert.
  checkCameraAuthorization(callType);
  // Comes after the support check and overwrites it: in a meeting without voice the reason is
  // 170486, not 170013.
  if (inMeeting()) outcome = kMeetingRuns;
  if (outcome != kCallPlaced) {
    reportFailedCallLater(timeText, callType, called, outcome);
    return timeText;
  }

  // Handed over before makeCall, which takes no caller data of its own.
  const std::string data = callerData(userPhoneNumber, userName);
  (void)core.setUserData(kCallerDataType, data.c_str());
  const char* written = nullptr;
  const int result = core.makeCall(&written, static_cast<int>(callType), called.c_str());
  // strncpy adds no closing zero when the source fills the space, so the zeroed buffer and the
  // limit of 64 supply it. A null `written` leaves the id empty.
  char buffer[kCallIdBuffer] = {};
  if (written) std::strncpy(buffer, written, kCallIdBuffer - 1);
  const std::string callid = buffer;
  // No record is stored for a failed call, so a later accept or reject with this id answers
  // kRefused.
  if (result != 0) {
    reportFailedCallLater(callid, callType, called, result);
    return callid;
  }
  auto call = std::make_shared<VoIPCall>();
  call->callID = callid;
  call->callDirect = 0;
  call->callType = callType;
  call->callee = called;
  auto record = std::make_shared<ECCallBackBlock>();
  // hasCall looks for exactly std::shared_ptr<VoIPCall> in this field; storing any other pointer
  // type would make the call unknown to it.
  record->argv1 = call;
  record->argv2 = kOrdinaryCallMark;
  // The core names the call, so the record can be stored only after makeCall. The running type
  // stays as it is until acceptCall succeeds.
  ECShareData::sharedInstance().setVoIPCallBack(record, callid);
  return callid;
}

void ECVoIPManagerImplement::makeCallback(const std::shared_ptr<ECCallBackEntity>& entity,
                                          CallBackCompletion completion) {
  // The outer lambda may hold references because it runs before the method returns; the queued
  // inner one copies completion, error and entity, which must last through the delay.
  const auto refuse = [this, &entity, &completion](const ECError& error) {
    if (!completion) return;
    performBolockDelayOnCurThread([completion, error, entity] { completion(error, entity); });
  };
  // The null test comes first because the others read through the pointer. The completion gets the
  // entity back as given, null included.
  if (!entity || entity->src.empty() || entity->dest.empty()) {
    refuse(ECError::errorWithNSError(kNoCaller, kNoCallerText));
    return;
  }
  unsigned int clientNo = 0;
  const int result =
      ECCore().makeCallback(&clientNo, entity->src.c_str(), entity->dest.c_str(),
                            entity->srcSerNum.c_str(), entity->destSerNum.c_str(), nullptr, 0);
  // Zero is not taken as a request number, since the number is the key under which the waiting
  // record is found.
  if (result == 0 && clientNo != 0) {
    if (!completion) return;
    auto record = std::make_shared<ECCallBackBlock>();
    record->argv1 = entity;
    // Adapts the typed completion to the record's std::any form. A value of another type reaches
    // the completion as a null entity.
    record->oneObjectCompletion = [completion](const ECError& error, const std::any& value) {
      const auto* stored = std::any_cast<std::shared_ptr<ECCallBackEntity>>(&value);
      completion(error, stored ? *stored : nullptr);
    };
    ECShareData::sharedInstance().setCallback(record, clientNo);
    return;
  }
  refuse(ECError::errorWithCode(result));
}

int64_t ECVoIPManagerImplement::acceptCall(const std::string& callid) {
  if (inMeeting()) return kMeetingRuns;
  if (!hasCall(callid)) return kRefused;
  const int result = ECCore().acceptCall(callid.c_str(), 0);
  // Set after the core has agreed, so a failed answer leaves the running type as it was.
  if (result == 0) ECShareData::sharedInstance().runningType = kInCall;
  return result;
}

int64_t ECVoIPManagerImplement::acceptCall(const std::string& callid, int64_t mediaType) {
  // Stops the ring before the checks, so the sound ends even when the answer is refused.
  if (std::shared_ptr<ECDevice> device = device_.lock()) device->stopSound();
  if (inMeeting()) return kMeetingRuns;
  if (!hasCall(callid)) return kRefused;
  // Alerting is reported before the answer. Its result is dropped, so a failure there does not
  // hold up acceptCall.
  const ECCoreFunctions& core = ECCore();
  (void)core.alertingCall(callid.c_str());
  const int result = core.acceptCall(callid.c_str(), static_cast<int>(mediaType));
  if (result == 0) ECShareData::sharedInstance().runningType = kInCall;
  return result;
}

int64_t ECVoIPManagerImplement::rejectCall(const std::string& callid, int64_t reason) {
  const int64_t sent = reasonToSend(reason);
  // Done before the record is looked up, so the call flow ends even for an unknown id; the running
  // type then stays unchanged.
  ECShareData::enterVoipCallFlow(false);
  if (!hasCall(callid)) return kRefused;
  const int result = ECCore().releaseCall(callid.c_str(), static_cast<int>(sent));
  // Reset whatever the core answered. The record stays stored, unlike in releaseCall.
  ECShareData::sharedInstance().runningType = kIdle;
  return result;
}

// Needs no record: the local state is cleared first and the core is asked in every case, so its
// failure code comes back with the record already gone.
int64_t ECVoIPManagerImplement::releaseCall(const std::string& callid, int64_t reason) {
  const int64_t sent = reasonToSend(reason);
  ECShareData& share = ECShareData::sharedInstance();
  ECShareData::enterVoipCallFlow(false);
  share.runningType = kIdle;
  if (!callid.empty()) share.removeVoIPCallBackForCallId(callid);
  return ECCore().releaseCall(callid.c_str(), static_cast<int>(sent));
}

int64_t ECVoIPManagerImplement::releaseCall(const std::string& callid) {
  return releaseCall(callid, kDeclined);
}

int64_t ECVoIPManagerImplement::sendDTMF(const std::string& callid, const std::string& dtmf) {
  // The empty test guards dtmf[0] below, which sends one character: "12" sends "1".
  if (inMeeting() || !hasCall(callid) || dtmf.empty()) return kRefused;
  return ECCore().sendDTMF(callid.c_str(), dtmf[0]);
}

std::optional<std::string> ECVoIPManagerImplement::getCurrentCall() {
  const char* current = ECCore().getCurrentCall();
  // Building a std::string from a null pointer is undefined, so null becomes "no call" first.
  if (!current) return std::nullopt;
  return std::string(current);
}

int64_t ECVoIPManagerImplement::requestSwitchCallMediaType(const std::string& callid,
                                                           int64_t mediaType) {
  return ECCore().requestSwitchCallMediaType(callid.c_str(), static_cast<int>(mediaType));
}

int64_t ECVoIPManagerImplement::responseSwitchCallMediaType(const std::string& callid,
                                                            int64_t mediaType) {
  return ECCore().responseSwitchCallMediaType(callid.c_str(), static_cast<int>(mediaType));
}

// --- ECVoIPSetManager

void ECVoIPManagerImplement::setVoipCallUserInfo(const VoIPCallUserInfo& info) {
  // Both values are replaced, so an empty one in `info` clears what was set before.
  userPhoneNumber = info.phoneNum;
  userName = info.nickName;
}

void ECVoIPManagerImplement::setSelfPhoneNumber(const std::string& phoneNumber) {
  userPhoneNumber = phoneNumber;
}

int64_t ECVoIPManagerImplement::setMute(bool on) { return ECCore().setMute(on); }

bool ECVoIPManagerImplement::getMuteStatus() { return ECCore().getMuteStatus(); }

int64_t ECVoIPManagerImplement::enableLoudsSpeaker(bool enable) {
  return ECCore().enableLoudsSpeaker(enable);
}

bool ECVoIPManagerImplement::getLoudsSpeakerStatus() { return ECCore().getLoudsSpeakerStatus(); }

int64_t ECVoIPManagerImplement::setVideoView(UIView* view, UIView* localView) {
  // Failure codes are not passed on: 171003 and -7 both come back as -1.
  return ECCore().setVideoView(view, localView) == 0 ? 0 : kRefused;
}

std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>>
ECVoIPManagerImplement::getCameraInfo() {
  const ECCoreFunctions& core = ECCore();
  if (!core.isVoipEnabled()) return std::nullopt;
  CameraInfo* cameras = nullptr;
  const int count = core.getCameraInfo(&cameras);
  std::vector<std::shared_ptr<CameraDeviceInfo>> listed;
  // Guards against a null array with a count; a zero or negative count lists nothing.
  for (int i = 0; cameras && i < count; ++i) {
    const CameraInfo& camera = cameras[i];
    auto info = std::make_shared<CameraDeviceInfo>();
    info->index = camera.index;
    // strnlen stops at the array's end, so a name filling it without a closing zero is not read
    // beyond.
    info->name = std::string(camera.name, strnlen(camera.name, sizeof(camera.name)));
    if (camera.capability && camera.capabilityCount > 0) {
      // The array exists just for cameras with formats; for others it stays unset rather than
      // empty.
      info->capabilityArray.emplace();
      for (int c = 0; c < camera.capabilityCount; ++c) {
        auto format = std::make_shared<CameraCapabilityInfo>();
        format->width = camera.capability[c].width;
        format->height = camera.capability[c].height;
        format->maxfps = camera.capability[c].maxfps;
        info->capabilityArray->push_back(std::move(format));
      }
    }
    listed.push_back(std::move(info));
  }
  // No cameras and no call support look the same to the caller: std::nullopt.
  if (listed.empty()) return std::nullopt;
  return listed;
}

int64_t ECVoIPManagerImplement::selectCamera(int64_t cameraIndex, int64_t capabilityIndex,
                                             int64_t fps, uint64_t rotate) {
  const ECCoreFunctions& core = ECCore();
  if (!core.isVoipEnabled()) return kNotSupported;
  return core.selectCamera(static_cast<int>(cameraIndex), static_cast<int>(capabilityIndex),
                           static_cast<int>(fps), static_cast<int>(rotate), false);
}

void ECVoIPManagerImplement::setCodecEnabledWithCodec(int64_t codec, bool enabled) {
  (void)ECCore().setCodecEnabled(static_cast<int>(codec), enabled);
}

bool ECVoIPManagerImplement::getCondecEnabelWithCodec(int64_t codec) {
  return ECCore().getCodecEnabled(static_cast<int>(codec));
}

void ECVoIPManagerImplement::setUserAgent(const std::string& agent) {
  (void)ECCore().setUserData(kUserAgentType, agent.c_str());
}

int64_t ECVoIPManagerImplement::setAudioConfigEnabledWithType(int64_t type, bool enabled,
                                                              int64_t mode) {
  return ECCore().setAudioConfigEnabled(static_cast<int>(type), enabled, static_cast<int>(mode));
}

std::shared_ptr<ECAudioConfig> ECVoIPManagerImplement::getAudioConfigEnabelWithType(int64_t type) {
  bool enabled = false;
  int mode = 0;
  // A failed query gives null, so callers can tell it from a setting that is switched off.
  if (ECCore().getAudioConfigEnabled(static_cast<int>(type), &enabled, &mode) != 0) return nullptr;
  auto config = std::make_shared<ECAudioConfig>();
  config->audioType = static_cast<uint64_t>(type);
  config->enable = enabled;
  config->audioMode = mode;
  return config;
}

void ECVoIPManagerImplement::setVideoBitRates(int64_t bitrate) {
  ECCore().setVideoBitRates(static_cast<int>(bitrate));
}

std::shared_ptr<CallStatisticsInfo> ECVoIPManagerImplement::getCallStatisticsWithCallid(
    const std::string& callid, int64_t type) {
  // The core's struct, not the class of the same name returned below; the fields are copied one by
  // one.
  serphone::CallStatisticsInfo figures;
  if (ECCore().getCallStatistics(callid.c_str(), type != 0, &figures) != 0) return nullptr;
  auto statistics = std::make_shared<CallStatisticsInfo>();
  statistics->rlFractionLost = figures.rlFractionLost;
  statistics->rlCumulativeLost = figures.rlCumulativeLost;
  statistics->rlExtendedMax = figures.rlExtendedMax;
  statistics->rlJitterSamples = figures.rlJitterSamples;
  statistics->rlRttMs = figures.rlRttMs;
  statistics->rlBytesSent = figures.rlBytesSent;
  statistics->rlPacketsSent = figures.rlPacketsSent;
  statistics->rlBytesReceived = figures.rlBytesReceived;
  statistics->rlPacketsReceived = figures.rlPacketsReceived;
  return statistics;
}

std::shared_ptr<NetworkStatistic> ECVoIPManagerImplement::getNetworkStatisticWithCallId(
    const std::string& callid) {
  if (callid.empty() || inMeeting()) return nullptr;
  // The order is fixed by the core call: duration, then sent and received for sim, then sent and
  // received for wifi.
  long long figures[5] = {};
  if (ECCore().getNetworkStatistic(callid.c_str(), &figures[0], &figures[1], &figures[2],
                                   &figures[3], &figures[4]) != 0) {
    return nullptr;
  }
  auto statistic = std::make_shared<NetworkStatistic>();
  statistic->duration = figures[0];
  statistic->txBytes_sim = figures[1];
  statistic->rxBytes_sim = figures[2];
  statistic->txBytes_wifi = figures[3];
  statistic->rxBytes_wifi = figures[4];
  return statistic;
}
