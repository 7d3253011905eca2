#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One account's engine core, driven through the core's flat call interface the way the client
// library drives it. Its event table (the client library's part) turns every slot the core
// reaches into a few lines of text, JSON included, and hands them to `Output`.
//
// The engine core is one object per process, so a process runs one DemoEngine. Its calls come
// from the demo's main thread; its events arrive on the core's threads.
class DemoEngine {
 public:
  using Output = std::function<void(const std::string& lines)>;
  static constexpr auto kPatience = std::chrono::seconds(10);

  DemoEngine(std::string account, Output output);
  ~DemoEngine();  // logs out if needed and releases the core
  DemoEngine(const DemoEngine&) = delete;
  DemoEngine& operator=(const DemoEngine&) = delete;

  // Creates the core and points it at the connector and the file server. False when the core
  // refuses.
  bool start(int connectorPort, int fileServerPort = 0);
  // Each returns once the core has reported the outcome; false on a failure or no report.
  bool login(const std::string& appId, const std::string& appToken);
  bool send(const std::string& receiver, const std::string& text);
  // Waits for the next pushed message; its sender and text, or its whole JSON text.
  bool awaitMessage(std::string* sender, std::string* text);
  bool awaitMessageJson(std::string* json);
  // The link id the login answer gave; attachments are sent under it.
  const std::string& linkId() const { return linkId_; }
  bool logout();

  // What the core reports: a line for the demo's reader.
  void report(const std::string& event, const std::string& detail, const char* json);
  // Remembers a result for the calls above, which wait for it.
  struct Result {
    int slot = 0;
    unsigned int clientNo = 0;
    int reason = 0;
    std::string json;
  };
  void remember(const Result& result);

 private:
  bool awaitResult(int slot, unsigned int clientNo, Result* found);
  void say(const std::string& line);

  const std::string account_;
  const Output output_;
  bool started_ = false;
  bool loggedIn_ = false;
  std::string linkId_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Result> results_;  // Guarded by lock_.
};
