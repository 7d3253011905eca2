#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace testbed {

// The far end of the engine's network check: a UDP socket on 127.0.0.1 that sends every
// datagram back to its sender unchanged. It can bind a given port (a connector's port number, so
// that checks of the pool's connectors reach it), drop every n-th probe and delay its echoes.
// Threads: one of its own; every public member is for any thread.
class UdpEcho {
 public:
  // `port` 0: the kernel chooses.
  explicit UdpEcho(int port = 0);
  ~UdpEcho();
  UdpEcho(const UdpEcho&) = delete;
  UdpEcho& operator=(const UdpEcho&) = delete;

  int port() const { return port_; }
  bool bound() const { return socket_ >= 0; }
  // Every n-th datagram (1-based) gets no echo; 0 drops none.
  void setDropEvery(int n);
  void setDelay(std::chrono::milliseconds delay);

  int received();
  bool waitForReceived(int count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  struct Echo {
    std::chrono::steady_clock::time_point due;
    sockaddr_in to{};
    std::string bytes;
  };

  void run();

  int socket_ = -1;
  int port_ = 0;
  int stopEvent_ = -1;

  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  int dropEvery_ = 0;
  std::chrono::milliseconds delay_{0};
  int received_ = 0;

  std::deque<Echo> pending_;  // echo thread only
  std::thread thread_;
};

}  // namespace testbed
