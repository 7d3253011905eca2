#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/client/ECError.h"

class AnswerDictionary;
class ECDeviceDelegate;
class ECInterphoneMeetingMsg;
class ECMessage;
class ECMeetingManager;
class ECMeetingManagerImplement;
class ECMessageManager;
class ECMessageManagerImplement;
class ECMultiVideoMeetingMsg;
class ECMultiVoiceMeetingMsg;
class ECPersonInfo;
class ECUserState;
class ECVoIPManager;
class ECVoIPManagerImplement;
struct ECLoginInfo;

namespace MessageDecoders {
struct CommandNotice;
}

namespace platform {
class AVAudioPlayer;
class CTCallCenter;
class CTTelephonyNetworkInfo;
class DispatchQueue;
class NotificationCenter;
class Reachability;
class Timer;
}  // namespace platform

// The engine's entry point, one per process: `sharedInstance()` starts the whole engine (the
// network and phone-call observers, the engine core with the client event table, the server
// addresses, the managers and the serial parse queue on which every core event is decoded). The
// application sets the delegate, logs in, and reaches the managers through it.
//
// Threads: the application calls it on the main thread. The core reports on its own threads
// through the event table; each report is copied and decoded on the parse queue, and its result
// reaches the application on the main thread, in the order of the reports. System call events
// reach the delegate on the telephony thread.
//
// Locks: delegateLock_, logLock_ and lvsLock_ are leaves, held only to copy a field.
class ECDevice : public std::enable_shared_from_this<ECDevice> {
 public:
  using Block = std::function<void()>;
  using Completion = std::function<void(const ECError& error)>;
  using PersonInfoCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECPersonInfo>& info)>;
  using UserStateCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECUserState>& state)>;

  // The device, started on the first call (once, whichever threads call at once).
  static std::shared_ptr<ECDevice> sharedInstance();
  // The started device the event table reaches, or null before start-up and from the start of
  // teardown on.
  static ECDevice* currentDevice();
  // Tears the device down (logs out, stops the core, releases everything), so that the next
  // sharedInstance starts a fresh one. Tests only; main thread.
  static void releaseSharedInstanceForTest();

  ~ECDevice();
  ECDevice(const ECDevice&) = delete;
  ECDevice& operator=(const ECDevice&) = delete;

  // --- The delegate, held weakly; any thread.
  std::shared_ptr<ECDeviceDelegate> delegate() const;
  void setDelegate(std::weak_ptr<ECDeviceDelegate> delegate);

  // --- Start-up, thread helpers and observers.
  // The path of `name` in the engine's resource bundle; none without a bundle or a name.
  static std::optional<std::string> getResourceBundlePath(const std::string& name);
  // Appends `block` to the parse queue and returns at once. Any thread.
  void executeParseLocked(Block block);
  // Runs `block` on the main thread: at once when called there, else queued without waiting.
  void performBlockOnMainThread(Block block);
  void callBlock(const Block& block) const;
  // Runs `block` 0.5 seconds later on the calling thread's run loop.
  void performBolockDelayOnCurThread(Block block);
  // Hands `text` to the delegate's onLogInfo on the main thread. Any thread.
  void printDebugLog(const std::string& text);
  // Whether a delegate is there that hears log lines: a line that costs work to make (a JSON
  // text in its masked form) is made only then. Any thread.
  bool wantsDebugLog() const;
  // The device's own console line for a log text.
  void onLogInfo(const std::string& text);
  void appDidEnterBackgroundFun();
  void appWillEnterForegroundFun();
  void handleSystemCallEvent();
  void setDisplayAuthWarn(bool display);
  void releaseBlocksOnMainThread();

  // --- Login, logout and connection state (main thread).
  void login(const ECLoginInfo& info, Completion completion);
  void logout(Completion completion);
  void setLoginBlock(Completion completion);
  void setLogoutBlock(Completion completion);
  void reportLoginBlock(const ECError& error);
  void reportServerLinkId(const std::string& linkId);
  void reportPersonVersion(uint64_t version);
  void reportSoftVersion(const nlohmann::json& answer);
  void reportLogoutBlock(const ECError& error);
  // The next login starts its account's messages afresh, as the first login on this phone did:
  // the account's stored message version and version table are dropped, so that the login
  // answer's offline fetch brings again every message the server still holds. For a chat store
  // that had to be made anew.
  void forgetMessageVersionsAtNextLogin() { forgetMessageVersions_ = true; }
  bool forgetsMessageVersionsAtNextLogin() const { return forgetMessageVersions_; }
  // The parse-queue steps of slots 1 and 2.
  void processLoginAnswer(int reason, const std::string& json);
  void processLogoutAnswer(uint32_t clientNo, int reason);

  // --- Network, device and server environment.
  void registReachabilty();
  void networkReachabilityChanged();
  void reachabilityChangedWLAN(int checks);
  int64_t NetworkTypeFromStatusBar() const;
  static int64_t ios7NetworkType(const std::string& radioAccessTechnology);
  void setCurNetWorkType(int64_t networkType, bool force);
  // Interface name -> IPv4 address of every interface that is up; empty when there is none.
  static std::map<std::string, std::string> getIPAddresses();
  // The address the core compares between network changes: that of "en0", else that of
  // "pdp_ip0", else "0.0.0.0". Linux names its interfaces otherwise, so a Wi-Fi or wired
  // interface stands for "en0" and a mobile-broadband one for "pdp_ip0" (the rule of
  // platform::Reachability); the loopback stands for neither.
  static std::string getIPAddress();
  static std::string chooseIPAddress(const std::map<std::string, std::string>& addresses);
  // The current Wi-Fi network's name, or none.
  static std::optional<std::string> fetchSSIDInfo();
  static std::string uuid();
  std::string getUUID();
  void storeUUID(const std::string& identifier);
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
      const std::vector<uint8_t>& deviceToken);
  void applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& error);
  void reportDeviceToken();
  void reportDeviceDetailInfo();
  static std::string getDeviceVersion();
  std::string getLIBVersion() const;
  // 0 or the core's result; 170016 when neither the caches nor the bundle holds the set's file.
  int SwitchServerEvn(bool sandbox);
  void setServiceIp(const std::string& host, int port, const std::string& softVersion);
  void setPrivateCloudCompanyId(const std::string& companyId, const std::string& companyPwd);
  std::string getLVSIP() const;
  // The built-in LVS address (setting "engineclient.lvs_address") and file servers (settings
  // "engineclient.file_server_1" and "engineclient.file_server_2", both on the port of
  // "engineclient.file_server_port", 8090).
  static std::string defaultLvsAddress();
  // The company id and password of the settings ("servicecore.company_id" and
  // "servicecore.company_pwd"): the device's own until the application sets others, and always
  // the desk's.
  static std::string companyIdSetting();
  static std::string companyPwdSetting();
  static std::string fileServerHost(int which);
  static int fileServerPort();
  void onChoiceLvsIP(const std::string& address);
  // Slot 20's work, on the core's thread.
  void onReceiveServerEnableTrace(int enable, int level, int policy, int64_t deadline);

  // --- Profile and presence (requests on the main thread; answers from the parse queue).
  void setPersonInfo(const std::shared_ptr<ECPersonInfo>& info, PersonInfoCompletion completion);
  void getPersonInfo(PersonInfoCompletion completion);
  void getOtherPersonInfoWith(const std::string& account, PersonInfoCompletion completion);
  void getUserState(const std::string& account, UserStateCompletion completion);
  void onSetPersonInfo(const AnswerDictionary& answer);
  void onGetPersonInfoData(const AnswerDictionary& answer);
  void onGetUserState(const AnswerDictionary& answer);

  // --- Messages: the finishing of the message manager's requests from their answers (main
  // thread). A send record finishes once; it stays 30 seconds, later results for its client
  // number finding nothing to run.
  void onMessageSendReport(const AnswerDictionary& answer);
  void onProgressReportCallback(const AnswerDictionary& answer);
  void onDownloadFileCallback(const AnswerDictionary& answer);
  void onDeleteReadMessageCallBack(const AnswerDictionary& answer);
  void onGetHistoryMessageCallback(const AnswerDictionary& answer);

  // --- Receiving and syncing by version, offline messages (parse queue, unless said). Every
  // message is stored under its version in the message-version database first; the delivery pass
  // hands out the received rows that follow the delivered version (the local version of
  // ECShareData) without a hole, and the sync pass fetches the holes, one request at a time.
  // Slot 10, 11, 13 and 41's steps.
  void onReceivePushedMessage(uint64_t version, const std::string& json);
  // Slot 10's hand-off, any thread: pushes that come back to back, with no other event between
  // them, share one parse-queue block and one database transaction, in the order they came.
  void queuePushedMessage(uint64_t version, std::string json);
  void onReceiveMessageVersion(uint64_t version);
  void onSyncMessageAnswer(uint32_t clientNo, int reason, const std::optional<std::string>& json);
  void onReceiveDeskMessage(uint64_t version, const std::string& json);
  // The delivery pass and the sync pass; the sync pass again 2 seconds later (once, however
  // often asked in between).
  void reportMessage();
  void syncMessageDevice();
  void syncMessageDeviceAfterDelay();
  // Parses and delivers the stored message of `version`; the local version becomes `version`,
  // also when the text does not parse.
  void parseMessage(uint64_t version, const std::string& text);
  // Main thread: to onReceiveOfflineMessage while catching up (as decided when it was parsed),
  // else to onReceiveMessage; desk messages to onReceiveDeskMessage.
  void onTextMessageReceived(const std::shared_ptr<ECMessage>& message, bool offline);
  void onMcmTextMessageReceived(const std::shared_ptr<ECMessage>& message);
  void onHistoryMessageCountWithNumber(int64_t count);
  // The delegate's wanted count; -1 (all) when it does not say.
  int64_t onCountHistoryToGet();
  void needToGetHistoryMessage();
  // Main thread: the end of an offline phase.
  void onInnerReceiveHistoryMessageCompletion(bool completion);
  void onReceiverDeleteMessage(const MessageDecoders::CommandNotice& notice);

  // The widest jump of versions kept as gap rows (setting "engineclient.max_gap_versions"); the
  // oldest versions of a wider jump are passed over.
  static uint64_t maxGapVersions();

  // --- The generic finishes of answers that carry only a reason (main thread).
  void onCallbackReason_Argv1(const AnswerDictionary& answer);
  void onCallbackReason_Argv1_Argv2(const AnswerDictionary& answer);

  // --- Groups (ECDeviceGroups.cc): the finishes of the answers that carry data (main thread);
  // the two all-pages listings ask for the next page themselves until a page comes back empty.
  void onCreateGroupCallback(const AnswerDictionary& answer);
  void onQueryOwnGroupCallback(const AnswerDictionary& answer);
  void onSearchGroupCallback(const AnswerDictionary& answer);
  void onQueryGroupDetailCallback(const AnswerDictionary& answer);
  void onQueryGroupMemberCallback(const AnswerDictionary& answer);
  void onQueryGroupMemberCardCallback(const AnswerDictionary& answer);
  // A group command message of the receive path: decoded where it is called, the notice handed
  // to the delegate on the main thread.
  void onReceiverGroupCommandMessage(const std::string& sender, const std::string& userdata,
                                     const std::string& msgDateCreated);

  // --- Meetings (ECDeviceMeeting.cc), main thread: the finishes of the answers and the notices.
  void onMeeting_CreateMultimediaMeetingCallBack(const AnswerDictionary& answer);
  void onMeeting_QueryMeetingMembersCallBack(const AnswerDictionary& answer);
  void onMeeting_DismissMultiMediaMeetingCallBack(const AnswerDictionary& answer);
  void onMeeting_DeleteMemberMultiMediaMeetingCallBack(const AnswerDictionary& answer);
  void onMeeting_QueryMultiMediaMeetingsCallBack(const AnswerDictionary& answer);
  void onMeeting_InviteJoinMultiMediaMeetingCallBack(const AnswerDictionary& answer);
  void onMeeting_CreateInterphoneMeetingCallBack(const AnswerDictionary& answer);
  void onMeeting_ControlInterphoneMicCallBack(const AnswerDictionary& answer);
  void onMeeting_PublishVideoCallBack(const AnswerDictionary& answer);
  void onMeeting_ReceiveInterphoneMessage(const std::shared_ptr<ECInterphoneMeetingMsg>& message);
  void onMeeting_ReceiveMultiVoiceMessage(const std::shared_ptr<ECMultiVoiceMeetingMsg>& message);
  void onMeeting_ReceiveMultiVideoMessage(const std::shared_ptr<ECMultiVideoMeetingMsg>& message);
  // Whether a meeting runs and `roomNo` (short or full) is its room.
  bool isRunningMeeting(const std::string& roomNo) const;

  // --- Call events (ECDeviceVoIP.cc), main thread: each call's record kept up to date, the
  // ring, ring-back and busy sounds, the delegate's call events; meeting joins finished.
  void onVoIP_CallIncomingCallback(const AnswerDictionary& answer);
  void onVoIP_CallProceedingCallback(const std::string& callid);
  void onVoIP_CallAlertingCallback(const std::string& callid);
  void onVoIP_CallAnsweredCallback(const std::string& callid);
  void onVoIP_CallFailedCallback(const AnswerDictionary& answer);
  void onVoIP_CallReleasedCallback(const std::string& callid);
  void onVoIP_ReceivedDTMFCallback(const AnswerDictionary& answer);
  void onVoIP_SwitchCallMediaTypeRequestCallback(const AnswerDictionary& answer);
  void onVoIP_SwitchCallMediaTypeResponseCallback(const AnswerDictionary& answer);
  void onVoIP_RemoteVideoRatioChange(const AnswerDictionary& answer);
  // The delegate's id of a call missed while offline; parse queue.
  std::optional<std::string> onNeedGetOfflineOfCallId();
  // Plays the file at `path` (-1 loops: until stopped; n: n + 1 plays) with the loudspeaker on;
  // nothing for an empty path or a file that is no sound.
  void playSound(const std::string& path, int loops);
  void stopSound();
  // Member video answers (ECDeviceMeeting.cc), main thread.
  void onMeeting_RequestVideoCallBack(const AnswerDictionary& answer);
  void onMeeting_CancelVideoCallBack(const AnswerDictionary& answer);

  // --- Properties.
  // The managers: empty until their parts of the client library exist.
  std::shared_ptr<ECMessageManager> messageManager;
  std::shared_ptr<ECVoIPManager> VoIPManager;
  std::shared_ptr<ECMeetingManager> meetingManager;
  std::shared_ptr<ECMessageManagerImplement> messageManagerImp;
  std::shared_ptr<ECVoIPManagerImplement> VoIPManagerImp;
  std::shared_ptr<ECMeetingManagerImplement> meetingManagerImp;

  std::shared_ptr<platform::AVAudioPlayer> player;  // the sound playing now; main thread
  std::atomic<bool> isRegisted{false};  // set on the main thread
  std::string username;                 // main thread
  std::string versionKey;               // main thread
  std::string companyId;
  std::string companyPwd;
  std::string linkerid;  // main thread
  nlohmann::json restRequestTagDic;
  std::shared_ptr<platform::Reachability> networkReachablity;
  std::unique_ptr<platform::CTCallCenter> callcerter;
  uint64_t backgroundTaskIdentifier = 0;
  std::unique_ptr<platform::CTTelephonyNetworkInfo> networkInfo;
  std::atomic<bool> isHaveHistory{false};
  std::atomic<uint64_t> offlineMsgVerEnd{0};
  std::atomic<int64_t> curNetWorkType{0};
  bool isSandbox = false;

  // The reachability monitor that start-up creates; the default watches the system's interfaces.
  // Tests hand in a monitor with a probe.
  static void setReachabilityMakerForTest(
      std::function<std::shared_ptr<platform::Reachability>()> maker);

  static std::shared_ptr<platform::Reachability> makeReachabilityMonitor();

  static constexpr const char* kServerAddressVersion = "5.1.8r";
  static constexpr const char* kLibVersion = "4.1";

 private:
  ECDevice();
  void startUp();
  void tearDown();
  void observeApplicationState();
  void installServerAddressFile();

  // Login steps.
  void askForRecordPermission();
  void prepareAccount(const ECLoginInfo& info);
  int64_t networkCodeNow() const;
  void afterSuccessfulLogin(const nlohmann::json& answer);
  // Named places of later parts of the client library.
  // Opens the version database of `versionKey` on the parse queue; `emptied` drops its rows.
  void openMessageVersionDatabase(bool emptied);
  void deleteAllInvalidMessage();
  void queryOfflineCallAfterLogin();
  void applyMessageVersions(const nlohmann::json& answer);
  void reportMessagePasses();
  // Receive-path helpers (parse queue).
  void ensureMessageDatabase();
  void resetLocalVersion(uint64_t version);
  // Moves the local version; the writer queue takes it to storage, once for a burst.
  void setLocalVersion(uint64_t version);
  void insertGaps(uint64_t after, uint64_t upTo, bool inclusive);
  void giveUpVersion(uint64_t version);
  void checkOfflineEnd(uint64_t reached);
  void clearSyncBookkeeping();
  void drainPushedMessages();
  void takeSyncAnswer(uint32_t clientNo, int reason, const std::optional<std::string>& json);
  // While a receive pass runs on the parse queue, the main-thread blocks of that thread are
  // gathered and handed over as one block when the outermost pass ends, in order.
  void beginGathering();
  void endGathering();
  void drainParseSteps();
  // Queues `drain` on the parse queue while the device lives; with pushLock_ held.
  void queueDrainLocked(void (ECDevice::*drain)());

  void refuse(std::function<void(const ECError&)> completion, const ECError& error);

  std::shared_ptr<platform::DispatchQueue> parseQueue_;
  // Released handlings due 14 seconds after a busy or declined failure; main thread.
  std::vector<std::shared_ptr<platform::Timer>> delayedReleases_;
  Completion loginBlock_;   // main thread
  Completion logoutBlock_;  // main thread
  bool forgetMessageVersions_ = false;  // main thread

  mutable std::mutex delegateLock_;
  std::weak_ptr<ECDeviceDelegate> delegate_;  // Guarded by delegateLock_.
  void deliverLogs();

  // Held while a block is queued, so that a push batch and the other events keep their order.
  std::mutex pushLock_;
  struct PushedMessage {
    uint64_t version = 0;
    std::string json;
  };
  // Items waiting for the parse queue, in batches that each have one drain queued.
  template <typename Item>
  struct Batches {
    std::deque<std::vector<Item>> waiting;
    bool open = false;  // the last batch takes more items

    // Appends `item`; true when it starts a batch, whose drain the caller queues.
    bool add(Item item) {
      if (!open) waiting.emplace_back();
      waiting.back().push_back(std::move(item));
      return !std::exchange(open, true);
    }
    // The oldest batch (empty when none); taking the last one closes it.
    std::vector<Item> take() {
      if (waiting.empty()) return {};
      std::vector<Item> batch = std::move(waiting.front());
      waiting.pop_front();
      if (waiting.empty()) open = false;
      return batch;
    }
  };
  Batches<PushedMessage> pushBatches_;  // Guarded by pushLock_.
  Batches<Block> stepBatches_;          // Guarded by pushLock_.

  std::mutex logLock_;
  std::vector<std::string> pendingLogs_;  // Guarded by logLock_.
  bool logDrainPosted_ = false;           // Guarded by logLock_.
  mutable std::mutex lvsLock_;
  std::string lvsIP_;  // Guarded by lvsLock_.

  // The receive path's own state; parse queue only.
  std::string messageVersionKey_;             // the key the database was opened with
  std::map<uint64_t, int> syncLeftOutTimes_;  // successful sync answers that left a version out
  bool syncRetryScheduled_ = false;
  std::shared_ptr<platform::DispatchQueue> versionWriter_;
  // Shared with the write queued on the writer, which may outlive the device.
  std::shared_ptr<std::atomic<bool>> versionWritePending_ = std::make_shared<std::atomic<bool>>();
};
