#pragma once

#include <cstdint>

namespace tessaromedia {

class CriticalSectionWrapper;

// A raw picture (I420) or an encoded payload with its size and timing, as it travels between the
// camera, the capturer, the encoders, the processing module and the renderers. Pictures are
// handed on by swapping buffers, not by copying them: Swap and SwapFrame exchange the buffer, so a
// frame reused for every picture of a stream allocates once, at the stream's largest size.
//
// The buffer only grows. It comes from an array allocation (new[]) and is released with delete[]
// by Free, the destructor, or whoever takes it away with Swap; a buffer handed in through Swap
// must come from new[] too, and its length and size must be true.
//
// Only VerifyAndAllocate, Free and the destructor take the frame's own lock, which guards the
// allocation and release of the buffer; every other operation is unguarded, so a frame shared
// between threads is guarded by its owner's locks.
class VideoFrame {
 public:
  VideoFrame();
  ~VideoFrame();

  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  // Grows the buffer to `minimumSize` bytes, keeping the bytes of the old buffer (a frame without
  // a buffer gets a zeroed one). 0, also when it was large enough; -1 for a size of 0.
  int32_t VerifyAndAllocate(uint32_t minimumSize);
  // -1 when `newLength` is above the size (nothing changes); else 0.
  int32_t SetLength(uint32_t newLength);
  // Exchanges the buffer, length and size with the caller's three variables; 0.
  int32_t Swap(uint8_t*& newMemory, uint32_t& newLength, uint32_t& newSize);
  // Exchanges the picture and its timestamp, width, height and render time with `videoFrame`; 0.
  int32_t SwapFrame(VideoFrame& videoFrame);
  // Deep copies of `videoFrame` (buffer, length, timestamp, width, height, render time) or of
  // `length` bytes; the buffer grows when it is too small. 0, or -1 when it cannot grow or the
  // bytes are missing.
  int32_t CopyFrame(const VideoFrame& videoFrame);
  int32_t CopyFrame(uint32_t length, const uint8_t* sourceBuffer);
  // Releases the buffer and clears every attribute.
  void Free();

  const uint8_t* Buffer() const { return buffer_; }
  uint8_t*& Buffer() { return buffer_; }
  uint32_t Size() const { return size_; }
  uint32_t Length() const { return length_; }
  uint32_t TimeStamp() const { return timeStamp_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  int64_t RenderTimeMs() const { return renderTimeMs_; }

  void SetWidth(uint32_t width) { width_ = width; }
  void SetHeight(uint32_t height) { height_ = height; }
  void SetTimeStamp(uint32_t timeStamp) { timeStamp_ = timeStamp; }
  void SetRenderTime(int64_t renderTimeMs) { renderTimeMs_ = renderTimeMs; }

 private:
  uint8_t* buffer_ = nullptr;  // owned, new[]; allocation and release guarded by lock_
  uint32_t size_ = 0;          // bytes allocated
  uint32_t length_ = 0;        // bytes in use
  uint32_t timeStamp_ = 0;     // RTP timestamp, 90 kHz
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int64_t renderTimeMs_ = 0;  // TickTime milliseconds at which the frame is due
  CriticalSectionWrapper* lock_;
};

// Whether `frame` holds a whole raw picture of its width and height: a buffer, both sides above
// 0, and at least the I420 size of platform/media/I420Size.h in use. Readers of raw frames that
// come from elsewhere check this before they read the planes.
bool HoldsI420Picture(const VideoFrame& frame);

}  // namespace tessaromedia
