#pragma once

#include <atomic>
#include <cstdint>

namespace tessaromedia {

// A signed 32-bit counter whose steps are atomic with a full memory barrier. Any thread.
class Atomic32 {
 public:
  explicit Atomic32(int32_t initialValue = 0) : value_(initialValue) {}

  // Add 1 or -1 and answer the new value.
  int32_t operator++() { return value_.fetch_add(1) + 1; }
  int32_t operator--() { return value_.fetch_sub(1) - 1; }

  int32_t Value() const { return value_.load(); }

  Atomic32(const Atomic32&) = delete;
  Atomic32& operator=(const Atomic32&) = delete;

 private:
  static_assert(alignof(std::atomic<int32_t>) >= 4, "the counter must lie on a 4-byte boundary");

  std::atomic<int32_t> value_;
};

}  // namespace tessaromedia
