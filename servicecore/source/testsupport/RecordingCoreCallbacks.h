#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "servicecore/source/SerphoneCoreCallbacks.h"

// A core event table for tests of the answer and push handlers: the slots the session, messaging,
// group and meeting handlers report through record each call, in order, with its text. One
// recorder is active at a time (the table's slots are plain functions); it may be called on any
// thread.
class RecordingCoreCallbacks {
 public:
  struct Event {
    int slot = -1;
    std::string values;               // the slot's numbers, comma-separated, in argument order
    std::optional<std::string> text;  // the slot's text, when it carries one and it is not null
  };

  RecordingCoreCallbacks();
  ~RecordingCoreCallbacks();
  RecordingCoreCallbacks(const RecordingCoreCallbacks&) = delete;
  RecordingCoreCallbacks& operator=(const RecordingCoreCallbacks&) = delete;

  // The table whose slots record into this recorder.
  SerphoneCoreCallbacks table() const;

  // The version slot 49 writes back.
  void setLocalMessageVersion(uint64_t version);
  uint64_t localMessageVersion();

  std::vector<Event> events();
  std::vector<Event> eventsOf(int slot);
  bool awaitEvents(int slot, size_t count,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void add(Event event);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;  // Guarded by lock_.
  uint64_t localVersion_ = 0;  // Guarded by lock_.
};
