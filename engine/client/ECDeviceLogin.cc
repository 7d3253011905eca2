// ECDevice: login, logout and the connection state.
#include <cstdio>

#include "engine/client/ClientAnswerDecoders.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECShareData.h"
#include "engine/client/LoginInfoCheck.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVAudioSession.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIDevice.h"

namespace {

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

std::string format(const char* pattern, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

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
  if (ECShareData::sharedInstance().isDisplayAuthWarn) askForRecordPermission();
  if (std::optional<ECError> refused = LoginInfoCheck::refusalOf(info)) {
    refuse(std::move(completion), *refused);
    return;
  }
  prepareAccount(info);
  const int mode = static_cast<int>(LoginInfoCheck::modeToSend(info.mode));
  curNetWorkType = networkCodeNow();
  const std::string deviceId = getUUID();
  printDebugLog("deviceuuid=" + deviceId);

  const bool tablet = UIDevice::currentDevice()->userInterfaceIdiom == UIUserInterfaceIdiomPad;
  unsigned int clientNo = 0;
  const int result =
      ECCore().login(&clientNo, info.username.c_str(), secretOf(info).c_str(), info.appKey.c_str(),
                     tablet ? kDeviceKindTablet : kDeviceKindPhone, deviceId.c_str(),
                     static_cast<int>(curNetWorkType.load()), mode, static_cast<int>(info.authType),
                     info.timestamp.c_str());
  setCurNetWorkType(curNetWorkType, /*force=*/false);
  printDebugLog(format("clientNo=%d,ret=%d", static_cast<int>(clientNo), result));
  if (result != 0) {
    ECError error = ECError::errorWithCode(result);
    error.errorDescription = kCheckArguments;
    refuse(std::move(completion), error);
    return;
  }
  setLoginBlock(std::move(completion));
}

void ECDevice::askForRecordPermission() {
  platform::AVAudioSession& session = platform::AVAudioSession::sharedInstance();
  if (!session.respondsToRequestRecordPermission()) return;
  session.requestRecordPermission([](bool granted) {
    if (!granted) ECMainThread::performBlockOnMainThread(showMicrophoneAlert);
  });
}

void ECDevice::prepareAccount(const ECLoginInfo& info) {
  username = info.username;
  // TODO(#14): the message manager takes the user name as its sender name.
  versionKey = info.appKey + (isSandbox ? kSandboxMark : "") + "#" + info.username;
  openMessageVersionDatabase();
  ECShareData& shared = ECShareData::sharedInstance();
  shared.setCurMsgVerOfUserName(versionKey);
  shared.syncMessageRequestTimes = nlohmann::json::object();
  shared.syncMessageVerRequest = nlohmann::json::object();
}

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

void ECDevice::setLoginBlock(Completion completion) { loginBlock_ = std::move(completion); }

void ECDevice::setLogoutBlock(Completion completion) { logoutBlock_ = std::move(completion); }

// --- The connection result: parse queue, then the main thread

void ECDevice::processLoginAnswer(int reason, const std::string& json) {
  ECError error = ECError::errorWithCode(reason);
  deleteAllInvalidMessage();
  std::optional<nlohmann::json> answer = ClientAnswerDecoders::loginAnswer(json);
  std::weak_ptr<ECDevice> weak = weak_from_this();
  auto report = [weak](const ECError& result) {
    ECMainThread::performBlockOnMainThread([weak, result] {
      if (std::shared_ptr<ECDevice> device = weak.lock()) device->reportLoginBlock(result);
    });
  };
  if (!answer) {
    if (reason == kECSuccess)
      error = ECError::errorWithNSError(kECErrJsonUnreadable, kJsonUnreadableText);
    report(error);
    return;
  }
  const bool kickedOff =
      ClientAnswerDecoders::integerMember(*answer, "authState") == kAuthStateKickedOff;
  if (kickedOff) {
    error.errorCode = kECErrKickedOff;
    error.errorDescription = ClientAnswerDecoders::textMember(*answer, "kickoffText");
  }
  report(error);
  if (error.errorCode == kECSuccess && !kickedOff) afterSuccessfulLogin(*answer);
}

void ECDevice::afterSuccessfulLogin(const nlohmann::json& answer) {
  if (ClientAnswerDecoders::integerMember(answer, "offlinecall") == kOfflineCallWaiting) {
    queryOfflineCallAfterLogin();
  }
  applyMessageVersions(answer);

  const bool reportDevice = platform::UserDefaults::standardUserDefaults().integerForKey(
                                kDeviceInfoReportKey) != kECSuccess;
  const bool reportToken = ClientAnswerDecoders::integerMember(answer, "apple") > 0;
  const std::string linkId = ClientAnswerDecoders::textMember(answer, "linkid");
  const uint64_t personVersion = ClientAnswerDecoders::unsignedMember(answer, "pversion");
  std::weak_ptr<ECDevice> weak = weak_from_this();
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
  isRegisted = error.errorCode == kECSuccess;
  if (loginBlock_ && error.errorCode != kECConnecting) {
    Completion completion = std::move(loginBlock_);
    loginBlock_ = nullptr;
    completion(error);
    return;
  }
  std::shared_ptr<ECDeviceDelegate> receiver = delegate();
  if (!receiver) return;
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
  if (!linkId.empty()) linkerid = linkId;
}

void ECDevice::reportPersonVersion(uint64_t version) {
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    receiver->onServicePersonVersion(version);
  }
}

void ECDevice::reportSoftVersion(const nlohmann::json& answer) {
  const std::string softVersion = ClientAnswerDecoders::textMember(answer, "softVersion");
  if (softVersion.empty()) return;
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    receiver->onSoftVersion(softVersion, ClientAnswerDecoders::integerMember(answer, "updateMode"),
                            ClientAnswerDecoders::textMember(answer, "updatedesc"));
  }
}

// --- Logout

void ECDevice::logout(Completion completion) {
  setLogoutBlock(std::move(completion));
  unsigned int clientNo = 0;
  const int result = ECCore().logout(&clientNo);
  if (result == 0) return;
  const ECError error = ECError::errorWithCode(result);
  std::weak_ptr<ECDevice> weak = weak_from_this();
  performBlockOnMainThread([weak, error] {
    if (std::shared_ptr<ECDevice> device = weak.lock()) device->reportLogoutBlock(error);
  });
}

void ECDevice::processLogoutAnswer(uint32_t clientNo, int reason) {
  printDebugLog(format("onLogOut clientNo=%d,reason=%d", static_cast<int>(clientNo), reason));
  const ECError error = ECError::errorWithCode(reason);
  std::weak_ptr<ECDevice> weak = weak_from_this();
  performBlockOnMainThread([weak, error] {
    if (std::shared_ptr<ECDevice> device = weak.lock()) device->reportLogoutBlock(error);
  });
}

void ECDevice::reportLogoutBlock(const ECError& error) {
  if (error.errorCode == kECSuccess) {
    username.clear();
    // TODO(#14): the message manager forgets its sender name.
  }
  if (!logoutBlock_) return;
  Completion completion = std::move(logoutBlock_);
  logoutBlock_ = nullptr;
  completion(error);
}

// --- Places of the later parts of the client library

// TODO(#14): opens the account's message-version database under `versionKey`.
void ECDevice::openMessageVersionDatabase() {}

// TODO(#14): removes the invalid rows of the message-version database (login result, step 2).
void ECDevice::deleteAllInvalidMessage() {}

// TODO(#25): asks the delegate for the id of the call missed while offline and queries it.
void ECDevice::queryOfflineCallAfterLogin() {}

// TODO(#14): the message-version steps of a successful login (the server's newest and oldest
// versions, the history count the delegate wants, the missing versions to fetch). Until then
// only the server's newest version is kept.
void ECDevice::applyMessageVersions(const nlohmann::json& answer) {
  offlineMsgVerEnd = ClientAnswerDecoders::unsignedMember(answer, "version");
}

// TODO(#14): reportMessage and syncMessageDevice after the reports of a successful login.
void ECDevice::reportMessagePasses() {}
