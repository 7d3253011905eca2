/*
 * Plays the part of a TCP link without opening a socket: calls from the code under test add to
 * counters and lists, and the test reads those back as copies. One mutex guards all the state, and
 * one condition variable serves every wait. A send is counted on arrival, may block while sends
 * are held, and only then takes its result from the script or the default. Failure reports are a
 * count that the test raises and lowers, and awaitFailureReports blocks until it is zero.
 */
#include "servicecore/source/testsupport/RecordingCoreTransport.h"

void RecordingCoreTransport::scriptSendResults(std::vector<int> results) {
  std::lock_guard<std::mutex> hold(lock_);
  // Replaces the results still left from an earlier script.
  script_.assign(results.begin(), results.end());
}

void RecordingCoreTransport::setDefaultSendResult(int result) {
  std::lock_guard<std::mutex> hold(lock_);
  defaultResult_ = result;
}

void RecordingCoreTransport::holdSends() {
  std::lock_guard<std::mutex> hold(lock_);
  held_ = true;
}

void RecordingCoreTransport::releaseSends() {
  std::lock_guard<std::mutex> hold(lock_);
  held_ = false;
  // Held sends and the test's own waits share this variable, so all are woken and each checks its
  // own condition.
  changed_.notify_all();
}

void RecordingCoreTransport::setKeepAliveAnswer(int seconds) {
  std::lock_guard<std::mutex> hold(lock_);
  keepAliveAnswer_ = seconds;
}

std::vector<RecordingCoreTransport::Sent> RecordingCoreTransport::sent() {
  std::lock_guard<std::mutex> hold(lock_);
  return sent_;
}

bool RecordingCoreTransport::awaitSendAttempts(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // Returns at once when the count is already reached; false means the timeout passed first.
  return changed_.wait_for(hold, timeout, [&] { return attempts_ >= count; });
}

size_t RecordingCoreTransport::sendAttempts() {
  std::lock_guard<std::mutex> hold(lock_);
  return attempts_;
}

int RecordingCoreTransport::immediateKeepAlives() {
  std::lock_guard<std::mutex> hold(lock_);
  return immediateKeepAlives_;
}

bool RecordingCoreTransport::awaitImmediateKeepAlives(int count,
                                                      std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] { return immediateKeepAlives_ >= count; });
}

int RecordingCoreTransport::closeAllCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return closeAll_;
}

std::vector<std::string> RecordingCoreTransport::closedConnections() {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

std::vector<int> RecordingCoreTransport::keepAliveIntervals() {
  std::lock_guard<std::mutex> hold(lock_);
  return intervals_;
}

std::vector<int> RecordingCoreTransport::connectTimeOuts() {
  std::lock_guard<std::mutex> hold(lock_);
  return timeOuts_;
}

bool RecordingCoreTransport::started() {
  std::lock_guard<std::mutex> hold(lock_);
  return started_;
}

int RecordingCoreTransport::init_transport(const TcpTransportCallbacks&) {
  std::lock_guard<std::mutex> hold(lock_);
  started_ = true;
  return 0;
}

void RecordingCoreTransport::stop_transport() {
  std::lock_guard<std::mutex> hold(lock_);
  started_ = false;
}

int RecordingCoreTransport::transport_send_message(const uint8_t* data, int length,
                                                   const char* host, int port, int mode) {
  std::unique_lock<std::mutex> hold(lock_);
  // Counted before the hold, so a test can await a send that is still blocked. Failed sends count
  // too.
  ++attempts_;
  changed_.notify_all();
  // Waiting gives up lock_, which lets releaseSends and the readers run meanwhile.
  changed_.wait(hold, [&] { return !held_; });
  // Chosen after the hold, so a script set while the send was blocked still applies. With script
  // {1, 0} and default -1, three sends return 1, 0 and -1, and only the second reaches sent_.
  int result = defaultResult_;
  if (!script_.empty()) {
    result = script_.front();
    script_.pop_front();
  }
  if (result == 0) {
    sent_.push_back({std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)),
                     host ? host : "", port, mode});
  }
  changed_.notify_all();
  return result;
}

int RecordingCoreTransport::transport_keep_alive(int flag) {
  std::lock_guard<std::mutex> hold(lock_);
  // Other flags get the same answer but are not counted.
  if (flag == 0) ++immediateKeepAlives_;
  changed_.notify_all();
  return keepAliveAnswer_;
}

void RecordingCoreTransport::set_tcp_connect_time_out(int milliseconds) {
  std::lock_guard<std::mutex> hold(lock_);
  timeOuts_.push_back(milliseconds);
}

void RecordingCoreTransport::set_keep_alive_interval(int milliseconds) {
  std::lock_guard<std::mutex> hold(lock_);
  intervals_.push_back(milliseconds);
}

int RecordingCoreTransport::transport_close_connection(const char* host, int port) {
  std::lock_guard<std::mutex> hold(lock_);
  // A null host leaves the part before the colon empty, as in ":80".
  closed_.push_back(std::string(host ? host : "") + ":" + std::to_string(port));
  return 0;
}

int RecordingCoreTransport::transport_close_all() {
  std::lock_guard<std::mutex> hold(lock_);
  ++closeAll_;
  return 0;
}

void RecordingCoreTransport::beginFailureReport() {
  std::lock_guard<std::mutex> hold(lock_);
  ++reportsInFlight_;
}

void RecordingCoreTransport::endFailureReport() {
  std::lock_guard<std::mutex> hold(lock_);
  // Needs one call for each beginFailureReport: after two begins and one end the count is 1 and
  // waiters stay blocked.
  --reportsInFlight_;
  changed_.notify_all();
}

bool RecordingCoreTransport::awaitReportWaiters(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] { return reportWaiters_ >= count; });
}

void RecordingCoreTransport::awaitFailureReports() {
  std::unique_lock<std::mutex> hold(lock_);
  // Raised before blocking and not lowered afterwards, so awaitReportWaiters counts calls made so
  // far, not callers still waiting.
  ++reportWaiters_;
  changed_.notify_all();
  // Has no timeout: it returns only once the count is zero.
  changed_.wait(hold, [&] { return reportsInFlight_ == 0; });
}
