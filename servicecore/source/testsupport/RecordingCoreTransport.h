#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "servicecore/source/CoreTransport.h"

// A stand-in TCP link for tests of the core's rules: it records every call, answers sends from
// a script (0 sent, positive not ready, negative failed) and can hold sends until released, so
// that a test can queue requests behind one in flight, and failure reports until ended. Any
// thread.
class RecordingCoreTransport final : public CoreTransport {
 public:
  struct Sent {
    std::string data;
    std::string host;
    int port = 0;
    int mode = 0;
  };

  // Results of the next sends, in order; afterwards `defaultResult`.
  void scriptSendResults(std::vector<int> results);
  void setDefaultSendResult(int result);
  // While held, a send blocks until released.
  void holdSends();
  void releaseSends();
  // The seconds transport_keep_alive answers.
  void setKeepAliveAnswer(int seconds);
  // A link failure noticed and not yet reported, as the receive thread has one between taking
  // the entry out and its report: awaitFailureReports blocks until it ends.
  void beginFailureReport();
  void endFailureReport();
  // Waits until `count` callers have begun awaiting the failure reports.
  bool awaitReportWaiters(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  std::vector<Sent> sent();
  bool awaitSendAttempts(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
  size_t sendAttempts();
  // Heartbeat rounds asked with `flag` 0 (at once).
  int immediateKeepAlives();
  bool awaitImmediateKeepAlives(int count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int closeAllCount();
  std::vector<std::string> closedConnections();  // "host:port"
  std::vector<int> keepAliveIntervals();
  std::vector<int> connectTimeOuts();
  bool started();

  // CoreTransport
  int init_transport(const TcpTransportCallbacks& callbacks) override;
  void stop_transport() override;
  int transport_send_message(const uint8_t* data, int length, const char* host, int port,
                             int mode) override;
  int transport_keep_alive(int flag) override;
  void set_tcp_connect_time_out(int milliseconds) override;
  void set_keep_alive_interval(int milliseconds) override;
  int transport_close_connection(const char* host, int port) override;
  int transport_close_all() override;
  void awaitFailureReports() override;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  std::deque<int> script_;
  int defaultResult_ = 0;
  bool held_ = false;
  int keepAliveAnswer_ = 60;
  std::vector<Sent> sent_;
  size_t attempts_ = 0;
  int immediateKeepAlives_ = 0;
  int closeAll_ = 0;
  std::vector<std::string> closed_;
  std::vector<int> intervals_;
  std::vector<int> timeOuts_;
  bool started_ = false;
  int reportsInFlight_ = 0;
  int reportWaiters_ = 0;
};
