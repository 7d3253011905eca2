/*
 * Implements a frame that owns one growing byte buffer plus its timing and dimensions. Copies go
 * through the length-and-bytes CopyFrame, which grows the buffer through VerifyAndAllocate;
 * handovers go through Swap, which exchanges pointers and touches no picture bytes. Size counts
 * allocated bytes and length those in use, and readers rely on length never exceeding size.
 */
#include "module/interface/VideoFrame.h"

#include <cstring>
#include <utility>

#include "platform/media/I420Size.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

VideoFrame::VideoFrame() : lock_(CriticalSectionWrapper::CreateCriticalSection()) {}

VideoFrame::~VideoFrame() {
  {
    // The inner scope releases the lock before it is deleted below; without it the guard would
    // unlock a destroyed object.
    CriticalSectionScoped hold(lock_);
    delete[] buffer_;
    buffer_ = nullptr;
  }
  delete lock_;
}

int32_t VideoFrame::VerifyAndAllocate(uint32_t minimumSize) {
  CriticalSectionScoped hold(lock_);
  if (minimumSize == 0) return -1;
  if (minimumSize <= size_) return 0;
  auto* grown = new uint8_t[minimumSize];
  if (buffer_ != nullptr) {
    // Only the old bytes are carried over; those from the old size up to the new one stay unset.
    // Length is untouched.
    std::memcpy(grown, buffer_, size_);
    delete[] buffer_;
  } else {
    std::memset(grown, 0, minimumSize);
  }
  buffer_ = grown;
  size_ = minimumSize;
  return 0;
}

int32_t VideoFrame::SetLength(uint32_t newLength) {
  if (newLength > size_) return -1;
  length_ = newLength;
  return 0;
}

int32_t VideoFrame::Swap(uint8_t*& newMemory, uint32_t& newLength, uint32_t& newSize) {
  std::swap(buffer_, newMemory);
  std::swap(length_, newLength);
  std::swap(size_, newSize);
  return 0;
}

int32_t VideoFrame::SwapFrame(VideoFrame& videoFrame) {
  std::swap(timeStamp_, videoFrame.timeStamp_);
  std::swap(width_, videoFrame.width_);
  std::swap(height_, videoFrame.height_);
  std::swap(renderTimeMs_, videoFrame.renderTimeMs_);
  // Passes the other frame's private members by reference, so Swap writes straight into both
  // frames.
  return Swap(videoFrame.buffer_, videoFrame.length_, videoFrame.size_);
}

int32_t VideoFrame::CopyFrame(const VideoFrame& videoFrame) {
  if (&videoFrame == this) return 0;
  // The bytes go first, so a failed copy leaves this frame's timestamp, dimensions and render time
  // as they were.
  if (CopyFrame(videoFrame.length_, videoFrame.buffer_) != 0) return -1;
  timeStamp_ = videoFrame.timeStamp_;
  width_ = videoFrame.width_;
  height_ = videoFrame.height_;
  renderTimeMs_ = videoFrame.renderTimeMs_;
  return 0;
}

int32_t VideoFrame::CopyFrame(uint32_t length, const uint8_t* sourceBuffer) {
  // A length above the size is at least 1, so VerifyAndAllocate's refusal of 0 is not reached from
  // here; copying 0 bytes keeps the buffer and just sets the length to 0.
  if (length > size_) {
    const int32_t grown = VerifyAndAllocate(length);
    if (grown < 0) return grown;
  }
  if (length > 0) {
    if (sourceBuffer == nullptr) return -1;
    std::memcpy(buffer_, sourceBuffer, length);
  }
  length_ = length;
  return 0;
}

void VideoFrame::Free() {
  CriticalSectionScoped hold(lock_);
  timeStamp_ = 0;
  length_ = 0;
  size_ = 0;
  height_ = 0;
  width_ = 0;
  renderTimeMs_ = 0;
  delete[] buffer_;
  buffer_ = nullptr;
}

bool HoldsI420Picture(const VideoFrame& frame) {
  // Tests the length, not the size: a large reused buffer may hold only a short picture.
  return frame.Buffer() != nullptr && frame.Width() > 0 && frame.Height() > 0 &&
         frame.Length() >= platform::media::I420Size(frame.Width(), frame.Height());
}

}  // namespace tessaromedia
