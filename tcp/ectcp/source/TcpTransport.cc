/*
 * Keeps a small table of TCP connections to a server, sends frames over them, and hands received
 * frames and connection errors to callbacks. Senders and the heartbeat round run on the caller's
 * thread, while one receive thread polls the open sockets and a wake-up pipe. Both sides share the
 * table under tableLock_ and hold connections by reference count, so a close on one side cannot
 * free a descriptor the other is using. Whoever removes a failed entry reports it, which gives one
 * report for each failure. init_transport must succeed before anything is sent, and stop_transport
 * joins the receive thread before freeing what it uses.
 */
#include "tcp/ectcp/source/TcpTransport.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// osip2's headers use <sys/time.h> and <time.h> without including them; both are above.
#include <osip2/osip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/foundation/Settings.h"
#include "servicecore/source/ECErrors.h"

#define ECTCP_TRACE(level, ...) osip_trace(__FILE__, __LINE__, level, nullptr, __VA_ARGS__)

namespace {

constexpr size_t kMaxHostText = 64;
constexpr int kMaxUnansweredHeartbeats = 3;
// Two length heads of zero, which makes two empty frames on the wire.
constexpr uint8_t kHeartbeat[] = {0x00, 0x00};
constexpr int kWakeDrainSize = 499;
// One day. In milliseconds this is 86,400,000, which still fits the int that poll takes as its
// time-out.
constexpr int kReadWaitSeconds = 86400;
constexpr int kReadLoopFailed = -2000;
constexpr auto kReadRetryPause = std::chrono::milliseconds(10);
constexpr int kWriteWaitWhenNoTimeOutMs = 10;
// A write that makes no progress through this many writability time-outs in a row gives up.
constexpr int kMaxWriteTimeOuts = 3;
// A frame must complete within half the 60 s the core waits for any answer: a request sent after
// a frame was cut short is then still waiting when the link ends, and the relogin that follows
// cancels it rather than its time-out failing it.
constexpr int64_t kFrameCompletionSeconds = 30;
constexpr int kCloseNoSuchEntry = -6;
constexpr const char* kHexDumpSetting = "ectcp.hex_dump";

// Results of transport_send_message.
constexpr int kSendOk = 0;
constexpr int kSendNotConnectedInTime = 1;
constexpr int kSendRefused = -1;
constexpr int kSendSocketError = -2;
constexpr int kSendNoSocketInfo = -20;
constexpr int kSendWaitFailed = -30;
constexpr int kSendWriteFailed = -31;

// Results of _tcp_tl_connect_socket besides the entry index.
constexpr int kConnectFailed = -1;
constexpr int kConnectTimedOut = -2;

// The transport's trace reaches the core through osip2's trace facility, which is process-wide;
// the sink of the transport started last receives it.
using LogSink = std::function<void(const char*, int, int, const char*, va_list)>;

// Never destroyed: the process-wide transport's destructor runs among the static destructors at
// exit and still removes its sink.
std::mutex& sinkLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::shared_ptr<const LogSink>& activeSink() {  // Guarded by sinkLock().
  static auto* sink = new std::shared_ptr<const LogSink>;
  return *sink;
}
const void*& activeSinkOwner() {  // Guarded by sinkLock().
  static const void* owner = nullptr;
  return owner;
}

void traceSink(const char* file, int line, osip_trace_level_t level, const char* format,
               va_list args) {
  // The sink is copied under the lock and called outside it, so it may install or remove sinks
  // itself without a deadlock. The copy also keeps it alive if it is removed during the call,
  // which means a call already under way can finish after removeSink has returned.
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard<std::mutex> hold(sinkLock());
    sink = activeSink();
  }
  if (sink && *sink) (*sink)(file, line, static_cast<int>(level), format, args);
}

void installSink(const void* owner, const LogSink& onLog) {
  // An empty function is stored as no sink at all, but the owner is still recorded, so the
  // previous transport's sink is replaced either way.
  auto sink = onLog ? std::make_shared<const LogSink>(onLog) : nullptr;
  std::lock_guard<std::mutex> hold(sinkLock());
  activeSink() = std::move(sink);
  activeSinkOwner() = owner;
}

void removeSink(const void* owner) {
  std::lock_guard<std::mutex> hold(sinkLock());
  // A transport that was started later may have taken over the sink; the earlier one must then
  // leave it in place.
  if (activeSinkOwner() != owner) return;
  activeSink().reset();
  activeSinkOwner() = nullptr;
}

// Counts whole seconds on a steady clock, so a change of the system time neither ends a frame
// early nor delays a heartbeat.
int64_t monotonicSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string errorText(int error) {
  char text[128];
  // The GNU form of strerror_r returns a pointer that may or may not point into text, so the
  // returned pointer is used, and it is copied into the string before text goes out of scope.
  return strerror_r(error, text, sizeof text);
}

// Waits for `events` on one descriptor; poll's result.
int waitFor(int socket, short events, int timeoutMs) {
  pollfd entry{socket, events, 0};
  return poll(&entry, 1, timeoutMs);
}

bool numericHost(const sockaddr* address, socklen_t length, char* host, size_t hostSize,
                 char* port = nullptr, size_t portSize = 0) {
  return getnameinfo(address, length, host, static_cast<socklen_t>(hostSize), port,
                     static_cast<socklen_t>(portSize), NI_NUMERICHOST | NI_NUMERICSERV) == 0;
}

}  // namespace

// One connection held by an entry of the socket table. Whoever uses its descriptor holds a
// reference, so the descriptor is closed only after its last user is done: closing an entry
// shuts the socket down and drops the table's reference.
struct TcpConnection {
  TcpConnection(int fd, std::string hostText, int remotePort, uint64_t serialNumber)
      : socket(fd), host(std::move(hostText)), port(remotePort), serial(serialNumber) {}
  ~TcpConnection() { ::close(socket); }

  // The connector's answer (an empty frame) answers the heartbeats sent so far.
  void heartbeatAnswered() {
    {
      std::lock_guard<std::mutex> hold(answerLock);
      // One answer clears the whole count instead of lowering it by one: with two heartbeats
      // outstanding, a single zero byte settles both.
      send_keepalive_count = 0;
    }
    answered.notify_all();
  }
  // True once answered; false at the time-out, or at once when the connection is closed.
  bool waitForAnswer(int timeoutMs) {
    std::unique_lock<std::mutex> hold(answerLock);
    answered.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] {
      // The closed flag is part of the condition so that a heartbeat round does not sit out its
      // full time-out on a connection that is already gone. The return value looks at the count
      // alone, so a closed, unanswered connection gives false.
      return send_keepalive_count <= 0 || closed.load(std::memory_order_acquire);
    });
    return send_keepalive_count <= 0;
  }
  void wakeWaiters() {
    { std::lock_guard<std::mutex> hold(answerLock); }
    answered.notify_all();
  }
  // Returns the count including this heartbeat, taken under the same lock, so an answer that
  // arrives at the same moment cannot slip in between the increment and the read.
  int addHeartbeat() {
    std::lock_guard<std::mutex> hold(answerLock);
    return ++send_keepalive_count;
  }
  int heartbeatsUnanswered() {
    std::lock_guard<std::mutex> hold(answerLock);
    return send_keepalive_count;
  }

  const int socket;
  const std::string host;  // as the caller gave it, at most 64 characters
  const int port;
  // Tells two connections that used the same table index apart, so that receive bytes left by the
  // first are not read as part of the second.
  const uint64_t serial;
  std::atomic<bool> closed{false};
  // Receive thread only: the first answer on a new connection is the login answer, which a hex
  // dump must not show.
  bool maskUntilFirstFrame = true;

  std::mutex answerLock;
  std::condition_variable answered;
  int send_keepalive_count = 0;  // Guarded by answerLock.
};

// An empty clock falls back to the steady one. A caller that passes its own must count in whole
// seconds, because heartbeat and frame deadlines are computed from it directly.
TcpTransport::TcpTransport(Clock now) : now_(now ? std::move(now) : Clock(monotonicSeconds)) {}

TcpTransport::~TcpTransport() {
  // stopState_ is -1 when stopped, 0 while running and 1 while stopping. A running transport must
  // be stopped here, since destroying a std::thread that is still joinable terminates the process.
  if (stopState_.load() != -1) stop_transport();
  removeSink(this);
}

TcpTransport& TcpTransport::shared() {
  static TcpTransport transport;
  return transport;
}

// ---------------------------------------------------------------------------------------------
// Start and stop

int TcpTransport::init_transport(const TcpTransportCallbacks& callbacks) {
  if (stopState_.load() != -1) return -1;
  installSink(this, callbacks.on_log);
  osip_trace_initialize_func(END_TRACE_LEVEL, traceSink);

  const int osipResult = osip_init(&osip_);
  if (osipResult != 0) {
    ECTCP_TRACE(OSIP_ERROR, "ectcp: Cannot initialize osip!\n");
    osip_ = nullptr;
    return osipResult;
  }
  if (WakeupPipes::open() != 0) {
    releaseOsip();
    return -1;
  }
  receivePipe_ = WakeupPipes::get(WakeupPipe::kReceive);

  lastKeepAlive_ = now_();
  callbacks_ = callbacks;
  const std::string dump = platform::Settings::text(kHexDumpSetting, "0");
  hexDump_ = dump == "1" || dump == "true" || dump == "on";

  // This applies to the whole process. Without it, writing to a connection the peer has closed
  // could end the process through any write that does not pass MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);
  {
    std::lock_guard<std::mutex> hold(tableLock_);
    tcp_socket_tab_ = {};
  }
  // Must be set before the thread starts: the receive loop runs while this is 0, so a thread that
  // still saw -1 would leave at once.
  stopState_ = 0;
  try {
    receiveThread_ = std::thread([this] { transport_receive_thread(); });
  } catch (const std::system_error&) {
    ECTCP_TRACE(OSIP_ERROR, "ectcp: Cannot start thread!\n");
    stopState_ = -1;
    releaseOsip();
    return -1;
  }
  return 0;
}

// Must not be called from a callback that runs on the receive thread, such as on_message, because
// a thread cannot join itself.
void TcpTransport::stop_transport() {
  int running = 0;
  // The exchange from 0 to 1 lets a single caller through. A second concurrent stop, or a stop
  // without a start, finds another value and returns without touching anything.
  if (!stopState_.compare_exchange_strong(running, 1)) {
    ECTCP_TRACE(OSIP_INFO2, "ectcp: already stopped!\n");
    return;
  }
  // The receive thread may be sleeping in poll for up to a day; the byte in the pipe makes it
  // return and see the changed state.
  wakeReceiveThread();
  (void)tool_wakeup();
  (void)tool_1_wakeup();
  if (receiveThread_.joinable()) receiveThread_.join();

  // The pipe may be closed only after the join, since the receive thread polls and drains it until
  // its last round. The same holds for the receive buffers released below, which have no lock of
  // their own.
  WakeupPipes::close();
  receivePipe_.reset();
  for (const ConnectionPtr& connection : snapshot()) {
    if (connection) _tcp_tl_close_sockinfo(*connection);
  }
  for (int i = 0; i < kTableSize; ++i) {
    buffers_[i].release();
    bufferSerial_[i] = 0;
  }
  releaseOsip();
  callbacks_ = {};
  // Set last, so that init_transport keeps refusing a new start until everything from the old run
  // has been released.
  stopState_ = -1;
}

void TcpTransport::releaseOsip() {
  if (osip_) osip_release(osip_);
  osip_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Settings

void TcpTransport::set_tcp_connect_time_out(int milliseconds) { connectTimeoutMs_ = milliseconds; }

void TcpTransport::set_keep_alive_interval(int milliseconds) {
  keepAliveIntervalMs_ = milliseconds;
}

// ---------------------------------------------------------------------------------------------
// The socket table

TcpTransport::ConnectionPtr TcpTransport::entry(int index) {
  std::lock_guard<std::mutex> hold(tableLock_);
  return tcp_socket_tab_[static_cast<size_t>(index)];
}

// Copies the references, not just the descriptors. While the copy lives, no socket in it is
// closed, so the system cannot give one of its descriptor numbers to a different connection during
// a poll.
TcpTransport::Table TcpTransport::snapshot() {
  std::lock_guard<std::mutex> hold(tableLock_);
  return tcp_socket_tab_;
}

// Compares the host as text, ignoring case, and does not resolve it. The same server under a name
// and under its numeric address counts as two different hosts. The index can be out of date once
// the lock is released.
int TcpTransport::find_socket_by_host(const char* host, int port) {
  std::lock_guard<std::mutex> hold(tableLock_);
  for (int i = 0; i < kTableSize; ++i) {
    const ConnectionPtr& connection = tcp_socket_tab_[static_cast<size_t>(i)];
    if (connection && connection->port == port && strcasecmp(connection->host.c_str(), host) == 0)
      return i;
  }
  return -1;
}

bool TcpTransport::isCurrent(const TcpConnection& connection) {
  return !connection.closed.load(std::memory_order_acquire);
}

// Finds the entry by the identity of the connection, not by index, so a late caller cannot close a
// newer connection that took over the slot. True goes to the one caller that removed the entry;
// anyone after it gets false and must not report. A caller that passes kFailure and gets true must
// follow with reportFailure, or awaitFailureReports would wait forever.
bool TcpTransport::_tcp_tl_close_sockinfo(const TcpConnection& connection, Closing why) {
  ConnectionPtr closing;
  {
    std::lock_guard<std::mutex> hold(tableLock_);
    for (ConnectionPtr& slot : tcp_socket_tab_) {
      if (slot.get() != &connection) continue;
      closing = std::move(slot);
      slot.reset();
      closing->closed.store(true, std::memory_order_release);
      // Counted with the entry's removal: whoever finds the entry gone waits for the report.
      if (why == Closing::kFailure) ++reportsInFlight_;
      break;
    }
  }
  if (!closing) return false;
  closing->wakeWaiters();  // a heartbeat round waiting for this connection's answer ends
  // Shutting down rather than closing makes a poll or recv on another thread return now, while the
  // descriptor number stays reserved until the last reference goes.
  const int result = shutdown(closing->socket, SHUT_RDWR);
  ECTCP_TRACE(OSIP_INFO2, "_tcp_tl_close_sockinfo,socket=%d,shutdown=%d\n", closing->socket,
              result);
  return true;
}

int TcpTransport::transport_close_connection(const char* host, int port) {
  if (!host) return kCloseNoSuchEntry;
  const int index = find_socket_by_host(host, port);
  if (index < 0) return kCloseNoSuchEntry;
  // The entry may have been closed by another thread since the lookup. That still counts as
  // success, as the connection is gone either way.
  if (ConnectionPtr connection = entry(index)) _tcp_tl_close_sockinfo(*connection);
  return 0;
}

int TcpTransport::transport_close_all() {
  ECTCP_TRACE(OSIP_INFO2, "tcp_tl_free\n");
  const Table entries = snapshot();
  for (int i = 0; i < kTableSize; ++i) {
    const ConnectionPtr& connection = entries[static_cast<size_t>(i)];
    ECTCP_TRACE(OSIP_INFO2, "tcp_tl_free,tcp_socket_tab[%d].socket=%d\n", i,
                connection ? connection->socket : 0);
    if (connection) _tcp_tl_close_sockinfo(*connection);
  }
  return 0;
}

// Both a failed send and the receive thread may notice the same broken link. The one that removes
// the entry makes the report and the other stays silent.
void TcpTransport::closeAndReport(int code, const ConnectionPtr& connection) {
  if (_tcp_tl_close_sockinfo(*connection, Closing::kFailure)) reportFailure(code, *connection);
}

void TcpTransport::reportFailure(int code, const TcpConnection& connection) {
  // The callback runs without tableLock_, so it may look up, close or open connections. The count
  // drops after it returns, so a waiter in awaitFailureReports wakes when the report has really
  // been delivered.
  reportError(code, &connection);
  {
    std::lock_guard<std::mutex> hold(tableLock_);
    --reportsInFlight_;
  }
  reportsDelivered_.notify_all();
}

// Must not be called from inside the error callback of a failed connection: that report is still
// counted, so the wait would be for itself.
void TcpTransport::awaitFailureReports() {
  std::unique_lock<std::mutex> hold(tableLock_);
  reportsDelivered_.wait(hold, [this] { return reportsInFlight_ == 0; });
}

void TcpTransport::reportError(int code, const TcpConnection* connection) {
  if (!callbacks_.on_connect_err) return;
  if (connection) {
    // Copies: the entry is already cleared.
    const std::string host = connection->host;
    callbacks_.on_connect_err(code, host.c_str(), connection->port, 0);
  } else {
    callbacks_.on_connect_err(code, "", 0, 0);
  }
}

void TcpTransport::wakeReceiveThread() {
  // The byte's value does not matter; it ends the poll so that the next round takes a fresh
  // snapshot of the table. Before a start and after a stop there is no pipe and nothing happens.
  if (receivePipe_) (void)wakeup_pipe_write(receivePipe_.get(), "w", 1);
}

std::string TcpTransport::hexDump(const uint8_t* bytes, size_t length, bool masked) const {
  // A masked dump gives the length alone, so that login data does not reach the trace.
  if (masked) return "masked " + std::to_string(length) + " bytes";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    // High half first, then low half: 0xAC becomes "ac " with its trailing space, which is why
    // three characters are reserved for each byte.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
    text += ' ';
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Connecting

int TcpTransport::ectcp_get_addrinfo(const char* host, int port, int protocol, addrinfo** result) {
  if (!host) return -2;
  if (port == -1) {
    ECTCP_TRACE(OSIP_BUG, "ectcp_get_addrinfo: obsolete code?\n");
    return -1;
  }
  const std::string portText = std::to_string(port);
  addrinfo hints{};
  // Asks for IPv4 addresses, so a host that has none fails here instead of at connect.
  hints.ai_family = AF_INET;
  hints.ai_socktype = protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_protocol = protocol;
  const int error = getaddrinfo(host, portText.c_str(), &hints, result);
  if (error != 0 || !*result) {
    ECTCP_TRACE(OSIP_INFO2, "getaddrinfo failure. %s:%s (%d)\n", host, portText.c_str(), error);
    *result = nullptr;
    return -12;
  }
  for (const addrinfo* it = *result; it; it = it->ai_next) {
    char address[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (numericHost(it->ai_addr, it->ai_addrlen, address, sizeof address, service,
                    sizeof service)) {
      ECTCP_TRACE(OSIP_INFO2, "%s port %s\n", address, service);
    }
  }
  return 0;
}

// Waits until the socket is writable and then reads its pending error. Returns 0 when connected, 1
// when the time ran out, 2 when a connect still in progress failed, and -1 for an error. Callers
// with an established socket pass 0 as connectError, which turns a pending error into -1. The
// time-out goes straight to poll, so 0 checks without waiting and a negative value waits without
// limit.
int TcpTransport::tcp_tl_is_connected(int socket, int connectError) {
  const int timeoutMs = connectTimeoutMs_.load();
  const int ready = waitFor(socket, POLLOUT, timeoutMs);
  if (ready == 0) {
    ECTCP_TRACE(OSIP_INFO2, "Cannot connect socket node / select timeout (%d ms)\n", timeoutMs);
    return 1;
  }
  if (ready < 0) {
    const int error = errno;
    ECTCP_TRACE(OSIP_INFO2, "Cannot connect socket node / error in select %s[%d]\n",
                errorText(error).c_str(), error);
    return -1;
  }
  int pending = 0;
  socklen_t size = sizeof pending;
  // A writable socket is not yet a connected one, since a failed connect also ends the wait.
  // SO_ERROR tells them apart, and reading it clears the error, so it has to be used from this one
  // read.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
    const int error = errno;
    ECTCP_TRACE(OSIP_INFO2, "Cannot connect socket node / error in getsockopt %s[%d]\n",
                errorText(error).c_str(), error);
    return -1;
  }
  if (pending == 0) return 0;
  ECTCP_TRACE(OSIP_INFO2, "Cannot connect socket node / %s[%d]\n", errorText(pending).c_str(),
              pending);
  // Right after a non-blocking connect a failure counts as "not connected in time", as the
  // caller retries those; on an established socket it is an error.
  return connectError == EINPROGRESS ? 2 : -1;
}

// One address: a connected socket, -1 to try the next address, or kConnectTimedOut (then
// `timedOut` is set and no further address is tried).
int TcpTransport::connectAddress(const addrinfo& address, bool& timedOut) {
  const int socket =
      ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
  if (socket < 0) {
    ECTCP_TRACE(OSIP_ERROR, "Cannot create socket %s!\n", errorText(errno).c_str());
    return -1;
  }
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0) {
    ECTCP_TRACE(OSIP_ERROR, "Cannot get socket flag!\n");
    ::close(socket);
    return -1;
  }
  // The socket stays non-blocking for its whole life. Connecting relies on it to keep to the
  // time-out, and the send and receive code relies on getting EAGAIN instead of being held up.
  if (fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
    ECTCP_TRACE(OSIP_ERROR, "Cannot set socket flag!\n");
    ::close(socket);
    return -1;
  }
  const int off = 0;
  if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off) != 0)
    ECTCP_TRACE(OSIP_WARNING, "Cannot set socket TCP_NODELAY!\n");
  // A close resets the connection rather than lingering.
  const linger resetOnClose{1, 0};
  if (setsockopt(socket, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose) != 0)
    ECTCP_TRACE(OSIP_WARNING, "Cannot set socket SO_LINGER !\n");
  if (setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &off, sizeof off) != 0)
    ECTCP_TRACE(OSIP_WARNING, "set keep alive val=0,error!\n");

  if (connect(socket, address.ai_addr, address.ai_addrlen) == 0) return socket;
  const int error = errno;
  if (error == EINPROGRESS) {
    const int connected = tcp_tl_is_connected(socket, error);
    if (connected == 0) return socket;
    ::close(socket);
    // Covers both positive results. A server that refuses the connection after EINPROGRESS gives 2
    // and ends up here just like a real time-out, so no other address is tried.
    if (connected > 0) {
      timedOut = true;
      return kConnectTimedOut;
    }
    return -1;
  }
  char host[NI_MAXHOST] = "";
  numericHost(address.ai_addr, address.ai_addrlen, host, sizeof host);
  ECTCP_TRACE(OSIP_INFO2, "Cannot connect socket node:%s family:%d %s[%d]\n", host,
              address.ai_family, errorText(error).c_str(), error);
  ::close(socket);
  return -1;
}

// Returns the index of a new or already existing entry, kConnectFailed or kConnectTimedOut. Both
// failure values are negative, so an index can be told from them by its sign.
int TcpTransport::_tcp_tl_connect_socket(const char* host, int port) {
  const Table entries = snapshot();
  // Checked early to avoid a lookup and a connect that could not be stored. It reserves nothing:
  // another thread may take the last slot meanwhile, which addConnection checks again.
  if (std::all_of(entries.begin(), entries.end(), [](const ConnectionPtr& c) { return c; })) {
    ECTCP_TRACE(OSIP_ERROR, "tcp_socket_tab is full - cannot create new socket!\n");
    return kConnectFailed;
  }
  addrinfo* addresses = nullptr;
  const int resolved = ectcp_get_addrinfo(host, port, IPPROTO_TCP, &addresses);
  if (resolved != 0) {
    ECTCP_TRACE(OSIP_ERROR, "ectcp_get_addrinfo res=%d,host=%s,port=%d\n", resolved, host, port);
    return kConnectFailed;
  }
  int socket = -1;
  bool timedOut = false;
  for (const addrinfo* address = addresses; address && socket < 0 && !timedOut;
       address = address->ai_next) {
    if (address->ai_protocol != 0 && address->ai_protocol != IPPROTO_TCP) {
      ECTCP_TRACE(OSIP_INFO2, "Skipping protocol %d\n", address->ai_protocol);
      continue;
    }
    char numeric[NI_MAXHOST] = "";
    numericHost(address->ai_addr, address->ai_addrlen, numeric, sizeof numeric);
    // Entries keep the text their caller gave, so this matches one that was opened under this
    // numeric address. It is returned as it is, without a second on_connect_ok.
    const int existing = find_socket_by_host(numeric, port);
    if (existing >= 0) {
      freeaddrinfo(addresses);
      return existing;
    }
    ECTCP_TRACE(OSIP_INFO2, "New connect  %s:%i\n", numeric, port);
    socket = connectAddress(*address, timedOut);
  }
  freeaddrinfo(addresses);
  if (socket < 0) return timedOut ? kConnectTimedOut : kConnectFailed;
  const int index = addConnection(socket, host, port);
  // Reported before the index is returned, so on_connect_ok has run by the time the caller sends
  // its first message.
  if (index >= 0) reportConnected(index);
  return index;
}

int TcpTransport::addConnection(int socket, const char* host, int port) {
  // From here the connection object owns the descriptor. If no slot is free, dropping the last
  // reference closes the socket, so the caller has nothing to clean up.
  auto connection = std::make_shared<TcpConnection>(
      socket, std::string(host, strnlen(host, kMaxHostText)), port, nextSerial_++);
  int index = -1;
  {
    std::lock_guard<std::mutex> hold(tableLock_);
    for (int i = 0; i < kTableSize && index < 0; ++i) {
      if (tcp_socket_tab_[static_cast<size_t>(i)]) continue;
      tcp_socket_tab_[static_cast<size_t>(i)] = connection;
      index = i;
    }
  }
  if (index < 0) {
    ECTCP_TRACE(OSIP_ERROR, "tcp_socket_tab is full - cannot create new socket!\n");
    return kConnectFailed;
  }
  ECTCP_TRACE(OSIP_INFO2, "add socket info , socket %d [pos=%d], ip:%s port=%d\n", socket, index,
              connection->host.c_str(), port);
  // The receive thread watches the new socket from its next round.
  wakeReceiveThread();
  return index;
}

void TcpTransport::reportConnected(int index) {
  const ConnectionPtr connection = entry(index);
  // The receive thread can already have closed the new entry, in which case its failure was
  // reported and a success must not follow.
  if (!connection) return;
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  char address[kMaxHostText + 1] = "";
  // The local address shows which of the machine's addresses the route to the server uses. If it
  // cannot be read, the callback is skipped but the connection stays in the table.
  if (getsockname(connection->socket, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
      !numericHost(reinterpret_cast<sockaddr*>(&local), size, address, sizeof address)) {
    return;
  }
  ECTCP_TRACE(OSIP_INFO2, "get local ip[%s],socket %d [pos=%d]\n", address, connection->socket,
              index);
  if (callbacks_.on_connect_ok) {
    callbacks_.on_connect_ok(connection->host.c_str(), connection->port, address);
  }
}

// ---------------------------------------------------------------------------------------------
// Sending

int TcpTransport::transport_send_message(const uint8_t* data, int length, const char* host,
                                         int port, int mode) {
  if (mode > 0 || !host) return kSendRefused;
  // Nothing to write is never reported as written.
  if (!data || length <= 0) return kSendRefused;

  int index = find_socket_by_host(host, port);
  if (index >= 0) {
    ECTCP_TRACE(OSIP_INFO4, "reusing connection (to dest=%s:%i)\n", host, port);
  } else if (mode <= -2) {
    // Runs only if this host has no entry yet, so a login to a new server drops the links to the
    // former ones, while a login over an existing connection keeps it.
    transport_close_all();
    index = _tcp_tl_connect_socket(host, port);
    if (index == kConnectTimedOut) {
      ECTCP_TRACE(OSIP_INFO2,
                  "_tcp_tl_connect_socket select time out res=%d,socket node:%s,type=%d\n", index,
                  host, mode);
      return kSendNotConnectedInTime;
    }
  }
  const ConnectionPtr connection = index >= 0 ? entry(index) : nullptr;
  if (!connection) {
    ECTCP_TRACE(OSIP_INFO2, "connect_socket, pos=%d,out_socket=%d\n", index, -1);
    return kSendRefused;
  }
  // May block for the connect time-out while the send buffer is full. Neither failure below closes
  // the entry; that is left to the send, the heartbeat round or the receive thread.
  const int connected = tcp_tl_is_connected(connection->socket, 0);
  if (connected > 0) return kSendNotConnectedInTime;
  if (connected < 0) return kSendSocketError;
  // The frame itself is not traced here: it may hold the login's secrets.
  ECTCP_TRACE(OSIP_INFO4, "Message sent: (to dest=%s:%i) \n%d bytes\n", host, port, length);
  return send_on_socket(connection, data, length, /*masked=*/mode <= -2);
}

int TcpTransport::send_on_socket(const ConnectionPtr& connection, const uint8_t* data, int length,
                                 bool masked) {
  // The entry can be closed between the lookup and this point. The caller's reference keeps the
  // descriptor valid, but the message is dropped and the error callback gets a null host, not an
  // empty one.
  if (!isCurrent(*connection)) {
    ECTCP_TRACE(OSIP_BUG, "could not find sockinfo for socket %d! dropping message\n",
                connection->socket);
    if (callbacks_.on_connect_err)
      callbacks_.on_connect_err(kErrTcpSendNoSocketInfo, nullptr, 0, 0);
    return kSendNoSocketInfo;
  }
  return _tcp_tl_send_sockinfo(connection, data, length, masked);
}

// A frame may have been written in part. The server would take the start of the next frame for the
// rest of this one, so the connection has to end instead of being used again.
int TcpTransport::failWrite(const ConnectionPtr& connection, int result) {
  closeAndReport(kErrTcpWriteFailed, connection);
  return result;
}

int TcpTransport::_tcp_tl_send_sockinfo(const ConnectionPtr& connection, const uint8_t* data,
                                        int length, bool masked) {
  if (hexDump_) {
    ECTCP_TRACE(OSIP_INFO4, "_tcp_tl_send_sockinfo,m_socket=%d,send=%d,sendData[%s]\r\n",
                connection->socket, length,
                hexDump(data, static_cast<size_t>(length), masked).c_str());
  }
  const uint8_t* next = data;
  int remaining = length;
  int timeOutsInARow = 0;
  // Writes until nothing remains, moving on by what the socket accepted: if 4 of 10 bytes go out,
  // next advances by 4 and the loop continues with 6.
  while (remaining > 0) {
    const ssize_t written =
        send(connection->socket, next, static_cast<size_t>(remaining), MSG_NOSIGNAL);
    if (written == remaining) {
      ECTCP_TRACE(OSIP_INFO4, "TCP partial write: wrote %i byte of %i\n", remaining, length);
      return kSendOk;
    }
    if (written > 0) {
      ECTCP_TRACE(OSIP_INFO4, "TCP partial write: wrote %i instead of %i\n",
                  static_cast<int>(written), remaining);
      next += written;
      remaining -= static_cast<int>(written);
      // Any progress starts the count again, so a slow link that keeps taking bytes is not cut
      // off, however long the message needs.
      timeOutsInARow = 0;
      continue;
    }
    const int error = written < 0 ? errno : 0;
    if (written < 0 && (error == EINTR || error == EAGAIN)) {
      const int timeoutMs = connectTimeoutMs_.load();
      // A time-out setting of zero or less would make poll return at once or wait without limit,
      // so a short fixed wait replaces it. With 10 ms and three time-outs in a row, a stuck write
      // then gives up after about 30 ms.
      const int ready = waitFor(connection->socket, POLLOUT,
                                timeoutMs > 0 ? timeoutMs : kWriteWaitWhenNoTimeOutMs);
      if (ready < 0) {
        ECTCP_TRACE(OSIP_ERROR, "TCP select error: %s:%i\n", errorText(errno).c_str(), errno);
        return failWrite(connection, kSendWaitFailed);
      }
      if (ready == 0) {
        ECTCP_TRACE(OSIP_WARNING, "TCP timeout: %d ms\n", timeoutMs);
        if (++timeOutsInARow >= kMaxWriteTimeOuts) return failWrite(connection, kSendWaitFailed);
      }
      continue;
    }
    // A write of nothing is a failure, never a frame sent.
    ECTCP_TRACE(OSIP_ERROR, "TCP error: %s\n",
                error ? errorText(error).c_str() : "nothing written");
    return failWrite(connection, kSendWriteFailed);
  }
  return kSendOk;
}

// ---------------------------------------------------------------------------------------------
// Heartbeats

int TcpTransport::transport_keep_alive(int flag) {
  const int64_t interval = keepAliveIntervalMs_.load() / 1000;
  const int64_t now = now_();
  const int64_t remaining = lastKeepAlive_.load() + interval - now;
  const bool forced = flag == 0;
  // A remainder larger than the interval means the last round lies in the future, as after a clock
  // that went back. The round then runs now instead of being put off. An interval below 1000 ms
  // becomes 0 seconds, so each call runs a round.
  if (!forced && remaining > 0 && remaining <= interval) return static_cast<int>(remaining);

  ECTCP_TRACE(OSIP_INFO2, "keep alive:\n");
  // Stored before the round, so the time spent waiting for answers counts towards the next
  // interval instead of being added to it.
  lastKeepAlive_ = now;
  const int failures = tcp_tl_keepalive();
  wakeReceiveThread();
  // Called after a round in which all connections passed. One failure, or an empty table, holds it
  // back.
  if (failures == 0 && callbacks_.on_keep_alive_relogin) callbacks_.on_keep_alive_relogin(0);
  return static_cast<int>(interval);
}

// Goes through the connections one after the other on the calling thread. An entry can wait twice
// for up to the connect time-out, once to become writable and once for its answer, so the time of
// a round grows with the number of entries.
int TcpTransport::tcp_tl_keepalive() {
  int failures = 0;
  int live = 0;
  const Table entries = snapshot();
  for (int i = 0; i < kTableSize; ++i) {
    const ConnectionPtr& connection = entries[static_cast<size_t>(i)];
    if (!connection) continue;
    ++live;
    failures += keepAliveEntry(connection, i);
  }
  // Having no connection at all counts as a failure and is reported without a host, so that the
  // caller learns the link is missing even though no socket could fail.
  if (live == 0) {
    ECTCP_TRACE(OSIP_INFO2, "tcp_tl_keepalive tcp_socket_tab.socket null \n");
    ++failures;
    reportError(kErrTcpKeepAliveNoConnection, nullptr);
  }
  return failures;
}

// One entry's share of a heartbeat round: 1 when it failed (entry closed and reported), else 0.
int TcpTransport::keepAliveEntry(const ConnectionPtr& connection, int index) {
  const int socket = connection->socket;
  const char* host = connection->host.c_str();
  const int port = connection->port;
  auto fail = [&](int code) {
    closeAndReport(code, connection);
    return 1;
  };

  const int connected = tcp_tl_is_connected(socket, 0);
  if (connected < 0) {
    ECTCP_TRACE(OSIP_WARNING,
                "tcp_tl_keepalive socket node:%s:%i, socket %d [pos=%d], socket error\n", host,
                port, socket, index);
    return fail(kErrTcpKeepAliveSocketError);
  }
  if (connected > 0) {
    ECTCP_TRACE(OSIP_INFO2, "tcp_tl_keepalive socket node:%s:%i, socket %d [pos=%d], in progress\n",
                host, port, socket, index);
  } else {
    ECTCP_TRACE(OSIP_INFO4, "tcp_tl_keepalive socket node:%s:%i , socket %d [pos=%d], connected\n",
                host, port, socket, index);
  }
  // With heartbeats switched off the socket check above still runs, so a broken connection is
  // found without anything being sent.
  if (keepAliveIntervalMs_.load() <= 0) return 0;
  // The count is raised before sending. Three unanswered heartbeats are allowed, so the fourth
  // round finds 4 > 3 and closes the connection without sending again.
  if (connection->addHeartbeat() > kMaxUnansweredHeartbeats) {
    ECTCP_TRACE(OSIP_WARNING,
                connected > 0 ? "progress,Keep Alive no response more than %d times,disconnect\n"
                              : "connected,Keep Alive no response more than %d times,disconnect\n",
                kMaxUnansweredHeartbeats);
    return fail(kErrTcpKeepAliveNoAnswer);
  }

  const ssize_t sent = send(socket, kHeartbeat, sizeof kHeartbeat, MSG_NOSIGNAL);
  ECTCP_TRACE(OSIP_INFO4, "tcp_tl_keepalive send ret =%d,socket= %d,send_keepalive_count=%d\n",
              static_cast<int>(sent), socket, connection->heartbeatsUnanswered());
  // The socket does not block, so a full send buffer also shows up as -1 here and ends the
  // connection.
  if (sent <= 0) return fail(kErrTcpKeepAliveSendFailed);
  if (connection->waitForAnswer(connectTimeoutMs_.load())) return 0;
  // Returning 1 without a report keeps the relogin callback from running for a round in which a
  // connection was lost.
  if (!isCurrent(*connection)) return 1;  // closed meanwhile, and reported by its closer

  int queued = 0;
  // Asks how many bytes are still in the socket's send queue. If that cannot be read, the
  // connection gets the benefit of the doubt and the unanswered count decides in a later round.
  const int asked = ioctl(socket, SIOCOUTQ, &queued);
  if (asked != 0) {
    ECTCP_TRACE(OSIP_WARNING, "tcp_tl_keepalive, ioctl,ret=%i, socket= %d\n", asked, socket);
    return 0;
  }
  // A heartbeat that left the socket stays unanswered until the connector's answer arrives: a
  // link whose answers no longer come through ends after kMaxUnansweredHeartbeats rounds.
  if (queued == 0) return 0;
  // The answer may have arrived after the wait ended. Looking at the count once more avoids
  // closing a connection that has just proved to be alive.
  if (connection->heartbeatsUnanswered() <= 0) return 0;
  ECTCP_TRACE(OSIP_WARNING,
              "tcp_tl_keepalive,ioctl，disconnect, socket node:%s:%i, socket %d [pos=%d], "
              "pending>0&&send_keepalive_count>0\n",
              host, port, socket, index);
  return fail(kErrTcpKeepAliveStalled);
}

// ---------------------------------------------------------------------------------------------
// Receiving

void TcpTransport::transport_receive_thread() {
  // Linux allows 15 characters for a thread name, and this one has 13.
  pthread_setname_np(pthread_self(), "ectcp_receive");
  while (stopState_.load() == 0) {
    // The pause keeps a poll that fails again and again from using a whole processor and flooding
    // the error callback.
    if (transport_read_round() == kReadLoopFailed) std::this_thread::sleep_for(kReadRetryPause);
  }
}

int TcpTransport::transport_read_round() {
  const int result = transport_read_loop(1, kReadWaitSeconds, 0);
  if (result == kReadLoopFailed) {
    ECTCP_TRACE(OSIP_ERROR, "ectcp: read message error\n");
    reportError(kErrTcpReadWaitFailed, nullptr);
  }
  return result;
}

// Each round polls once and then handles what is ready. Returns 0 when the rounds are used up or a
// stop was asked for, and kReadLoopFailed when poll itself fails. A value of -1 in either time
// argument means to wait without limit.
int TcpTransport::transport_read_loop(int rounds, long seconds, long microseconds) {
  const bool forever = seconds == -1 || microseconds == -1;
  const int timeoutMs = forever ? -1 : static_cast<int>(seconds * 1000 + microseconds / 1000);
  for (; rounds > 0 && stopState_.load() == 0; --rounds) {
    const Table entries = snapshot();
    // A frame held incomplete is looked at again when its time is up, whether or not more comes.
    const int64_t heldSeconds = secondsUntilAFrameIsOverdue(entries);
    // Takes the shorter of the normal wait and the time left for a held frame. With 12 seconds
    // left, the day-long wait becomes 12000 ms; with no frame held the value is -1 and the normal
    // wait stands.
    const int waitMs = heldSeconds < 0 || (!forever && heldSeconds * 1000 >= timeoutMs)
                           ? timeoutMs
                           : static_cast<int>(heldSeconds * 1000);
    // The wake-up pipe first, then one slot per open entry.
    std::array<pollfd, kTableSize + 1> watched{};
    // Closed slots are left out of the poll list, so positions in it differ from table indexes:
    // with entries 0 and 3 open, position 2 stands for index 3.
    std::array<int, kTableSize + 1> watchedIndex{};
    nfds_t count = 0;
    watched[count++] = {wakeup_pipe_fd(receivePipe_.get()), POLLIN, 0};
    for (int i = 0; i < kTableSize; ++i) {
      if (!entries[static_cast<size_t>(i)]) continue;
      watchedIndex[count] = i;
      watched[count++] = {entries[static_cast<size_t>(i)]->socket, POLLIN, 0};
    }

    int ready;
    while ((ready = poll(watched.data(), count, waitMs)) < 0 &&
           (errno == EINTR || errno == EAGAIN)) {
      ECTCP_TRACE(OSIP_INFO4, "select error, continue to select \n");
    }
    if (ready > 0 && (watched[0].revents & POLLIN)) {
      // If more bytes are waiting than fit here, the rest makes the next poll return at once. That
      // costs an extra round but loses no wake-up.
      char drained[kWakeDrainSize];
      (void)wakeup_pipe_read(receivePipe_.get(), drained, sizeof drained);
    }
    // Checked before anything is read, so that no message is delivered once a stop has begun. The
    // loop condition then ends the rounds.
    if (stopState_.load() != 0) continue;
    if (ready < 0) return kReadLoopFailed;
    for (nfds_t w = 1; w < count; ++w) {
      // Any event counts, not just readable data: a hang-up or an error also has to reach recv,
      // which finds the cause and closes the entry.
      if (watched[w].revents == 0) continue;
      const int index = watchedIndex[w];
      (void)_tcp_tl_recv(index, entries[static_cast<size_t>(index)]);
    }
    // Runs after the reads, so bytes that arrived just in time complete their frame before its age
    // is judged.
    for (int i = 0; i < kTableSize; ++i) {
      const ConnectionPtr& connection = entries[static_cast<size_t>(i)];
      if (connection && isCurrent(*connection)) endOverdueFrame(i, connection);
    }
  }
  return 0;
}

// Returns -1 when no frame is held incomplete, and otherwise the seconds until the first deadline,
// with 0 for one already passed. A frame begun at 100 has 18 seconds left at 112.
int64_t TcpTransport::secondsUntilAFrameIsOverdue(const Table& entries) {
  int64_t soonest = -1;
  const int64_t now = now_();
  for (int i = 0; i < kTableSize; ++i) {
    const std::optional<int64_t> since = heldFrameSince(i, entries[static_cast<size_t>(i)]);
    if (!since) continue;
    const int64_t left = std::max<int64_t>(*since + kFrameCompletionSeconds - now, 0);
    if (soonest < 0 || left < soonest) soonest = left;
  }
  return soonest;
}

std::optional<int64_t> TcpTransport::heldFrameSince(int index,
                                                    const ConnectionPtr& connection) const {
  const auto at = static_cast<size_t>(index);
  // A buffer belongs to a table index, not to a connection. If the serial differs, the bytes in it
  // come from an earlier user of the slot and say nothing about this one.
  if (!connection || bufferSerial_[at] != connection->serial || buffers_[at].buflen() == 0) {
    return std::nullopt;
  }
  return frameSince_[at];
}

namespace {

// Hands the frames of one read to the core, stopping once the connection is closed.
class DeliveringSink : public FrameSink {
 public:
  DeliveringSink(TcpConnection& connection, const TcpTransportCallbacks& callbacks,
                 bool traceFrames)
      : connection_(connection), callbacks_(callbacks), traceFrames_(traceFrames) {}

  void onHeartbeatAnswer(int bytes) override {
    connection_.heartbeatAnswered();
    // The number of bytes changes the trace text alone; one zero or two settle the outstanding
    // heartbeats in the same way.
    if (bytes == 2) {
      ECTCP_TRACE(OSIP_INFO4, "socket %s:%i: standard keep alive received heart(00)\n",
                  connection_.host.c_str(), connection_.port);
    } else {
      ECTCP_TRACE(OSIP_INFO4, "socket %s:%i: standard keep alive received heart(0)\n",
                  connection_.host.c_str(), connection_.port);
    }
  }
  void onLengthHead(size_t held, size_t remaining, int32_t length, int headSize) override {
    if (!traceFrames_) return;
    ECTCP_TRACE(OSIP_INFO4, "sockinfo->buflen=%d,buflen=%d,datalen=%d,headsize=%d\r\n",
                static_cast<int>(held), static_cast<int>(remaining), length, headSize);
  }
  bool onFrame(const uint8_t* frame, int length) override {
    // Cleared before the callback, so the login answer is the last frame covered: the dump of the
    // read that brought it was made before the split.
    connection_.maskUntilFirstFrame = false;
    if (callbacks_.on_message) {
      callbacks_.on_message(frame, length, connection_.host.c_str(), connection_.port);
    }
    // The callback may have closed this connection. Returning false then stops the split, so
    // frames behind this one in the same read are not delivered for a closed link.
    return !connection_.closed.load(std::memory_order_acquire);
  }

 private:
  TcpConnection& connection_;
  const TcpTransportCallbacks& callbacks_;
  const bool traceFrames_;
};

}  // namespace

// Does one recv for a ready connection and passes on the complete frames. Returns 0 to carry on,
// -1 when the connection ended and -4 when the buffer has no room. It runs on the receive thread,
// which is why the buffer arrays need no lock.
int TcpTransport::_tcp_tl_recv(int index, const ConnectionPtr& connection) {
  TcpReceiveBuffer& buffer = buffers_[static_cast<size_t>(index)];
  // The first read on a new connection in this slot. Bytes and deadline left by the previous one
  // are dropped, or half of an old frame would be joined to the start of a new stream.
  if (bufferSerial_[static_cast<size_t>(index)] != connection->serial) {
    buffer.clear();
    frameSince_[static_cast<size_t>(index)].reset();
    bufferSerial_[static_cast<size_t>(index)] = connection->serial;
  }
  const std::span<uint8_t> room = buffer.prepareRead();
  if (room.empty()) return -4;

  const ssize_t count = recv(connection->socket, room.data(), room.size(), 0);
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
    // Saved at once, because the shutdown and trace calls that follow may change errno. Zero
    // stands for an orderly close by the peer.
    const int error = count < 0 ? errno : 0;
    // A connection closed here first is not the peer's doing: nothing to report.
    if (!_tcp_tl_close_sockinfo(*connection, Closing::kFailure)) return -1;
    if (error == 0) {
      ECTCP_TRACE(OSIP_INFO1, "socket %s:%i: eof closed by remote,need to registered\n",
                  connection->host.c_str(), connection->port);
    } else {
      ECTCP_TRACE(OSIP_WARNING, "socket %s:%i: error %d,%s\n", connection->host.c_str(),
                  connection->port, error, errorText(error).c_str());
    }
    // Completes the report that the close above counted. It comes after the entry's removal, so a
    // callback that sends again finds the slot free.
    reportFailure(kErrTcpReadFailed, *connection);
    return -1;
  }
  // Interrupted or nothing to read after all; the next poll returns when data is there.
  if (count < 0) return 0;

  if (hexDump_) {
    ECTCP_TRACE(
        OSIP_INFO4, "_tcp_tl_recv,m_socket=%d,rev=%d,RecData[%s]\r\n", connection->socket,
        static_cast<int>(count),
        hexDump(room.data(), static_cast<size_t>(count), connection->maskUntilFirstFrame).c_str());
  }
  buffer.commit(static_cast<size_t>(count));
  DeliveringSink sink(*connection, callbacks_, hexDump_);
  const SplitResult split = buffer.split_frames(sink);
  if (split.badHead) {
    dropBadFrameHead(connection, split.badLength);
  } else if (!connection->closed.load(std::memory_order_acquire)) {
    // Any consumed bytes mean that what is left over belongs to a frame that began later, so its
    // time starts afresh.
    noteFrameProgress(index, split.consumed > 0);
  }
  // A callback during the split, or another thread, may have closed the connection. The buffer is
  // emptied here and not inside the callback, because the split is still working on it at that
  // point.
  if (connection->closed.load(std::memory_order_acquire)) buffer.clear();
  return 0;
}

void TcpTransport::noteFrameProgress(int index, bool tookFrames) {
  std::optional<int64_t>& since = frameSince_[static_cast<size_t>(index)];
  if (buffers_[static_cast<size_t>(index)].buflen() == 0) {
    // Bytes that merely add to a held frame do not move its start. A peer sending one byte now and
    // then therefore cannot keep an unfinished frame open past the limit.
    since.reset();
  } else if (tookFrames || !since) {
    since = now_();
    ++framesBegunIncomplete_;
  }
}

// The connector writes every frame whole. A frame still incomplete long after it began is not
// one: its head was cut short or was never a head, and every later frame would be swallowed into
// it, heartbeat answers and the answers to requests included.
void TcpTransport::endOverdueFrame(int index, const ConnectionPtr& connection) {
  const std::optional<int64_t> since = heldFrameSince(index, connection);
  const int64_t now = now_();
  // With a limit of 30, a frame begun at 100 is left alone at 129 and ends its connection at 130.
  if (!since || now - *since < kFrameCompletionSeconds) return;
  ECTCP_TRACE(OSIP_ERROR, "socket %s:%i: frame not complete after %d s, %d bytes held\r\n",
              connection->host.c_str(), connection->port, static_cast<int>(now - *since),
              static_cast<int>(buffers_[static_cast<size_t>(index)].buflen()));
  frameSince_[static_cast<size_t>(index)].reset();
  closeAndReport(kErrTcpReadMessageProtobufHead, connection);
}

// Once a head is unusable, nothing marks where the next frame starts, so the stream cannot be
// picked up again and the connection is closed.
void TcpTransport::dropBadFrameHead(const ConnectionPtr& connection, int32_t length) {
  ECTCP_TRACE(OSIP_ERROR, "ERR_TCP_READESSAGE_PROTOBUF_HEAD datalen=%d\r\n", length);
  closeAndReport(kErrTcpReadMessageProtobufHead, connection);
}

// ---------------------------------------------------------------------------------------------
// The flat interface

int init_transport(const TcpTransportCallbacks& callbacks) {
  return TcpTransport::shared().init_transport(callbacks);
}
void stop_transport() { TcpTransport::shared().stop_transport(); }
int transport_send_message(const uint8_t* data, int length, const char* host, int port, int mode) {
  return TcpTransport::shared().transport_send_message(data, length, host, port, mode);
}
int transport_keep_alive(int flag) { return TcpTransport::shared().transport_keep_alive(flag); }
void set_tcp_connect_time_out(int milliseconds) {
  TcpTransport::shared().set_tcp_connect_time_out(milliseconds);
}
void set_keep_alive_interval(int milliseconds) {
  TcpTransport::shared().set_keep_alive_interval(milliseconds);
}
int transport_close_connection(const char* host, int port) {
  return TcpTransport::shared().transport_close_connection(host, port);
}
int transport_close_all() { return TcpTransport::shared().transport_close_all(); }
