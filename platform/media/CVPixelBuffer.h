#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// '420v': two planes, full-size luma and half-size interleaved Cb Cr, in video range.
constexpr uint32_t kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 875704438;
inline constexpr const char* kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";

using CVReturn = int32_t;
constexpr CVReturn kCVReturnSuccess = 0;
constexpr CVReturn kCVReturnError = -6660;
constexpr uint64_t kCVPixelBufferLock_ReadOnly = 1;

// A camera picture in '420v': plane 0 holds width x height luma bytes, plane 1 holds
// ((width + 1) / 2) x ((height + 1) / 2) Cb Cr pairs; each plane's rows are padded to a multiple
// of 64 bytes, as a camera's buffers are. The plane addresses are given only while the base
// address is locked. Any thread.
struct CVPixelBuffer {
  static constexpr size_t kRowAlignment = 64;

  // A zeroed picture of the size.
  CVPixelBuffer(int width, int height);

  struct Plane {
    int width = 0;   // samples (Cb Cr pairs in plane 1)
    int height = 0;  // rows
    size_t bytesPerRow = 0;
    size_t offset = 0;  // of its first row in `bytes`
  };

  uint32_t pixelFormat = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  int width;
  int height;
  Plane planes[2];
  std::vector<uint8_t> bytes;
  // A fault for tests: locking the base address fails.
  bool lockFails = false;

  std::mutex lock;
  int locks = 0;  // Guarded by lock.
};
using CVImageBufferRef = std::shared_ptr<CVPixelBuffer>;
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, uint64_t flags);
CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, uint64_t flags);
uint32_t CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetPlaneCount(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetWidthOfPlane(const CVPixelBufferRef& buffer, size_t plane);
size_t CVPixelBufferGetHeightOfPlane(const CVPixelBufferRef& buffer, size_t plane);
size_t CVPixelBufferGetBytesPerRowOfPlane(const CVPixelBufferRef& buffer, size_t plane);
// Null while the base address is not locked, or for a plane the buffer lacks.
uint8_t* CVPixelBufferGetBaseAddressOfPlane(const CVPixelBufferRef& buffer, size_t plane);

}  // namespace platform
