#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "servicecore/source/testsupport/CallLog.h"

class ManualCoreClock;
class RecordingMediaInterface;

// One engine core of a call test, driven through the core's flat interface as the client
// library drives it, with the recording media stand-in in place of the engines. It records every
// call event the core reports ("incoming(1,<callid>,1001)", "released(<callid>,0)", ...,
// "connect(200,<json>)") and tells a listener of each event and each media call, so that a child
// process can report them to its parent. One per process (the core is process-wide).
class CallEngine {
 public:
  static constexpr const char* kAppId = "call-app";
  static constexpr const char* kAppToken = "call-token";

  struct Options {
    std::string account;
    bool camera = true;
    std::vector<int> refusedPorts;  // local receivers on these ports fail as ports in use
    bool manualClock = false;       // the core runs on a clock the test moves
  };
  // tag "event" or "media", and the line.
  using Listener = std::function<void(const std::string& tag, const std::string& line)>;

  explicit CallEngine(Options options);
  ~CallEngine();  // uninitialises the core
  CallEngine(const CallEngine&) = delete;
  CallEngine& operator=(const CallEngine&) = delete;

  void setListener(Listener listener);
  // Initialises the core against the connector at 127.0.0.1:`port`.
  bool start(int port);
  // Logs in with the application's signature; true once the login succeeded.
  bool login();

  std::string makeCall(int callType, const std::string& called);
  void alert(const std::string& callid);
  void accept(const std::string& callid, int callType);
  void release(const std::string& callid, int reason);
  int requestSwitch(const std::string& callid, int mediaType);
  int respondSwitch(const std::string& callid, int mediaType);
  // Fires the media-packet time-out of every voice channel, as the voice engine would.
  void firePacketTimeout();
  // Moves the core's clock once the call thread sleeps; returns after a timer that came due was
  // handled.
  bool advance(std::chrono::milliseconds by);

  std::vector<std::string> events() { return events_.calls(); }
  bool awaitEvent(const std::string& prefix, size_t count = 1) {
    return events_.awaitCalls(prefix, count);
  }
  RecordingMediaInterface& media() { return *media_; }
  void addEvent(const std::string& line);

 private:
  Options options_;
  std::unique_ptr<ManualCoreClock> clock_;
  RecordingMediaInterface* media_ = nullptr;  // owned by the core's call layer
  CallLog events_;
  Listener listener_;
};

// Moves a core's call clock once the call thread sleeps; returns after a timer that came due was
// handled (the process's core must run on `clock`).
bool AdvanceCoreClock(ManualCoreClock& clock, std::chrono::milliseconds by);
