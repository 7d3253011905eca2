// ECDevice: login, logout and the connection state.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/client/ClientAnswerDecoders.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECFMDBManager.h"
#include "engine/client/ECLogLine.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECMessageManagerImplement.h"
#include "engine/client/ECShareData.h"
#include "engine/client/LoginInfoCheck.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVAudioSession.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIDevice.h"

namespace {

// Takes an account through login, its connection results and logout. login() checks the input,
// prepares the account and hands the request to the core; the answer is then processed on the
// parse queue and reported on the main thread. A waiting completion receives the result, and with
// none waiting it goes to the delegate. A successful answer also settles which messages are still
// to be fetched, by comparing the server's version numbers with the local one, before the
// follow-up reports are queued. Blocks that cross threads hold the device weakly and do nothing
// once it is gone.
constexpr const char* kCheckArguments = "请检查参数";
constexpr const char* kMicrophoneTitle = "无法使用麦克风";
constexpr const char* kMicrophoneMessageBefore = "请在“设置-隐私-麦克风”选项中允许【";
constexpr const char* kMicrophoneMessageAfter = "】访问你的麦克风";
constexpr const char* kMicrophoneButton = "确定";
constexpr const char* kJsonUnreadableText =
    "The data couldn’t be read because it isn’t in the correct format.";
constexpr const char* kSandboxMark = "#s";
constexpr const char* kDeviceInfoReportKey = "deviceInfoReport";
constexpr int kDeviceKindPhone = 2;
constexpr int kDeviceKindTablet = 10;
constexpr int64_t kNetworkNone = 0;
constexpr int64_t kNetworkWifi = 1;
constexpr int64_t kAuthStateKickedOff = 1;
constexpr int64_t kOfflineCallWaiting = 1;

// The core's login has a single secret parameter, and the authentication type decides which field
// fills it. Types other than password and timestamp MD5 fall back to the app token.
const std::string& secretOf(const ECLoginInfo& info) {
  if (info.authType == kLoginAuthTypePassword) return info.userPassword;
  if (info.authType == kLoginAuthTypeTimestampMD5) return info.MD5Token;
  return info.appToken;
}

void showMicrophoneAlert() {
  const std::string message =
      kMicrophoneMessageBefore + ECShareData::getBundleDisplayName() + kMicrophoneMessageAfter;
  auto alert =
      std::make_shared<UIAlertView>(kMicrophoneTitle, message, std::weak_ptr<UIAlertViewDelegate>(),
                                    std::string(kMicrophoneButton));
  alert->show();
}

}  // namespace

// --- Login

void ECDevice::login(const ECLoginInfo& info, Completion completion) {
  // Asked before the input is checked, so the question can appear even for a login that is then
  // refused. The login does not wait for the user's reply.
  if (ECShareData::sharedInstance().isDisplayAuthWarn) askForRecordPermission();
  // Nothing has been changed up to here, so a refused input leaves the current account as it was.
  if (std::optional<ECError> refused = LoginInfoCheck::refusalOf(info)) {
    refuse(std::move(completion), *refused);
    return;
  }
  // Has to come before the core call: the database opening is then already on the parse queue when
  // the login answer is processed there.
  prepareAccount(info);
  const int mode = static_cast<int>(LoginInfoCheck::modeToSend(info.mode));
  // Read once and stored, so that the network report and the login request below normally carry
  // the same code.
  curNetWorkType = networkCodeNow();
  const std::string deviceId = getUUID();
  printDebugLog("deviceuuid=" + deviceId);

  const bool tablet = UIDevice::currentDevice()->userInterfaceIdiom == UIUserInterfaceIdiomPad;
  // The core learns the network before the login opens its link. Told after it, a core that
  // has the answer already takes the report for a change of network and opens a second link.
  setCurNetWorkType(curNetWorkType, /*force=*/false);
  unsigned int clientNo = 0;
  // The client number is only logged: the answer finds its completion through loginBlock_, not
  // through a number.
  const int result =
      ECCore().login(&clientNo, info.username.c_str(), secretOf(info).c_str(), info.appKey.c_str(),
                     tablet ? kDeviceKindTablet : kDeviceKindPhone, deviceId.c_str(),
                     static_cast<int>(curNetWorkType.load()), mode, static_cast<int>(info.authType),
                     info.timestamp.c_str());
  printDebugLog(ECLogLine("clientNo=%d,ret=%d", static_cast<int>(clientNo), result));
  // The core turned the call down, so the caller is told here. The code stays the core's; only the
  // description is replaced by the request to check the arguments.
  if (result != 0) {
    ECError error = ECError::errorWithCode(result);
    error.errorDescription = kCheckArguments;
    refuse(std::move(completion), error);
    return;
  }
  // Stored only after the core has accepted the request, because on a refusal the completion has
  // already been handed to refuse().
  setLoginBlock(std::move(completion));
}

// Does nothing where the audio session cannot ask. The reply may come on another thread, hence the
// hop to the main thread for the alert; a granted permission shows nothing.
void ECDevice::askForRecordPermission() {
  platform::AVAudioSession& session = platform::AVAudioSession::sharedInstance();
  if (!session.respondsToRequestRecordPermission()) return;
  session.requestRecordPermission([](bool granted) {
    if (!granted) ECMainThread::performBlockOnMainThread(showMicrophoneAlert);
  });
}

void ECDevice::prepareAccount(const ECLoginInfo& info) {
  username = info.username;
  if (messageManagerImp) messageManagerImp->senderName = info.username;
  // App key K and user 1001 give K#1001, and K#s#1001 in the sandbox, so the message versions of
  // the two environments are kept under different keys.
  versionKey = info.appKey + (isSandbox ? kSandboxMark : "") + "#" + info.username;
  // Read and cleared in one step, so the request to forget applies to this login alone.
  const bool forget = std::exchange(forgetMessageVersions_, false);
  // The database and the sync bookkeeping belong to the parse queue: they change there, in
  // order with the events.
  openMessageVersionDatabase(forget);
  // Selects the account's key first, so that the version 0 set below counts for this account.
  ECShareData::sharedInstance().setCurMsgVerOfUserName(versionKey);
  if (forget) {
    ECShareData::sharedInstance().setVersion(0);
    printDebugLog("message versions forgotten: the login fetches every message again");
  }
}

// Gives 0 without a reachability monitor, just as without a connection. Only cellular needs a
// second look, at the radio technology, and that can also end in 0.
int64_t ECDevice::networkCodeNow() const {
  if (!networkReachablity) return kNetworkNone;
  switch (networkReachablity->currentReachabilityStatus()) {
    case platform::Reachability::ReachableViaWiFi:
      return kNetworkWifi;
    case platform::Reachability::ReachableViaWWAN:
      return NetworkTypeFromStatusBar();
    default:
      return kNetworkNone;
  }
}

// There is one slot, so a later login replaces a completion that is still waiting.
void ECDevice::setLoginBlock(Completion completion) { loginBlock_ = std::move(completion); }

void ECDevice::setLogoutBlock(Completion completion) { logoutBlock_ = std::move(completion); }

// --- The connection result: parse queue, then the main thread

void ECDevice::processLoginAnswer(int reason, const std::string& json) {
  ECError error = ECError::errorWithCode(reason);
  std::optional<nlohmann::json> answer = ClientAnswerDecoders::loginAnswer(json);
  std::weak_ptr<ECDevice> weak = weak_from_this();
  // Copies the error into the block, because the local one may change or be gone by the time the
  // main thread runs it.
  auto report = [weak](const ECError& result) {
    ECMainThread::performBlockOnMainThread([weak, result] {
      if (std::shared_ptr<ECDevice> device = weak.lock()) device->reportLoginBlock(result);
    });
  };
  // Without a readable body a success cannot be trusted and becomes the unreadable-JSON error,
  // while a failure keeps its own code. Either way the follow-up steps are skipped.
  if (!answer) {
    if (reason == kECSuccess)
      error = ECError::errorWithNSError(kECErrJsonUnreadable, kJsonUnreadableText);
    report(error);
    return;
  }
  const bool kickedOff =
      ClientAnswerDecoders::integerMember(*answer, "authState") == kAuthStateKickedOff;
  // The kick-off is told by the body, not by the reason, so it replaces whatever code came with it
  // and takes the server's text as description.
  if (kickedOff) {
    error.errorCode = kECErrKickedOff;
    error.errorDescription = ClientAnswerDecoders::textMember(*answer, "kickoffText");
  }
  // Posted before the follow-up steps post theirs, so the caller hears of the login before the
  // device sends its reports.
  report(error);
  if (error.errorCode == kECSuccess && !kickedOff) afterSuccessfulLogin(*answer);
}

void ECDevice::afterSuccessfulLogin(const nlohmann::json& answer) {
  if (ClientAnswerDecoders::integerMember(answer, "offlinecall") == kOfflineCallWaiting) {
    queryOfflineCallAfterLogin();
  }
  applyMessageVersions(answer);

  // A stored success code means the device details have been reported before; with any other value
  // they are sent again.
  const bool reportDevice = platform::UserDefaults::standardUserDefaults().integerForKey(
                                kDeviceInfoReportKey) != kECSuccess;
  const bool reportToken = ClientAnswerDecoders::integerMember(answer, "apple") > 0;
  const std::string linkId = ClientAnswerDecoders::textMember(answer, "linkid");
  const uint64_t personVersion = ClientAnswerDecoders::unsignedMember(answer, "pversion");
  std::weak_ptr<ECDevice> weak = weak_from_this();
  // The block runs after this method has returned, so it holds its own copies of the answer and of
  // the values read from it.
  performBlockOnMainThread([weak, answer, reportDevice, reportToken, linkId, personVersion] {
    std::shared_ptr<ECDevice> device = weak.lock();
    if (!device) return;
    if (reportDevice) device->reportDeviceDetailInfo();
    if (reportToken) device->reportDeviceToken();
    device->reportServerLinkId(linkId);
    device->reportPersonVersion(personVersion);
    device->reportSoftVersion(answer);
    device->reportMessagePasses();
  });
}

void ECDevice::reportLoginBlock(const ECError& error) {
  // Set on every result: a device that is connecting again does not count as registered until the
  // next success.
  isRegisted = error.errorCode == kECSuccess;
  // Connecting is only an interim state. It goes to the delegate while the completion keeps
  // waiting for the final result.
  if (loginBlock_ && error.errorCode != kECConnecting) {
    // Moved out and cleared before the call, so a completion that starts another login can store a
    // new one without losing it afterwards.
    Completion completion = std::move(loginBlock_);
    loginBlock_ = nullptr;
    completion(error);
    return;
  }
  std::shared_ptr<ECDeviceDelegate> receiver = delegate();
  if (!receiver) return;
  // The delegate gets each such result twice, first as it is and then as a state; only the failed
  // state carries the error.
  receiver->onConnected(error);
  if (error.errorCode == kECConnecting) {
    receiver->onConnectState(kECConnectStateConnecting, std::nullopt);
  } else if (error.errorCode == kECSuccess) {
    receiver->onConnectState(kECConnectStateConnected, std::nullopt);
  } else {
    receiver->onConnectState(kECConnectStateFailed, error);
  }
}

void ECDevice::reportServerLinkId(const std::string& linkId) {
  // An answer without a link id keeps the last one known.
  if (!linkId.empty()) linkerid = linkId;
}

void ECDevice::reportPersonVersion(uint64_t version) {
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    receiver->onServicePersonVersion(version);
  }
}

void ECDevice::reportSoftVersion(const nlohmann::json& answer) {
  const std::string softVersion = ClientAnswerDecoders::textMember(answer, "softVersion");
  // Without a version text the update mode and description are not reported either.
  if (softVersion.empty()) return;
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    receiver->onSoftVersion(softVersion, ClientAnswerDecoders::integerMember(answer, "updateMode"),
                            ClientAnswerDecoders::textMember(answer, "updatedesc"));
  }
}

// --- Logout

void ECDevice::logout(Completion completion) {
  // Stored before the core call, unlike in login(), because a refusal is reported through the same
  // slot by reportLogoutBlock.
  setLogoutBlock(std::move(completion));
  unsigned int clientNo = 0;
  const int result = ECCore().logout(&clientNo);
  // Accepted: the completion now waits for processLogoutAnswer.
  if (result == 0) return;
  const ECError error = ECError::errorWithCode(result);
  std::weak_ptr<ECDevice> weak = weak_from_this();
  performBlockOnMainThread([weak, error] {
    if (std::shared_ptr<ECDevice> device = weak.lock()) device->reportLogoutBlock(error);
  });
}

void ECDevice::processLogoutAnswer(uint32_t clientNo, int reason) {
  printDebugLog(ECLogLine("onLogOut clientNo=%d,reason=%d", static_cast<int>(clientNo), reason));
  const ECError error = ECError::errorWithCode(reason);
  std::weak_ptr<ECDevice> weak = weak_from_this();
  performBlockOnMainThread([weak, error] {
    if (std::shared_ptr<ECDevice> device = weak.lock()) device->reportLogoutBlock(error);
  });
}

void ECDevice::reportLogoutBlock(const ECError& error) {
  // A failed logout keeps the account name, and with it the sender name of outgoing messages.
  if (error.errorCode == kECSuccess) {
    username.clear();
    if (messageManagerImp) messageManagerImp->senderName.clear();
  }
  if (!logoutBlock_) return;
  Completion completion = std::move(logoutBlock_);
  logoutBlock_ = nullptr;
  completion(error);
}

// --- The message-version steps

void ECDevice::openMessageVersionDatabase(bool emptied) {
  std::weak_ptr<ECDevice> weak = weak_from_this();
  // The key is copied now, since another login could change versionKey before the block gets its
  // turn on the parse queue.
  executeParseLocked([weak, key = versionKey, emptied] {
    std::shared_ptr<ECDevice> device = weak.lock();
    if (!device) return;
    device->messageVersionKey_ = key;
    ECFMDBManager::sharedInstance().openDatabaseWithUserName(key);
    // Comes after the opening, so the table emptied is that of the account now logging in.
    if (emptied) ECFMDBManager::sharedInstance().clearSDKMessageVerTable();
    device->clearSyncBookkeeping();
  });
}

void ECDevice::deleteAllInvalidMessage() {
  ECFMDBManager::sharedInstance().deleteAllInvalidMessage();
}

// Asks the delegate for the id of the call missed while offline and queries the core for it; the
// answer (slot 43) is only logged.
void ECDevice::queryOfflineCallAfterLogin() {
  std::optional<std::string> callid = onNeedGetOfflineOfCallId();
  // No id means the delegate does not want the call looked up, so the core is not asked.
  if (!callid) return;
  unsigned int clientNo = 0;
  (void)ECCore().queryOfflineCall(&clientNo, callid->c_str());
}

// The server's newest version V and oldest kept version H fix what is still to fetch: the local
// version is raised to one below H (H itself is fetched), and the delegate says how many of the
// waiting messages it wants.
//
// The gap rows are made anew here, in the same step: deleted at a connection that is still being
// made, they would let a delivery pass in between step over the missing versions for good. A
// sync request from before the login has no answer to wait for any more (the core cancels every
// request at a login).
void ECDevice::applyMessageVersions(const nlohmann::json& answer) {
  deleteAllInvalidMessage();
  ECShareData::sharedInstance().syncMessageVerRequest = nlohmann::json::object();
  ECShareData& shared = ECShareData::sharedInstance();
  const uint64_t newest = ClientAnswerDecoders::unsignedMember(answer, "version");
  offlineMsgVerEnd = newest;
  // The local version must not lie ahead of the server's. With 120 here and 100 there it drops to
  // 100, and the gap rows go as well, since they belong to the old numbering.
  if (shared.version() > newest) {
    setLocalVersion(newest);
    ECFMDBManager::sharedInstance().clearSDKMessageVerTable();
  }
  const uint64_t history = ClientAnswerDecoders::unsignedMember(answer, "historyver");
  // The versions are unsigned, so 0 minus 1 would wrap round to a huge number.
  const uint64_t belowHistory = history > 0 ? history - 1 : 0;
  const uint64_t local = shared.version();
  // With local 12, oldest kept 41 and newest 100, the local version becomes 40 and 41 to 100
  // remain, 60 messages. The last condition keeps it from being raised past the newest version.
  if ((local == 0 || local < belowHistory) && newest >= history) setLocalVersion(belowHistory);

  const uint64_t from = shared.version();
  // Signed because the delegate's count, compared with it below, may be negative.
  const int64_t waiting = static_cast<int64_t>(newest - from);
  onHistoryMessageCountWithNumber(waiting);
  const int64_t wanted = onCountHistoryToGet();
  printDebugLog(ECLogLine("version=%llu,localversion=%llu, wantToGetCount=%lld",
                          static_cast<unsigned long long>(newest),
                          static_cast<unsigned long long>(from), static_cast<long long>(wanted)));
  // The delegate has been told the count and asked for its wish even when nothing is waiting; only
  // the fetching is skipped.
  if (waiting <= 0) return;
  // Caps the wish at what is there: 500 wanted with 60 waiting gives 60. A negative wish passes
  // through and stands for everything.
  const int64_t fetched = std::min(wanted, waiting);
  if (fetched == 0) {
    // Wanting none means skipping them all: the local version moves to the newest, so they do not
    // count as waiting at the next login.
    setLocalVersion(newest);
    return;
  }
  // From 40 to 100 with 10 wanted, the gaps start at 90; with a negative wish they start at 40.
  // The rows are written before the fetch is started.
  insertGaps(fetched < 0 ? from : newest - static_cast<uint64_t>(fetched), newest,
             /*inclusive=*/true);
  needToGetHistoryMessage();
}

// The passes run on the parse queue, after the reports, once the device counts as logged in.
void ECDevice::reportMessagePasses() {
  std::weak_ptr<ECDevice> weak = weak_from_this();
  // Queued rather than run here, as the reports are sent from the main thread while the passes
  // belong to the parse queue.
  executeParseLocked([weak] {
    std::shared_ptr<ECDevice> device = weak.lock();
    if (!device) return;
    device->reportMessage();
    device->syncMessageDevice();
  });
}
