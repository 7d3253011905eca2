#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/client/ECDeviceDelegate.h"

class ECMessage;
class UIViewController;

namespace platform::media {
class SystemSound;
}

// The chat module's receiver of the engine's events, made the engine's delegate at start-up. It
// stores received messages (live, offline and from the desk) and group notices through
// DeviceDBHelper, plays the new-message sound or vibration, starts media downloads, keeps the
// shared state of DemoGlobalClass and posts the notifications the screens observe. Its call and
// meeting half (DeviceDelegateHelperVoIP.cc) presents incoming calls through the call screens,
// rejects a second one as busy and passes call events and meeting notices on.
//
// Threads: as the engine calls it, the main thread for everything that touches the store, the
// sounds or the screens; onOfflineMessageCount, onGetOfflineMessage and onGetOfflineCallId come
// on the engine's parse queue, onSystemEvents on the telephony thread. The open chat's id and the
// waiting call id each have a lock of their own (leaves).
class DeviceDelegateHelper : public ECDeviceDelegate,
                             public std::enable_shared_from_this<DeviceDelegateHelper> {
 public:
  // Notifications (object as noted).
  static constexpr const char* kNetworkChanged = "KNOTIFICATION_onNetworkChanged";  // int64_t
  static constexpr const char* kSystemEvent = "KNOTIFICATION_onSystemEvent";        // int
  static constexpr const char* kConnected = "KNOTIFICATION_onConnected";            // ECError
  static constexpr const char* kNeedInputName = "KNOTIFICATION_needInputName";
  static constexpr const char* kMessageChanged = "KNOTIFICATION_onMesssageChanged";  // ECMessage
  // User info "msgid" and "sessionid" (texts).
  static constexpr const char* kReceiveMessageDelete = "KNOTIFICATION_ReceiveMessageDelete";
  static constexpr const char* kHaveHistoryMessage = "KNOTIFICATION_haveHistoryMessage";
  static constexpr const char* kHistoryMessageCompletion = "KNOTIFICATION_HistoryMessageCompletion";
  static constexpr const char* kRecordingAmplitude =
      "KNOTIFICATION_onRecordingAmplitude";  // double
  static constexpr const char* kReceivedGroupNotice =
      "KNOTIFICATION_onReceivedGroupNotice";                              // ECGroupNoticeMessage
  static constexpr const char* kCallEvent = "KNOTIFICATION_onCallEvent";  // VoIPCall
  static constexpr const char* kReceiveInterphoneMeetingMsg =
      "KNOTIFICATION_onReceiveInterphoneMeetingMsg";
  static constexpr const char* kReceiveMultiVoiceMeetingMsg =
      "KNOTIFICATION_onReceiveMultiVoiceMeetingMsg";
  static constexpr const char* kReceiveMultiVideoMeetingMsg =
      "KNOTIFICATION_onReceiveMultiVideoMeetingMsg";

  // The version of this client; a newer one announced by the engine raises the update prompt.
  static constexpr const char* kSoftVersion = "5.1.8r";
  static constexpr const char* kNewVersionText = "有新版本发布啦！";
  static constexpr int64_t kForcedUpdateMode = 2;

  static std::shared_ptr<DeviceDelegateHelper> sharedInstance();

  DeviceDelegateHelper();
  ~DeviceDelegateHelper() override;

  // The id of the chat on screen; the chat screen sets it and clears it when it goes away.
  std::optional<std::string> sessionId() const;
  void setSessionId(const std::optional<std::string>& sessionId);
  // The number of offline messages the engine announced last (parse queue).
  std::atomic<uint64_t> offlineCount{0};

  // The new-message sound rule for a message of `sessionId` (none for notices and the end of
  // offline messages).
  void playRecMsgSound(const std::optional<std::string>& sessionId);

  // True when `version` is newer than `than`, comparing the numbers of their dot-separated parts
  // (a part's leading digits; missing parts count 0): "5.1.10" is newer than "5.1.8r".
  static bool isNewerVersion(const std::string& version, const std::string& than);

  // ECDeviceDelegate
  void onSystemEvents(int event) override;
  void onConnectState(uint64_t state, const std::optional<ECError>& error) override;
  void onServicePersonVersion(uint64_t version) override;
  void onSoftVersion(const std::string& version, int64_t updateMode,
                     const std::string& updateDesc) override;
  void onReachbilityChanged(int64_t networkType) override;
  // ECChatDelegate
  void onReceiveMessage(const std::shared_ptr<ECMessage>& message) override;
  void onOfflineMessageCount(uint64_t count) override;
  std::optional<int64_t> onGetOfflineMessage() override;
  void onReceiveOfflineMessage(const std::shared_ptr<ECMessage>& message) override;
  void onReceiveOfflineCompletion(bool isCompletion) override;
  void onReceiveMessageNotify(const std::shared_ptr<ECMessageNotifyMsg>& notice) override;
  void onRecordingAmplitude(double amplitude) override;
  // ECDeskDelegate
  void onReceiveDeskMessage(const std::shared_ptr<ECMessage>& message) override;
  // ECGroupDelegate
  void onReceiveGroupNoticeMessage(const std::shared_ptr<ECGroupNoticeMessage>& notice) override;
  // ECVoIPCallDelegate
  std::optional<std::string> onIncomingCallReceived(const std::string& callid,
                                                    const std::string& callerAccount,
                                                    const std::string& callerPhone,
                                                    const std::string& callerName,
                                                    int64_t callType) override;
  std::optional<std::string> onMeetingCallReceived(const std::string& callid, int64_t callType,
                                                   const nlohmann::json& meetingData) override;
  void onCallEvents(const std::shared_ptr<VoIPCall>& call) override;
  void onReceiveFrom(const std::string& callid, const std::string& dtmf) override;
  void onSwitchCallMediaTypeRequest(const std::string& callid, int64_t mediaType) override;
  void onSwitchCallMediaTypeResponse(const std::string& callid, int64_t mediaType) override;
  std::optional<std::string> onGetOfflineCallId() override;
  // ECMeetingDelegate
  void onReceiveInterphoneMeetingMsg(const std::shared_ptr<ECInterphoneMeetingMsg>& msg) override;
  void onReceiveMultiVoiceMeetingMsg(const std::shared_ptr<ECMultiVoiceMeetingMsg>& msg) override;
  void onReceiveMultiVideoMeetingMsg(const std::shared_ptr<ECMultiVideoMeetingMsg>& msg) override;

 private:
  enum class Road { kLive, kOffline, kDesk };

  // Steps of a received message.
  bool isRedelivery(const ECMessage& message) const;
  void store(ECMessage& message);
  void announce(const std::shared_ptr<ECMessage>& message);
  void downloadMedia(const std::shared_ptr<ECMessage>& message, Road road);
  void receive(const std::shared_ptr<ECMessage>& message, Road road);

  // Calls: presents `screen` on the top screen and marks the line busy; rejects as busy when it
  // already is. The answer is the ring to play.
  std::optional<std::string> takeIncomingCall(const std::string& callid,
                                              const std::shared_ptr<UIViewController>& screen);
  bool rejectWhenBusy(const std::string& callid);
  void clearWaitingCallId();

  std::shared_ptr<platform::media::SystemSound> receiveSound_;
  mutable std::mutex sessionLock_;
  std::optional<std::string> sessionId_;  // Guarded by sessionLock_.
  // Orders the reads and writes of the application delegate's waiting call id.
  std::mutex callIdLock_;
};
