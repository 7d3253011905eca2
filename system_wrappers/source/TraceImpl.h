#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;
class TraceCallback;

// The trace object: builds lines, keeps them in two queues of 2000 slots and hands them to the
// callback on the writer thread "Trace". A full queue drops lines (marked by a warning entry).
// Lock order: the queue lock and the callback lock are never held together.
class TraceImpl : public Trace {
 public:
  // The platform's trace object with its writer thread started.
  static TraceImpl* CreateInstance();
  // Stops the writer, then delivers what it left queued.
  ~TraceImpl() override;

  void SetCallback(TraceCallback* callback);
  // Builds the line of `text` and queues it.
  void AddLine(TraceLevel level, TraceModule module, int32_t id, const char* text);

  TraceImpl(const TraceImpl&) = delete;
  TraceImpl& operator=(const TraceImpl&) = delete;

 protected:
  TraceImpl();
  // Starts the writer thread; called once the object is complete.
  void StartWriter();
  // Writes the 22-character time column (23 bytes with the terminator); false when the clock
  // cannot be read (the line is then dropped).
  virtual bool FormatTimeColumn(char* column, TraceLevel level) = 0;

 private:
  static constexpr int kQueueSize = 2000;

  struct LineQueue {
    uint16_t count = 0;
    int32_t levels[kQueueSize] = {};
    uint16_t lengths[kQueueSize] = {};
    std::unique_ptr<char[]> texts;  // kQueueSize slots of TraceLine::kBufferSize bytes
  };

  static bool Run(void* obj);
  bool Process();
  void Enqueue(TraceLevel level, const char* line, uint16_t length);
  void Append(LineQueue& queue, int32_t level, const char* line, uint16_t length);
  // Takes the active queue (making the other one active) and prints it to the callback.
  void Deliver();

  std::unique_ptr<CriticalSectionWrapper> callbackLock_;
  std::atomic<TraceCallback*> callback_{nullptr};  // written under callbackLock_
  std::unique_ptr<EventWrapper> event_;

  std::unique_ptr<CriticalSectionWrapper> queueLock_;
  LineQueue queues_[2];  // Guarded by queueLock_, except the one taken by Deliver.
  int active_ = 0;       // Guarded by queueLock_.

  std::unique_ptr<ThreadWrapper> thread_;
};

}  // namespace tessaromedia
