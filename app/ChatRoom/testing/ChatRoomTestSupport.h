#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/AddressBookChecker.h"
#include "app/ChatRoom/ChatApplicationDelegate.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

class ECMessage;
class UIViewController;
class UIWindow;

namespace chatroom::test {

// A received text message of `sessionId` from its peer.
std::shared_ptr<ECMessage> textMessage(const std::string& sessionId, const std::string& id,
                                       int64_t time, const std::string& text);

// A test with an application home of its own, the shared store (opened by the test) and the chat
// module's log collected.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest();
  ~StoreTest() override;

  bool logged(const std::string& part) const;
  using Messages = IMMsgDBAccess::Messages;

  platform::test::ScopedTemporaryHome home_;
  IMMsgDBAccess& store_ = IMMsgDBAccess::sharedInstance();

 private:
  mutable std::mutex logLock_;
  std::vector<std::string> log_;  // Guarded by logLock_.
};

// Keeps every post of the named notifications, in order, with what was true when it came.
class NotificationLog {
 public:
  explicit NotificationLog(std::vector<std::string> names,
                           std::function<std::string()> alsoNote = {});
  ~NotificationLog();
  NotificationLog(const NotificationLog&) = delete;
  NotificationLog& operator=(const NotificationLog&) = delete;

  struct Entry {
    platform::Notification notification;
    std::string note;  // what alsoNote said at the post
  };
  std::vector<Entry> entries() const;
  std::vector<Entry> of(const std::string& name) const;
  size_t count(const std::string& name) const { return of(name).size(); }

 private:
  mutable std::mutex lock_;
  std::vector<Entry> entries_;  // Guarded by lock_.
  std::vector<platform::ObserverToken> tokens_;
};

// The call manager's stand-in: keeps the call-control requests as lines.
class RecordingVoIPManager : public ECVoIPManager {
 public:
  std::vector<std::string> lines() const;

  // The call id makeCallWithType gives, the cameras getCameraInfo reports (none by default), the
  // result of acceptCall, and the views setVideoView was last given. Main thread.
  std::string madeCallId = "call-1";
  std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>> cameras;
  int64_t acceptResult = 0;
  UIView* videoView = nullptr;
  UIView* localVideoView = nullptr;

  std::string makeCallWithType(int64_t callType, const std::string& called) override;
  int64_t acceptCall(const std::string& callid) override;
  int64_t acceptCall(const std::string& callid, int64_t mediaType) override;
  int64_t rejectCall(const std::string& callid, int64_t reason) override;
  int64_t releaseCall(const std::string& callid, int64_t reason) override;
  int64_t releaseCall(const std::string& callid) override;
  int64_t sendDTMF(const std::string& callid, const std::string& dtmf) override;
  std::optional<std::string> getCurrentCall() override;
  int64_t requestSwitchCallMediaType(const std::string& callid, int64_t mediaType) override;
  int64_t responseSwitchCallMediaType(const std::string& callid, int64_t mediaType) override;
  void makeCallback(const std::shared_ptr<ECCallBackEntity>& entity,
                    CallBackCompletion completion) override;

  // The settings are not what the chat module drives: they record their name and do nothing.
  void setVoipCallUserInfo(const VoIPCallUserInfo& info) override;
  void setSelfPhoneNumber(const std::string& phoneNumber) override;
  int64_t setMute(bool on) override;
  bool getMuteStatus() override { return false; }
  int64_t enableLoudsSpeaker(bool enable) override;
  bool getLoudsSpeakerStatus() override { return false; }
  int64_t setVideoView(UIView* view, UIView* localView) override;
  std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>> getCameraInfo() override {
    return cameras;
  }
  int64_t selectCamera(int64_t cameraIndex, int64_t capabilityIndex, int64_t fps,
                       uint64_t rotate) override;
  void setCodecEnabledWithCodec(int64_t codec, bool enabled) override;
  bool getCondecEnabelWithCodec(int64_t /*codec*/) override { return false; }
  void setUserAgent(const std::string& agent) override;
  int64_t setAudioConfigEnabledWithType(int64_t type, bool enabled, int64_t mode) override;
  std::shared_ptr<ECAudioConfig> getAudioConfigEnabelWithType(int64_t /*type*/) override {
    return nullptr;
  }
  void setVideoBitRates(int64_t bitrate) override;
  std::shared_ptr<CallStatisticsInfo> getCallStatisticsWithCallid(const std::string& /*callid*/,
                                                                  int64_t /*type*/) override {
    return nullptr;
  }
  std::shared_ptr<NetworkStatistic> getNetworkStatisticWithCallId(
      const std::string& /*callid*/) override {
    return nullptr;
  }

 private:
  int64_t add(std::string line);
  mutable std::mutex lock_;
  std::vector<std::string> lines_;  // Guarded by lock_.
};

// The call screens' stand-in: makes plain screens titled after what they were made with.
class RecordingCallScreens : public IncomingCallScreens {
 public:
  std::shared_ptr<UIViewController> makeVideoViewController(const std::string& callerName,
                                                            const std::string& voipNo,
                                                            int callstatus,
                                                            const std::string& callID) override;
  std::shared_ptr<UIViewController> makeVoipIncomingViewController(const std::string& name,
                                                                   const std::string& phoneNO,
                                                                   const std::string& callID,
                                                                   const std::string& contactVoip,
                                                                   int status) override;
  std::shared_ptr<UIViewController> makeVoipCallController(const std::string& callerName,
                                                           const std::string& callerNo,
                                                           const std::string& voipNo,
                                                           int callType) override;
};

// The application delegate's stand-in.
class RecordingApplication : public ChatApplicationDelegate {
 public:
  std::shared_ptr<UIWindow> window() override { return window_; }
  std::string callid() override;
  void setCallid(const std::string& callid) override;
  void updateSoftAlertViewShow(const std::string& text, bool isForceUpdate) override;

  std::shared_ptr<UIWindow> window_;
  std::vector<std::string> prompts;  // "<text> <force 0/1>"

 private:
  std::mutex lock_;
  std::string callid_;  // Guarded by lock_.
};

// The address book's stand-in: a phone number -> name table.
class RecordingAddressBook : public AddressBookChecker {
 public:
  std::optional<std::string> checkAddressBook(const std::string& phone) override;
  std::map<std::string, std::optional<std::string>> names;
};

}  // namespace chatroom::test
