#pragma once

#include <cstdint>
#include <utility>

#include "system_wrappers/interface/Atomic32.h"

namespace tessaromedia {

// Adds an atomic reference count (full barriers, starting at 0) to a module; the last Release
// deletes it, after calling the module's BeforeDeletion() when it has one (a module that other
// threads call into takes itself back there, before any of its destructors runs). Any thread.
template <class T>
class RefCountImpl final : public T {
 public:
  template <typename... Args>
  explicit RefCountImpl(Args&&... args) : T(std::forward<Args>(args)...) {}

  int32_t AddRef() override { return ++refCount_; }

  int32_t Release() override {
    const int32_t count = --refCount_;
    if (count == 0) {
      if constexpr (requires(T& module) { module.BeforeDeletion(); }) T::BeforeDeletion();
      delete this;
    }
    return count;
  }

 private:
  Atomic32 refCount_{0};
};

}  // namespace tessaromedia
