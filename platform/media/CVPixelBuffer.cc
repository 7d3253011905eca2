/*
 * Lays out a two-plane picture in one byte vector and gives guarded access to it. Callers lock the
 * base address, fetch plane pointers and unlock; the size queries need no lock. A null buffer
 * yields an error, zero or null.
 */
#include "platform/media/CVPixelBuffer.h"

namespace platform {

namespace {

// Rounds up to a multiple of kRowAlignment: 64 stays 64, 65 becomes 128.
size_t Aligned(size_t bytes) {
  return (bytes + CVPixelBuffer::kRowAlignment - 1) / CVPixelBuffer::kRowAlignment *
         CVPixelBuffer::kRowAlignment;
}

bool HasPlane(const CVPixelBufferRef& buffer, size_t plane) { return buffer && plane < 2; }

}  // namespace

// Odd sizes round the chroma plane up. For 65 x 3, luma rows take 128 bytes and chroma is 33 x 2
// pairs, 66 bytes padded to 128; chroma starts at 384 and the total is 640.
CVPixelBuffer::CVPixelBuffer(int width, int height) : width(width), height(height) {
  planes[0] = {width, height, Aligned(static_cast<size_t>(width)), 0};
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  planes[1] = {chromaWidth, chromaHeight, Aligned(2 * static_cast<size_t>(chromaWidth)),
               planes[0].bytesPerRow * height};
  bytes.assign(planes[1].offset + planes[1].bytesPerRow * chromaHeight, 0);
}

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, uint64_t /*flags*/) {
  if (!buffer || buffer->lockFails) return kCVReturnError;
  std::lock_guard<std::mutex> hold(buffer->lock);
  // Locks nest and do not exclude other holders; each needs its own unlock.
  ++buffer->locks;
  return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, uint64_t /*flags*/) {
  if (!buffer) return kCVReturnError;
  std::lock_guard<std::mutex> hold(buffer->lock);
  // An unlock without a lock is an error and keeps the count from going below zero.
  if (buffer->locks == 0) return kCVReturnError;
  --buffer->locks;
  return kCVReturnSuccess;
}

uint32_t CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer) {
  return buffer ? buffer->pixelFormat : 0;
}

size_t CVPixelBufferGetPlaneCount(const CVPixelBufferRef& buffer) { return buffer ? 2 : 0; }

size_t CVPixelBufferGetWidthOfPlane(const CVPixelBufferRef& buffer, size_t plane) {
  return HasPlane(buffer, plane) ? static_cast<size_t>(buffer->planes[plane].width) : 0;
}

size_t CVPixelBufferGetHeightOfPlane(const CVPixelBufferRef& buffer, size_t plane) {
  return HasPlane(buffer, plane) ? static_cast<size_t>(buffer->planes[plane].height) : 0;
}

size_t CVPixelBufferGetBytesPerRowOfPlane(const CVPixelBufferRef& buffer, size_t plane) {
  return HasPlane(buffer, plane) ? buffer->planes[plane].bytesPerRow : 0;
}

uint8_t* CVPixelBufferGetBaseAddressOfPlane(const CVPixelBufferRef& buffer, size_t plane) {
  if (!HasPlane(buffer, plane)) return nullptr;
  // The mutex covers just the check of the count, so the caller must keep its base address lock
  // while using the pointer.
  std::lock_guard<std::mutex> hold(buffer->lock);
  if (buffer->locks == 0) return nullptr;
  return buffer->bytes.data() + buffer->planes[plane].offset;
}

}  // namespace platform
