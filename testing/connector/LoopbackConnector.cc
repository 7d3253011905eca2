/*
 * Runs a TCP server on one thread that polls a wake pipe, the listening socket and the connections
 * that are not stalled. What it reads collects in the connection's input, which is cut into
 * heartbeats and frames; handlers are copied out under lock_ and called without it, so they may
 * call back into the connector. Other threads change the shared state under lock_ and write to the
 * pipe so that the poll set is rebuilt. Waiters sleep on changed_, notified after an accept, a
 * heartbeat or a peer's close.
 */
#include "testing/connector/LoopbackConnector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace testbed {
namespace {

// A body of exactly 1048576 bytes still passes; one byte more makes takeFrames close the
// connection.
constexpr size_t kMaxBody = 1048576;
// A 64-bit length at 7 bits per byte needs up to ten bytes, since nine carry only 63 bits.
constexpr size_t kMaxHead = 10;
constexpr size_t kReadChunk = 65536;

}  // namespace

struct LoopbackConnector::Connection {
  Connection(ConnectionId connectionId, int fd) : id(connectionId), socket(fd) {}
  // Runs when the last shared pointer goes, so the descriptor number cannot be reused while a poll
  // or a send still holds the connection.
  ~Connection() { ::close(socket); }

  const ConnectionId id;
  const int socket;
  std::mutex sendLock;   // one writer at a time, so frames never interleave
  std::string input;     // server thread only
  bool stalled = false;  // Guarded by the connector's lock_.
};

LoopbackConnector::LoopbackConnector() : LoopbackConnector(Options{}) {}

LoopbackConnector::LoopbackConnector(Options options) : options_(options) {
  listenSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenSocket_ < 0) throw std::runtime_error("connector: socket failed");
  // Set before listen, because accepted sockets take their buffer size from the listening one.
  if (options_.receiveBufferBytes > 0) {
    setsockopt(listenSocket_, SOL_SOCKET, SO_RCVBUF, &options_.receiveBufferBytes,
               sizeof options_.receiveBufferBytes);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zeroed address asks for port 0, so the kernel picks one and getsockname reads it back.
  // pipe2 comes last, which leaves only the listening socket to close when a step fails.
  if (bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenSocket_, 16) != 0 ||
      getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(listenSocket_);
    throw std::runtime_error("connector: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, since serve uses the listening socket and the pipe at once.
  server_ = std::thread([this] { serve(); });
}

LoopbackConnector::~LoopbackConnector() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake();
  // The descriptors may be closed only after the join, as the server thread polls them until it
  // sees stopping_.
  server_.join();
  connections_.clear();
  ::close(listenSocket_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

// Writes the length in groups of 7 bits, lowest first, with the high bit set on each byte but the
// last: 300 becomes AC 02. An empty body gives a single zero byte, which takeFrames would count as
// a heartbeat.
std::string LoopbackConnector::frame(std::string_view body) {
  std::string bytes;
  uint64_t length = body.size();
  while (length >= 0x80) {
    bytes += static_cast<char>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  bytes += static_cast<char>(length);
  bytes += body;
  return bytes;
}

// The reverse of frame's head: AC 02 gives 0x2C + (2 << 7) = 300. The position must not lie past
// the end of input, and headBytes is written only for kComplete.
LoopbackConnector::Head LoopbackConnector::readHead(std::string_view input, size_t at,
                                                    uint64_t* length, size_t* headBytes) {
  *length = 0;
  for (size_t head = 0; head < kMaxHead && at + head < input.size(); ++head) {
    const auto byte = static_cast<uint8_t>(input[at + head]);
    *length |= static_cast<uint64_t>(byte & 0x7F) << (7 * head);
    if ((byte & 0x80) == 0) {
      *headBytes = head + 1;
      return Head::kComplete;
    }
  }
  return input.size() - at >= kMaxHead ? Head::kBroken : Head::kIncomplete;
}

// takeFrames fetches the handler anew for each frame, so a replacement takes effect with the next
// one while a running call finishes with the old.
void LoopbackConnector::setFrameHandler(FrameHandler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  handler_ = std::move(handler);
}

void LoopbackConnector::setClosedHandler(ClosedHandler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  closedHandler_ = std::move(handler);
}

void LoopbackConnector::setHeartbeatAnswer(HeartbeatAnswer answer) {
  std::lock_guard<std::mutex> hold(lock_);
  answer_ = answer;
}

LoopbackConnector::ConnectionId LoopbackConnector::waitForConnection(
    int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // Ids are the values of accepted_, so the count-th connection has id count. It may have closed
  // again by the time this returns.
  return changed_.wait_for(hold, timeout, [&] { return accepted_ >= count; }) ? count : 0;
}

bool LoopbackConnector::waitForHeartbeats(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] { return heartbeats_ >= count; });
}

bool LoopbackConnector::waitForPeerClose(ConnectionId id, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // An id not seen yet gets a false entry here, and readFrom turns it true; an id that never
  // existed waits out the timeout.
  return changed_.wait_for(hold, timeout, [&] { return peerClosed_[id]; });
}

int LoopbackConnector::heartbeatsReceived() {
  std::lock_guard<std::mutex> hold(lock_);
  return heartbeats_;
}

// The returned pointer keeps the socket open after lock_ is released, so a send can block without
// holding up the other members.
LoopbackConnector::ConnectionPtr LoopbackConnector::find(ConnectionId id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = connections_.find(id);
  return it == connections_.end() ? nullptr : it->second;
}

bool LoopbackConnector::sendRaw(ConnectionId id, std::string_view bytes) {
  ConnectionPtr connection = find(id);
  return connection && sendOn(*connection, bytes);
}

// Loops because send may take only part of the bytes, and holds sendLock until all are queued.
// MSG_NOSIGNAL makes a closed peer a plain failure instead of a SIGPIPE. On failure, some bytes
// may already have gone out.
bool LoopbackConnector::sendOn(Connection& connection, std::string_view bytes) {
  std::lock_guard<std::mutex> hold(connection.sendLock);
  while (!bytes.empty()) {
    const ssize_t sent = ::send(connection.socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool LoopbackConnector::sendFrame(ConnectionId id, std::string_view body) {
  return sendRaw(id, frame(body));
}

bool LoopbackConnector::sendHeartbeat(ConnectionId id, int zeroBytes) {
  return sendRaw(id, std::string(static_cast<size_t>(zeroBytes), '\0'));
}

void LoopbackConnector::stall(ConnectionId id) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = connections_.find(id);
    if (it != connections_.end()) it->second->stalled = true;
  }
  // Without this the server thread would go on polling with a set that still holds the connection.
  wake();
}

void LoopbackConnector::drop(ConnectionId id) {
  // Declared outside the locked block so that the connection, if this is its last reference, is
  // destroyed after lock_ is released.
  ConnectionPtr dropped;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    dropped = std::move(it->second);
    connections_.erase(it);
  }
  wake();  // the server thread lets go of its reference; the last one closes the socket
}

void LoopbackConnector::close(ConnectionId id) {
  // shutdown ends the stream at once, even while others still hold the descriptor open.
  if (ConnectionPtr connection = find(id)) shutdown(connection->socket, SHUT_RDWR);
  drop(id);
}

void LoopbackConnector::reset(ConnectionId id) {
  if (ConnectionPtr connection = find(id)) {
    // Linger on with a zero timeout makes the final close discard unsent data and send a reset.
    // There is no shutdown here, since that would end the stream in order first.
    const linger resetOnClose{1, 0};
    setsockopt(connection->socket, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
  }
  drop(id);
}

// The pipe does not block: when it is full the write fails, which is harmless because the bytes
// already in it wake the poll.
void LoopbackConnector::wake() { (void)::write(wakeFds_[1], "w", 1); }

// Each round takes a fresh snapshot of the connections, whose pointers keep the sockets open until
// the round ends. The poll has no timeout, so a change to the set from another thread must be
// followed by wake.
void LoopbackConnector::serve() {
  for (;;) {
    std::vector<ConnectionPtr> watched;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
      for (const auto& [id, connection] : connections_) {
        if (!connection->stalled) watched.push_back(connection);
      }
    }
    std::vector<pollfd> fds = {{wakeFds_[0], POLLIN, 0}, {listenSocket_, POLLIN, 0}};
    for (const ConnectionPtr& connection : watched) fds.push_back({connection->socket, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) {
      char drained[64];
      // Empties the pipe until the read would block; leftover bytes would make the next poll
      // return at once.
      while (::read(wakeFds_[0], drained, sizeof drained) > 0) {
      }
    }
    if (fds[1].revents) accept();
    for (size_t i = 0; i < watched.size(); ++i) {
      // The first two entries are the pipe and the listener, so watched[i] belongs to fds[i + 2].
      // A connection accepted just above joins in the next round.
      if (fds[i + 2].revents) readFrom(watched[i]);
    }
  }
}

void LoopbackConnector::accept() {
  const int socket = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
  if (socket < 0) return;
  // Each send goes out at once, so a test can split a frame across the client's reads.
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Counting before use makes the first id 1 and leaves 0 free for waitForConnection's timeout.
    const ConnectionId id = ++accepted_;
    connections_[id] = std::make_shared<Connection>(id, socket);
  }
  changed_.notify_all();
}

void LoopbackConnector::readFrom(const ConnectionPtr& connection) {
  {
    // A stall ordered while this round waited takes effect before anything more is read.
    std::lock_guard<std::mutex> hold(lock_);
    if (connection->stalled) return;
  }
  char chunk[kReadChunk];
  // One read per round; whatever exceeds the chunk keeps the socket readable for the next poll.
  // MSG_DONTWAIT keeps a false readiness from blocking the server thread.
  const ssize_t count = ::recv(connection->socket, chunk, sizeof chunk, MSG_DONTWAIT);
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // Zero is the end of the stream and a negative count a reset or other error; both count as
  // closed by the peer.
  if (count <= 0) {
    ClosedHandler closedHandler;
    {
      std::lock_guard<std::mutex> hold(lock_);
      peerClosed_[connection->id] = true;
      connections_.erase(connection->id);
      closedHandler = closedHandler_;
    }
    changed_.notify_all();
    if (closedHandler) closedHandler(connection->id);
    return;
  }
  connection->input.append(chunk, static_cast<size_t>(count));
  takeFrames(connection);
}

// Consumes whole items and keeps the rest. With 00 00 03 61 62 63 05 61, the heartbeat moves at to
// 2, the three-byte body to 6, and the unfinished 05 61 stays for the next read.
void LoopbackConnector::takeFrames(const ConnectionPtr& connection) {
  std::string& input = connection->input;
  size_t at = 0;
  while (at < input.size()) {
    if (input[at] == '\0') {
      // A heartbeat: "00 00", or a lone zero byte.
      at += (at + 1 < input.size() && input[at + 1] == '\0') ? 2 : 1;
      heartbeat(connection);
      continue;
    }
    uint64_t length = 0;
    size_t head = 0;
    const Head read = readHead(input, at, &length, &head);
    if (read == Head::kIncomplete) break;
    // The length is checked as soon as the head is complete, so an oversized body is refused
    // without being collected.
    if (read == Head::kBroken || length > kMaxBody) {
      close(connection->id);  // a server drops a link that breaks the framing
      return;
    }
    if (input.size() - at - head < length) break;
    const std::string body = input.substr(at + head, length);
    at += head + length;
    FrameHandler handler;
    {
      std::lock_guard<std::mutex> hold(lock_);
      handler = handler_;
    }
    if (handler) handler(connection->id, body);
  }
  input.erase(0, at);
}

void LoopbackConnector::heartbeat(const ConnectionPtr& connection) {
  HeartbeatAnswer answer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++heartbeats_;
    answer = answer_;
  }
  // Waiters are notified before the answer is sent, so waitForHeartbeats can return before the
  // client has it.
  changed_.notify_all();
  if (answer == HeartbeatAnswer::kNone) return;
  (void)sendOn(*connection, answer == HeartbeatAnswer::kOneByte ? std::string_view("\0", 1)
                                                                : std::string_view("\0\0", 2));
}

}  // namespace testbed
