/*
 * Carries requests to the transport on one thread and hands answers to handlers on another, with a
 * queue in front of each. A request enters at PutReqMessage, passes the rate limit in
 * ReqMessageProcess and is entered in the pending map by sendRecord, where the response side finds
 * it again by client number. Received frames and answers made up locally share the response queue,
 * so ResMessageProcess treats both alike. The pending map is what the threads have in common:
 * sending shortens the response thread's sleep, and an overdue entry found there queues a
 * heartbeat back to the request thread. Queue and stop-flag changes come before the wake-up, so a
 * woken thread finds them.
 */
#include "servicecore/source/ECserviceManage.h"

#include <algorithm>

#include "servicecore/source/AuthStateRules.h"
#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/CoreTransport.h"
#include "servicecore/source/CoreWaits.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/ServerAddressPool.h"
#include "servicecore/source/ServerCodes.h"
#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/common.h"

namespace {

// Slept after a wait that returned an error. Such a wait may return at once, and without the pause
// of 0.1 s the thread's loop would spin.
constexpr int kFailedWaitBackoffMicroseconds = 100000;
// The second attempt is used only when the transport answered that it was not ready; a hard
// failure ends the sending at the first.
constexpr int kSendAttempts = 2;
// The transport may open a new connection for a login; every other request needs one.
constexpr int kSendModeMayConnect = -2;
constexpr int kSendModeExisting = -1;
constexpr int kKeepAliveTick = 1;
constexpr int kKeepAliveNow = 0;

// Copies at most max bytes. Null gives an empty string, and strnlen never reads past the limit, so
// a text without a terminator within max bytes is acceptable. The cut is by bytes and can split a
// multi-byte character.
std::string cut(const char* text, size_t max) {
  if (!text) return {};
  return std::string(text, strnlen(text, max));
}

// Moves the front record out under the queue's lock; false when the queue is empty.
bool popFront(std::mutex& lock, std::deque<ReqMessage>& queue, ReqMessage* record) {
  // The empty test and the removal happen under one hold of the lock, so two callers cannot both
  // take the last record.
  std::lock_guard<std::mutex> hold(lock);
  if (queue.empty()) return false;
  *record = std::move(queue.front());
  queue.pop_front();
  return true;
}

void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

// A zero handle means there is no thread to join, either because creation failed or because an
// earlier stop dealt with it. Clearing the handle at the end is what makes a repeated stop
// harmless, since a thread may be joined only once.
void joinUnlessSelf(pthread_t& thread) {
  if (thread == 0) return;
  if (!pthread_equal(thread, pthread_self()))
    pthread_join(thread, nullptr);
  else
    pthread_detach(thread);  // stopping from its own thread: it ends after this cycle
  thread = 0;
}

}  // namespace

// The threads are started in the body, when every member already has its initial value, because a
// new thread may enter its first cycle before the constructor returns.
ECserviceManage::ECserviceManage(ServiceManageOwner& core, CoreClock& clock, CoreWaits& waits,
                                 CoreTransport& transport)
    : core_(core), clock_(clock), waits_(waits), transport_(transport) {
  reqThread_ = CreateYYThread(this, DoReqProc_ECserviceManage, 0);
  // With no thread to run the loop, the state is set to its final value here, and
  // StopProcessThreads then leaves it alone.
  if (reqThread_ == 0) IsReqProcessing = PROCESS_STATUS_OVER;
  resThread_ = CreateYYThread(this, DoResProc_ECserviceManage, 0);
  if (resThread_ == 0) IsResProcessing = PROCESS_STATUS_OVER;
}

ECserviceManage::~ECserviceManage() { StopProcessThreads(); }

// The stop flag is read only between cycles, so a record already taken from the queue is worked
// through before the thread ends.
void* ECserviceManage::DoReqProc_ECserviceManage(void* self) {
  nameThread("DoReqProc");
  auto* manager = static_cast<ECserviceManage*>(self);
  while (manager->IsReqProcessing.load() != kProcessStopping) manager->ReqMessageProcess();
  manager->IsReqProcessing = PROCESS_STATUS_OVER;
  SERPHONE_LOG("DoReqProc_ECserviceManage IsReqProcessing=PROCESS_STATUS_OVER\n");
  return nullptr;
}

void* ECserviceManage::DoResProc_ECserviceManage(void* self) {
  nameThread("DoResProc");
  auto* manager = static_cast<ECserviceManage*>(self);
  while (manager->IsResProcessing.load() != kProcessStopping) manager->ResMessageProcess();
  manager->IsResProcessing = PROCESS_STATUS_OVER;
  SERPHONE_LOG("DoResProc_ECserviceManage IsResProcessing=PROCESS_STATUS_OVER\n");
  return nullptr;
}

// The order matters: stopped_ first, so that PutResMessage refuses new records, then the flags,
// then the wake-ups, then the joins. Waking before the flags were set could let a thread see the
// running state and go back to sleep, leaving the join waiting for that sleep to end.
int ECserviceManage::StopProcessThreads() {
  std::lock_guard<std::mutex> hold(threadsLock_);
  stopped_ = true;
  // A state of PROCESS_STATUS_OVER is final and is not turned back into a stop request.
  if (IsReqProcessing.load() != PROCESS_STATUS_OVER) IsReqProcessing = kProcessStopping;
  if (IsResProcessing.load() != PROCESS_STATUS_OVER) IsResProcessing = kProcessStopping;
  waits_.wake(WakeupPipe::kRequest);
  WakeResProcess();
  joinUnlessSelf(reqThread_);
  joinUnlessSelf(resThread_);
  return 0;
}

void ECserviceManage::WakeResProcess() { waits_.wake(WakeupPipe::kResponse); }

int ECserviceManage::SetServerAddr(const char* version, const char* host, int port) {
  std::lock_guard<std::mutex> hold(addressLock_);
  // The version is cut to the same limit as the host.
  engineVersion_ = cut(version, kServerHostMax);
  connectorAddr_ = {cut(host, kServerHostMax), port};
  return 0;
}

int ECserviceManage::SetConnectorAddr(const char* host, int port) {
  std::lock_guard<std::mutex> hold(addressLock_);
  connectorAddr_ = {cut(host, kServerHostMax), port};
  return 0;
}

// Returns a copy taken under the lock, so host and port belong to the same update even if another
// thread changes the address meanwhile.
ServiceAddress ECserviceManage::connectorAddr() const {
  std::lock_guard<std::mutex> hold(addressLock_);
  return connectorAddr_;
}

std::string ECserviceManage::engineVersion() const {
  std::lock_guard<std::mutex> hold(addressLock_);
  return engineVersion_;
}

ServiceAddress ECserviceManage::nextConnectionAddr() const {
  std::lock_guard<std::mutex> hold(addressLock_);
  return nextConnectionAddr_;
}

void ECserviceManage::setNextConnectionAddr(const char* host, int port) {
  std::lock_guard<std::mutex> hold(addressLock_);
  nextConnectionAddr_ = {cut(host, kServerHostMax), port};
}

SavedLogin ECserviceManage::savedLogin() const {
  std::lock_guard<std::mutex> hold(loginLock_);
  return savedLogin_;
}

void ECserviceManage::setSavedLogin(const SavedLogin& login) {
  std::lock_guard<std::mutex> hold(loginLock_);
  savedLogin_ = login;
}

// Test and change share one hold of the lock. A mode other than the first-login one stays as it
// is, so repeated calls have no further effect.
void ECserviceManage::promoteLoginMode() {
  std::lock_guard<std::mutex> hold(loginLock_);
  if (savedLogin_.loginMode == kLoginModeFirst) savedLogin_.loginMode = kLoginModeFirst + 1;
}

std::string ECserviceManage::simplyLoginToken() const {
  std::lock_guard<std::mutex> hold(loginLock_);
  return m_simplyLoginToken;
}

void ECserviceManage::setSimplyLoginToken(const std::string& token) {
  std::lock_guard<std::mutex> hold(loginLock_);
  m_simplyLoginToken = token;
}

std::string ECserviceManage::connectorId() const {
  std::lock_guard<std::mutex> hold(loginLock_);
  return connectorId_;
}

void ECserviceManage::setConnectorId(const std::string& id) {
  std::lock_guard<std::mutex> hold(loginLock_);
  connectorId_ = id;
}

uint32_t ECserviceManage::NewProtoClientNo() {
  std::lock_guard<std::mutex> hold(clientNoLock_);
  // The unsigned counter wraps: after 4294967295 the increment gives 0, and the second increment
  // turns that into 1.
  if (++clientNo_ == 0) ++clientNo_;
  return clientNo_;
}

// Sets the number last issued, not the next one: with 4294967295 here, the next call of
// NewProtoClientNo returns 1.
void ECserviceManage::setClientNoForTest(uint32_t last) {
  std::lock_guard<std::mutex> hold(clientNoLock_);
  clientNo_ = last;
}

int ECserviceManage::PutReqMessage(const ReqMessage& record) {
  {
    std::lock_guard<std::mutex> hold(reqQueueLock_);
    reqQueue_.push_back(record);
  }
  // Woken after the queue lock is released, so the request thread does not run straight into a
  // lock still held here.
  return waits_.wake(WakeupPipe::kRequest);
}

// Overtakes everything queued. Two records put at the front leave in reverse order: A and then B
// are taken as B, A.
int ECserviceManage::PutReqMessageFront(const ReqMessage& record) {
  {
    std::lock_guard<std::mutex> hold(reqQueueLock_);
    reqQueue_.push_front(record);
  }
  return waits_.wake(WakeupPipe::kRequest);
}

int ECserviceManage::GetReqMessageCount() {
  std::lock_guard<std::mutex> hold(reqQueueLock_);
  return static_cast<int>(reqQueue_.size());
}

int ECserviceManage::GetReqMessage(ReqMessage* record) {
  if (!popFront(reqQueueLock_, reqQueue_, record)) {
    SERPHONE_LOG("GetReqMessage empty\n");
    return kErrServiceManageQueueEmpty;
  }
  SERPHONE_LOG("GetReqMessage not empty\n");
  return 0;
}

// Takes the record by value so that callers can move it in.
void ECserviceManage::PutResMessage(ReqMessage record) {
  if (stopped_.load()) {
    SERPHONE_LOG("PutResMessage after stop, dropped,prototype=%u,protoclientno=%d\n",
                 record.prototype, record.protoclientno);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(resQueueLock_);
    resQueue_.push_back(std::move(record));
  }
  WakeResProcess();
}

int ECserviceManage::GetResMessage(ReqMessage* record) {
  if (!popFront(resQueueLock_, resQueue_, record)) {
    SERPHONE_LOG("GetResMessage empty\n");
    return kErrServiceManageQueueEmpty;
  }
  SERPHONE_LOG("GetResMessage not empty\n");
  return 0;
}

void ECserviceManage::OnTcpMessageReceived(const uint8_t* frame, int length, const char* /*host*/,
                                           int /*port*/) {
  MsgLiteInner envelope;
  if (ParseFromProtoBuffer(nullptr, &envelope, frame, length) != 0) return;
  // The presence of the client number decides, not its value: a call event that carries one is an
  // answer to a request and goes through the response queue to be matched with its pending entry.
  if (envelope.prototype() == kMsgTypeCallEventData && !envelope.has_protoclientno()) {
    CallLayer* callLayer = core_.callLayer();
    if (!callLayer) {
      SERPHONE_LOG("OnTcpMessageReceived,no call layer,call event dropped\n");
      return;
    }
    callLayer->TcpProtolBufEventReport(frame, length);
    return;
  }
  ReqMessage record;
  record.SetData(frame, length);
  record.prototype = envelope.prototype();
  // An absent client number becomes 0 here, but that does not hide the difference between push and
  // answer: the response thread parses the data again and tests the field's presence itself.
  record.protoclientno = static_cast<int>(envelope.protoclientno());
  PutResMessage(std::move(record));
}

int ECserviceManage::AddTimeOutCheck(uint32_t clientNo, const _EcTimeOutCheckInfo& info) {
  return pending_.AddTimeOutCheck(clientNo, info);
}

int ECserviceManage::DelTimeOutCheck(uint32_t clientNo) {
  return pending_.DelTimeOutCheck(clientNo);
}

int ECserviceManage::GetTimeOutCheckType(uint32_t clientNo, uint32_t* type) {
  return pending_.GetTimeOutCheckType(clientNo, type);
}

int ECserviceManage::CountTimeOutCheckByType(uint32_t type, int* count) {
  return pending_.CountTimeOutCheckByType(type, count);
}

std::vector<uint32_t> ECserviceManage::TakePendingLogins(uint32_t keep) {
  return pending_.TakeWaitingOfType(kMsgTypeUserAuth, keep);
}

int ECserviceManage::CancelPendingRequests() {
  // The entries leave the map before anything is reported, so an overdue scan on the response
  // thread cannot report the same request again.
  const std::vector<PendingRequest> cancelled = pending_.CancelPendingRequests();
  for (const PendingRequest& request : cancelled) {
    if (request.info.type == kMsgTypeCallEventData) {
      postCallMsg(request.info.callid, kCallMsgConnectorErr);
    } else {
      PutSynthesisedAnswer(request.info.type, static_cast<int>(request.clientNo),
                           kErrServiceManageLoginCancelled);
    }
  }
  return static_cast<int>(cancelled.size());
}

// Must be called again whenever the set of pending requests or the time has moved on, since the
// stored value is a duration counted from this call, not a deadline.
int ECserviceManage::UpdateResWaitTime() {
  m_resWaitSeconds = pending_.ResponseWaitSeconds(clock_.monotonicSeconds());
  return 0;
}

// Expired entries are taken out first and reported afterwards. A call-signalling entry is told to
// the call layer directly and queues no heartbeat; a login gets an answer but no heartbeat; three
// other overdue requests queue three heartbeat records.
void ECserviceManage::TimeOutCheck() {
  const std::vector<PendingRequest> expired = pending_.TimeOutCheck(clock_.monotonicSeconds());
  for (const PendingRequest& request : expired) {
    if (request.info.type == kMsgTypeCallEventData) {
      postCallMsg(request.info.callid, kCallMsgConnectorExpired);
      continue;
    }
    PutSynthesisedAnswer(request.info.type, static_cast<int>(request.clientNo),
                         kErrServiceManageTimeOutResponse);
    if (request.info.type != kMsgTypeUserAuth) {
      SERPHONE_LOG("TimeOutCheck(),ERR_EC_SERVICE_MANAGE_TIME_OUT_RESPONSE, AsynKeepAliveNOW\n");
      AsynKeepAliveNOW();
    }
  }
}

// Runs before the record is entered as pending, so a refusal has no map entry to remove. Login and
// keep-alive records pass through the limit too.
int ECserviceManage::ProtectServerCheck(const ReqMessage& record) {
  if (rateLimit_.admit(clock_.monotonicSeconds())) return 0;
  SERPHONE_LOG("ProtectServerCheck,ERR,ret=%d,type=%d, protoclientNo=%u\n",
               kErrServiceManageRateLimit, static_cast<int>(record.prototype),
               static_cast<uint32_t>(record.protoclientno));
  if (record.prototype == kMsgTypeCallEventData) {
    // For call signalling the record's file() holds the call id, which is how the call layer
    // recognises the call.
    postCallMsg(record.file(), kCallMsgConnectorExpired);
  } else {
    PutSynthesisedAnswer(record.prototype, record.protoclientno, kErrServiceManageRateLimit);
  }
  return kErrServiceManageRateLimit;
}

// Handles one record per call, or sleeps if there is none. A record that reaches the send loop
// ends as sent, failed or not connected, and the last two are reported to the requester.
void ECserviceManage::ReqMessageProcess() {
  ReqMessage record;
  if (GetReqMessage(&record) != 0) {
    waitForRequests();
    return;
  }
  SERPHONE_LOG("prototype=%u,protoclientno=%d \n", record.prototype, record.protoclientno);
  if (ProtectServerCheck(record) != 0) return;
  const bool login = record.prototype == kMsgTypeUserAuth;
  if (login) {
    // The loss of a link the transport has already noticed reaches the core first: reported
    // after this login went out, it would be taken for the loss of the login's own link.
    transport_.awaitFailureReports();
    if (!core_.loginGoesOut(static_cast<uint32_t>(record.protoclientno))) {
      SERPHONE_LOG("ReqMessageProcess,login superseded,dropped,protoclientno=%d\n",
                   record.protoclientno);
      return;
    }
    // The new login is not in the pending map yet, so the cancelling that follows hits only older
    // requests. Its in-progress answer is queued first and therefore ahead of the answers for the
    // cancelled ones.
    PutSynthesisedAnswer(record.prototype, record.protoclientno, kServerCodeInProgress);
    CancelPendingRequests();
  }
  // This record is only a signal: nothing of it is sent from here, and it gets no pending entry,
  // so it cannot time out itself.
  if (record.prototype == kKeepAliveRequestType) {
    core_.serphone_core_keep_alive(kKeepAliveNow);
    return;
  }
  const int tickAfterFailure = login ? kKeepAliveTick : kKeepAliveNow;
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    switch (sendRecord(record)) {
      case SendOutcome::kSent:
        // The response thread may be asleep for a time worked out before this request existed.
        // Waking it makes it compute its sleep again, so the new request's time-out is noticed
        // when due.
        UpdateResWaitTime();
        WakeResProcess();
        return;
      case SendOutcome::kFailed:
        reportSendFailure(record, kErrServiceManageSendFailed);
        core_.serphone_core_keep_alive(tickAfterFailure);
        return;
      case SendOutcome::kNotReady:
        // A login closes the connections before its second try, which may then open a new one.
        // With two attempts this happens only after attempt 0; after attempt 1 the test 1 + 1 < 2
        // fails and the loop ends. Other requests simply try once more.
        if (login && attempt + 1 < kSendAttempts) transport_.transport_close_all();
        break;
    }
  }
  reportSendFailure(record, kErrServiceManageNotConnected);
  core_.serphone_core_keep_alive(tickAfterFailure);
}

// The request is recorded as pending before it leaves, so that an answer that overtakes the
// bookkeeping on a fast link still finds its request; a request that did not leave is removed.
ECserviceManage::SendOutcome ECserviceManage::sendRecord(const ReqMessage& record) {
  const uint32_t clientNo = static_cast<uint32_t>(record.protoclientno);
  _EcTimeOutCheckInfo info;
  info.type = record.prototype;
  info.state = kPendingStateWaiting;
  // The monotonic clock keeps the request's age right when the wall clock is changed. A second
  // attempt enters the request again with a fresh time.
  info.sendTime = clock_.monotonicSeconds();
  if (record.prototype == kMsgTypeCallEventData) info.callid = record.file();
  AddTimeOutCheck(clientNo, info);

  const ServiceAddress connector = connectorAddr();
  const int mode = record.prototype == kMsgTypeUserAuth ? kSendModeMayConnect : kSendModeExisting;
  const std::string& data = record.data();
  const int result = transport_.transport_send_message(
      reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()),
      connector.host.c_str(), connector.port, mode);
  SERPHONE_LOG("transport_send_message,ret=%d,prototype=%u,protoclientno=%u\n", result,
               record.prototype, clientNo);
  waits_.wake(WakeupPipe::kReceive);
  // Zero is success, a negative result is final, and a positive one means not ready and allows
  // another attempt. In the last two cases the pending entry goes, or the request would be
  // reported a second time as overdue.
  if (result == 0) return SendOutcome::kSent;
  DelTimeOutCheck(clientNo);
  return result < 0 ? SendOutcome::kFailed : SendOutcome::kNotReady;
}

// A call-signalling request is reported with the same message whatever the code; the code reaches
// only the other types, inside their answer.
void ECserviceManage::reportSendFailure(const ReqMessage& record, int code) {
  if (record.prototype == kMsgTypeCallEventData) {
    postCallMsg(record.file(), kCallMsgConnectorErr);
  } else {
    PutSynthesisedAnswer(record.prototype, record.protoclientno, code);
  }
}

void ECserviceManage::waitForRequests() {
  // Each idle cycle gives the core its keep-alive tick and sleeps until the next one is due, but
  // at least 1 second, so a result of 0 or less does not become a busy loop.
  const int seconds = std::max(1, core_.serphone_core_keep_alive(kKeepAliveTick));
  // Checked again because the tick calls out to the core and a stop may have been requested in the
  // meantime.
  if (IsReqProcessing.load() == kProcessStopping) return;
  if (waits_.wait(WakeupPipe::kRequest, seconds) < 0) {
    SleepMicroseconds(kFailedWaitBackoffMicroseconds);
  }
}

// The record goes to the back of the queue, behind requests already waiting. Client number 0 is
// never issued, so it cannot be mistaken for a numbered request.
int ECserviceManage::AsynKeepAliveNOW() {
  SERPHONE_LOG("AsynKeepAliveNOW,clientno=0,type=%u", kKeepAliveRequestType);
  ReqMessage record;
  record.protoclientno = 0;
  record.prototype = kKeepAliveRequestType;
  PutReqMessage(record);
  return 0;
}

// Builds a complete serialised envelope, so that a local failure travels through the same parsing,
// checks and handlers as a server's answer. It also moves the report to the response thread,
// whichever thread noticed the failure. If serialising fails, nothing is queued.
void ECserviceManage::PutSynthesisedAnswer(uint32_t type, int clientNo, int code) {
  MsgLiteInner envelope;
  envelope.set_prototype(type);
  envelope.set_protoclientno(static_cast<uint32_t>(clientNo));
  envelope.set_protoerrorcode(static_cast<uint32_t>(code));
  ProtoBuffer buffer;
  if (SerializeToProtoBuffer(&buffer, &envelope) != 0) return;
  ReqMessage record;
  record.SetData(buffer.data.get(), buffer.length);
  record.prototype = type;
  record.protoclientno = clientNo;
  record.synthesised = true;
  PutResMessage(std::move(record));
}

void ECserviceManage::ResMessageProcess() {
  ReqMessage record;
  if (GetResMessage(&record) != 0) {
    waitForResponses();
    // Scanned after the wait because the sleep is sized to end when the next time-out may be due;
    // an early wake-up costs only a scan that finds nothing.
    TimeOutCheck();
    return;
  }
  MsgLiteInner envelope;
  const std::string& data = record.data();
  if (ParseFromProtoBuffer(nullptr, &envelope, data.data(), static_cast<int>(data.size())) != 0) {
    return;  // not an envelope: dropped without a trace, and no time-out scan this cycle
  }
  if (!envelope.has_prototype()) {
    SERPHONE_LOG("prototype err,protoerrorcode=%d,protoclientno=%u \n",
                 static_cast<int>(envelope.protoerrorcode()), envelope.protoclientno());
    if (IsConnectorError(envelope.protoerrorcode())) {
      setonReloginConnector(envelope.protoclientno(), envelope.protoerrorcode());
    }
    TimeOutCheck();
    return;
  }
  SERPHONE_LOG("prototype=%u \n", envelope.prototype());
  // A client number that is present but 0 still makes this an answer; only a missing field makes
  // it a push.
  if (envelope.has_protoclientno()) {
    routeAnswer(envelope);
  } else {
    routePush(envelope);
  }
  TimeOutCheck();
}

void ECserviceManage::waitForResponses() {
  // Recomputed right before sleeping, so that requests answered or added since the last cycle
  // count.
  UpdateResWaitTime();
  if (IsResProcessing.load() == kProcessStopping) return;
  if (waits_.wait(WakeupPipe::kResponse, static_cast<long>(m_resWaitSeconds.load())) < 0) {
    SleepMicroseconds(kFailedWaitBackoffMicroseconds);
  }
}

void ECserviceManage::routeAnswer(const MsgLiteInner& envelope) {
  const uint32_t clientNo = envelope.protoclientno();
  const uint32_t code = envelope.protoerrorcode();
  SERPHONE_LOG("prototype=%u,protoerrorcode=%u,protoclientno=%u \n", envelope.prototype(), code,
               clientNo);
  // The relogin is requested with a spacing of 0, so no minimum time since the last one applies.
  // The envelope is still processed afterwards, and its own request is answered.
  if (code == kServerCodeReconnect || code == kServerCodeReconnect2) {
    SERPHONE_LOG("serphone_core_reinit_network()\n");
    core_.serphone_core_reinit_network(0);
  }
  // An answer whose client number has no pending request is routed like any other: a late
  // answer after a time-out, client number 0 and the connector errors it carries all matter,
  // and the client library ignores an answer whose request it no longer holds.
  verifyType(envelope);
  // Returns before the pending entry is removed: a connect acknowledgement is not the final
  // answer, and the request can still be answered or time out.
  if (verifyConnectAck(envelope) != 0) return;
  // An in-progress answer reaches its handler but leaves the entry in place, because the final
  // answer is still to come.
  if (code != static_cast<uint32_t>(kServerCodeInProgress)) DelTimeOutCheck(clientNo);
  // A handler registered for the type gets connector errors as well; the general report is only
  // for types without one.
  ResponseHandlers::Handler handler = handlers_.answerHandler(envelope.prototype());
  if (handler) {
    handler(*this, envelope);
  } else if (IsConnectorError(code)) {
    setonReloginConnector(clientNo, code);
  }
}

void ECserviceManage::routePush(const MsgLiteInner& envelope) {
  ResponseHandlers::Handler handler = handlers_.pushHandler(envelope.prototype());
  if (handler) {
    handler(*this, envelope);
  } else if (IsConnectorError(envelope.protoerrorcode())) {
    setonReloginConnector(envelope.protoclientno(), envelope.protoerrorcode());
  }
}

// On a mismatch the waiting request gets an answer of its own type, while routeAnswer ignores the
// result and still routes the received envelope by the type it carries. The made-up answer does
// not cause another mismatch: when it arrives, the entry is either gone or of the same type.
int ECserviceManage::verifyType(const MsgLiteInner& envelope) {
  uint32_t pendingType = 0;
  if (GetTimeOutCheckType(envelope.protoclientno(), &pendingType) != 0) return 0;
  if (pendingType == envelope.prototype()) return 0;
  SERPHONE_LOG("verifyType err, ret=%d,localtype=%d,servicetype=%u,protoclientno=%u\n",
               kErrServiceManageTypeMismatch, static_cast<int>(pendingType), envelope.prototype(),
               envelope.protoclientno());
  PutSynthesisedAnswer(pendingType, static_cast<int>(envelope.protoclientno()),
                       kErrServiceManageTypeMismatch);
  return kErrServiceManageTypeMismatch;
}

int ECserviceManage::verifyConnectAck(const MsgLiteInner& envelope) {
  if (envelope.protoerrorcode() != static_cast<uint32_t>(kServerCodeConnectAck)) return 0;
  SERPHONE_LOG("EC_SERVICE_MANAGE_CONNECT_ACK \n");
  return -1;
}

// The callback runs on the response thread, so time spent in it delays later answers and the
// overdue scan. Without an event table or an onConnect entry, the error is only logged.
int ECserviceManage::setonReloginConnector(uint32_t clientNo, uint32_t errorCode) {
  SERPHONE_LOG("setonReloginConnector,errcode=%d,protoclientno=%u \n", static_cast<int>(errorCode),
               clientNo);
  const SerphoneCoreCallbacks* callbacks = core_.callbacks();
  if (callbacks && callbacks->onConnect) {
    callbacks->onConnect(core_.core(), clientNo, static_cast<int>(errorCode), 0, "");
  }
  return 0;
}

// Called from both service threads: by the request thread for refused, unsent and cancelled calls,
// and by the response thread for overdue ones.
void ECserviceManage::postCallMsg(const std::string& callid, int msgId) {
  CallLayer* callLayer = core_.callLayer();
  if (!callLayer) {
    SERPHONE_LOG("postCallMsg,no call layer,msgId=%d dropped\n", msgId);
    return;
  }
  callLayer->PostCallMsg(callid.c_str(), msgId);
}
