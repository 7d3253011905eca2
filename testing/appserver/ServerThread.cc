#include "testing/appserver/ServerThread.h"

#include <httplib.h>

#include <chrono>

namespace testbed {

namespace {

constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr auto kStopRetry = std::chrono::milliseconds(5);

}  // namespace

ServerThread::ServerThread(httplib::Server& server) : server_(server) {
  // One request per connection: a stop then never waits for a client's idle kept-alive
  // connection to time out.
  server_.set_keep_alive_max_count(1);
  port_ = server_.bind_to_any_port(kLoopbackHost);
  thread_ = std::thread([this] {
    server_.listen_after_bind();
    std::lock_guard<std::mutex> hold(lock_);
    listenerEnded_ = true;
    ended_.notify_all();
  });
}

ServerThread::~ServerThread() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    // A stop before the thread has begun to listen is lost; repeat it until the thread returns.
    while (!listenerEnded_) {
      server_.stop();
      ended_.wait_for(hold, kStopRetry);
    }
  }
  thread_.join();
}

}  // namespace testbed
