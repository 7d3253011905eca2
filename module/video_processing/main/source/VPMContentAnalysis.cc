/*
 * Measures how hard a picture is to predict from its neighbouring pixels and how much it changed
 * since the previous one, using luma only. ComputeContentMetrics sets up storage when the size
 * changes, runs the spatial and then the motion pass, and keeps a copy of the luma for the next
 * call. Both passes cover the same region and skip the same rows.
 */
#include "module/video_processing/main/source/VPMContentAnalysis.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "module/interface/VideoFrame.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"

namespace tessaromedia {

namespace {

// The border also keeps the reads one pixel left, right, up and down inside the plane.
constexpr int32_t kBorder = 8;
constexpr int32_t kSmallestSide = 32;  // pictures this small or smaller are not analysed

// The analysed region: rows and columns inside the border, columns in whole 16-pixel groups.
struct Region {
  int32_t rowEnd;
  int32_t columnEnd;
};

Region RegionOf(int32_t width, int32_t height) {
  // Both ends are exclusive. A width of 360 leaves 344 inner columns, cut to 336, so columns 8 to
  // 343 are read.
  return {height - kBorder, ((width - 2 * kBorder) & ~15) + kBorder};
}

}  // namespace

// The result belongs to this object: the next successful call overwrites it, and Release or a size
// change frees it.
VideoContentMetrics* VPMContentAnalysis::ComputeContentMetrics(const VideoFrame* frame) {
  if (frame == nullptr || frame->Buffer() == nullptr) return nullptr;
  const int32_t width = static_cast<int32_t>(frame->Width());
  const int32_t height = static_cast<int32_t>(frame->Height());
  if (width != width_ || height != height_) {
    if (Initialize(width, height) != kVpmOk) return nullptr;
  }
  // Initialize stores even a size it refuses, so further frames of that size skip it and are
  // turned away here by caInit_.
  if (!caInit_ || frame->Length() < static_cast<uint32_t>(width) * height) return nullptr;
  origFrame_ = frame->Buffer();

  ComputeSpatialMetrics();
  // The motion pass must run before the copy below, which replaces the previous picture with this
  // one. A first frame has nothing to compare with.
  if (!firstFrame_) ComputeMotionMetrics();
  std::memcpy(prevFrame_.get(), origFrame_, static_cast<size_t>(width_) * height_);
  firstFrame_ = false;

  cMetrics_->motionMagnitude = motionMagnitude_;
  cMetrics_->spatialPredErr = spatialPredErr_;
  cMetrics_->spatialPredErrH = spatialPredErrH_;
  cMetrics_->spatialPredErrV = spatialPredErrV_;
  return cMetrics_.get();
}

void VPMContentAnalysis::Release() {
  cMetrics_.reset();
  prevFrame_.reset();
  // A zero size makes the next non-empty frame look like a size change, which allocates the
  // storage again.
  width_ = 0;
  height_ = 0;
  firstFrame_ = true;
}

int32_t VPMContentAnalysis::Initialize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  firstFrame_ = true;
  skipNum_ = 1;
  // Only rows are skipped. A 1280 x 720 picture uses every second row, and a 1920 x 1080 one every
  // fourth.
  if (height >= 576 && width >= 704) skipNum_ = 2;
  if (height >= 1080 && width >= 1920) skipNum_ = 4;
  cMetrics_.reset();
  prevFrame_.reset();
  if (width <= kSmallestSide || height <= kSmallestSide) {
    caInit_ = false;
    return kVpmParameterError;
  }
  cMetrics_ = std::make_unique<VideoContentMetrics>();
  // The contents are uninitialised; firstFrame_ keeps them from being read before the first copy.
  prevFrame_.reset(new uint8_t[static_cast<size_t>(width) * height]);
  caInit_ = true;
  return kVpmOk;
}

void VPMContentAnalysis::ComputeSpatialMetrics() {
  const Region region = RegionOf(width_, height_);
  uint64_t spatialErrSum = 0;
  uint64_t spatialErrHSum = 0;
  uint64_t spatialErrVSum = 0;
  uint64_t pixelSum = 0;
  for (int32_t row = kBorder; row < region.rowEnd; row += skipNum_) {
    const uint8_t* line = origFrame_ + static_cast<size_t>(row) * width_;
    for (int32_t x = kBorder; x < region.columnEnd; ++x) {
      const int32_t p = line[x];
      const int32_t left = line[x - 1];
      const int32_t right = line[x + 1];
      const int32_t up = line[x - width_];
      const int32_t down = line[x + width_];
      // A pixel of 100 among neighbours of 80 adds 80 here and 40 to each directional sum. The
      // shifts below bring all three back to 20, its distance from the neighbours' average, or 0.2
      // of its brightness.
      spatialErrSum += static_cast<uint64_t>(std::abs(4 * p - up - down - left - right));
      spatialErrHSum += static_cast<uint64_t>(std::abs(2 * p - left - right));
      spatialErrVSum += static_cast<uint64_t>(std::abs(2 * p - up - down));
      pixelSum += static_cast<uint64_t>(p);
    }
  }
  // A black picture has nothing to predict.
  if (pixelSum == 0) {
    spatialPredErr_ = spatialPredErrH_ = spatialPredErrV_ = 0;
    return;
  }
  const auto sum = static_cast<float>(pixelSum);
  spatialPredErr_ = static_cast<float>(spatialErrSum >> 2) / sum;
  spatialPredErrH_ = static_cast<float>(spatialErrHSum >> 1) / sum;
  spatialPredErrV_ = static_cast<float>(spatialErrVSum >> 1) / sum;
}

// Divides the mean absolute change by the picture's standard deviation, so contrast does not pass
// for motion: a mean change of 5 at a variance of 100 gives 0.5.
void VPMContentAnalysis::ComputeMotionMetrics() {
  const Region region = RegionOf(width_, height_);
  uint32_t count = 0;
  uint64_t pixelSum = 0;
  uint64_t pixelSqSum = 0;
  uint64_t tempDiffSum = 0;
  for (int32_t row = kBorder; row < region.rowEnd; row += skipNum_) {
    const size_t offset = static_cast<size_t>(row) * width_;
    for (int32_t x = kBorder; x < region.columnEnd; ++x) {
      const int32_t p = origFrame_[offset + x];
      const int32_t previous = prevFrame_[offset + x];
      ++count;
      pixelSum += static_cast<uint64_t>(p);
      pixelSqSum += static_cast<uint64_t>(p * p);
      tempDiffSum += static_cast<uint64_t>(std::abs(p - previous));
    }
  }
  motionMagnitude_ = 0;
  if (tempDiffSum == 0 || count == 0) return;
  const float mean = static_cast<float>(pixelSum) / count;
  const float variance = static_cast<float>(pixelSqSum) / count - mean * mean;
  // A flat picture has no variance, and float rounding may even push it below zero; the magnitude
  // then stays 0.
  if (variance > 0) {
    motionMagnitude_ = static_cast<float>(tempDiffSum) / count / std::sqrt(variance);
  }
}

}  // namespace tessaromedia
