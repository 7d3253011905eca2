#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ECDevice;
class DemoDelegate;

// One account's engine, started and driven through the client library's ECDevice the way the
// application does: start-up, login and logout with completions, the profile and presence
// requests. Every delegate call and every completion is printed by name, handed to `Output`.
//
// Until the client library's message manager exists, the text exchange stays on the core's flat
// calls: the demo's table of core functions wraps the real core's `initialize` to add its own
// functions for the message slots the client library leaves empty.
//
// The engine core is one object per process, so a process runs one DemoEngine. Its calls come
// from the demo's main thread, which pumps the main run loop while it waits.
class DemoEngine {
 public:
  using Output = std::function<void(const std::string& lines)>;
  static constexpr auto kPatience = std::chrono::seconds(10);

  DemoEngine(std::string account, Output output);
  ~DemoEngine();  // logs out if needed and tears the device down
  DemoEngine(const DemoEngine&) = delete;
  DemoEngine& operator=(const DemoEngine&) = delete;

  // Starts ECDevice with a home of its own whose server-address file names the connector.
  bool start(int connectorPort);
  // Each returns once its completion ran; false on a failure or no completion.
  bool login(const std::string& appKey, const std::string& appToken);
  bool setProfile(const std::string& nickName, const std::string& sign);
  bool showProfileAndPresence(const std::string& account);
  bool send(const std::string& receiver, const std::string& text);
  // Waits for the next pushed message; its sender and text.
  bool awaitMessage(std::string* sender, std::string* text);
  bool logout();

  // What the core's message slots report (any thread).
  struct Result {
    int slot = 0;
    unsigned int clientNo = 0;
    int reason = 0;
    std::string json;
  };
  void remember(const Result& result);
  void say(const std::string& line);

 private:
  bool pumpUntil(const std::function<bool()>& done);
  bool awaitResult(int slot, unsigned int clientNo, Result* found);

  const std::string account_;
  const Output output_;
  std::string home_;
  std::shared_ptr<ECDevice> device_;
  std::shared_ptr<DemoDelegate> delegate_;
  bool loggedIn_ = false;

  std::mutex lock_;
  std::vector<Result> results_;  // Guarded by lock_.
};
