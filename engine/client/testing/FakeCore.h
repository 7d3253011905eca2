#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/ECCoreFunctions.h"
#include "servicecore/source/ClientCallbackInterface.h"

// A scriptable stand-in for the engine core's flat functions, for unit tests of the client
// library: constructing it puts its functions in force (ECInstallCoreFunctions), the
// destructor puts the real core back. It records every call with its arguments, answers each
// function with a scripted result (0 by default), hands out client numbers counting from 1, and
// fires the client event table's slots from a thread of its own, in the order asked, as the
// core's threads would. One at a time per process.
//
// Any thread; `fire` queues and returns at once.
class FakeCore {
 public:
  struct Call {
    std::string function;
    std::vector<std::string> arguments;  // as text; "(null)" for an absent text
    unsigned int clientNo = 0;           // the client number handed out, if any
  };

  FakeCore();
  ~FakeCore();
  FakeCore(const FakeCore&) = delete;
  FakeCore& operator=(const FakeCore&) = delete;

  // The result `function` returns from now on (a request refused with it gets no client number).
  void setResult(const std::string& function, int result);
  void setVersion(std::string version);
  void setVoipEnabled(int enabled);

  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& function) const;
  // The last call of `function`, if any.
  std::optional<Call> lastCall(const std::string& function) const;
  // Forgets the calls recorded so far: a long run that never reads them keeps its memory flat.
  void clearCalls();
  bool initialized() const;

  // Runs `slotCall` with the table that initialize received, on the fake core's thread, after
  // the ones queued before; nothing when no table was given. Returns at once.
  void fire(std::function<void(const ClientCallbackInterface& table)> slotCall);
  // Waits until everything fired so far has run.
  void waitUntilFired();
  // Asks slot 12 in place on the calling thread, as the core does; std::nullopt without a table
  // or slot.
  std::optional<uint64_t> askLocalMessageVersion();

  // Used by the flat functions.
  static FakeCore& current();
  int record(const std::string& function, std::vector<std::string> arguments,
             unsigned int* clientNo);
  int resultOf(const std::string& function) const;
  void setTable(const ClientCallbackInterface* table);
  void clearTable();
  const char* version() const { return version_.c_str(); }

  // The call scripts: the cameras getCameraInfo lists (name and width, height, maxfps of each
  // capability), the caller data getUserData(2) answers, the current call (none: null).
  struct Camera {
    std::string name;
    std::vector<std::vector<int>> capabilities;
  };
  void setCameras(std::vector<Camera> cameras);
  std::vector<Camera> cameras() const;
  void setIncomingUserData(std::string callerData);
  std::string incomingUserData() const;
  void setCurrentCall(std::optional<std::string> callid);
  std::optional<std::string> currentCall() const;
  int voipEnabled() const { return voipEnabled_; }

 private:
  void run();

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Call> calls_;                       // Guarded by lock_.
  std::map<std::string, int> results_;            // Guarded by lock_.
  unsigned int nextClientNo_ = 1;                 // Guarded by lock_.
  std::optional<ClientCallbackInterface> table_;  // Guarded by lock_.
  std::deque<std::function<void()>> fires_;       // Guarded by lock_.
  bool firing_ = false;                           // Guarded by lock_.
  bool stopping_ = false;                         // Guarded by lock_.
  std::string version_;
  std::vector<Camera> cameras_;             // Guarded by lock_.
  std::string incomingUserData_;            // Guarded by lock_.
  std::optional<std::string> currentCall_;  // Guarded by lock_.
  int voipEnabled_ = 1;
  std::thread thread_;  // last: runs the fires
};

// The text of an optional argument as FakeCore records it.
std::string FakeCoreText(const char* text);
