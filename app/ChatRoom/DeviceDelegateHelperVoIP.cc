// The call and meeting half of DeviceDelegateHelper.
#include <nlohmann/json.hpp>

#include "app/ChatRoom/CallScreen.h"
#include "app/ChatRoom/ChatApplicationDelegate.h"
#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECVoIPManager.h"
#include "engine/client/VoIPCall.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Call type 1 picks the video screen. Any other value, such as the 0 of a voice call, falls
// through to the voice screen.
constexpr int64_t kVideoCall = 1;
constexpr uint64_t kCallAnswered = 4;
constexpr uint64_t kInterphoneStarted = 201;
constexpr uint64_t kInterphoneEnded = 204;
constexpr const char* kCallerName = "ECMeetingDelegate_CallerName";
constexpr const char* kCallerPhone = "ECMeetingDelegate_CallerPhone";
constexpr const char* kCallerConfId = "ECMeetingDelegate_CallerConfId";

// Gives null when there is no current device or no manager is set on it, so callers must test the
// result before using it.
std::shared_ptr<ECVoIPManager> voipManager() {
  ECDevice* device = ECDevice::currentDevice();
  return device ? device->VoIPManager : nullptr;
}

// Reads one string without throwing: data that is not an object, an absent key and a value of
// another type all give an empty string. For {"k": 5} the key k gives an empty string, not "5".
std::string textOf(const nlohmann::json& data, const char* key) {
  auto found = data.is_object() ? data.find(key) : data.end();
  return found != data.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The screen that presents over the application: the top of the root's navigation stack, or the
// root itself. A navigation stack presented over the root (the module's home opens in one) stands
// for the root: its top presents.
std::shared_ptr<UIViewController> topScreen() {
  // Owns the delegate's window for the length of the call, because the raw pointer below is used
  // to read it.
  std::shared_ptr<UIWindow> window;
  if (auto application = ChatApplicationDelegate::installed()) window = application->window();
  UIWindow* shown = window.get();
  // The key window stands in when no delegate is installed or the delegate has no window.
  if (!shown) shown = UIApplication::sharedApplication()->keyWindow();
  if (!shown) return nullptr;
  std::shared_ptr<UIViewController> root = shown->rootViewController();
  // Only a presented navigation stack takes the root's place. Any other presented screen, a call
  // screen for instance, leaves the root in charge, and CallScreen::present() then has to deal
  // with it.
  if (auto presented = std::dynamic_pointer_cast<UINavigationController>(
          root ? root->presentedViewController() : nullptr)) {
    root = presented;
  }
  if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(root)) {
    return navigation->topViewController();
  }
  return root;
}

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

}  // namespace

// Writes under the lock that onGetOfflineCallId() reads under, because the engine can ask for the
// id on its parse queue while the main thread clears it.
void DeviceDelegateHelper::clearWaitingCallId() {
  std::lock_guard<std::mutex> hold(callIdLock_);
  if (auto application = ChatApplicationDelegate::installed()) application->setCallid("");
}

// Copies the id under the lock and judges the copy after letting go. An empty id means that no
// call is waiting. Reading does not clear the id.
std::optional<std::string> DeviceDelegateHelper::onGetOfflineCallId() {
  std::string callid;
  {
    std::lock_guard<std::mutex> hold(callIdLock_);
    if (auto application = ChatApplicationDelegate::installed()) callid = application->callid();
  }
  if (callid.empty()) return std::nullopt;
  return callid;
}

// Answers true whenever the line is busy, even with no manager to send the rejection through, so
// the callers stop before they build a screen for a second call.
bool DeviceDelegateHelper::rejectWhenBusy(const std::string& callid) {
  if (!DemoGlobalClass::sharedInstance().isCallBusy) return false;
  if (auto manager = voipManager()) (void)manager->rejectCall(callid, kECCallRejectBusy);
  return true;
}

// Last step of both kinds of incoming call. Without a screen or a presenter it returns before the
// busy flag is set, so a call that could not be shown does not get the next one rejected.
std::optional<std::string> DeviceDelegateHelper::takeIncomingCall(
    const std::string& callid, const std::shared_ptr<UIViewController>& screen) {
  std::shared_ptr<UIViewController> presenter = topScreen();
  if (!screen || !presenter) {
    ChatRoomLog::log("incoming call " + callid + " not shown: no call screen or window");
    return std::nullopt;
  }
  if (!CallScreen::present(*presenter, screen)) {
    ChatRoomLog::log("incoming call " + callid + " not shown: another screen is presented");
  }
  DemoGlobalClass::sharedInstance().isCallBusy = true;
  return std::nullopt;  // the engine's own ring
}

// Clears the waiting id before the busy check, so a call that is then rejected has cleared it too.
// An empty string tells the engine not to ring, while nullopt leaves the ring to the engine.
std::optional<std::string> DeviceDelegateHelper::onIncomingCallReceived(
    const std::string& callid, const std::string& callerAccount, const std::string& callerPhone,
    const std::string& callerName, int64_t callType) {
  clearWaitingCallId();
  if (rejectWhenBusy(callid)) return std::string();  // no ring
  std::shared_ptr<IncomingCallScreens> screens = IncomingCallScreens::installed();
  // A null screen sends the call to the logging branch of takeIncomingCall(): nothing is presented
  // and the line stays free.
  if (!screens) return takeIncomingCall(callid, nullptr);
  if (callType == kVideoCall) {
    // The video screen is given the caller's account and no phone number; the voice screen below
    // gets both.
    return takeIncomingCall(
        callid, screens->makeVideoViewController(callerName, callerAccount,
                                                 IncomingCallScreens::kVideoCallIncoming, callid));
  }
  return takeIncomingCall(callid, screens->makeVoipIncomingViewController(
                                      callerName, callerPhone, callid, callerAccount,
                                      IncomingCallScreens::kVoipIncomingStatus));
}

// Shares the busy check and the presenting step with ordinary calls, but leaves the waiting call
// id as it is. The voice screen gets the value under kCallerConfId where an ordinary call passes
// the account, and the video screen gets the phone in that place.
std::optional<std::string> DeviceDelegateHelper::onMeetingCallReceived(
    const std::string& callid, int64_t callType, const nlohmann::json& meetingData) {
  if (rejectWhenBusy(callid)) return std::string();
  std::shared_ptr<IncomingCallScreens> screens = IncomingCallScreens::installed();
  if (!screens) return takeIncomingCall(callid, nullptr);
  const std::string name = textOf(meetingData, kCallerName);
  const std::string phone = textOf(meetingData, kCallerPhone);
  if (callType == kVideoCall) {
    return takeIncomingCall(
        callid, screens->makeVideoViewController(name, phone,
                                                 IncomingCallScreens::kVideoCallIncoming, callid));
  }
  return takeIncomingCall(callid, screens->makeVoipIncomingViewController(
                                      name, phone, callid, textOf(meetingData, kCallerConfId),
                                      IncomingCallScreens::kVoipIncomingStatus));
}

// The flag is set before the notice goes out, so an observer that reads it while handling the
// notice already sees a busy line. Other statuses leave the flag alone, and a null call is still
// posted.
void DeviceDelegateHelper::onCallEvents(const std::shared_ptr<VoIPCall>& call) {
  if (call && call->callStatus == kCallAnswered)
    DemoGlobalClass::sharedInstance().isCallBusy = true;
  center().postNotificationName(kCallEvent, call);
}

void DeviceDelegateHelper::onReceiveFrom(const std::string& /*callid*/,
                                         const std::string& /*dtmf*/) {}

// Sends the requested media type straight back as the answer, so the switch is not put to the user
// here. Without a manager no answer goes out.
void DeviceDelegateHelper::onSwitchCallMediaTypeRequest(const std::string& callid,
                                                        int64_t mediaType) {
  if (auto manager = voipManager()) (void)manager->responseSwitchCallMediaType(callid, mediaType);
}

void DeviceDelegateHelper::onSwitchCallMediaTypeResponse(const std::string& /*callid*/,
                                                         int64_t /*mediaType*/) {}

// Updates the list before posting, so observers find it current. Types other than 201 and 204 do
// not touch it, and a message that is null or has no id is still posted.
void DeviceDelegateHelper::onReceiveInterphoneMeetingMsg(
    const std::shared_ptr<ECInterphoneMeetingMsg>& msg) {
  if (msg && msg->interphoneId && !msg->interphoneId->empty()) {
    DemoGlobalClass& state = DemoGlobalClass::sharedInstance();
    if (msg->type == kInterphoneStarted) state.addInterphone(*msg->interphoneId);
    if (msg->type == kInterphoneEnded) state.removeInterphone(*msg->interphoneId);
  }
  center().postNotificationName(kReceiveInterphoneMeetingMsg, msg);
}

void DeviceDelegateHelper::onReceiveMultiVoiceMeetingMsg(
    const std::shared_ptr<ECMultiVoiceMeetingMsg>& msg) {
  center().postNotificationName(kReceiveMultiVoiceMeetingMsg, msg);
}

void DeviceDelegateHelper::onReceiveMultiVideoMeetingMsg(
    const std::shared_ptr<ECMultiVideoMeetingMsg>& msg) {
  center().postNotificationName(kReceiveMultiVideoMeetingMsg, msg);
}
