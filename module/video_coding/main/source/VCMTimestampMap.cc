/*
 * Holds pointers by timestamp in a ring that Add fills at one index and Pop empties at the other.
 * Pop relies on entries being added in timestamp order. The ring doesn't own the data: pointers it
 * drops are not released here.
 */
#include "module/video_coding/main/source/VCMTimestampMap.h"

#include "module/video_coding/main/source/RtpNumberCompare.h"

namespace tessaromedia {

namespace {

constexpr int32_t kDefaultLength = 10;

}  // namespace

VCMTimestampMap::VCMTimestampMap(int32_t length)
    : map_(static_cast<size_t>(length > 0 ? length : kDefaultLength) + 1) {}

void VCMTimestampMap::Reset() {
  nextAddIx_ = 0;
  nextPopIx_ = 0;
}

int32_t VCMTimestampMap::Add(uint32_t timestamp, void* data) {
  const uint32_t size = static_cast<uint32_t>(map_.size());
  map_[nextAddIx_] = TimestampDataTuple{timestamp, data};
  nextAddIx_ = (nextAddIx_ + 1) % size;
  // Meeting indices would read as empty, so the oldest entry gives way: with 11 slots, the
  // eleventh Add without a Pop leaves 10 entries.
  if (nextAddIx_ == nextPopIx_) {
    nextPopIx_ = (nextPopIx_ + 1) % size;
    return -1;
  }
  return 0;
}

void* VCMTimestampMap::Pop(uint32_t timestamp) {
  const uint32_t size = static_cast<uint32_t>(map_.size());
  while (!IsEmpty()) {
    TimestampDataTuple& entry = map_[nextPopIx_];
    if (entry.timestamp == timestamp) {
      void* data = entry.data;
      entry.data = nullptr;
      nextPopIx_ = (nextPopIx_ + 1) % size;
      return data;
    }
    // A newer entry: the timestamp asked for is not held (its picture came out of order).
    if (NewerTimestamp(entry.timestamp, timestamp) == entry.timestamp) return nullptr;
    nextPopIx_ = (nextPopIx_ + 1) % size;
  }
  return nullptr;
}

}  // namespace tessaromedia
