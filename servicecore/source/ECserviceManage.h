#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "servicecore/source/PendingRequests.h"
#include "servicecore/source/ReqMessage.h"
#include "servicecore/source/RequestRateLimit.h"
#include "servicecore/source/ResponseHandlers.h"

class CallLayer;
class CoreClock;
class CoreTransport;
class CoreWaits;
class MsgLiteInner;
class SerphoneCore;
struct SerphoneCoreCallbacks;

// What the service manager needs of the core object that owns it. Called on the service
// manager's request and response threads and on the transport's receive thread.
class ServiceManageOwner {
 public:
  virtual ~ServiceManageOwner() = default;

  // The keep-alive tick (type 1) or an immediate heartbeat (type 0); the seconds until the next
  // tick is due.
  virtual int serphone_core_keep_alive(int type) = 0;
  // The relogin with a minimum spacing in milliseconds since the last one.
  virtual int serphone_core_reinit_network(int64_t spacingMilliseconds) = 0;
  // Asked on the request thread for each login about to go out: false when it has been
  // superseded since it was queued (it is then dropped without an answer).
  virtual bool loginGoesOut(uint32_t clientNo) = 0;
  // The core object and its event table, through which answers are reported; either may be null.
  virtual SerphoneCore* core() = 0;
  virtual const SerphoneCoreCallbacks* callbacks() = 0;
  // The call layer, or null while there is none.
  virtual CallLayer* callLayer() = 0;
};

// A server address: host (at most kServerHostMax bytes) and port.
struct ServiceAddress {
  std::string host;
  int port = 0;
};

// The login the service manager keeps for its relogins, the logout and the acting user of group
// requests.
struct SavedLogin {
  static constexpr size_t kUserNameMax = 127;
  static constexpr size_t kAppIdMax = 32;
  static constexpr size_t kImeiMax = 19;
  static constexpr size_t kTokenMax = 127;
  static constexpr size_t kTimestampMax = 15;

  std::string userName;
  std::string appId;
  std::string imei;
  uint32_t device = 1;
  uint32_t loginMode = 2;
  std::string token;
  std::string timestamp;
  uint32_t authType = 1;
};

// The engine core's request/response service on its one TCP connection to the messaging
// servers. Requests are numbered with client numbers and queued (login, relogin and version
// confirmations at the front); the request thread applies the rate limit, sends each through the
// transport and records it as pending; every received answer and push, and every answer the
// service manager makes up for its own failed, cancelled, refused or overdue requests, passes its
// response thread, which checks answers against their pending requests and routes them to the
// handler of their type (ResponseHandlers).
//
// Threads: the request thread "DoReqProc" and the response thread "DoResProc" run from
// construction to StopProcessThreads; the queueing operations, the client numbers and the
// address and login accessors are for any thread; OnTcpMessageReceived for the transport's
// receive thread.
// Locks, taken one at a time, never while calling out: pending map (PendingRequests), request
// queue, response queue, client-number counter, addressLock_, loginLock_.
class ECserviceManage {
 public:
  static constexpr int kProcessRunning = 1;
  static constexpr int kProcessStopping = 0;
  static constexpr int PROCESS_STATUS_OVER = 2;

  // Starts both threads. Everything given must outlive the service manager.
  ECserviceManage(ServiceManageOwner& core, CoreClock& clock, CoreWaits& waits,
                  CoreTransport& transport);
  // Stops and joins both threads before anything they use is freed.
  ~ECserviceManage();
  ECserviceManage(const ECserviceManage&) = delete;
  ECserviceManage& operator=(const ECserviceManage&) = delete;

  // Asks both threads to stop, wakes them and joins them (a thread that calls this is not
  // joined by itself). Each finishes its cycle first. A second call does nothing. 0.
  int StopProcessThreads();
  void WakeResProcess();

  // The engine version (sent at login) and the connector address every request goes to; texts
  // are cut to 31 characters. 0.
  int SetServerAddr(const char* version, const char* host, int port);
  int SetConnectorAddr(const char* host, int port);
  ServiceAddress connectorAddr() const;
  std::string engineVersion() const;
  // The address the core's next relogin connects to; empty host and port 0 when none.
  ServiceAddress nextConnectionAddr() const;
  void setNextConnectionAddr(const char* host, int port);

  SavedLogin savedLogin() const;
  void setSavedLogin(const SavedLogin& login);
  // A first login (mode 1) that got its answer: later logins are mode 2.
  void promoteLoginMode();
  // The short token of the last login answer; a relogin with it needs no credentials.
  std::string simplyLoginToken() const;
  void setSimplyLoginToken(const std::string& token);
  std::string connectorId() const;
  void setConnectorId(const std::string& id);

  // Client numbers: 1, 2, ..., 4294967295, 1, ...; 0 is never issued.
  uint32_t NewProtoClientNo();

  // The request queue. Put* return the wake-up's result.
  int PutReqMessage(const ReqMessage& record);
  int PutReqMessageFront(const ReqMessage& record);
  int GetReqMessageCount();
  // Moves the front record out: 0, or 171131 when the queue is empty.
  int GetReqMessage(ReqMessage* record);

  // The response queue. After StopProcessThreads a record is dropped (a late frame never
  // restarts the response thread).
  void PutResMessage(ReqMessage record);
  int GetResMessage(ReqMessage* record);

  // Every complete frame the transport receives, length head included (receive thread). An
  // unparsable frame is dropped; a pushed call-signalling envelope (type 127 without client
  // number) goes to the call layer; everything else to the response queue.
  void OnTcpMessageReceived(const uint8_t* frame, int length, const char* host, int port);

  // The pending-request map (PendingRequests gives the rules).
  int AddTimeOutCheck(uint32_t clientNo, const _EcTimeOutCheckInfo& info);
  int DelTimeOutCheck(uint32_t clientNo);
  int GetTimeOutCheckType(uint32_t clientNo, uint32_t* type);
  int CountTimeOutCheckByType(uint32_t type, int* count);
  // Answers every pending request with 171141 (a call-signalling one reaches the call layer as
  // Connector_Err) and empties the map; the number of entries there were.
  int CancelPendingRequests();
  int UpdateResWaitTime();
  // Answers every overdue request with 171137 (call-signalling: Connector_Expired) and has the
  // link tested with a heartbeat for each that is not a login.
  void TimeOutCheck();

  // The rate limit: 0, or 171144 after answering the refused record.
  int ProtectServerCheck(const ReqMessage& record);
  // One cycle of the request thread and of the response thread.
  void ReqMessageProcess();
  void ResMessageProcess();
  // Queues the keep-alive record, which makes the request thread send a heartbeat at once. 0.
  int AsynKeepAliveNOW();

  // Queues an answer made here for a request: the record's type and client number, `code`.
  void PutSynthesisedAnswer(uint32_t type, int clientNo, int code);
  // The logins waiting for their answer, taken out of the pending requests (their link is gone),
  // except `keep` (0: none).
  std::vector<uint32_t> TakePendingLogins(uint32_t keep = 0);

  // The response thread's checks of a received envelope.
  int verifyType(const MsgLiteInner& envelope);
  int verifyConnectAck(const MsgLiteInner& envelope);
  // Reports a connector error of an envelope nothing else handles through core slot 0.
  int setonReloginConnector(uint32_t clientNo, uint32_t errorCode);

  ResponseHandlers& handlers() { return handlers_; }
  ServiceManageOwner& owner() { return core_; }
  CoreClock& clock() { return clock_; }

  // Seconds the response thread may sleep (UpdateResWaitTime).
  uint32_t responseWaitSeconds() const { return m_resWaitSeconds.load(); }
  void setClientNoForTest(uint32_t last);

 private:
  static void* DoReqProc_ECserviceManage(void* self);
  static void* DoResProc_ECserviceManage(void* self);

  // Request thread steps.
  void waitForRequests();
  enum class SendOutcome { kSent, kFailed, kNotReady };
  SendOutcome sendRecord(const ReqMessage& record);
  void reportSendFailure(const ReqMessage& record, int code);
  // Response thread steps.
  void waitForResponses();
  void routeAnswer(const MsgLiteInner& envelope);
  void routePush(const MsgLiteInner& envelope);
  void postCallMsg(const std::string& callid, int msgId);

  ServiceManageOwner& core_;
  CoreClock& clock_;
  CoreWaits& waits_;
  CoreTransport& transport_;

  std::atomic<int> IsReqProcessing{kProcessRunning};
  std::atomic<int> IsResProcessing{kProcessRunning};
  std::atomic<bool> stopped_{false};

  mutable std::mutex addressLock_;
  ServiceAddress connectorAddr_;       // Guarded by addressLock_.
  ServiceAddress nextConnectionAddr_;  // Guarded by addressLock_.
  std::string engineVersion_;          // Guarded by addressLock_.

  mutable std::mutex loginLock_;
  SavedLogin savedLogin_;          // Guarded by loginLock_.
  std::string m_simplyLoginToken;  // Guarded by loginLock_.
  std::string connectorId_;        // Guarded by loginLock_.

  std::mutex reqQueueLock_;
  std::deque<ReqMessage> reqQueue_;  // Guarded by reqQueueLock_.
  std::mutex resQueueLock_;
  std::deque<ReqMessage> resQueue_;  // Guarded by resQueueLock_.

  std::mutex clientNoLock_;
  uint32_t clientNo_ = 0;  // Guarded by clientNoLock_.

  PendingRequests pending_;
  std::atomic<uint32_t> m_resWaitSeconds{kResponseWaitIdleSeconds};
  RequestRateLimit rateLimit_;  // Request thread only.
  ResponseHandlers handlers_;

  std::mutex threadsLock_;  // serialises StopProcessThreads
  pthread_t reqThread_ = 0;
  pthread_t resThread_ = 0;
};
