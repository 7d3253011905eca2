#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "servicecore/source/ClientCallbackInterface.h"

// Stands in for the client library's event table in end-to-end tests and benchmarks: every
// session and messaging slot the core reaches is recorded in order with its values and text,
// and slot 12 answers with the newest message version seen so far, as the client library would.
// One recorder at a time (the table's slots are plain functions); any thread.
class ClientEvents {
 public:
  // Client slot numbers of the table.
  static constexpr int kOnConnect = 1;
  static constexpr int kOnLogOut = 2;
  static constexpr int kOnIgnoredResult = 4;
  static constexpr int kOnPushPublishPresence = 5;
  static constexpr int kOnGetUserState = 8;
  static constexpr int kOnSendMessage = 9;
  static constexpr int kOnReceiveMessage = 10;
  static constexpr int kOnReceiveMessageVersion = 11;
  static constexpr int kOnSyncMessage = 13;
  static constexpr int kOnUploadFile = 15;      // reason; number: the offset
  static constexpr int kOnUploadLogFile = 16;   // reason
  static constexpr int kOnDownloadFile = 17;    // reason; number: the offset
  static constexpr int kOnProgressReport = 19;  // reason: bytes done; number: bytes in all
  static constexpr int kOnReceiveServerEnableTrace = 20;  // reason: enable; number: level;
                                                          // text: "policy,deadline"
  static constexpr int kOnChoiceLvsIP = 21;               // text: "host:port"
  static constexpr int kOnDeleteReadMessage = 22;

  struct Event {
    int slot = -1;
    unsigned int clientNo = 0;
    int reason = 0;
    uint64_t number = 0;  // the version of slots 10 and 11
    std::string text;
  };

  ClientEvents();
  ~ClientEvents();
  ClientEvents(const ClientEvents&) = delete;
  ClientEvents& operator=(const ClientEvents&) = delete;

  static ClientCallbackInterface table();

  // Called for every event right after it is recorded, on the reporting thread (the client
  // library applies log orders there, for example).
  void setListener(std::function<void(const Event&)> listener);

  std::vector<Event> of(int slot);
  // The first event of `slot` that matches, waiting for it; false after `timeout` (a failure
  // guard only).
  bool await(int slot, const std::function<bool(const Event&)>& matches, Event* found = nullptr,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool awaitCount(int slot, size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
  uint64_t localMessageVersion();

  void add(Event event);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  std::vector<Event> events_;
  uint64_t newestVersion_ = 0;
  std::function<void(const Event&)> listener_;
};
