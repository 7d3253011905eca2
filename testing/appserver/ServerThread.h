#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace testbed {

// Runs an httplib server on 127.0.0.1 on a port the kernel chooses, on its own thread, and stops
// and joins it on destruction. The server may be stopped only once it listens, so the stop is
// repeated until its thread has returned.
class ServerThread {
 public:
  // `server` is set up with its routes and must outlive this object.
  explicit ServerThread(httplib::Server& server);
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  int port() const { return port_; }

 private:
  httplib::Server& server_;
  int port_ = 0;
  std::mutex lock_;
  std::condition_variable ended_;
  bool listenerEnded_ = false;  // Guarded by lock_.
  std::thread thread_;
};

}  // namespace testbed
