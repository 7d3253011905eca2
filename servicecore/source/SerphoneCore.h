#pragma once

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/ServerAddressPool.h"

struct AuthStateOutcome;
class CallLayer;
class CoreClock;
class CoreProcessValues;
class CoreTransport;
class CoreWaits;
class FileClient;
class GroupRequests;
class MeetingRequests;
class ServerLogUpload;
class SessionRequests;
class SpeedTest;
struct _MediaThreadInfo;

// What a core is built with. Every empty member takes the production default.
struct SerphoneCoreEnvironment {
  CoreClock* clock = nullptr;                // the system clock
  CoreWaits* waits = nullptr;                // the engine's wake-up pipes
  CoreTransport* transport = nullptr;        // the process-wide TCP transport
  CoreProcessValues* values = nullptr;       // CoreProcessValues::shared()
  ServerAddressPool::RandomDraw randomDraw;  // a private generator
  // The call layer; none: the call state machine over the process's voice engine.
  // A maker that returns null leaves the core without a call layer.
  std::function<std::unique_ptr<CallLayer>(SerphoneCore& core)> makeCallLayer;
  // The builder of the session and messaging requests; none: SessionRequestsImpl::Create.
  std::function<std::unique_ptr<SessionRequests>(ECserviceManage& manager)> makeSessionRequests;
};

// The end of a server address file download as the core started it.
struct ServerFileDownloadTask {
  uint32_t version = 0;
  std::string fileurl;
  int filePolicy = 1;  // 1: switch connectors at once; otherwise at the next relogin
};

// The one object of the engine core. It owns the service manager, the call layer, the file client
// (with the server-ordered log upload and speed test) and the server address pool, starts the
// TCP transport and receives its callbacks, keeps the login state and
// decides when to log in again, turns login results into actions (the auth-state rules), adapts
// the heartbeat interval and the connect time-out to the network type, confirms pushed messages
// every `m_confirmLots` pushes, and keeps the server addresses with their file.
//
// Threads: the client library's (flat calls), the service manager's request thread (keep-alive
// tick, send failures) and response thread (login results, pushes, address changes), the
// transport's receive thread, the call layer's thread. Shared state is atomic or guarded as each
// member says. Locks: stateLock_ and fileLock_ are never held while calling out (but for the
// service manager's client-number counter, which takes no other lock); serverFileStartLock_ is
// held while the file client starts a server-address file download (it starts a thread and
// returns; its end waits for the lock).
class SerphoneCore final : public ServiceManageOwner {
 public:
  static constexpr int kServerFileDownloadRetries = 3;
  static constexpr int kDefaultConfirmLots = 10;
  static constexpr int kServerSwitchQuietRounds = 60;

  SerphoneCore(const SerphoneCoreEnvironment& environment);
  ~SerphoneCore() override;
  SerphoneCore(const SerphoneCore&) = delete;
  SerphoneCore& operator=(const SerphoneCore&) = delete;

  // Copies the event table, starts the transport with the core's callbacks and applies the
  // connect time-out of the network type.
  void serphone_core_init(const SerphoneCoreCallbacks& callbacks);
  // The stop step of unInitialize: transport, then both service-manager threads.
  void APICall();

  // Login and connection.
  int serphone_core_login(unsigned int* clientNo, const char* userName, const char* token,
                          const char* appId, int deviceType, const char* deviceId, int networkType,
                          int mode, int authType, const char* timestamp);
  int serphone_core_logout(unsigned int* clientNo);
  // 0 started or not wanted, -1 a login is running, -2 within `spacingMilliseconds` of the last.
  int serphone_core_reinit_network(int64_t spacingMilliseconds) override;
  void serphone_core_reinit_network_resulst_process();
  void serphone_core_pause_network();
  void serphone_core_send_keep_alive();
  int serphone_core_keep_alive(int type) override;
  // Acts on a login result; whether the client library is told. An answer to a relogin of the
  // core that a newer relogin has replaced acts on nothing and is not told.
  bool serphone_core_process_auth_state(unsigned int clientNo, int reason, int authState,
                                        const char* json);
  void serphone_core_iphoneFrontToBack();
  void serphone_core_set_network_type(int type, int subtype, const char* ip, const char* netId,
                                      bool force);
  // Replace the table entry of a type (-1: none) and apply the value of the network type.
  void serphone_core_set_keepalive_interval(int type, int seconds);
  void serphone_core_set_connect_timeout(int type, int milliseconds);

  // Transport callbacks.
  void on_server_core_ConnectErr(int code, const char* host, int port, int reserved);
  // `reloginOfLostLink`: the core's relogin number when the loss was reported; a relogin
  // started since went out on a new link and stays.
  void failLoginsOfLostLink(int code, unsigned int reloginOfLostLink);
  void on_server_core_message(const uint8_t* frame, int length, const char* host, int port);
  void on_server_core_log(const char* file, int line, int level, const char* format, va_list args);
  void on_server_core_keep_alive_relogin(int reserved);
  void on_server_core_ConnectOK(const char* host, int port, const char* localIp);

  // Counts a pushed message or version; every m_confirmLots pushes confirms the client
  // library's newest version. The confirmation's result, or 0 when none was due.
  int serphone_core_count_push();
  // Enciphers `in` with `key` into `out`: the input length rounded up to 8, or 171030.
  int serphone_core_encrypt(char* out, int outSize, const char* in, const char* key);

  // Server address file and pool.
  int serphone_core_set_ServerArr(const char* path, const char* version, int sandbox);
  int serphone_core_read_serverxml(const char* path, uint32_t* version);
  int serphone_core_write_serverxml(const char* path);
  void serphone_core_save_serverxml();
  int serphone_core_download_serverfile(uint32_t version, const char* url, int policy);
  void setServerFileDownloadRetries(int retries) { m_ServerFileDownloadRetries = retries; }
  int serphone_core_process_ondownload_serverfile(unsigned int clientNo, int reason, int offset,
                                                  const ServerFileDownloadTask& task);
  int serphone_core_set_ServerArr_policy(int policy, int which);
  void serphone_core_change_auth_ip(const char* host, int port, int type);
  void serphone_core_chang_connetcted_tcp(const char* host, int port, int policy, int type);
  int serphone_core_process_fileserver_state(unsigned int clientNo, int reason);
  int serphone_core_process_lvsserver_state(const char* host, int port);
  int setServiceIp(const char* version, const char* host, int port, const char* fileHost,
                   int filePort);

  // A speed-test order: test policy 2 measures host and port, any other every pool entry of
  // `type`; the results go out by `uploadPolicy` (SpeedTest).
  int serphone_core_ping_server(int policy, int uploadPolicy, const char* clientAddress,
                                const char* host, int port, int type, int count, int timeoutMs,
                                int intervalMs);
  // One speed-test measurement ended (event slot 57). 0.
  int serphone_core_process_ping_server(unsigned int clientNo, int reason, int averageDelay,
                                        int minimumDelay, int maximumDelay,
                                        const _MediaThreadInfo* task, float loss);
  // A server log order or a due log upload (ServerLogUpload).
  int serphone_core_compressAndUploadLogfile(bool enable, int level, int policy,
                                             int64_t timeOutStamp);
  // A log upload ended (event slot 51): its log file goes once it was uploaded.
  void serphone_core_log_upload_ended(unsigned int clientNo, int reason);

  // The file client's upload server and attachment download (LVS) server.
  ServiceAddress fileServerAddr() const;
  void setFileServerAddr(const char* host, int port);
  ServiceAddress lvsAddr() const;
  void setLvsAddr(const char* host, int port);

  // ServiceManageOwner. A replaced relogin does not go out; the application's login makes the
  // core's running relogin a replaced one.
  bool loginGoesOut(uint32_t clientNo) override;
  SerphoneCore* core() override { return this; }
  const SerphoneCoreCallbacks* callbacks() override { return &g_CoreCallbacks; }
  CallLayer* callLayer() override { return callLayer_.load(); }

  ECserviceManage& serviceManage() { return *m_serviceManage; }
  FileClient& fileClient() { return *m_fileClient; }
  SpeedTest& speedTest() { return *speedTest_; }
  SessionRequests* sessionRequests() { return m_sessionRequests.get(); }
  GroupRequests* groupRequests() { return m_groupRequests.get(); }
  MeetingRequests* meetingRequests() { return m_meetingRequests.get(); }
  ServerAddressPool& serverAddressPool() { return m_ServiceCoreProxyAddrMap; }
  CoreClock& clock() { return clock_; }
  CoreWaits& waits() { return waits_; }
  CoreProcessValues& values() { return values_; }

  int loginState() const { return m_loginState.load(); }
  bool authState() const { return g_bAuthState.load(); }
  // g_bAuthState: an application login holds; heartbeats and relogins need it.
  void setAuthState(bool on) { g_bAuthState = on; }
  unsigned int reloginClientNo() const { return g_ReloginClientNo.load(); }
  int keepAliveInterval() const { return g_KeepAliveInterval.load(); }
  int connectTimeOut() const { return g_ConnectTimeOut.load(); }
  uint32_t xmlVersion() const { return m_XMLverson.load(); }
  int sandbox() const { return m_bSandbox.load(); }
  std::string serverAddrFileName() const;
  // The server address file download the core asked for last.
  ServerFileDownloadTask serverFileDownloadTask() const;
  int serverFileDownloadClientNo() const { return m_ServerFileDownloadClientNo.load(); }
  void setServerFileDownloadClientNo(int clientNo) { m_ServerFileDownloadClientNo = clientNo; }
  std::string serverAddrFileDir() const;

  // The encryption switch of message requests.
  std::atomic<bool> m_bEncrypt{false};
  // Push confirmation interval; the login answer replaces it.
  std::atomic<int> m_confirmLots{kDefaultConfirmLots};
  // The call id of the latest makeCall, at most 64 bytes; flat interface only.
  char g_MakeCallId[65] = {};

 private:
  // Heartbeat interval and connect time-out: the value of the network type, to the transport.
  void applyKeepAliveInterval(int requestedType);
  void applyConnectTimeOut(int requestedType);
  void setKeepAliveInterval(int milliseconds);
  // Makes `next` (0: none) the core's relogin; the one it replaces joins earlierRelogins_.
  void replaceReloginLocked(unsigned int next);
  // Picks the next connector after a failed connection (auth-state processing).
  void rotateConnector();
  void applyAuthOutcome(const AuthStateOutcome& outcome);
  void choosePreferredNextConnector();
  // Waits until no request but a login is queued or pending, or a login runs or failed.
  void waitForQuietLink();
  void insertPreferred(const char* host, int port, int type);
  void setServerAddrFileName(const std::string& path);
  std::string defaultServerFileUrl() const;

  CoreClock& clock_;
  CoreWaits& waits_;
  CoreTransport& transport_;
  CoreProcessValues& values_;

  bool transportStarted_ = false;  // by serphone_core_init until APICall; owner's thread only

  std::atomic<uint32_t> m_XMLverson{0};
  SerphoneCoreCallbacks g_CoreCallbacks{};  // written by serphone_core_init before use

  std::atomic<int> m_loginState{0};
  std::atomic<bool> g_bAuthState{false};
  std::atomic<unsigned int> g_ReloginClientNo{0};
  std::atomic<int> g_KeepAliveInterval{60000};
  std::atomic<int> g_ConnectTimeOut{10000};
  std::array<std::atomic<int>, 7> keepAliveTable_{};
  std::array<std::atomic<int>, 7> connectTimeOutTable_{};
  // Serialises the relogin's check of the login state and its spacing with its new number, and
  // the reading of that number when a login answer is matched to a relogin.
  std::mutex stateLock_;
  // The monotonic start of the latest relogin; none before the first. Guarded by stateLock_.
  std::optional<int64_t> reloginStartMs_;
  // The core's latest relogins before g_ReloginClientNo (0: none), a ring; an answer to one of
  // them is late and changes nothing. A replaced relogin is answered within its request's time-out,
  // long before this many relogins have followed it. Guarded by stateLock_, as is
  // g_ReloginClientNo's change.
  static constexpr size_t kEarlierReloginsKept = 16;
  std::array<unsigned int, kEarlierReloginsKept> earlierRelogins_{};
  size_t earlierReloginsNext_ = 0;

  std::atomic<int> m_ServerFileDownloadRetries{kServerFileDownloadRetries};
  std::atomic<uint64_t> m_msgVersion{0};
  std::atomic<int> m_pushCount{0};

  mutable std::mutex fileLock_;
  std::string m_ServerAddrFileName;      // Guarded by fileLock_.
  std::string m_ServerAddrFileDir;       // Guarded by fileLock_.
  std::string m_ServerAddrTmpFileName;   // Guarded by fileLock_.
  ServerFileDownloadTask downloadTask_;  // Guarded by fileLock_.
  std::atomic<int> m_bSandbox{0};
  std::atomic<int> m_ServerFileDownloadClientNo{0};

  // Held while a server-address file download starts and while its end is matched, so that the
  // end of a quick download finds its number recorded.
  std::mutex serverFileStartLock_;
  // Set when the core stops: the quiet wait of a server switch ends at once.
  std::atomic<bool> stopping_{false};

  ServerAddressPool m_ServiceCoreProxyAddrMap;

  // Owned parts; the service manager's threads start with it and stop before the others go.
  std::unique_ptr<ECserviceManage> m_serviceManage;
  std::unique_ptr<CallLayer> m_callAction;
  std::atomic<CallLayer*> callLayer_{nullptr};
  std::unique_ptr<SessionRequests> m_sessionRequests;
  std::unique_ptr<GroupRequests> m_groupRequests;
  std::unique_ptr<MeetingRequests> m_meetingRequests;
  // Its workers are stopped and joined before anything they report to goes.
  std::unique_ptr<FileClient> m_fileClient;
  std::unique_ptr<ServerLogUpload> logUpload_;
  std::unique_ptr<SpeedTest> speedTest_;
};

// Creates the core and runs serphone_core_init; logs "serphone_core_new".
SerphoneCore* serphone_core_new(const SerphoneCoreCallbacks& callbacks,
                                const SerphoneCoreEnvironment& environment);
// Destroys the core (stopping what APICall stops, when it has not run), then closes the core log
// file.
void serphone_core_destroy(SerphoneCore* core);
