/*
 * Runs one IPv4 socket in non-blocking mode and makes it look blocking to its caller. Connecting,
 * sending and receiving try the system call first and, when it would block, go through one poll
 * loop that applies the time-out and notices an abort. The two reply readers are built on the
 * plain receive, so they inherit both. The descriptor and the abort flag are the state shared with
 * an aborting thread; the flag is never cleared, so an aborted object cannot connect again.
 */
#include "servicecore/source/http/HttpConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string_view>

#include "servicecore/source/http/HttpMessage.h"
#include "servicecore/source/http/HttpResponse.h"

namespace {

// Waits are cut into slices of this length so that an abort is seen even where shutting the
// socket down does not wake the wait (a connection still being made).
constexpr int kAbortCheckMs = 100;
constexpr std::string_view kBlankLine = "\r\n\r\n";
constexpr const char* kContentLengthName = "content-length:";

// Changes the signal's handling for the whole process, once; a handler the program installs later
// stays in place.
void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// The content length of a complete header block, or -1 when it has none.
int contentLengthOf(std::string_view head) {
  // For "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" the second line runs from 17 to 34; its name
  // takes 15 characters, and " 5" reads as 5. The first matching line decides.
  size_t line = 0;
  while (line < head.size()) {
    size_t end = head.find("\r\n", line);
    if (end == std::string_view::npos) end = head.size();
    const size_t name = std::strlen(kContentLengthName);
    if (HttpStartsWithNoCase(head.data() + line, end - line, kContentLengthName)) {
      return HttpReadDecimal(head.data() + line + name, end - line - name);
    }
    line = end + 2;
  }
  return -1;
}

}  // namespace

HttpConnection::HttpConnection(std::string host, int port) : host_(std::move(host)), port_(port) {
  ignoreSigpipe();
}

HttpConnection::~HttpConnection() { Close(); }

bool HttpConnection::Connect(int /*family*/, int type, int protocol) {
  lastError_.clear();
  Close();
  const std::string portText = std::to_string(port_);
  if (aborted_.load()) {
    lastError_ = "connect to " + host_ + ":" + portText + " error";
    return false;
  }
  type_ = type;
  // Non-blocking mode is what lets `waitFor` own every socket wait; a blocking descriptor would
  // sit in connect, send or recv beyond the time-outs.
  const int descriptor = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (descriptor < 0) {
    lastError_ = "create socket error";
    return false;
  }
  {
    // The descriptor is published before connecting, because `waitFor` polls `socket_` and `Abort`
    // can only shut down what it finds there.
    std::lock_guard<std::mutex> hold(socketLock_);
    socket_ = descriptor;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = type;
  hints.ai_protocol = protocol;
  addrinfo* found = nullptr;
  if (getaddrinfo(host_.c_str(), portText.c_str(), &hints, &found) != 0 || !found) {
    lastError_ = "get address info error for " + host_ + ":" + portText;
    Close();
    return false;
  }
  const int connected = connectBlocking(descriptor, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  if (connected != 0) {
    lastError_ = "connect to " + host_ + ":" + portText + " error";
    Close();
    return false;
  }
  if (type == SOCK_STREAM) {
    // A file goes out in blocks smaller than a segment: none may wait for the peer's
    // acknowledgement of the one before.
    const int on = 1;
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return true;
}

int HttpConnection::connectBlocking(int descriptor, const void* address, unsigned length) {
  if (::connect(descriptor, static_cast<const sockaddr*>(address), length) == 0) return 0;
  if (errno != EINPROGRESS) return -1;
  if (waitFor(POLLOUT, connectTimeoutMs_) <= 0) return -1;
  // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
  return 0;
}

int HttpConnection::waitFor(short events, int milliseconds) {
  int left = milliseconds;
  // A wait of 250 ms polls for 100, 100 and 50 ms, checking the abort flag before each slice.
  // Ready also covers an error or hang-up on the socket, which the caller's next system call then
  // reports.
  for (;;) {
    if (aborted_.load()) return -1;
    const int descriptor = socket_.load();
    if (descriptor < 0) return -1;
    pollfd entry{descriptor, events, 0};
    const int slice = std::min(left, kAbortCheckMs);
    const int ready = ::poll(&entry, 1, slice);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready > 0) return aborted_.load() ? -1 : 1;
    left -= slice;
    if (left <= 0) return 0;
  }
}

int HttpConnection::SendAll(const void* bytes, int count, bool more) {
  const char* at = static_cast<const char*>(bytes);
  int left = count;
  const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
  while (left > 0) {
    if (aborted_.load()) return -1;
    const ssize_t sent = ::send(socket_.load(), at, static_cast<size_t>(left), flags);
    if (sent > 0) {
      at += sent;
      left -= static_cast<int>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The time-out starts anew at each stall, so it limits time without progress, not the whole
      // send. On -1 part of the block may already have gone out.
      if (waitFor(POLLOUT, sendTimeoutMs_) <= 0) return -1;
      continue;
    }
    return -1;
  }
  return 0;
}

int HttpConnection::RecvAll(void* buffer, int size) {
  char* into = static_cast<char*>(buffer);
  int got = 0;
  lastReceiveEnd_ = ReceiveEnd::kNone;
  while (got < size) {
    if (aborted_.load()) {
      lastReceiveEnd_ = ReceiveEnd::kAborted;
      return got;
    }
    const ssize_t n = ::recv(socket_.load(), into + got, static_cast<size_t>(size - got), 0);
    if (n > 0) {
      got += static_cast<int>(n);
      if (type_ == SOCK_DGRAM) break;
      continue;
    }
    if (n == 0 && type_ != SOCK_DGRAM) {
      lastReceiveEnd_ = ReceiveEnd::kPeerClosed;
      return got;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int ready = waitFor(POLLIN, receiveTimeoutMs_);
      if (ready == 0) {
        lastReceiveEnd_ = ReceiveEnd::kTimedOut;
        return got;
      }
      if (ready < 0) {
        lastReceiveEnd_ = aborted_.load() ? ReceiveEnd::kAborted : ReceiveEnd::kFailed;
        return got;
      }
      continue;
    }
    lastReceiveEnd_ = ReceiveEnd::kFailed;
    return got;
  }
  lastReceiveEnd_ = got == size ? ReceiveEnd::kFull : ReceiveEnd::kNone;
  return got;
}

int HttpConnection::ReadHeader(char* buffer, int size) {
  const int limit = std::min(size, kMaxHeaderBytes);
  int kept = 0;
  while (kept < limit) {
    if (RecvAll(buffer + kept, 1) != 1) return kept;
    ++kept;
    if (kept >= 4 && std::string_view(buffer + kept - 4, 4) == kBlankLine) {
      // A head that fills the buffer exactly is refused, so a kept head leaves at least one byte
      // free after it.
      return kept < size ? kept : -1;
    }
  }
  return -1;
}

int HttpConnection::ReadResponse(HttpResponse* response) {
  char buffer[kResponseBuffer] = {};
  int received = 0;
  int contentLength = -1;
  size_t bodyStart = std::string_view::npos;
  while (received < kResponseBuffer) {
    // Waiting for a single byte brings in the time-out and abort handling; the non-blocking read
    // after it then drains what has arrived.
    const int n = RecvAll(buffer + received, 1);
    if (n <= 0) break;
    received += n;
    // Whatever else is already waiting comes in one go.
    const ssize_t more = ::recv(socket_.load(), buffer + received,
                                static_cast<size_t>(kResponseBuffer - received), MSG_DONTWAIT);
    if (more > 0) received += static_cast<int>(more);
    const std::string_view seen(buffer, static_cast<size_t>(received));
    if (bodyStart == std::string_view::npos) {
      const size_t blank = seen.find(kBlankLine);
      if (blank == std::string_view::npos) continue;
      bodyStart = blank + kBlankLine.size();
      // The cut keeps the line end of the last header. With the blank line at 34 and a length of
      // 5, the body starts at 38 and reading stops once 43 bytes are in.
      contentLength = contentLengthOf(seen.substr(0, blank + 2));
    }
    if (contentLength >= 0 &&
        static_cast<size_t>(received) >= bodyStart + static_cast<size_t>(contentLength)) {
      break;
    }
    if (more == 0) break;  // the peer closed
  }
  // Whatever arrived before a time-out or close still goes to the parser, which judges whether it
  // is usable.
  if (received == 0) return -1;
  return response->Parse(buffer, received);
}

bool HttpConnection::Probe() {
  if (socket_.load() < 0 || SendAll("\r\n", 2) != 0) return false;
  const int ready = waitFor(POLLIN, kProbeWaitMs);
  return ready == 0;
}

void HttpConnection::Close() {
  std::lock_guard<std::mutex> hold(socketLock_);
  // Swapping in -1 under the lock keeps `Abort` from shutting down a descriptor number that was
  // closed and handed out again.
  const int descriptor = socket_.exchange(-1);
  if (descriptor >= 0) ::close(descriptor);
}

void HttpConnection::Abort() {
  // The flag is set before the shutdown, so a wait woken by it finds the flag and reports an
  // abort, not readiness.
  aborted_ = true;
  std::lock_guard<std::mutex> hold(socketLock_);
  const int descriptor = socket_.load();
  if (descriptor >= 0) ::shutdown(descriptor, SHUT_RDWR);
}
