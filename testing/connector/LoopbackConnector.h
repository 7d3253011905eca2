#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace testbed {

// A loopback stand-in for the communication servers' connector: a TCP server on 127.0.0.1 at a
// port the kernel chose, speaking the engine link's framing. It reads frames (a varint length
// head, then the body), answers each heartbeat (zero bytes where a head is expected) with one or
// two zero bytes, hands each body to the handler a test installs, and on command sends frames,
// raw bytes and heartbeats, stalls a connection, closes it or resets it.
//
// Threads: one server thread accepts, reads and answers heartbeats; the handler runs on it.
// Every other member may be called from any thread (sends block until the bytes are queued).
class LoopbackConnector {
 public:
  using ConnectionId = int;  // 1, 2, ... in the order of acceptance
  using FrameHandler = std::function<void(ConnectionId, const std::string& body)>;
  using ClosedHandler = std::function<void(ConnectionId)>;
  enum class HeartbeatAnswer { kOneByte, kTwoBytes, kNone };

  struct Options {
    // SO_RCVBUF of the accepted connections; 0 keeps the system's. A small buffer makes a
    // stalled connection back up into the client's send queue quickly.
    int receiveBufferBytes = 0;
  };

  LoopbackConnector();
  explicit LoopbackConnector(Options options);
  ~LoopbackConnector();
  LoopbackConnector(const LoopbackConnector&) = delete;
  LoopbackConnector& operator=(const LoopbackConnector&) = delete;

  int port() const { return port_; }

  void setFrameHandler(FrameHandler handler);
  // Called on the server thread once the client has closed or reset a connection.
  void setClosedHandler(ClosedHandler handler);
  void setHeartbeatAnswer(HeartbeatAnswer answer);

  // Waits until `count` connections have been accepted in all; returns the id of the
  // `count`-th, or 0 when none came within `timeout`.
  ConnectionId waitForConnection(int count, std::chrono::milliseconds timeout);
  // Waits until `count` heartbeats have been received in all.
  bool waitForHeartbeats(int count, std::chrono::milliseconds timeout);
  // Waits until the client has closed (or reset) the connection.
  bool waitForPeerClose(ConnectionId id, std::chrono::milliseconds timeout);
  int heartbeatsReceived();

  // Each returns false when the connection is unknown or the write failed.
  bool sendFrame(ConnectionId id, std::string_view body);
  bool sendRaw(ConnectionId id, std::string_view bytes);
  bool sendHeartbeat(ConnectionId id, int zeroBytes = 2);

  // Stops reading the connection (nothing is read or answered any more).
  void stall(ConnectionId id);
  // Closes the connection in order (the client reads an end of stream).
  void close(ConnectionId id);
  // Resets the connection (the client reads a reset).
  void reset(ConnectionId id);

  // The frame for `body`: its varint length head, then the body.
  static std::string frame(std::string_view body);
  // Reads the varint length head of a frame that starts at `at`: kComplete with the body's
  // length and the head's size, kIncomplete when more bytes are needed, kBroken for a head of
  // more than 10 bytes.
  enum class Head { kComplete, kIncomplete, kBroken };
  static Head readHead(std::string_view input, size_t at, uint64_t* length, size_t* headBytes);

 private:
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;

  void serve();
  void accept();
  void readFrom(const ConnectionPtr& connection);
  void takeFrames(const ConnectionPtr& connection);
  void heartbeat(const ConnectionPtr& connection);
  bool sendOn(Connection& connection, std::string_view bytes);
  ConnectionPtr find(ConnectionId id);
  void drop(ConnectionId id);
  void wake();

  Options options_;
  int listenSocket_ = -1;
  int port_ = 0;
  int wakeFds_[2] = {-1, -1};

  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  bool stopping_ = false;
  FrameHandler handler_;
  ClosedHandler closedHandler_;
  HeartbeatAnswer answer_ = HeartbeatAnswer::kTwoBytes;
  std::map<ConnectionId, ConnectionPtr> connections_;
  int accepted_ = 0;
  int heartbeats_ = 0;
  std::map<ConnectionId, bool> peerClosed_;

  std::thread server_;
};

}  // namespace testbed
