#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaromedia {

// Per-frame data kept by RTP timestamp from decoding until the decoder returns the picture: a
// ring of `length` entries (10 when not positive). Popping a timestamp skips (drops) the older
// entries on its way, compared across the timestamp wrap. Not thread-safe.
class VCMTimestampMap {
 public:
  explicit VCMTimestampMap(int32_t length = 10);

  // 0, or -1 when the ring was full and its oldest entry was dropped.
  int32_t Add(uint32_t timestamp, void* data);
  // The data of `timestamp`, or null when it is not held (a newer entry stops the search).
  void* Pop(uint32_t timestamp);
  bool IsEmpty() const { return nextAddIx_ == nextPopIx_; }
  void Reset();

 private:
  struct TimestampDataTuple {
    uint32_t timestamp = 0;
    void* data = nullptr;
  };

  // One slot more than the capacity: the ring is empty when both indices meet.
  std::vector<TimestampDataTuple> map_;
  uint32_t nextAddIx_ = 0;
  uint32_t nextPopIx_ = 0;
};

}  // namespace tessaromedia
