#pragma once

#include <cstdint>
#include <memory>

#include "module/audio_conference_mixer/source/MemoryPoolImpl.h"

namespace tessaromedia {

// A pool of reusable objects, so that the 10 ms mixing path does not allocate: it starts with
// the initial size, grows by that size whenever it runs empty, and frees returned objects only
// while more than twice the initial size are idle. Any thread (the pool has its own lock).
template <class MemoryType>
class MemoryPool {
 public:
  // Makes a pool of `initialPoolSize` objects into `memoryPool`; -1 (and null) when it cannot.
  static int32_t CreateMemoryPool(MemoryPool*& memoryPool, uint32_t initialPoolSize) {
    memoryPool = new MemoryPool(initialPoolSize);
    if (memoryPool->ptrImpl_->Initialize() != 0) {
      delete memoryPool;
      memoryPool = nullptr;
      return -1;
    }
    return 0;
  }
  // Deletes the pool and sets `memoryPool` to null; -1 while objects are still out (the pool
  // then stays) or for a null pool.
  static int32_t DeleteMemoryPool(MemoryPool*& memoryPool) {
    if (memoryPool == nullptr) return -1;
    if (memoryPool->ptrImpl_->Terminate() != 0) return -1;
    delete memoryPool;
    memoryPool = nullptr;
    return 0;
  }

  // Hands out an object (as it was returned) into `memory`; -1 with null once terminating.
  int32_t PopMemory(MemoryType*& memory) { return ptrImpl_->PopMemory(memory); }
  // Takes an object back and sets `memory` to null; -1 for null.
  int32_t PushMemory(MemoryType*& memory) { return ptrImpl_->PushMemory(memory); }

  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

 private:
  explicit MemoryPool(uint32_t initialPoolSize)
      : ptrImpl_(std::make_unique<MemoryPoolImpl<MemoryType>>(initialPoolSize)) {}
  ~MemoryPool() = default;

  std::unique_ptr<MemoryPoolImpl<MemoryType>> ptrImpl_;
};

}  // namespace tessaromedia
