#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

namespace tessaromedia {

// How an encoded frame's payload splits into fragments, handed down with the frame to the RTP
// layer: one entry per fragment in each array. A new header has no fragments and no arrays; the
// header owns its arrays. The audio coding module hands none (it passes null).
struct RTPFragmentationHeader {
  // Grows every array to `size` entries, keeping the old entries and zeroing the new ones; a
  // header never shrinks.
  void VerifyAndAllocateFragmentationHeader(uint16_t size) {
    if (fragmentationVectorSize >= size) return;
    Grow(fragmentationOffset, size);
    Grow(fragmentationLength, size);
    Grow(fragmentationTimeDiff, size);
    Grow(fragmentationPlType, size);
    fragmentationVectorSize = size;
  }

  // Takes the other header's count and entries. An array the other header lacks stays null when
  // the counts differ; when this header lacks an array the other has, it is allocated.
  void CopyFrom(const RTPFragmentationHeader& header) {
    if (this == &header) return;
    if (fragmentationVectorSize != header.fragmentationVectorSize) {
      fragmentationOffset.reset();
      fragmentationLength.reset();
      fragmentationTimeDiff.reset();
      fragmentationPlType.reset();
      fragmentationVectorSize = header.fragmentationVectorSize;
    }
    Copy(fragmentationOffset, header.fragmentationOffset);
    Copy(fragmentationLength, header.fragmentationLength);
    Copy(fragmentationTimeDiff, header.fragmentationTimeDiff);
    Copy(fragmentationPlType, header.fragmentationPlType);
  }

  uint16_t fragmentationVectorSize = 0;
  std::unique_ptr<uint32_t[]> fragmentationOffset;  // byte offset in the payload
  std::unique_ptr<uint32_t[]> fragmentationLength;  // bytes
  std::unique_ptr<uint16_t[]> fragmentationTimeDiff;
  std::unique_ptr<uint8_t[]> fragmentationPlType;

 private:
  template <typename T>
  void Grow(std::unique_ptr<T[]>& array, uint16_t size) const {
    std::unique_ptr<T[]> grown(new T[size]());
    if (array != nullptr) std::copy_n(array.get(), fragmentationVectorSize, grown.get());
    array = std::move(grown);
  }

  template <typename T>
  void Copy(std::unique_ptr<T[]>& array, const std::unique_ptr<T[]>& from) const {
    if (from == nullptr || fragmentationVectorSize == 0) return;
    if (array == nullptr) array.reset(new T[fragmentationVectorSize]());
    std::copy_n(from.get(), fragmentationVectorSize, array.get());
  }
};

}  // namespace tessaromedia
