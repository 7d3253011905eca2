/*
 * Handles the server's answers to session requests such as login, logout and profile queries, and
 * the pushes it sends unasked. RegisterSessionAnswers ties each handler to a message type.
 * Handlers that need the body parse it, turn it into JSON text, plain values or orders, and pass
 * these to a callback slot or straight to the core, which may be null. The returned code is the
 * envelope's or, for several pushes, 200; a body that does not parse gives
 * kErrServiceManageProtoData instead.
 */
#include "servicecore/source/SessionAnswers.h"

#include <optional>

#include "servicecore/source/AnswerReport.h"
#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/GetUserStateResp.pb.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedTest.pb.h"
#include "servicecore/source/ECprotobuf/login/IpTransfer.pb.h"
#include "servicecore/source/ECprotobuf/login/IpUpdate.pb.h"
#include "servicecore/source/ECprotobuf/login/LogUpload.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfoResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresenceResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"
#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/EnvelopeBody.h"
#include "servicecore/source/ResponseHandlers.h"
#include "servicecore/source/ResponseJson.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/ServerAddressPool.h"
#include "servicecore/source/ServerCodes.h"

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr uint32_t kTransferSwitchNow = 1;  // a transfer policy of this type switches at once
constexpr int kIpTransferPolicyDefault = 2;
constexpr int kIpUpdatePolicyDefault = 1;
constexpr uint32_t kSpeedTestListed = 2;  // the push's policytype for its own list
constexpr uint32_t kLogEnabled = 1;

// The pointer leads into json's own string, so json must stay alive and unchanged until the report
// that uses it has returned. Null tells the callback that there is no text.
const char* textOrNull(const std::optional<JsonReport>& json) {
  return json ? json->text.c_str() : nullptr;
}
// For the log only, taken from a text kept apart from the one handed up. The literal is needed
// because a null pointer for %s is undefined in printf-style calls.
const char* logTextOrNull(const std::optional<JsonReport>& json) {
  return json ? json->logText.c_str() : "(null)";
}

// Parses without deciphering. Callers take a nonzero result as a failed parse and then do not use
// the body.
template <typename Message>
int parsePlain(const MsgLiteInner& envelope, Message* body) {
  return ParseEnvelopeBody(envelope, /*decipher=*/false, "", body);
}

// Serves both the login answer's policy and the push, which share these field names. The has_
// checks matter: a field the server left out keeps SpeedTestOrder's own default, where a plain
// read would overwrite it with the protobuf default.
template <typename Policy>
SpeedTestOrder speedTestBase(const Policy& policy) {
  SpeedTestOrder base;
  if (policy.has_uploadpolicy()) base.uploadPolicy = static_cast<int>(policy.uploadpolicy());
  if (policy.has_remotehost()) base.clientAddress = policy.remotehost();
  if (policy.has_count()) base.count = static_cast<int>(policy.count());
  if (policy.has_interval()) base.intervalMs = static_cast<int>(policy.interval());
  if (policy.has_timeout()) base.timeoutMs = static_cast<int>(policy.timeout());
  return base;
}

// Makes one order per address, each a copy of base with its own host and port. Addresses without
// an ip are dropped: a list of two where one lacks its ip gives one order, and a list with no ip
// at all gives none.
template <typename Policy>
std::vector<SpeedTestOrder> listedOrders(const Policy& policy, const SpeedTestOrder& base) {
  std::vector<SpeedTestOrder> orders;
  for (const auto& address : policy.serveraddr()) {
    if (!address.has_ip()) continue;
    SpeedTestOrder order = base;
    order.policy = SpeedTestOrder::kPolicyGiven;
    order.host = address.ip();
    order.port = static_cast<int>(address.port());
    orders.push_back(order);
  }
  return orders;
}

// Turns a relative timeout in minutes into an absolute deadline in seconds: at 1000, a timeout of
// 5 gives 1000 + 5 * 60 = 1300. Without a timeout the deadline keeps LogOrder's default.
template <typename Policy>
LogOrder logOrderOf(const Policy& policy, int64_t nowSeconds) {
  LogOrder order;
  if (policy.has_policy()) order.policy = static_cast<int>(policy.policy());
  if (policy.has_level()) order.level = static_cast<int>(policy.level());
  if (policy.has_timeout()) {
    // Widened before the multiplication, so a large timeout cannot overflow 32 bits.
    order.deadline = nowSeconds + static_cast<int64_t>(policy.timeout()) * kSecondsPerMinute;
  }
  order.enable = policy.enablelog() == kLogEnabled;
  return order;
}

// Without a core there is nothing to run the tests, and the orders are dropped.
void startSpeedTests(SerphoneCore* core, const std::vector<SpeedTestOrder>& orders) {
  if (!core) return;
  for (const SpeedTestOrder& order : orders) {
    core->serphone_core_ping_server(order.policy, order.uploadPolicy, order.clientAddress.c_str(),
                                    order.host.c_str(), order.port, order.type, order.count,
                                    order.timeoutMs, order.intervalMs);
  }
}

void reportLogOrder(ECserviceManage& manager, const LogOrder& order) {
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onReceiveServerEnableTrace, order.enable,
                    order.level, order.policy, order.deadline);
}

// The transfer policy of a login answer: its addresses into the pool, the file rewritten. The
// auth state it stands for.
int applyTransferPolicy(SerphoneCore* core, const TransferPolicy& policy) {
  // Type 1 gives state 3; any other type, or none, gives 2. Worked out first because it is
  // returned even when there is no core to take the addresses.
  const int authState = policy.has_type() && policy.type() == kTransferSwitchNow ? 3 : 2;
  if (!core) return authState;
  for (const ServerAddr& address : policy.addr()) {
    if (!address.has_ip()) continue;
    // An address sent without a type is stored as a connector.
    const int type = address.has_type() ? static_cast<int>(address.type()) : kServerTypeConnector;
    core->serphone_core_change_auth_ip(address.ip().c_str(), static_cast<int>(address.port()),
                                       type);
  }
  // Saved once after the loop and not per address, so one write covers the whole list.
  if (policy.addr_size() > 0) core->serphone_core_save_serverxml();
  return authState;
}

// For answers whose code alone matters: the body is not looked at, and the same code is both
// reported with the client number and returned.
int resultOnly(ECserviceManage& manager, const MsgLiteInner& envelope,
               void (*SerphoneCoreCallbacks::*slot)(SerphoneCore*, unsigned int, int)) {
  const int code = static_cast<int>(envelope.protoerrorcode());
  ReportThroughSlot(manager, slot, envelope.protoclientno(), code);
  return code;
}

}  // namespace

// A login policy without addresses still means one test, made from base alone. A list whose
// addresses all lack an ip gives none.
std::vector<SpeedTestOrder> SpeedTestOrdersOf(const IpSpeedTestPolicy& policy) {
  const SpeedTestOrder base = speedTestBase(policy);
  if (policy.serveraddr_size() == 0) return {base};
  return listedOrders(policy, base);
}

// Here policytype decides, not the presence of a list. Addresses in a push of another type are
// ignored, and type 2 with an empty list gives no test, where the login policy above would give
// one.
std::vector<SpeedTestOrder> SpeedTestOrdersOf(const IpSpeedTestInner& push) {
  const SpeedTestOrder base = speedTestBase(push);
  if (push.policytype() == kSpeedTestListed) return listedOrders(push, base);
  return {base};
}

LogOrder LogOrderOf(const LogUploadPolicy& policy, int64_t nowSeconds) {
  return logOrderOf(policy, nowSeconds);
}

LogOrder LogOrderOf(const LogUploadInner& push, int64_t nowSeconds) {
  return logOrderOf(push, nowSeconds);
}

// --- Answers

int onAsynlogin(ECserviceManage& manager, const MsgLiteInner& envelope) {
  // A local copy, because a failed parse replaces the code. The parts of the body are applied one
  // after the other and onConnect is reported last, so new addresses and the connector id are
  // already passed on when the login result goes up.
  int code = static_cast<int>(envelope.protoerrorcode());
  const unsigned int clientNo = envelope.protoclientno();
  SERPHONE_LOG("onAsynlogin,errcode=%d,protoclientno=%u \n", code, clientNo);
  int authState = 0;
  std::optional<JsonReport> json;

  UserAuthRespInner answer;
  if (HasReadableBody(envelope)) {
    // Comes before the parse, so any readable body promotes the mode, even one that then fails to
    // parse.
    manager.promoteLoginMode();
    if (parsePlain(envelope, &answer) != 0) {
      code = kErrServiceManageProtoData;
    } else {
      SerphoneCore* core = manager.owner().core();
      manager.setConnectorId(answer.connectorid());
      json = AuthResultJson(answer);
      if (answer.has_authstate()) authState = static_cast<int>(answer.authstate());
      if (answer.has_authtoken()) {
        manager.setSimplyLoginToken(answer.authtoken());
        // Logs a fixed text, so that the token itself stays out of the log.
        SERPHONE_LOG("onAsynlogin, m_simplyLoginToken=%s\n", "<hidden>");
      }
      if (answer.has_transferpolicy()) {
        // Replaces the authstate read above: with a transfer policy the reported state is 2 or 3,
        // whatever the answer said.
        authState = applyTransferPolicy(core, answer.transferpolicy());
      }
      if (answer.has_ipspeedtestpolicy()) {
        startSpeedTests(core, SpeedTestOrdersOf(answer.ipspeedtestpolicy()));
      }
      if (answer.has_loguploadpolicy()) {
        reportLogOrder(manager, LogOrderOf(answer.loguploadpolicy(), manager.clock().now()));
      }
      // An answer without lots leaves the core's earlier value in place.
      if (core && answer.has_configparams() && answer.configparams().has_lots()) {
        core->m_confirmLots = static_cast<int>(answer.configparams().lots());
      }
    }
  }
  serphone_log_print("onConnectState", __LINE__, "jsonString=%s", logTextOrNull(json));
  // Reached on every path, so each login answer gives one report. After a failed parse it carries
  // the error code, state 0 and a null text.
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onConnect, clientNo, code, authState,
                    textOrNull(json));
  return code;
}

int onAsynloginout(ECserviceManage& manager, const MsgLiteInner& envelope) {
  SERPHONE_LOG("onAsynloginout,errcode=%d,protoclientno=%u \n",
               static_cast<int>(envelope.protoerrorcode()), envelope.protoclientno());
  return resultOnly(manager, envelope, &SerphoneCoreCallbacks::onLogOut);
}

int onAsynReportDeviceDetail(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return resultOnly(manager, envelope, &SerphoneCoreCallbacks::onReportDevice);
}

int onAsynQueryOfflineCall(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return resultOnly(manager, envelope, &SerphoneCoreCallbacks::onQueryOfflineCall);
}

int onAsynMakeCallback(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return resultOnly(manager, envelope, &SerphoneCoreCallbacks::onMakeCallBack);
}

// Goes to onIgnoredResult and not to onPushPublishPresence, which reports the push of the same
// message type.
int onPresenceAnswer(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return resultOnly(manager, envelope, &SerphoneCoreCallbacks::onIgnoredResult);
}

int onAsynSetPersonInfo(ECserviceManage& manager, const MsgLiteInner& envelope) {
  int code = static_cast<int>(envelope.protoerrorcode());
  // Stays 0 when the body is missing, does not parse or has no version, and is reported that way
  // next to the code.
  uint64_t version = 0;
  if (HasReadableBody(envelope)) {
    PersonInfoRespInner answer;
    if (parsePlain(envelope, &answer) != 0) {
      code = kErrServiceManageProtoData;
    } else if (answer.has_version()) {
      version = answer.version();
    }
  }
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onSetPersonInfo, envelope.protoclientno(),
                    code, version);
  return code;
}

namespace {

// The two query answers that hand up one JSON text.
template <typename Body>
int jsonAnswer(ECserviceManage& manager, const MsgLiteInner& envelope, const char* logName,
               JsonReport (*toJson)(const Body&),
               void (*SerphoneCoreCallbacks::*slot)(SerphoneCore*, unsigned int, int,
                                                    const char*)) {
  // The callers supply the body type, the converter and the slot. Without a readable body, or
  // after a failed parse, json stays empty and the slot gets a null text, so the request is still
  // answered with its client number and code.
  int code = static_cast<int>(envelope.protoerrorcode());
  std::optional<JsonReport> json;
  if (HasReadableBody(envelope)) {
    Body answer;
    if (parsePlain(envelope, &answer) != 0) {
      code = kErrServiceManageProtoData;
    } else {
      json = toJson(answer);
    }
  }
  serphone_log_print(logName, __LINE__, "jsonString=%s", logTextOrNull(json));
  ReportThroughSlot(manager, slot, envelope.protoclientno(), code, textOrNull(json));
  return code;
}

}  // namespace

// Same body type as the answer to setting the profile, which takes only the version from it; here
// it becomes JSON text.
int onGetPersonInfo(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return jsonAnswer<PersonInfoRespInner>(manager, envelope, "onGetPersonInfo", PersonInfoJson,
                                         &SerphoneCoreCallbacks::onGetPersonInfo);
}

int onGetUserState(ECserviceManage& manager, const MsgLiteInner& envelope) {
  return jsonAnswer<GetUserStateRespInner>(manager, envelope, "onGetUserState", UserStateJson,
                                           &SerphoneCoreCallbacks::onGetUserState);
}

// --- Pushes

int onPushKickOff(ECserviceManage& manager, const MsgLiteInner& envelope) {
  // Without a readable body nothing is reported and no sign-off reaches the callback; only the
  // envelope's code goes back.
  if (!HasReadableBody(envelope)) return static_cast<int>(envelope.protoerrorcode());
  // This is only what the handler returns. The report below carries 200 even after a failed parse,
  // and client number 0, as a push answers no request.
  int code = kServerCodeSuccess;
  int authState = 0;
  std::optional<JsonReport> json;
  UserAuthRespInner push;
  if (parsePlain(envelope, &push) != 0) {
    code = kErrServiceManageProtoData;
  } else {
    json = KickOffJson(push);
    // KickOffJson may give no text; the state then stays 0, as it does after a failed parse.
    if (json) authState = static_cast<int>(push.authstate());
  }
  // Reported even when the body did not parse: the account has been signed off either way.
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onConnect, 0u,
                    static_cast<int>(kServerCodeSuccess), authState, textOrNull(json));
  return code;
}

int onPushPublishPresence(ECserviceManage& manager, const MsgLiteInner& envelope) {
  // Unlike the kick-off push, one without a readable body is still reported, with a null text. A
  // good push returns the envelope's code here and not a fixed 200.
  int code = static_cast<int>(envelope.protoerrorcode());
  std::optional<JsonReport> json;
  if (HasReadableBody(envelope)) {
    PublishPresenceRespInner push;
    if (parsePlain(envelope, &push) != 0) {
      code = kErrServiceManageProtoData;
    } else {
      json = PresenceJson(push);
      if (json) {
        SERPHONE_LOG("%s,reason=%d,jsonstr=%s \n", "onPushPublishPresence", 0,
                     json->logText.c_str());
      }
    }
  }
  serphone_log_print("onPushPublishPresence", __LINE__, "jsonString=%s", logTextOrNull(json));
  ReportThroughSlot(manager, &SerphoneCoreCallbacks::onPushPublishPresence, textOrNull(json));
  return code;
}

int onPushLogUpload(ECserviceManage& manager, const MsgLiteInner& envelope) {
  // No body means no order, so nothing is reported.
  if (!HasReadableBody(envelope)) return static_cast<int>(envelope.protoerrorcode());
  LogUploadInner push;
  if (parsePlain(envelope, &push) != 0) return kErrServiceManageProtoData;
  // Same conversion as for the policy in a login answer, so in both cases the timeout counts from
  // the moment the message is handled.
  reportLogOrder(manager, LogOrderOf(push, manager.clock().now()));
  return kServerCodeSuccess;
}

int onPushIpTransfer(ECserviceManage& manager, const MsgLiteInner& envelope) {
  if (!HasReadableBody(envelope)) return static_cast<int>(envelope.protoerrorcode());
  IpTransferInner push;
  if (parsePlain(envelope, &push) != 0) return kErrServiceManageProtoData;
  // Absent fields fall back to policy 2 and the connector type. A field that was sent is passed on
  // as it is, even when it is 0.
  const int policy = push.has_policy() ? static_cast<int>(push.policy()) : kIpTransferPolicyDefault;
  const int type = push.has_type() ? static_cast<int>(push.type()) : kServerTypeConnector;
  // Without a core the transfer is skipped, yet the push counts as handled and gives 200.
  if (SerphoneCore* core = manager.owner().core()) {
    core->serphone_core_chang_connetcted_tcp(push.ipaddr().c_str(), static_cast<int>(push.ipport()),
                                             policy, type);
  }
  return kServerCodeSuccess;
}

int onPushIpSpeedTest(ECserviceManage& manager, const MsgLiteInner& envelope) {
  if (!HasReadableBody(envelope)) return static_cast<int>(envelope.protoerrorcode());
  IpSpeedTestInner push;
  if (parsePlain(envelope, &push) != 0) return kErrServiceManageProtoData;
  // May start nothing, when there is no core or a type 2 push lists no address with an ip; the
  // result is 200 either way.
  startSpeedTests(manager.owner().core(), SpeedTestOrdersOf(push));
  return kServerCodeSuccess;
}

int onPushIpUpdate(ECserviceManage& manager, const MsgLiteInner& envelope) {
  if (!HasReadableBody(envelope)) return static_cast<int>(envelope.protoerrorcode());
  IpUpdateInner push;
  if (parsePlain(envelope, &push) != 0) return kErrServiceManageProtoData;
  // The default here is 1, where the transfer push has 2, so the two constants must not be merged.
  const int policy = push.has_policy() ? static_cast<int>(push.policy()) : kIpUpdatePolicyDefault;
  if (SerphoneCore* core = manager.owner().core()) {
    // Set before the download is started, so each update push begins with the full number of
    // retries.
    core->setServerFileDownloadRetries(SerphoneCore::kServerFileDownloadRetries);
    // A missing url is passed as null, which keeps it apart from one that was sent but is empty.
    core->serphone_core_download_serverfile(push.version(),
                                            push.has_url() ? push.url().c_str() : nullptr, policy);
  }
  return kServerCodeSuccess;
}

namespace {

// An answer of the speed-result type is taken and nothing is reported, whatever its code.
int onSpeedResultAnswer(ECserviceManage&, const MsgLiteInner& envelope) {
  return static_cast<int>(envelope.protoerrorcode());
}

}  // namespace

// Answers and pushes are set separately, so one message type can have both. kMsgTypeIpSpeed and
// kMsgTypePublishPresence do, and their two handlers behave differently: the speed answer is
// dropped while the speed push starts tests. Setting a handler with the wrong one of the two calls
// would therefore mix up these cases.
void RegisterSessionAnswers(ResponseHandlers& handlers) {
  handlers.setAnswerHandler(kMsgTypeIpSpeed, onSpeedResultAnswer);
  handlers.setAnswerHandler(kMsgTypeUserAuth, onAsynlogin);
  handlers.setAnswerHandler(kMsgTypeLogout, onAsynloginout);
  handlers.setAnswerHandler(kMsgTypeDeviceDetail, onAsynReportDeviceDetail);
  handlers.setAnswerHandler(kMsgTypePersonInfo, onAsynSetPersonInfo);
  handlers.setAnswerHandler(kMsgTypeQueryPersonInfo, onGetPersonInfo);
  handlers.setAnswerHandler(kMsgTypeGetUserState, onGetUserState);
  handlers.setAnswerHandler(kMsgTypeQueryOfflineCall, onAsynQueryOfflineCall);
  handlers.setAnswerHandler(kMsgTypeCallBackAction, onAsynMakeCallback);
  handlers.setAnswerHandler(kMsgTypePublishPresence, onPresenceAnswer);
  handlers.setPushHandler(kMsgTypeIpTransfer, onPushIpTransfer);
  handlers.setPushHandler(kMsgTypeIpSpeed, onPushIpSpeedTest);
  handlers.setPushHandler(kMsgTypeKickOff, onPushKickOff);
  handlers.setPushHandler(kMsgTypeLogUpload, onPushLogUpload);
  handlers.setPushHandler(kMsgTypeIpUpdate, onPushIpUpdate);
  handlers.setPushHandler(kMsgTypePublishPresence, onPushPublishPresence);
}
