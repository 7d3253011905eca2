#pragma once

#include <atomic>
#include <mutex>
#include <string>

class HttpResponse;

// One blocking IPv4 socket of the file client: connects to a host and port, writes whole blocks
// and reads a reply head, a body or one small whole reply. Every wait has a time-out (poll, no
// descriptor limit), so a silent or vanished peer never holds the caller for ever; `Abort`, from
// any thread, ends a wait at once (the file client stops its transfers with it).
//
// Threads: one owner thread at a time for everything but `Abort`, and for SendAll, which one
// other thread may run beside the owner's receives (the network check's probe sender). Writing to
// a peer that has closed fails instead of raising SIGPIPE.
class HttpConnection {
 public:
  // How the last receive ended.
  enum class ReceiveEnd { kNone, kFull, kPeerClosed, kTimedOut, kFailed, kAborted };

  static constexpr int kDefaultConnectTimeoutMs = 15000;
  static constexpr int kDefaultSendTimeoutMs = 30000;
  static constexpr int kDefaultReceiveTimeoutMs = 30000;
  // The most bytes ReadHeader keeps, and the buffer of ReadResponse.
  static constexpr int kMaxHeaderBytes = 10240;
  static constexpr int kResponseBuffer = 1024;
  // How long the probe of a kept connection waits for the peer to show it has closed.
  static constexpr int kProbeWaitMs = 50;

  HttpConnection(std::string host, int port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // `type` is SOCK_STREAM (TCP) or SOCK_DGRAM (a UDP socket connected to the address); the
  // family is always IPv4. False with LastError set when the socket, the name or the connection
  // fails (or the connection was aborted).
  bool Connect(int family, int type, int protocol);
  // 0 when every byte went out; -1 when a send failed, timed out or was aborted. With `more`
  // the bytes may wait for the next send to fill a segment (a file body streamed in blocks
  // smaller than a segment); the last block goes without it.
  int SendAll(const void* bytes, int count, bool more = false);
  // Receives until `size` bytes are in, the peer closes, a wait of the receive time-out passes
  // without data, or an error; the bytes received (0 or more). A datagram socket returns after
  // one datagram. LastReceiveEnd says which.
  int RecvAll(void* buffer, int size);
  // Receives the reply head up to and including its blank line, one byte at a time (never past
  // it, never more than min(size, kMaxHeaderBytes) bytes): the bytes kept, which end with the
  // blank line unless the peer stopped first; -1 when the head does not fit.
  int ReadHeader(char* buffer, int size);
  // Reads one whole small reply (at most kResponseBuffer bytes) into `response`: up to its
  // Content-Length, or to the peer's close without one. The parser's result (0, -3, -5, -6), or
  // -1 when nothing arrived.
  int ReadResponse(HttpResponse* response);
  // Whether a kept connection can carry another request: sends the empty line a server ignores
  // before a request, and waits kProbeWaitMs for the peer to show it closed. Silence means alive;
  // a close, an error or unsolicited bytes mean dead.
  bool Probe();

  void Close();
  // Any thread: ends every wait of this connection now and refuses further work.
  void Abort();

  void SetConnectTimeout(int milliseconds) { connectTimeoutMs_ = milliseconds; }
  void SetSendTimeout(int milliseconds) { sendTimeoutMs_ = milliseconds; }
  void SetReceiveTimeout(int milliseconds) { receiveTimeoutMs_ = milliseconds; }

  const std::string& LastError() const { return lastError_; }
  ReceiveEnd LastReceiveEnd() const { return lastReceiveEnd_; }
  int Socket() const { return socket_.load(); }
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }

 private:
  // Waits until the socket is ready for `events` or `milliseconds` pass: >0 ready, 0 time-out,
  // <0 failed or aborted.
  int waitFor(short events, int milliseconds);
  int connectBlocking(int descriptor, const void* address, unsigned length);

  const std::string host_;
  const int port_;
  std::string lastError_;
  int type_ = 0;
  int connectTimeoutMs_ = kDefaultConnectTimeoutMs;
  int sendTimeoutMs_ = kDefaultSendTimeoutMs;
  int receiveTimeoutMs_ = kDefaultReceiveTimeoutMs;
  ReceiveEnd lastReceiveEnd_ = ReceiveEnd::kNone;

  std::mutex socketLock_;  // serialises Abort against opening and closing the socket
  std::atomic<int> socket_{-1};
  std::atomic<bool> aborted_{false};
};
