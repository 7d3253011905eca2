#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "servicecore/source/WakeupPipes.h"
#include "tcp/ectcp/source/TcpReceiveBuffer.h"

struct addrinfo;
struct osip;
struct TcpConnection;

// The core's callbacks. An empty one leaves its event unreported. They run on the thread that
// found the event, with no transport lock held, and may close connections of the transport.
struct TcpTransportCallbacks {
  // Every transport failure, with one of the kErrTcp... codes of ECErrors.h. `host` is the
  // entry's host text, "" or null as the code's row says; `reserved` is always 0.
  std::function<void(int code, const char* host, int port, int reserved)> on_connect_err;
  // Each complete frame, length head included, on the receive thread. The bytes are valid only
  // during the call.
  std::function<void(const uint8_t* frame, int length, const char* host, int port)> on_message;
  // Every trace line of the transport (level 0-7 as osip2 numbers them).
  std::function<void(const char* file, int line, int level, const char* format, va_list args)>
      on_log;
  // After a heartbeat round in which nothing failed; the argument is always 0.
  std::function<void(int reserved)> on_keep_alive_relogin;
  // Right after a new connection is made: the host text as given, the port and the local address.
  std::function<void(const char* host, int port, const char* localIp)> on_connect_ok;
};

// The engine's TCP link to its messaging server. It connects out (at most one connection in use,
// in a table of three entries), writes complete frames, splits what it reads into frames and
// heartbeat answers on its own receive thread, runs heartbeat rounds when asked and reports every
// failure through on_connect_err. A heartbeat counts as answered only by the connector's answer
// (an empty frame); a frame whose head is impossible, or that is still incomplete 30 s after it
// began, ends the link (171309), whether or not more bytes came meanwhile.
//
// Threads: init_transport and stop_transport by the owner (never from a callback); sending and
// heartbeat rounds by one thread at a time (the core's request thread); the close operations
// from any thread, callbacks included; the receive thread is the transport's own.
// Locks: tableLock_ guards the socket table and the count of failure reports in flight; it is
// never held while calling out.
class TcpTransport {
 public:
  using Clock = std::function<int64_t()>;  // monotonic seconds, from any origin

  // `now` times the heartbeat rounds and the frames held; the system's monotonic clock when not
  // given (a wall clock set forward or back would end or hold both).
  explicit TcpTransport(Clock now = nullptr);
  ~TcpTransport();  // stops the transport
  TcpTransport(const TcpTransport&) = delete;
  TcpTransport& operator=(const TcpTransport&) = delete;

  // The process-wide transport behind the flat functions below.
  static TcpTransport& shared();

  // Starts the receive thread and opens the four wake-up pipes. 0; -1 when a pipe or the thread
  // cannot be made, or the transport is already running; osip2's own code when it cannot start.
  [[nodiscard]] int init_transport(const TcpTransportCallbacks& callbacks);
  // Wakes the receive, request and response threads, joins the receive thread, then closes the
  // pipes and every connection. A second call only traces.
  void stop_transport();

  // Writes one complete frame to (host, port). `mode` -2 or less (the login) may close every
  // entry and connect anew; -1 and 0 use an existing connection only; above 0 is refused.
  // Blocks up to the connect time-out for connecting and for each wait to write.
  // 0 written; 1 not connected within the connect time-out (or the connect was refused);
  // -1 refused or no connection; -2 the socket reports an error (entry kept, nothing reported);
  // -20 the entry went away (171305); -30 / -31 the write failed (171306, entry closed).
  [[nodiscard]] int transport_send_message(const uint8_t* data, int length, const char* host,
                                           int port, int mode);
  // Runs a heartbeat round when one is due (`flag` 0: now). Returns the seconds until the next.
  int transport_keep_alive(int flag);
  void set_tcp_connect_time_out(int milliseconds);
  // 0 or less turns heartbeats off. Kept across stop and start.
  void set_keep_alive_interval(int milliseconds);
  // 0 closed, -6 no entry for that host and port. Nothing is reported.
  int transport_close_connection(const char* host, int port);
  // Closes every entry, reporting nothing. Returns 0.
  int transport_close_all();
  // Returns once every connection failure whose entry is already gone has been reported through
  // on_connect_err: a login that follows cannot be overtaken by the report of a link lost before
  // it. Not from within on_connect_err.
  void awaitFailureReports();
  // How many reads have left the beginning of a new frame held, incomplete: a test waits on it
  // before it moves the clock past a frame's completion time.
  uint64_t framesBegunIncomplete() const { return framesBegunIncomplete_.load(); }

 private:
  static constexpr int kTableSize = 3;
  using ConnectionPtr = std::shared_ptr<TcpConnection>;
  using Table = std::array<ConnectionPtr, kTableSize>;

  void releaseOsip();

  // Connecting and sending (request thread).
  int _tcp_tl_connect_socket(const char* host, int port);
  int connectAddress(const addrinfo& address, bool& timedOut);
  int addConnection(int socket, const char* host, int port);
  void reportConnected(int index);
  int tcp_tl_is_connected(int socket, int connectError);
  int send_on_socket(const ConnectionPtr& connection, const uint8_t* data, int length, bool masked);
  int _tcp_tl_send_sockinfo(const ConnectionPtr& connection, const uint8_t* data, int length,
                            bool masked);
  int failWrite(const ConnectionPtr& connection, int result);
  int ectcp_get_addrinfo(const char* host, int port, int protocol, addrinfo** result);
  int tcp_tl_keepalive();
  int keepAliveEntry(const ConnectionPtr& connection, int index);

  // Receiving (receive thread).
  void transport_receive_thread();
  int transport_read_round();
  int transport_read_loop(int rounds, long seconds, long microseconds);
  int _tcp_tl_recv(int index, const ConnectionPtr& connection);
  void dropBadFrameHead(const ConnectionPtr& connection, int32_t length);
  // After a read: notes when the frame held on `index` began. `tookFrames`: the read completed a
  // frame or an answer.
  void noteFrameProgress(int index, bool tookFrames);
  // Ends the link (171309) when the frame it holds has not completed kFrameCompletionSeconds
  // after it began.
  void endOverdueFrame(int index, const ConnectionPtr& connection);
  // When the frame held for `connection` on `index` began; none when none is held.
  std::optional<int64_t> heldFrameSince(int index, const ConnectionPtr& connection) const;
  // Seconds until the first frame held becomes overdue (0 when one is); -1 when none is held.
  int64_t secondsUntilAFrameIsOverdue(const Table& entries);

  // The socket table.
  int find_socket_by_host(const char* host, int port);
  ConnectionPtr entry(int index);
  Table snapshot();
  bool isCurrent(const TcpConnection& connection);
  // Closes the entry when it still holds `connection`; false when someone closed it first. A
  // failure's closer must then report it with reportFailure.
  enum class Closing { kQuietly, kFailure };
  bool _tcp_tl_close_sockinfo(const TcpConnection& connection, Closing why = Closing::kQuietly);
  // Closes the entry for a failure and, when this thread closed it, reports the failure.
  void closeAndReport(int code, const ConnectionPtr& connection);
  void reportFailure(int code, const TcpConnection& connection);
  void reportError(int code, const TcpConnection* connection);
  void wakeReceiveThread();
  std::string hexDump(const uint8_t* bytes, size_t length, bool masked) const;

  Clock now_;
  std::atomic<int> connectTimeoutMs_{3000};
  std::atomic<int> keepAliveIntervalMs_{15000};
  std::atomic<int64_t> lastKeepAlive_{0};
  std::atomic<int> stopState_{-1};  // 0 running, 1 stopping, -1 stopped
  // Per-block and per-frame trace lines with hex dumps, for debugging only: set at start from the
  // setting "ectcp.hex_dump" ("1", "true" or "on"). The login frame and its answer stay masked.
  bool hexDump_ = false;
  TcpTransportCallbacks callbacks_;  // set while stopped only
  osip* osip_ = nullptr;
  JpipePtr receivePipe_;
  uint64_t nextSerial_ = 1;  // request thread only

  std::mutex tableLock_;
  Table tcp_socket_tab_;     // Guarded by tableLock_.
  int reportsInFlight_ = 0;  // Guarded by tableLock_: failures closed and not yet reported.
  std::condition_variable reportsDelivered_;

  // Receive thread only (released after it was joined).
  std::array<TcpReceiveBuffer, kTableSize> buffers_;
  std::array<uint64_t, kTableSize> bufferSerial_ = {};
  std::array<std::optional<int64_t>, kTableSize> frameSince_ = {};  // when the frame held began
  std::atomic<uint64_t> framesBegunIncomplete_{0};

  std::thread receiveThread_;
};

// The flat interface of the process-wide transport (TcpTransport::shared()).
[[nodiscard]] int init_transport(const TcpTransportCallbacks& callbacks);
void stop_transport();
[[nodiscard]] int transport_send_message(const uint8_t* data, int length, const char* host,
                                         int port, int mode);
int transport_keep_alive(int flag);
void set_tcp_connect_time_out(int milliseconds);
void set_keep_alive_interval(int milliseconds);
int transport_close_connection(const char* host, int port);
int transport_close_all();
