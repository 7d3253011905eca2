#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Reads a fuzzer's bytes in order; zeros once they run out.
class FuzzReader {
 public:
  FuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
  uint32_t Long() { return static_cast<uint32_t>(Word()) << 16 | Word(); }
  // Up to `count` bytes (fewer when the input ends).
  std::vector<uint8_t> Bytes(size_t count) {
    const size_t taken = Done() ? 0 : std::min(count, size_ - at_);
    std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + taken);
    at_ += taken;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};
