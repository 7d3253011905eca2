/*
 * Ties the client core together: it owns the service manager, file client, call layer and request
 * objects, and turns API calls, transport callbacks and server answers into logins, address
 * switches and timer settings. Most control flow meets in serphone_core_reinit_network, which link
 * errors, network changes, auth outcomes and server switches all call, and which lets one relogin
 * run at a time. The login state and the client number of the current relogin tell whether an
 * answer still counts; stateLock_ keeps the number in step with the start of a relogin. Server
 * addresses come from a file into a pool, from which a policy or a failure picks the next one.
 * Construction comes first, then serphone_core_init, and shutdown ends transfers and threads
 * before the transport.
 */
#include "servicecore/source/SerphoneCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/foundation/Settings.h"
#include "servicecore/source/AuthStateRules.h"
#include "servicecore/source/CoreCallOwner.h"
#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/CoreTransport.h"
#include "servicecore/source/CoreWaits.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/FileClient.h"
#include "servicecore/source/GroupMeetingAnswers.h"
#include "servicecore/source/GroupRequests.h"
#include "servicecore/source/MeetingRequests.h"
#include "servicecore/source/NetworkRules.h"
#include "servicecore/source/PayloadCipher.h"
#include "servicecore/source/ResponseJson.h"
#include "servicecore/source/ServerAddressFile.h"
#include "servicecore/source/ServerLogUpload.h"
#include "servicecore/source/SessionRequests.h"
#include "servicecore/source/SessionRequestsImpl.h"
#include "servicecore/source/SpeedTest.h"
#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/media/EngineMediaInterface.h"

namespace {

// Given as the requested type when no caller named one. The apply functions write that argument to
// the log and choose the table entry by the current network type, so -1 is never used as an index.
constexpr int kNoTableEntry = -1;
constexpr int kLogLineMax = 2048;
// The cipher works on 8-byte blocks and the caller's buffer needs room for padding and a zero.
constexpr size_t kCipherBlock = 8;
// Rounding up adds at most 7 bytes, so 9 covers the padding and leaves at least one zero byte
// behind the cipher text.
constexpr size_t kCipherSlack = 9;
// The priority value is the one that is compared; every other policy number selects at random.
constexpr int kServerArrPolicyPriority = 1;
constexpr int kServerArrPolicyRandom = 0;
constexpr int kServerFilePolicySwitchNow = 1;
constexpr int kServerFileRequestType = 1;

constexpr const char* kServerFileHostSetting = "servicecore.server_file_host";
constexpr const char* kServerFileHostDefault = "fileserver.palvor.invalid";
constexpr const char* kServerFilePath = ":8090/2015-03-26/Corp/kalvendrop/Download/Attach";

const char* orEmpty(const char* text) { return text ? text : ""; }

// Keeps the trailing slash: "a/b.xml" gives "a/" and "/b.xml" gives "/". A bare file name gives
// "./", so the result is never empty.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Reads no further than kServerHostMax characters, so a longer host is cut rather than refused.
// The pointer must not be null; callers check it or pass it through orEmpty first.
std::string cutHost(const char* host) { return std::string(host, strnlen(host, kServerHostMax)); }

}  // namespace

SerphoneCore::SerphoneCore(const SerphoneCoreEnvironment& environment)
    : clock_(environment.clock ? *environment.clock : CoreClock::system()),
      waits_(environment.waits ? *environment.waits : CoreWaits::pipes()),
      transport_(environment.transport ? *environment.transport : CoreTransport::tcp()),
      values_(environment.values ? *environment.values : CoreProcessValues::shared()),
      m_ServiceCoreProxyAddrMap(environment.randomDraw) {
  // A type without a rule gets 0 in its table. The tables can be changed later by the two setters,
  // so the rules supply just the starting values.
  for (int type = 0; type < kNetworkTypes; ++type) {
    keepAliveTable_[static_cast<size_t>(type)] = KeepAliveIntervalFor(type).value_or(0);
    connectTimeOutTable_[static_cast<size_t>(type)] = ConnectTimeOutFor(type).value_or(0);
  }
  transport_.set_keep_alive_interval(g_KeepAliveInterval.load());
  // The service manager's threads run the keep-alive checks at once: what they use is made first.
  m_fileClient = std::make_unique<FileClient>(*this, clock_);
  // These three helpers and the file client exist before the service manager because its threads
  // may call serphone_core_keep_alive, which uses the log upload and the speed test without a null
  // check.
  logUpload_ = std::make_unique<ServerLogUpload>(*this, values_, clock_);
  speedTest_ = std::make_unique<SpeedTest>(*this, values_, clock_);
  m_serviceManage = std::make_unique<ECserviceManage>(*this, clock_, waits_, transport_);
  m_callAction = environment.makeCallLayer
                     ? environment.makeCallLayer(*this)
                     : MakeCoreCallLayer(*this, std::make_unique<EngineMediaInterface>());
  // A plain copy of the owning pointer, for the transport and network-change paths. They load it
  // once and test it, so shutdown can withdraw the layer by setting this copy to null.
  callLayer_ = m_callAction.get();
  if (m_callAction) m_callAction->setNetworkType(values_.g_NetworkType.load());
  // A factory in the environment replaces the default one. The result may be null, which is why
  // each user of m_sessionRequests tests it and answers kErrCoreNotInitialized.
  m_sessionRequests = environment.makeSessionRequests
                          ? environment.makeSessionRequests(*m_serviceManage)
                          : SessionRequestsImpl::Create(*m_serviceManage);
  m_groupRequests = std::make_unique<GroupRequests>(*m_serviceManage);
  m_meetingRequests = std::make_unique<MeetingRequests>(*m_serviceManage);
  RegisterGroupMeetingAnswers(m_serviceManage->handlers());
}

SerphoneCore::~SerphoneCore() {
  // Nothing the service manager's threads use may go before they have ended, and the transport's
  // callbacks point here: a core destroyed without APICall stops the transport it started. File
  // transfers go first: the request thread may be inside a speed-result upload.
  stopping_ = true;
  // APICall may already have made these stop calls, so they have to bear being repeated here. The
  // transport is different: transportStarted_ keeps it from being stopped twice.
  m_fileClient->StopTransfers();
  m_serviceManage->StopProcessThreads();
  if (m_callAction) m_callAction->StopCallEventThread();
  if (transportStarted_) transport_.stop_transport();
  // Withdrawn before the layer is destroyed, so that a reader which loads the pointer from now on
  // finds null instead of a dead object.
  callLayer_ = nullptr;
  m_callAction.reset();
  // The request objects were built on the service manager, so they go first and the manager last.
  m_sessionRequests.reset();
  m_fileClient.reset();
  speedTest_.reset();
  logUpload_.reset();
  m_groupRequests.reset();
  m_meetingRequests.reset();
  m_serviceManage.reset();
  m_ServiceCoreProxyAddrMap.ProxyAddrMapClear();
}

void SerphoneCore::serphone_core_init(const SerphoneCoreCallbacks& callbacks) {
  // The callbacks are stored before the transport starts, because an event may arrive as soon as
  // init_transport has run.
  g_CoreCallbacks = callbacks;
  TcpTransportCallbacks transportCallbacks;
  // Each callback captures this, so the core must stay at its address and outlive the running
  // transport. The destructor and APICall keep to that by stopping it.
  transportCallbacks.on_connect_err = [this](int code, const char* host, int port, int reserved) {
    on_server_core_ConnectErr(code, host, port, reserved);
  };
  transportCallbacks.on_message = [this](const uint8_t* frame, int length, const char* host,
                                         int port) {
    on_server_core_message(frame, length, host, port);
  };
  transportCallbacks.on_log = [this](const char* file, int line, int level, const char* format,
                                     va_list args) {
    on_server_core_log(file, line, level, format, args);
  };
  transportCallbacks.on_keep_alive_relogin = [this](int reserved) {
    on_server_core_keep_alive_relogin(reserved);
  };
  transportCallbacks.on_connect_ok = [this](const char* host, int port, const char* localIp) {
    on_server_core_ConnectOK(host, port, localIp);
  };
  // Zero means started. A failure is logged and remembered in transportStarted_ but not returned,
  // so the caller of serphone_core_init does not learn of it here.
  const int result = transport_.init_transport(transportCallbacks);
  transportStarted_ = result == 0;
  SERPHONE_LOG("serphone_core_init,init_transport ret=%d\n", result);
  // The constructor handed over the keep-alive interval but not the connect timeout, which reaches
  // the transport here, taken from the entry of the current network type.
  applyConnectTimeOut(kNoTableEntry);
}

void SerphoneCore::APICall() {
  // The service manager's threads sleep on the transport's wake-up pipes: they are stopped while
  // the pipes still exist, since a thread asleep on a pipe that stop_transport has closed would
  // never wake again. File transfers stop first, since the request thread may be inside a
  // speed-result upload and a transfer's end may be waiting for the link to fall quiet.
  stopping_ = true;
  // Both steps need the transport alive: a transfer may still be waiting on the link, and the
  // threads are woken through its pipes. Moving stop_transport up would leave them asleep.
  m_fileClient->StopTransfers();
  m_serviceManage->StopProcessThreads();
  if (m_callAction) m_callAction->StopCallEventThread();
  transport_.stop_transport();
  // Tells the destructor that the transport has already been stopped.
  transportStarted_ = false;
  SERPHONE_LOG("Release Finish \n");
}

// --- Login and connection ---------------------------------------------------------------------

int SerphoneCore::serphone_core_login(unsigned int* clientNo, const char* userName,
                                      const char* token, const char* appId, int deviceType,
                                      const char* deviceId, int networkType, int mode, int authType,
                                      const char* timestamp) {
  // Tested before the state is touched, so a core without session requests keeps the login state
  // it had.
  if (!m_sessionRequests) {
    SERPHONE_LOG("serphone_core_login,session requests not available\n");
    return kErrCoreNotInitialized;
  }
  // Running before the login is queued: its answer may reach the response thread before
  // Asynlogin returns here, and the state that answer sets must stand.
  const int before = m_loginState.exchange(kLoginStateRunning);
  const int result = m_sessionRequests->Asynlogin(
      clientNo, userName, token, appId, static_cast<uint32_t>(authType),
      static_cast<uint32_t>(deviceType), /*save=*/true, deviceId,
      static_cast<uint32_t>(networkType), static_cast<uint32_t>(mode), timestamp);
  if (result != 0) {
    // The old state comes back just when the state is still running. If another thread has set a
    // different one in the meantime, the exchange fails and that newer state stands.
    int running = kLoginStateRunning;
    m_loginState.compare_exchange_strong(running, before);
  }
  return result;
}

int SerphoneCore::serphone_core_logout(unsigned int* clientNo) {
  if (!m_sessionRequests) {
    SERPHONE_LOG("serphone_core_logout,session requests not available\n");
    return kErrCoreNotInitialized;
  }
  return m_sessionRequests->Asynlogout(clientNo);
}

// Starts the core's own relogin. It returns 0 without doing anything while no login is wanted or
// none has succeeded yet, -1 while one is running and -2 when the last start is too recent. The
// check and the switch to running share one lock, so of several triggers arriving together one
// gets through.
int SerphoneCore::serphone_core_reinit_network(int64_t spacingMilliseconds) {
  if (!values_.g_bLoginWanted.load() || !g_bAuthState.load()) return 0;
  unsigned int clientNo = 0;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    if (m_loginState.load() == kLoginStateRunning) {
      SERPHONE_LOG("serphone_core_reinit_network(),login is in progress,return\n");
      return -1;
    }
    const int64_t now = clock_.monotonicMilliseconds();
    // With a spacing of 5000 and a last start at 10000, a call at 12000 has 2000 behind it and
    // returns -2, while one at 15000 goes on. A spacing of 0 rejects nothing on a clock that does
    // not run backwards.
    if (reloginStartMs_ && now - *reloginStartMs_ < spacingMilliseconds) {
      SERPHONE_LOG(
          "serphone_core_reinit_network(),time(NULL)-reloginStartTimeSecondLatest<%d,return\n",
          static_cast<int>(spacingMilliseconds));
      return -2;
    }
    // The start time counts from the attempt, not from its success, so a relogin that fails at
    // once still holds back the next one that asks for a spacing.
    reloginStartMs_ = now;
    m_loginState = kLoginStateRunning;
    // The number is known before the relogin is queued, so that its answer, however fast, is
    // recognised as the core's own; it changes with the state, so that an answer is never judged
    // against a relogin other than the one that set it.
    clientNo = m_serviceManage->NewProtoClientNo();
    replaceReloginLocked(clientNo);
  }
  // Outside the lock, and before the new address is set, so that the old connections are gone when
  // the relogin is queued.
  transport_.transport_close_all();
  setKeepAliveInterval(kReloginKeepAliveIntervalMs);

  // An address put aside earlier is used once: it becomes the connector and is then cleared. An
  // empty host or a port of 0 means that none is waiting, and the current connector stays.
  const ServiceAddress next = m_serviceManage->nextConnectionAddr();
  if (!next.host.empty() && next.port > 0) {
    m_serviceManage->setSimplyLoginToken("");
    m_serviceManage->SetConnectorAddr(next.host.c_str(), next.port);
    m_serviceManage->setNextConnectionAddr("", 0);
  }
  SERPHONE_LOG("serphone_core_reinit_network()\n");
  // The number chosen under the lock is passed in, so the request goes out under the one already
  // recorded in g_ReloginClientNo.
  const int queued = m_sessionRequests
                         ? m_sessionRequests->AsynRelogin(
                               &clientNo, static_cast<uint32_t>(values_.g_NetworkType.load()))
                         : kErrCoreNotInitialized;
  if (queued != 0) {
    // Nothing is on its way, so the next trigger must be able to start a relogin.
    SERPHONE_LOG("serphone_core_reinit_network(),AsynRelogin ret=%d\n", queued);
    m_loginState = kLoginStateFailed;
  }
  // Also returned when queueing failed. The caller cannot tell that from a start; the failed login
  // state set above is what lets a later trigger try again.
  return 0;
}

// Must be called with stateLock_ held. It makes next the current relogin and files the old number
// in a ring: going from 7 to 8 stores 7. With next 0 no relogin is current any more. A number of 0
// is not filed, since it stands for no relogin.
void SerphoneCore::replaceReloginLocked(unsigned int next) {
  const unsigned int replaced = g_ReloginClientNo.exchange(next);
  if (replaced == 0) return;
  earlierRelogins_[earlierReloginsNext_] = replaced;
  // The index wraps, so the oldest number is overwritten first and the ring remembers as many
  // replaced relogins as it has slots.
  earlierReloginsNext_ = (earlierReloginsNext_ + 1) % earlierRelogins_.size();
}

// Decides whether a queued login may still be sent. With 12 current and 11 replaced, 12 gets true
// and 11 false. Any other number, say 20, counts as the application's login: it gets true, and 12
// moves to the replaced ones.
bool SerphoneCore::loginGoesOut(uint32_t clientNo) {
  std::lock_guard<std::mutex> hold(stateLock_);
  if (clientNo == g_ReloginClientNo.load()) return true;
  if (std::find(earlierRelogins_.begin(), earlierRelogins_.end(), clientNo) !=
      earlierRelogins_.end()) {
    return false;  // a relogin replaced by a newer one
  }
  // The application's own login: it decides the login state from now on, and the relogin
  // running, still queued or already out, gives way to it rather than cancel it.
  replaceReloginLocked(0);
  return true;
}

// Retries after a failure and does nothing in the other states. The spacing of 0 lets it start
// however recent the last attempt was.
void SerphoneCore::serphone_core_reinit_network_resulst_process() {
  if (m_loginState.load() != kLoginStateFailed) return;
  SERPHONE_LOG("serphone_core_reinit_network_resulst_process()");
  serphone_core_reinit_network(0);
}

// Returns at once while a login is both wanted and established. A caller that means to stop an
// authenticated core must therefore clear g_bAuthState first, as applyAuthOutcome does.
void SerphoneCore::serphone_core_pause_network() {
  if (values_.g_bLoginWanted.load() && g_bAuthState.load()) return;
  SERPHONE_LOG("serphone_core_pause_network()\n");
  m_loginState = kLoginStateNone;
  m_serviceManage->setSimplyLoginToken("");
  transport_.transport_close_all();
  // The interval goes to the entry for no network, taken from the rules rather than the table, so
  // an interval set by the application has no effect on it.
  setKeepAliveInterval(KeepAliveIntervalFor(kNetworkNone).value_or(0));
}

void SerphoneCore::serphone_core_send_keep_alive() {
  SERPHONE_LOG("serphone_core_send_keep_alive() \n");
  m_serviceManage->AsynKeepAliveNOW();
}

// Called periodically, it also drives the two side jobs. Log uploads are looked at while a login
// is wanted, and speed results are tried on every call, logged in or not.
int SerphoneCore::serphone_core_keep_alive(int type) {
  const bool authenticated = g_bAuthState.load();
  SERPHONE_LOG("serphone_core_keep_alive;g_bAuthState=%d,if true,send heartpaket;type=%d \n",
               authenticated ? 1 : 0, type);
  if (values_.g_bLoginWanted.load()) {
    logUpload_->checkDeadline();
    logUpload_->checkWifi();
  }
  speedTest_->uploadResults();
  if (authenticated) return transport_.transport_keep_alive(type);
  // Without a login no heartbeat goes out, and the interval is returned in whole seconds: 30000 ms
  // gives 30.
  return g_KeepAliveInterval.load() / 1000;
}

// Takes the answer to a login, adjusts the core's state and returns whether the application should
// hear of it. The decision is made by DecideAuthState and carried out by applyAuthOutcome; answers
// to replaced relogins are dropped before either runs.
bool SerphoneCore::serphone_core_process_auth_state(unsigned int clientNo, int reason,
                                                    int authState, const char* json) {
  // The text carries the relogin token: only its log form is written.
  SERPHONE_LOG("serphone_core_process_auth_state,clientNo=%u,reason=%d,jsonString=%s,authState=%d",
               clientNo, reason, JsonTextForLog(json).c_str(), authState);
  // These two codes point at the connector, not at the login. Moving on comes before the decision,
  // so that a relogin started by the outcome already goes to the new address.
  if (reason == kErrServiceManageSendFailed || reason == kErrServiceManageNotConnected) {
    rotateConnector();
  }
  bool ownRelogin = false;
  bool replacedRelogin = false;
  {
    // Both lookups share one lock; otherwise a relogin starting between them could move the number
    // from current to replaced and make it look like neither.
    std::lock_guard<std::mutex> hold(stateLock_);
    ownRelogin = clientNo == g_ReloginClientNo.load();
    // Number 0 is excluded because an unused slot of the ring may hold it, and it would then pass
    // for a replaced relogin.
    replacedRelogin = !ownRelogin && clientNo != 0 &&
                      std::find(earlierRelogins_.begin(), earlierRelogins_.end(), clientNo) !=
                          earlierRelogins_.end();
  }
  if (replacedRelogin) {
    // A newer relogin has taken over the link and the login state, and its own answer decides:
    // an earlier one's success must not end the running state (which lets a third relogin start
    // beside it), nor its refusal (such as its token, replaced since) stop the engine.
    SERPHONE_LOG("serphone_core_process_auth_state,clientNo=%u answers a replaced relogin,ignored",
                 clientNo);
    return false;
  }
  const AuthStateOutcome outcome =
      DecideAuthState(ownRelogin, reason, authState, m_serviceManage->savedLogin().loginMode);
  applyAuthOutcome(outcome);
  return outcome.tellClient;
}

// The order of the steps matters. The login state is set before the relogin at the end, which
// would return -1 while the state is still running, and the next connector is chosen before it
// because the relogin picks that address up.
void SerphoneCore::applyAuthOutcome(const AuthStateOutcome& outcome) {
  if (outcome.clearToken) m_serviceManage->setSimplyLoginToken("");
  if (outcome.setAuthState) g_bAuthState = true;
  if (outcome.loginState) m_loginState = *outcome.loginState;
  if (outcome.applyKeepAlive) applyKeepAliveInterval(kNoTableEntry);
  if (outcome.closeAll) transport_.transport_close_all();
  // The flag is cleared first because serphone_core_pause_network returns early for an
  // authenticated core. Pausing then sets the login state to none, over any state set above, and a
  // relogin further down would return without effect.
  if (outcome.stop) {
    g_bAuthState = false;
    serphone_core_pause_network();
  }
  if (outcome.preferredNextConnector) choosePreferredNextConnector();
  if (outcome.priorityServerChoice) {
    serphone_core_set_ServerArr_policy(kServerArrPolicyPriority, kServerTypeConnector);
  }
  if (outcome.relogSpacingMs) serphone_core_reinit_network(*outcome.relogSpacingMs);
}

void SerphoneCore::choosePreferredNextConnector() {
  std::string host;
  int port = 0;
  // When the pool offers nothing, an address put aside earlier is cleared too, so the next relogin
  // stays with the current connector.
  if (m_ServiceCoreProxyAddrMap.ProxyAddrMapPrioritySelect(&host, &port, kServerTypeConnector) !=
      0) {
    m_serviceManage->setNextConnectionAddr("", 0);
    return;
  }
  m_serviceManage->setNextConnectionAddr(host.c_str(), port);
}

// Leaves a connector that failed. A fresh address file may be requested first, then the pool picks
// a successor; when it finds none, the current connector and its connection stay as they are.
void SerphoneCore::rotateConnector() {
  if (m_bSandbox.load() == 0) {
    int allTried = 0;
    const int stat =
        m_ServiceCoreProxyAddrMap.ProxyAddrMapGetSelectStat(kServerTypeConnector, &allTried);
    // When the state query fails or reports that all were tried, a new address file is fetched and
    // the selection marks are reset, so the pick below can go through the pool again. This happens
    // just when the sandbox setting is 0.
    if (stat != 0 || allTried == 1) {
      m_ServerFileDownloadRetries = kServerFileDownloadRetries;
      // One is added to the version because a download for the version already held returns at
      // once: holding 5, it asks with 6. The version finally stored comes from the file itself.
      serphone_core_download_serverfile(m_XMLverson.load() + 1, defaultServerFileUrl().c_str(),
                                        kServerFilePolicySwitchNow);
      m_ServiceCoreProxyAddrMap.ProxyAddrMapSetSelect(kServerTypeAll);
    }
  }
  // The copy is needed twice. It seeds host and port, which the selection overwrites, and it still
  // names the old connection when that is closed below.
  const ServiceAddress current = m_serviceManage->connectorAddr();
  std::string host = current.host;
  int port = current.port;
  if (m_ServiceCoreProxyAddrMap.ProxyAddrMapCompositeSelect(&host, &port, kServerTypeConnector) !=
      0) {
    return;
  }
  transport_.transport_close_connection(current.host.c_str(), current.port);
  m_serviceManage->SetConnectorAddr(host.c_str(), port);
}

// With no login wanted, serphone_core_reinit_network returns early until a network change sets the
// wish again. The failed state, unlike running, does not block that later relogin.
void SerphoneCore::serphone_core_iphoneFrontToBack() {
  SERPHONE_LOG("serphone_core_iphoneFrontToBack");
  values_.g_bLoginWanted = false;
  m_loginState = kLoginStateFailed;
  transport_.transport_close_all();
}

// The core's own value and the transport's are set together; changing one alone would make
// serphone_core_keep_alive report an interval the transport does not use.
void SerphoneCore::setKeepAliveInterval(int milliseconds) {
  g_KeepAliveInterval = milliseconds;
  transport_.set_keep_alive_interval(milliseconds);
}

// The current network type chooses the entry, not requestedType, which is only logged. A type
// outside the table keeps the interval now in force.
void SerphoneCore::applyKeepAliveInterval(int requestedType) {
  const int networkType = values_.g_NetworkType.load();
  int interval = g_KeepAliveInterval.load();
  if (networkType >= kNetworkNone && networkType < kNetworkTypes) {
    interval = keepAliveTable_[static_cast<size_t>(networkType)].load();
  }
  SERPHONE_LOG("networktype=%d,g_NetworkType(%d) Adjust KeepAlive interval to (%d ms)\n",
               requestedType, networkType, interval);
  setKeepAliveInterval(interval);
}

// Works like applyKeepAliveInterval, except that the range starts at kNetworkWifi: without a
// network the timeout now in force is kept.
void SerphoneCore::applyConnectTimeOut(int requestedType) {
  const int networkType = values_.g_NetworkType.load();
  int timeOut = g_ConnectTimeOut.load();
  if (networkType >= kNetworkWifi && networkType < kNetworkTypes) {
    timeOut = connectTimeOutTable_[static_cast<size_t>(networkType)].load();
  }
  g_ConnectTimeOut = timeOut;
  SERPHONE_LOG("networktype=%d,g_NetworkType(%d) Adjust set_tcp_connect_time_out (%d ms)\n",
               requestedType, networkType, timeOut);
  transport_.set_tcp_connect_time_out(timeOut);
}

// Seconds are stored as milliseconds, so 45 becomes 45000. The entry of another network type is
// kept for later, as the apply step uses the entry of the current type. A type outside the range
// changes no entry.
void SerphoneCore::serphone_core_set_keepalive_interval(int type, int seconds) {
  if (type >= kNetworkNone && type < kNetworkTypes) {
    keepAliveTable_[static_cast<size_t>(type)] = seconds * 1000;
  }
  applyKeepAliveInterval(type);
}

// The value is already in milliseconds, unlike the seconds of the keep-alive setter.
void SerphoneCore::serphone_core_set_connect_timeout(int type, int milliseconds) {
  if (type >= kNetworkWifi && type < kNetworkTypes) {
    connectTimeOutTable_[static_cast<size_t>(type)] = milliseconds;
  }
  applyConnectTimeOut(type);
}

// Records the new network, adjusts the timers and lets DecideNetworkChange choose between a
// relogin, a heartbeat and nothing. The old type and address are copied first, since the decision
// compares them with the new ones after the shared values have been overwritten.
void SerphoneCore::serphone_core_set_network_type(int type, int subtype, const char* ip,
                                                  const char* netId, bool force) {
  const int oldType = values_.g_NetworkType.load();
  const CoreProcessValues::NetAddress old = values_.netAddress();
  SERPHONE_LOG("g_NetworkType(%d),networktype(%d),subtype(%d)\n", oldType, type, subtype);
  CoreProcessValues::NetAddress address;
  // Null and empty are treated alike, so a missing address does not count as a change from an
  // empty one.
  address.ip = ip && *ip ? ip : "";
  address.netId = netId && *netId ? netId : "";
  SERPHONE_LOG("g_NetIP(%s),ip(%s)\n", old.ip.c_str(), address.ip.c_str());
  SERPHONE_LOG("g_NetId(%s),netId(%s)\n", old.netId.c_str(), address.netId.c_str());
  values_.setNetAddress(address);

  // From here on no network counts as another network, so the timers, the call layer and the
  // decision below see the replaced type.
  if (type == kNetworkNone) {
    SERPHONE_LOG("apple force NETWORK_NONE to NETWORK_OTHER\n");
    type = kNetworkOther;
  }
  if (type != oldType) {
    // Stored before the two apply calls because they read the type from here; the argument they
    // get serves the log.
    values_.g_NetworkType = type;
    applyKeepAliveInterval(type);
    applyConnectTimeOut(type);
    if (CallLayer* callLayer = callLayer_.load()) callLayer->setNetworkType(type);
  }
  values_.g_NetworkType = type;

  const bool addressChanged = address.ip != old.ip || address.netId != old.netId;
  const NetworkChange change = DecideNetworkChange(oldType, type, addressChanged, force);
  // Set before the switch, since the relogin below returns without effect while no login is
  // wanted.
  if (change.wantLogin) values_.g_bLoginWanted = true;
  switch (change.action) {
    case NetworkChangeAction::kRelog:
      serphone_core_reinit_network(0);
      break;
    case NetworkChangeAction::kHeartbeat:
      serphone_core_send_keep_alive();
      break;
    case NetworkChangeAction::kNothing:
      break;
  }
  // The selection marks are reset for every server type, whatever the action was, because servers
  // marked on the old network may be reachable on this one.
  m_ServiceCoreProxyAddrMap.ProxyAddrMapSetSelect(kServerTypeAll);
}

// --- Transport callbacks ----------------------------------------------------------------------

namespace {

// Failures after which the connection a login went out on is closed, so its answer cannot come.
// A failed write is not among them: the send path answers its own request.
bool LinkIsGone(int code) {
  // The codes listed concern a link that was up: a heartbeat without answer, a failed read or a
  // broken message head. Any other code leaves waiting logins alone.
  switch (code) {
    case kErrTcpKeepAliveNoAnswer:
    case kErrTcpKeepAliveSocketError:
    case kErrTcpKeepAliveSendFailed:
    case kErrTcpReadFailed:
    case kErrTcpReadMessageProtobufHead:
    case kErrTcpKeepAliveStalled:
      return true;
    default:
      return false;
  }
}

}  // namespace

void SerphoneCore::on_server_core_ConnectErr(int code, const char* host, int port, int reserved) {
  // Read first: one loss comes in several reports from several threads, and another report may
  // have started a relogin on a new link before this one goes on.
  const unsigned int reloginOfLostLink = g_ReloginClientNo.load();
  SERPHONE_LOG("on_server_core_ConnectErr,reason=%d,address=%s,port=%d,authtype=%d", code,
               orEmpty(host), port, reserved);
  if (LinkIsGone(code)) failLoginsOfLostLink(code, reloginOfLostLink);
  // Runs for every code. After a lost link the login state is already set to failed by the call
  // above, so this relogin is not refused as still in progress.
  serphone_core_reinit_network(0);
}

// A login waiting on a closed link can never be answered. The core's own relogin ends here, so
// that the relogin just below starts at once; any other login is answered with the failure now,
// and the relogin rules act on it as on any failure.
void SerphoneCore::failLoginsOfLostLink(int code, unsigned int reloginOfLostLink) {
  // With 7 current when the loss was reported and 8 now, 8 belongs to a newer link and is passed
  // on so that it is left waiting. With 7 still current, 0 is passed and no login is exempt.
  const unsigned int relogin = g_ReloginClientNo.load();
  const uint32_t newerRelogin = relogin != reloginOfLostLink ? relogin : 0;
  for (uint32_t clientNo : m_serviceManage->TakePendingLogins(newerRelogin)) {
    SERPHONE_LOG("failLoginsOfLostLink,clientNo=%u,reason=%d", clientNo, code);
    // The number is read again for each login because another thread may start a relogin during
    // the loop. The core's own relogin gets no answer, just the failed state that lets the next
    // one start.
    if (clientNo == g_ReloginClientNo.load()) {
      m_loginState = kLoginStateFailed;
      continue;
    }
    // Put in as a user-auth answer with the loss code as its reason, so the waiting login ends
    // instead of staying open.
    m_serviceManage->PutSynthesisedAnswer(kMsgTypeUserAuth, static_cast<int>(clientNo), code);
  }
}

void SerphoneCore::on_server_core_message(const uint8_t* frame, int length, const char* host,
                                          int port) {
  m_serviceManage->OnTcpMessageReceived(frame, length, host, port);
}

// The transport hands over a format and its arguments, which are turned into text here. A line
// longer than 2047 characters is cut, and the result is printed through "%s", so a percent sign in
// it is not read as a format again.
void SerphoneCore::on_server_core_log(const char* file, int line, int /*level*/, const char* format,
                                      va_list args) {
  char text[kLogLineMax];
  std::vsnprintf(text, sizeof text, format, args);
  serphone_log_print(file, line, "%s\n", text);
}

// Starts a relogin just when the last one has failed; a running or successful login is left alone.
void SerphoneCore::on_server_core_keep_alive_relogin(int /*reserved*/) {
  SERPHONE_LOG("on_server_core_keep_alive_relogin()");
  serphone_core_reinit_network_resulst_process();
}

void SerphoneCore::on_server_core_ConnectOK(const char* host, int port, const char* localIp) {
  SERPHONE_LOG("on_server_core_ConnectOK,remoteIp=%s,remotePort=%d,localIp=%s", orEmpty(host), port,
               orEmpty(localIp));
  // Loaded once and tested, since the layer is withdrawn during shutdown while the transport may
  // still report a connection.
  if (CallLayer* callLayer = callLayer_.load()) callLayer->setLocalIP(orEmpty(localIp));
}

// --- Pushes and the cipher --------------------------------------------------------------------

int SerphoneCore::serphone_core_count_push() {
  // Counts pushes and confirms them in groups. With m_confirmLots at 10, the first nine calls
  // return 0 without a request and the tenth sends one.
  const int count = ++m_pushCount;
  if (g_CoreCallbacks.onGetLocalMessageVersion) {
    // The callback gets a copy that already holds the last known version, so an application that
    // writes nothing leaves it unchanged. No callback at all has the same effect.
    uint64_t version = m_msgVersion.load();
    g_CoreCallbacks.onGetLocalMessageVersion(this, &version);
    m_msgVersion = version;
  }
  if (count < m_confirmLots.load()) return 0;
  if (!m_sessionRequests) {
    SERPHONE_LOG("serphone_core_count_push,session requests not available\n");
    return kErrCoreNotInitialized;
  }
  unsigned int clientNo = 0;
  const int result = m_sessionRequests->AsynConfirmPushMessageVer(&clientNo, m_msgVersion.load());
  // Reset only after the confirmation was queued. After a failure the count stays at or above the
  // limit, so the next push tries again.
  if (result == 0) m_pushCount = 0;
  return result;
}

// Encrypts a zero-terminated text into out and returns the number of cipher bytes. Callers must
// use that number as the length, because cipher bytes may themselves be zero. Null pointers and a
// buffer that is too small give kErrCoreInvalidArgument and leave out untouched.
int SerphoneCore::serphone_core_encrypt(char* out, int outSize, const char* in, const char* key) {
  if (!out || !in || !key) {
    SERPHONE_LOG("serphone_core_encrypt,ERR,((NULL==out)||(NULL==in)||(NULL==key))\n");
    return kErrCoreInvalidArgument;
  }
  const size_t length = std::strlen(in);
  const size_t room = length + kCipherSlack;
  // The sign is tested before the cast, since a negative size would turn into a huge one and pass.
  // A text of 13 characters needs 22 bytes.
  if (outSize < 0 || static_cast<size_t>(outSize) < room) {
    SERPHONE_LOG(
        "serphone_core_encrypt ERR ,out must more 8 Bytes than in,outSize=%d,inSize=%d,ret=%d",
        outSize, static_cast<int>(length + 1), kErrCoreInvalidArgument);
    return kErrCoreInvalidArgument;
  }
  // The text and the key are secrets: only their sizes are logged.
  SERPHONE_LOG("serphone_core_encrypt inlen=%d,outSize=%d", static_cast<int>(length), outSize);
  // Clears the needed part of the buffer, so at least one zero follows the cipher bytes. Anything
  // beyond room is left as the caller had it.
  std::memset(out, 0, room);
  // Zero-filled, so the bytes between the end of the text and the block boundary are zeros.
  std::vector<unsigned char> plain(room, 0);
  std::memcpy(plain.data(), in, length);
  // Rounds up to whole blocks: 13 gives 20 / 8 * 8 = 16. An exact multiple such as 16 stays 16
  // without an extra block, and an empty text gives 0.
  const size_t padded = (length + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
  std::vector<unsigned char> cipher(room, 0);
  AES_Encrypt_1(plain.data(), static_cast<int>(padded), cipher.data(), key);
  std::memcpy(out, cipher.data(), padded);
  return static_cast<int>(padded);
}

// --- Server address file ----------------------------------------------------------------------

std::string SerphoneCore::serverAddrFileName() const {
  std::lock_guard<std::mutex> hold(fileLock_);
  return m_ServerAddrFileName;
}

std::string SerphoneCore::serverAddrFileDir() const {
  std::lock_guard<std::mutex> hold(fileLock_);
  return m_ServerAddrFileDir;
}

// Returns a copy made under the lock, so the version, URL and policy belong to the same download
// even if another one starts right afterwards.
ServerFileDownloadTask SerphoneCore::serverFileDownloadTask() const {
  std::lock_guard<std::mutex> hold(fileLock_);
  return downloadTask_;
}

void SerphoneCore::setServerAddrFileName(const std::string& path) {
  std::lock_guard<std::mutex> hold(fileLock_);
  // Name and folder change under one lock, which keeps a reader of either from finding the new one
  // beside an old partner during the update.
  m_ServerAddrFileName = path;
  m_ServerAddrFileDir = folderOf(path);
}

// The host comes from the settings, with the built-in one as fallback, while port and path are
// fixed; a setting should therefore hold a bare host name.
std::string SerphoneCore::defaultServerFileUrl() const {
  return "http://" + platform::Settings::text(kServerFileHostSetting, kServerFileHostDefault) +
         kServerFilePath;
}

// Loads the address file given at start-up and makes it the pool. Path and version must both be
// non-empty. Afterwards connector, LVS and file server are each chosen by priority or at random,
// depending on whether the file gives priorities for that type.
int SerphoneCore::serphone_core_set_ServerArr(const char* path, const char* version, int sandbox) {
  if (!path || !version) {
    SERPHONE_LOG("serphone_core_set_ServerArr,NULL==ServerAddrXML||NULL==p_vrlsdkversion\n");
    return kErrCoreInvalidArgument;
  }
  if (!*path || !*version) {
    SERPHONE_LOG("serphone_core_set_ServerArr,==ServerAddrXML||==p_vrlsdkversion\n");
    return kErrCoreInvalidArgument;
  }
  // Sets the version and clears the connector address, which stays empty unless the choice at the
  // end finds one.
  m_serviceManage->SetServerAddr(version, "", 0);
  m_bSandbox = sandbox;
  setServerAddrFileName(path);
  if (std::strchr(path, '/')) {
    SERPHONE_LOG("serphone_core_set_ServerArr,m_ServerAddrFileName=%s,m_ServerAddrFileDir=%s\n",
                 path, serverAddrFileDir().c_str());
  }
  // Emptied before reading, unlike in serphone_core_read_serverxml, so a file that does not load
  // leaves an empty pool behind.
  m_ServiceCoreProxyAddrMap.ProxyAddrMapClear();

  ServerAddressFile::Content content;
  const int result = ServerAddressFile::Read(path, ServerAddressFile::Priorities::kRead, &content);
  if (!content.loaded) {
    SERPHONE_LOG("serphone_core_set_ServerArr,ERR,doc.LoadFile(ServerAddrXML)");
    return kErrServerAddrFileLoad;
  }
  m_XMLverson = content.version;
  // Entries are taken over even when the read reported something missing. The function then
  // returns an error before any server is chosen, but what was read is in the pool.
  for (const auto& [key, entry] : content.entries) {
    m_ServiceCoreProxyAddrMap.ProxyAddrMapInsert(key, entry);
  }
  if (result != 0) {
    SERPHONE_LOG("serphone_core_set_ServerArr,ERR,%s", content.missing.c_str());
    return kErrServerAddrFileLoad;
  }
  for (int type : {kServerTypeConnector, kServerTypeLvs, kServerTypeFileServer}) {
    serphone_core_set_ServerArr_policy(
        content.prioritised[type] ? kServerArrPolicyPriority : kServerArrPolicyRandom, type);
  }
  SERPHONE_LOG("serphone_core_set_ServerArr m_XMLverson=%u\n", m_XMLverson.load());
  return 0;
}

// A downloaded file replaces the pool only when all of it reads, so that a broken download
// never leaves the core without a connector.
int SerphoneCore::serphone_core_read_serverxml(const char* path, uint32_t* version) {
  if (!path) {
    SERPHONE_LOG("serphone_core_read_serverxml,NULL==ServerAddrXML\n");
    return kErrCoreInvalidArgument;
  }
  if (!*path) {
    SERPHONE_LOG("serphone_core_read_serverxml,==ServerAddrXML\n");
    return kErrCoreInvalidArgument;
  }
  ServerAddressFile::Content content;
  const int result =
      ServerAddressFile::Read(path, ServerAddressFile::Priorities::kIgnore, &content);
  if (!content.loaded) {
    SERPHONE_LOG("serphone_core_read_serverxml,ERR,doc.LoadFile(ServerAddrXML)");
    return kErrServerAddrFileLoad;
  }
  // Handed out even when the read found parts missing, so a caller has to check the return value
  // before using it. A null version pointer is allowed.
  if (version) *version = content.version;
  if (result != 0) {
    SERPHONE_LOG("serphone_core_read_serverxml,ERR,%s", content.missing.c_str());
    return kErrServerAddrFileLoad;
  }
  // Moves the entries out of content, so they must not be used after this line. Priorities were
  // ignored in the read, which suits the random choice made after a download.
  m_ServiceCoreProxyAddrMap.ProxyAddrMapReplace(std::move(content.entries));
  SERPHONE_LOG("serphone_core_read_serverxml, XMLverson=%u\n", content.version);
  return 0;
}

int SerphoneCore::serphone_core_write_serverxml(const char* path) {
  if (!path) {
    SERPHONE_LOG("serphone_core_write_serverxml,NULL==ServerAddrXML\n");
    return kErrCoreInvalidArgument;
  }
  if (!*path) {
    SERPHONE_LOG("serphone_core_write_serverxml,==ServerAddrXML\n");
    return kErrCoreInvalidArgument;
  }
  // Writes the pool as it is now under the current version number, so servers added at run time
  // are included.
  return ServerAddressFile::Write(path, m_XMLverson.load(),
                                  m_ServiceCoreProxyAddrMap.ProxyAddrMapEntries());
}

// The old file is moved aside first, and moved back when writing fails. Without a configured name
// there is nothing to save.
void SerphoneCore::serphone_core_save_serverxml() {
  const std::string name = serverAddrFileName();
  if (name.empty()) return;
  const std::string backup = ServerAddressFile::BackupName(name);
  std::rename(name.c_str(), backup.c_str());
  if (serphone_core_write_serverxml(name.c_str()) != 0) std::rename(backup.c_str(), name.c_str());
}

// Starts fetching an address file into a temporary name. The result arrives in
// serphone_core_process_ondownload_serverfile, which recognises it by the client number recorded
// here.
int SerphoneCore::serphone_core_download_serverfile(uint32_t version, const char* url, int policy) {
  if (url) {
    SERPHONE_LOG("serphone_core_download_serverfile,version=%u,m_XMLverson=%u,url=%s", version,
                 m_XMLverson.load(), url);
  } else {
    SERPHONE_LOG("serphone_core_download_serverfile,version=%u,m_XMLverson=%u", version,
                 m_XMLverson.load());
  }
  // A version equal to the one held means there is nothing to fetch, and 0 is returned as for a
  // started download.
  if (version == m_XMLverson.load()) return 0;
  std::string temporary;
  {
    // The temporary name and the task are set together under the lock. The name is derived from
    // the current file name, so a changed path also moves the download.
    std::lock_guard<std::mutex> hold(fileLock_);
    m_ServerAddrTmpFileName = ServerAddressFile::DownloadName(m_ServerAddrFileName);
    temporary = m_ServerAddrTmpFileName;
    downloadTask_ = {version, url ? url : "", policy};
  }
  // Held until the number is recorded. The end of a fast download takes the same lock and so waits
  // here, instead of comparing its number with 0 and being ignored.
  std::lock_guard<std::mutex> starting(serverFileStartLock_);
  m_ServerFileDownloadClientNo = 0;
  unsigned int clientNo = 0;
  const int started = m_fileClient->AsynDownloadServerFile(
      &clientNo, url, values_.companyPwd().c_str(), values_.companyId().c_str(), temporary.c_str(),
      0, version, kServerFileRequestType, static_cast<uint32_t>(policy));
  if (started == 0) m_ServerFileDownloadClientNo = static_cast<int>(clientNo);
  return started;
}

int SerphoneCore::serphone_core_process_ondownload_serverfile(unsigned int clientNo, int reason,
                                                              int offset,
                                                              const ServerFileDownloadTask& task) {
  SERPHONE_LOG("serphone_core_process_ondownload_serverfile,clientNo=%u,reason=%d,offset=%d",
               clientNo, reason, offset);
  {
    // The lock must be released before the retry below, because starting a download takes it again
    // and a std::mutex cannot be locked twice by one thread. A number that does not match belongs
    // to another download and is ignored.
    std::lock_guard<std::mutex> starting(serverFileStartLock_);
    if (static_cast<int>(clientNo) != m_ServerFileDownloadClientNo.load()) return 0;
  }

  // A failed connection is retried after one second with the same task while tries remain: with 3
  // left, three more downloads can start. Other failures end here, returning 0.
  if (reason == kErrFileClientConnectFailed && m_ServerFileDownloadRetries.load() > 0) {
    clock_.sleepSeconds(1);
    --m_ServerFileDownloadRetries;
    return serphone_core_download_serverfile(task.version, task.fileurl.c_str(), task.filePolicy);
  }
  if (reason != 0) return 0;

  // A download that worked restores the full number of tries for the next one.
  m_ServerFileDownloadRetries = kServerFileDownloadRetries;
  std::string name;
  std::string temporary;
  {
    // Both names are copied so that the lock is not held during the file work below.
    std::lock_guard<std::mutex> hold(fileLock_);
    name = m_ServerAddrFileName;
    temporary = m_ServerAddrTmpFileName;
  }
  uint32_t version = 0;
  // Reading also replaces the pool, if the file is complete. On an error the old pool, the old
  // file and the version all stay.
  const int read = serphone_core_read_serverxml(temporary.c_str(), &version);
  if (read != 0) return read;
  // The same version was delivered again, so the file on disk is kept and no server is chosen
  // anew.
  if (version == m_XMLverson.load()) {
    SERPHONE_LOG("serphone_core_process_ondownload_serverfile,return ,version=%u,m_XMLverson=%u",
                 version, m_XMLverson.load());
    return 0;
  }
  // The old file becomes the backup before the new one takes its name. A failed install is logged
  // and the switch goes on, as the pool in memory already holds the new entries.
  std::rename(name.c_str(), ServerAddressFile::BackupName(name).c_str());
  if (std::rename(temporary.c_str(), name.c_str()) != 0) {
    SERPHONE_LOG("serphone_core_process_ondownload_serverfile,install failed\n");
  }
  // Has to run before the version is updated, since it removes the entries that carry the old
  // number.
  m_ServiceCoreProxyAddrMap.ProxyAddrMapEraseByVersion(m_XMLverson.load());
  m_XMLverson = version;
  // File server and LVS change at once; the connector is handled apart below because changing it
  // costs the current login.
  serphone_core_set_ServerArr_policy(kServerArrPolicyRandom, kServerTypeFileServer);
  serphone_core_set_ServerArr_policy(kServerArrPolicyRandom, kServerTypeLvs);

  // For an immediate switch the link is first allowed to fall quiet. Then the token is cleared and
  // the connector chosen before the relogin, which connects to whatever address is set by then.
  if (task.filePolicy == kServerFilePolicySwitchNow) {
    waitForQuietLink();
    m_serviceManage->setSimplyLoginToken("");
    serphone_core_set_ServerArr_policy(kServerArrPolicyRandom, kServerTypeConnector);
    serphone_core_reinit_network(0);
    return 0;
  }
  std::string host;
  int port = 0;
  // Under any other policy the new connector is just put aside, and the next relogin, whatever
  // causes it, moves to it. If the pool has none, nothing changes.
  if (m_ServiceCoreProxyAddrMap.ProxyAddrMapRandomSelect(&host, &port, kServerTypeConnector) == 0) {
    m_serviceManage->setNextConnectionAddr(host.c_str(), port);
  }
  return 0;
}

// Waits until no request is queued or unanswered, checking once a second for at most
// kServerSwitchQuietRounds rounds. When they are used up, the caller switches anyway.
void SerphoneCore::waitForQuietLink() {
  for (int round = 0; round < kServerSwitchQuietRounds && !stopping_.load(); ++round) {
    const int queued = m_serviceManage->GetReqMessageCount();
    int logins = 0;
    const int pending = m_serviceManage->CountTimeOutCheckByType(kMsgTypeUserAuth, &logins);
    // Waiting logins are not counted: 3 pending with 1 login leaves 2, and the wait goes on; 1
    // pending that is a login counts as quiet.
    if (queued == 0 && pending - logins == 0) return;
    const int state = m_loginState.load();
    // A running or failed login means the link is already being replaced, so there is nothing left
    // to protect by waiting.
    if (state == kLoginStateRunning || state == kLoginStateFailed) return;
    clock_.sleepSeconds(1);
  }
}

// --- Server address pool ----------------------------------------------------------------------

// A choice that finds nothing leaves the current address as it is.
int SerphoneCore::serphone_core_set_ServerArr_policy(int policy, int which) {
  // One pick from the pool by the given policy. It returns 0 when host and port were filled in,
  // which each use below tests before changing an address.
  auto choose = [&](int type, std::string* host, int* port) {
    return policy == kServerArrPolicyPriority
               ? m_ServiceCoreProxyAddrMap.ProxyAddrMapPrioritySelect(host, port, type)
               : m_ServiceCoreProxyAddrMap.ProxyAddrMapRandomSelect(host, port, type);
  };
  std::string connectHost, lvsHost, fileHost;
  int connectPort = 0, lvsPort = 0, filePort = 0;
  // Reports the LVS choice alone. When LVS is not asked for it stays 0, even if no connector or
  // file server was found.
  int result = 0;
  const bool all = which == kServerTypeAll;
  if (which == kServerTypeConnector || all) {
    if (choose(kServerTypeConnector, &connectHost, &connectPort) == 0) {
      m_serviceManage->SetConnectorAddr(connectHost.c_str(), connectPort);
    }
  }
  if (which == kServerTypeFileServer || all) {
    if (choose(kServerTypeFileServer, &fileHost, &filePort) == 0) {
      setFileServerAddr(fileHost.c_str(), filePort);
    }
  }
  if (which == kServerTypeLvs || all) {
    result = choose(kServerTypeLvs, &lvsHost, &lvsPort);
    // The LVS address is handed to the application and not stored by the core here, so without a
    // callback the choice has no effect.
    if (result == 0 && g_CoreCallbacks.onChoiceLvsIP) {
      g_CoreCallbacks.onChoiceLvsIP(this, lvsHost.c_str(), lvsPort);
    }
  }
  SERPHONE_LOG(
      "serphone_core_set_ServerArr_policy(),[connectHost=%s,port=%d],[lvsHost=%s,port=%d],"
      "[fileHost=%s,port=%d]",
      connectHost.c_str(), connectPort, lvsHost.c_str(), lvsPort, fileHost.c_str(), filePort);
  return result;
}

// Puts a server at the preferred priority into the pool without connecting to it. The host must
// not be null; one that is too long is cut, and the cut form goes into both entry and key.
void SerphoneCore::insertPreferred(const char* host, int port, int type) {
  _service_core_proxyAddr entry;
  entry.type = type;
  entry.host = cutHost(host);
  entry.port = port;
  entry.priority = kServerPriorityPreferred;
  // Host h with port 80 gives the key h:80. It is built before the insert because the entry is
  // moved away there.
  const std::string key = entry.host + ":" + std::to_string(port);
  // Comes before the insert, so that it works on the entries already in the pool and not on the
  // new one.
  m_ServiceCoreProxyAddrMap.ProxyAddrMapSetPriority(type);
  m_ServiceCoreProxyAddrMap.ProxyAddrMapInsert(key, std::move(entry));
}

void SerphoneCore::serphone_core_change_auth_ip(const char* host, int port, int type) {
  SERPHONE_LOG("serphone_core_change_auth_ip,ip=%s,port=%d,type=%d", orEmpty(host), port, type);
  // A missing host must not enter the pool as a preferred server.
  if (!host || !*host) return;
  switch (type) {
    // The connector enters the pool but the current one stays in use, whereas the two types below
    // take effect at once, through the callback or the file client.
    case kServerTypeConnector:
      insertPreferred(host, port, type);
      break;
    case kServerTypeLvs:
      insertPreferred(host, port, type);
      if (g_CoreCallbacks.onChoiceLvsIP) g_CoreCallbacks.onChoiceLvsIP(this, host, port);
      break;
    case kServerTypeFileServer:
      insertPreferred(host, port, type);
      setFileServerAddr(host, port);
      break;
    default:
      break;
  }
}

// Handles a server's order to move to another address. File server and LVS are passed on as a
// plain change; for a connector the policy decides between switching now and at the next relogin.
// A known type also saves the pool to disk.
void SerphoneCore::serphone_core_chang_connetcted_tcp(const char* host, int port, int policy,
                                                      int type) {
  SERPHONE_LOG("serphone_core_chang_connetcted_tcp,ip=%s,port=%d,policy=%d,type=%d", orEmpty(host),
               port, policy, type);
  if (!host) return;
  switch (type) {
    case kServerTypeFileServer:
    case kServerTypeLvs:
      serphone_core_change_auth_ip(host, port, type);
      break;
    case kServerTypeConnector:
      insertPreferred(host, port, type);
      if (policy == kServerFilePolicySwitchNow) {
        // The token is cleared and the address set before the relogin, which is meant to reach the
        // new connector. If that relogin is refused, the address set here still holds for the next
        // one.
        m_serviceManage->setSimplyLoginToken("");
        m_serviceManage->SetConnectorAddr(host, port);
        serphone_core_reinit_network(0);
      } else {
        m_serviceManage->setNextConnectionAddr(host, port);
      }
      break;
    default:
      // Returns rather than breaks, so an unknown type does not cause the file to be rewritten.
      return;
  }
  serphone_core_save_serverxml();
}

// Moves to another file server after a failed connection. Other reasons say nothing against the
// address and return 0.
int SerphoneCore::serphone_core_process_fileserver_state(unsigned int clientNo, int reason) {
  SERPHONE_LOG("serphone_core_process_fileserver_state,clientNo=%u,reason=%d", clientNo, reason);
  if (reason != kErrFileClientConnectFailed) return 0;
  const ServiceAddress current = fileServerAddr();
  // The failing address goes in and the replacement comes out of the same variables, so they start
  // from a copy of the current one.
  std::string host = current.host;
  int port = current.port;
  const int result =
      m_ServiceCoreProxyAddrMap.ProxyAddrMapCompositeSelect(&host, &port, kServerTypeFileServer);
  if (result == 0) setFileServerAddr(host.c_str(), port);
  return result;
}

// The caller names the failing address, as this function does not look up the one in use. A
// replacement goes to the application by callback; without one the selection's own result is
// returned.
int SerphoneCore::serphone_core_process_lvsserver_state(const char* host, int port) {
  if (!host) return kErrCoreInvalidArgument;
  SERPHONE_LOG("serphone_core_process_lvsserver_state,ip=%s,port=%d", host, port);
  std::string chosenHost = host;
  int chosenPort = port;
  const int result = m_ServiceCoreProxyAddrMap.ProxyAddrMapCompositeSelect(&chosenHost, &chosenPort,
                                                                           kServerTypeLvs);
  if (result == 0 && g_CoreCallbacks.onChoiceLvsIP) {
    g_CoreCallbacks.onChoiceLvsIP(this, chosenHost.c_str(), chosenPort);
  }
  return result;
}

// Sets connector and file server directly and adds both to the pool, so that a later selection can
// find them. The pool entries keep the default priority of their type, unlike those from
// insertPreferred.
int SerphoneCore::setServiceIp(const char* version, const char* host, int port,
                               const char* fileHost, int filePort) {
  m_serviceManage->SetServerAddr(version, host, port);
  setFileServerAddr(fileHost, filePort);
  _service_core_proxyAddr connector;
  connector.type = kServerTypeConnector;
  // A null host becomes an empty one before the cut, since cutHost cannot take null.
  connector.host = cutHost(orEmpty(host));
  connector.port = port;
  m_ServiceCoreProxyAddrMap.ProxyAddrMapInsert(connector.host + std::to_string(port), connector);
  _service_core_proxyAddr fileServer;
  fileServer.type = kServerTypeFileServer;
  fileServer.host = orEmpty(fileHost);
  fileServer.port = filePort;
  m_ServiceCoreProxyAddrMap.ProxyAddrMapInsert(fileServer.host + std::to_string(filePort),
                                               fileServer);
  return 0;
}

int SerphoneCore::serphone_core_ping_server(int policy, int uploadPolicy,
                                            const char* clientAddress, const char* host, int port,
                                            int type, int count, int timeoutMs, int intervalMs) {
  // The test runs in SpeedTest; its results are sent later, by the periodic
  // serphone_core_keep_alive.
  return speedTest_->serphone_core_ping_server(policy, uploadPolicy, clientAddress, host, port,
                                               type, count, timeoutMs, intervalMs);
}

int SerphoneCore::serphone_core_process_ping_server(unsigned int clientNo, int reason,
                                                    int averageDelay, int minimumDelay,
                                                    int maximumDelay, const _MediaThreadInfo* task,
                                                    float loss) {
  return speedTest_->serphone_core_process_ping_server(clientNo, reason, averageDelay, minimumDelay,
                                                       maximumDelay, task, loss);
}

int SerphoneCore::serphone_core_compressAndUploadLogfile(bool enable, int level, int policy,
                                                         int64_t timeOutStamp) {
  // Passed on to the log upload, whose deadline and Wi-Fi checks are driven by
  // serphone_core_keep_alive while a login is wanted.
  return logUpload_->serphone_core_compressAndUploadLogfile(enable, level, policy, timeOutStamp);
}

void SerphoneCore::serphone_core_log_upload_ended(unsigned int clientNo, int reason) {
  logUpload_->uploadEnded(clientNo, reason);
}

// The file client holds this address and the LVS one, so the core keeps no second copy that could
// differ.
ServiceAddress SerphoneCore::fileServerAddr() const { return m_fileClient->serverAddr(); }

void SerphoneCore::setFileServerAddr(const char* host, int port) {
  m_fileClient->SetServerAddr(orEmpty(host), port);
}

// The LVS address is the file client's download address, separate from the server address above.
ServiceAddress SerphoneCore::lvsAddr() const { return m_fileClient->downloadAddr(); }

void SerphoneCore::setLvsAddr(const char* host, int port) {
  m_fileClient->SetDownloadAddr(orEmpty(host), port);
}

// --- Creation and destruction -----------------------------------------------------------------

SerphoneCore* serphone_core_new(const SerphoneCoreCallbacks& callbacks,
                                const SerphoneCoreEnvironment& environment) {
  // The caller owns the result and ends it with serphone_core_destroy. Starting the transport is
  // left to serphone_core_init, after construction, so that its callbacks meet a fully built core.
  auto* core = new SerphoneCore(environment);
  SERPHONE_LOG("serphone_core_new\n");
  core->serphone_core_init(callbacks);
  return core;
}

void serphone_core_destroy(SerphoneCore* core) {
  // The log is closed after the delete, because the core's threads may write to it until the
  // destructor has stopped them. Deleting a null pointer has no effect, but the log is closed all
  // the same.
  delete core;
  serphone_log_close_file();
}
