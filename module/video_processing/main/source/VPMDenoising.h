#pragma once

#include <cstdint>
#include <memory>

namespace tessaromedia {

// Temporal denoising of luma: each pixel keeps a running mean and second moment over the frames
// of one source; a pixel that has been steady (small variance) and is close to its mean takes the
// mean. Moving content varies and is left alone. Used under the processing module's lock.
class VPMDenoising {
 public:
  explicit VPMDenoising(int32_t id = 0) : id_(id) {}

  int32_t ChangeUniqueId(int32_t id);
  void Reset();
  // The number of pixels replaced, or -1 for bad input.
  int32_t ProcessFrame(uint8_t* frame, uint32_t width, uint32_t height);

 private:
  int32_t id_;
  std::unique_ptr<uint32_t[]> moment1_;  // running mean per pixel, in 1/256
  std::unique_ptr<uint32_t[]> moment2_;  // running second moment per pixel, in 1/256
  uint32_t frameSize_ = 0;               // pixels
  int32_t denoiseFrameCnt_ = 0;
};

}  // namespace tessaromedia
