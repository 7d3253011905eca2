/*
 * Keeps idle objects in a queue: PopMemory takes from the front and PushMemory appends to the
 * back, both under crit_. Initialize fills the queue before first use. Terminate sets a flag that
 * nothing clears, so PopMemory fails from then on, while PushMemory still takes objects back and
 * Terminate can be repeated until none are out.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

// The free list and counters behind MemoryPool. Invariant: created = outstanding + free.
template <class MemoryType>
class MemoryPoolImpl {
 public:
  explicit MemoryPoolImpl(uint32_t initialPoolSize)
      : crit_(CriticalSectionWrapper::CreateCriticalSection()), initialPoolSize_(initialPoolSize) {}
  ~MemoryPoolImpl() {
    // Only idle objects are deleted here; those still handed out are not in the list.
    for (MemoryType* memory : memoryPool_) delete memory;
  }

  int32_t Initialize() {
    CriticalSectionScoped hold(crit_.get());
    return CreateMemoryLocked(initialPoolSize_);
  }

  int32_t Terminate() {
    CriticalSectionScoped hold(crit_.get());
    terminate_ = true;
    while (createdMemory_ > 0) {
      // With 200 created and 152 out, the 48 idle objects are deleted before this returns -1,
      // leaving createdMemory_ at 152.
      if (memoryPool_.empty()) return -1;
      delete memoryPool_.front();
      memoryPool_.pop_front();
      --createdMemory_;
    }
    return 0;
  }

  int32_t PopMemory(MemoryType*& memory) {
    CriticalSectionScoped hold(crit_.get());
    memory = nullptr;
    if (terminate_) return -1;
    if (memoryPool_.empty()) CreateMemoryLocked(initialPoolSize_);
    // Still empty only if initialPoolSize_ is 0, because growing then adds nothing.
    if (memoryPool_.empty()) return -1;
    memory = memoryPool_.front();
    memoryPool_.pop_front();
    ++outstandingMemory_;
    return 0;
  }

  int32_t PushMemory(MemoryType*& memory) {
    if (memory == nullptr) return -1;
    CriticalSectionScoped hold(crit_.get());
    --outstandingMemory_;
    // Tested before the append, so with an initial size of 50 a push at 100 idle is kept and one
    // at 101 is deleted.
    if (memoryPool_.size() > 2 * static_cast<size_t>(initialPoolSize_)) {
      delete memory;
      --createdMemory_;
    } else {
      memoryPool_.push_back(memory);
    }
    memory = nullptr;
    return 0;
  }

  uint32_t CreatedForTest() const { return createdMemory_; }
  uint32_t OutstandingForTest() const { return outstandingMemory_; }

 private:
  // The caller must hold crit_.
  int32_t CreateMemoryLocked(uint32_t amount) {
    for (uint32_t i = 0; i < amount; ++i) {
      memoryPool_.push_back(new MemoryType());
      ++createdMemory_;
    }
    return 0;
  }

  std::unique_ptr<CriticalSectionWrapper> crit_;
  bool terminate_ = false;              // Guarded by crit_.
  std::deque<MemoryType*> memoryPool_;  // owned free objects; Guarded by crit_.
  const uint32_t initialPoolSize_;
  uint32_t createdMemory_ = 0;      // Guarded by crit_.
  uint32_t outstandingMemory_ = 0;  // Guarded by crit_.
};

}  // namespace tessaromedia
