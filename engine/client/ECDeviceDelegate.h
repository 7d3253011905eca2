#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/client/ECChatDelegate.h"
#include "engine/client/ECDeskDelegate.h"
#include "engine/client/ECError.h"
#include "engine/client/ECGroupDelegate.h"
#include "engine/client/ECMeetingDelegate.h"
#include "engine/client/ECVoIPCallDelegate.h"

// The application's receiver of the engine's events. The device holds it weakly. Every method is
// optional: a default body does nothing, so an event for a method the application did not
// implement is dropped. A question to the delegate answers std::nullopt by default, which tells
// the device that the method is not implemented.
//
// Threads: as each method says (most on the main thread).
class ECDeviceDelegate : public ECChatDelegate,
                         public ECDeskDelegate,
                         public ECGroupDelegate,
                         public ECMeetingDelegate,
                         public ECVoIPCallDelegate {
 public:
  ~ECDeviceDelegate() override = default;

  // A log line of the engine (the core's and the client library's). Main thread. The default
  // body marks the method as not implemented, so that the device stops making lines for it.
  virtual void onLogInfo(const std::string& /*text*/) {
    logInfoUnimplemented_.store(true, std::memory_order_relaxed);
  }
  // Any thread: true once the default onLogInfo ran.
  bool logInfoUnimplemented() const { return logInfoUnimplemented_.load(std::memory_order_relaxed); }
  // The phone's own call changed: 1 dialling, 2 incoming or connected, 3 disconnected. On the
  // telephony thread.
  virtual void onSystemEvents(int /*event*/) {}

  // Connection results that no pending login takes. Main thread.
  virtual void onConnected(const ECError& /*error*/) {}
  // 0 connected, 1 connecting, 2 failed (then with the error). Main thread, right after
  // onConnected.
  virtual void onConnectState(uint64_t /*state*/, const std::optional<ECError>& /*error*/) {}
  // The profile version on the server, after each successful login. Main thread.
  virtual void onServicePersonVersion(uint64_t /*version*/) {}
  // A newer application version the server announced at login. Main thread.
  virtual void onSoftVersion(const std::string& /*version*/, int64_t /*updateMode*/,
                             const std::string& /*updateDesc*/) {}

  // The network code after a reachability change (0 none, 1 Wi-Fi, 2 4G, 3 3G, 4 2G). Main
  // thread.
  virtual void onReachbilityChanged(int64_t /*networkType*/) {}

 private:
  std::atomic<bool> logInfoUnimplemented_{false};
};

// Connection states of onConnectState.
inline constexpr uint64_t kECConnectStateConnected = 0;
inline constexpr uint64_t kECConnectStateConnecting = 1;
inline constexpr uint64_t kECConnectStateFailed = 2;
