/*
 * Implements the operations that need no module object: luma statistics, colour enhancement of the
 * chroma planes, and the making and deleting of modules. The frame forms check that a frame holds
 * its whole picture and hand its buffer to the pointer forms, which refuse null and zero sides
 * before reading a pixel. Nothing is remembered between calls, so results depend on the arguments
 * alone.
 */
#include "module/video_processing/main/source/VideoProcessingModule.h"

#include <cstring>

#include "module/interface/VideoFrame.h"
#include "module/video_processing/main/source/ColorEnhancementTable.h"
#include "module/video_processing/main/source/VideoProcessingModuleImpl.h"
#include "module/videojpegyuv/source/YuvHelpers.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Pixel counts from which statistics sample every 2nd, 4th and 8th pixel of every 2nd, 4th and
// 8th row (176 x 144, 352 x 288, 640 x 480).
constexpr uint64_t kSubSamplingFrom[3] = {25344, 101376, 307200};

bool ValidPicture(const uint8_t* frame, uint32_t width, uint32_t height) {
  if (frame == nullptr) {
    Trace::Add(kLevelError, kModuleVideoProcessing, -1, "Null frame pointer");
    return false;
  }
  if (width == 0 || height == 0) {
    Trace::Add(kLevelError, kModuleVideoProcessing, -1, "Invalid frame size");
    return false;
  }
  return true;
}

}  // namespace

VideoProcessingModule* VideoProcessingModule::Create(int32_t id) {
  return Create(id, *Clock::GetRealTimeClock());
}

VideoProcessingModule* VideoProcessingModule::Create(int32_t id, Clock& clock) {
  return new VideoProcessingModuleImpl(id, clock);
}

void VideoProcessingModule::Destroy(VideoProcessingModule* module) { delete module; }

int32_t VideoProcessingModule::GetFrameStats(FrameStats& stats, const VideoFrame& frame) {
  if (!HoldsI420Picture(frame)) return kVpmParameterError;
  return GetFrameStats(stats, frame.Buffer(), frame.Width(), frame.Height());
}

int32_t VideoProcessingModule::GetFrameStats(FrameStats& stats, const uint8_t* frame,
                                             uint32_t width, uint32_t height) {
  if (!ValidPicture(frame, width, height)) return kVpmParameterError;
  // Clearing comes after the check, so refused input leaves the caller's statistics as they were.
  ClearFrameStats(stats);
  // 64 bits, because the product of two 32-bit sides can exceed 32 bits.
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  // 352 x 288 is 101376 pixels and reaches the first two limits, so exponent is 2, step is 4 and
  // 88 x 72 = 6336 pixels are sampled.
  uint8_t exponent = 0;
  while (exponent < 3 && pixels >= kSubSamplingFrom[exponent]) ++exponent;
  stats.subSamplWidth = exponent;
  stats.subSamplHeight = exponent;
  const uint32_t step = 1u << exponent;
  for (uint32_t row = 0; row < height; row += step) {
    const uint8_t* line = frame + static_cast<size_t>(row) * width;
    for (uint32_t x = 0; x < width; x += step) {
      ++stats.hist[line[x]];
      stats.sum += line[x];
    }
  }
  stats.numPixels = static_cast<uint32_t>(pixels / (step * step));
  stats.mean = stats.numPixels == 0 ? 0 : stats.sum / stats.numPixels;
  return kVpmOk;
}

void VideoProcessingModule::ClearFrameStats(FrameStats& stats) { stats = FrameStats(); }

bool VideoProcessingModule::ValidFrameStats(const FrameStats& stats) {
  // Cleared statistics count 0 pixels, so the count doubles as the mark of filled ones.
  return stats.numPixels != 0;
}

int32_t VideoProcessingModule::ColorEnhancement(VideoFrame& frame) {
  if (!HoldsI420Picture(frame)) return kVpmGeneralError;
  return ColorEnhancement(frame.Buffer(), frame.Width(), frame.Height());
}

int32_t VideoProcessingModule::ColorEnhancement(uint8_t* frame, uint32_t width, uint32_t height) {
  if (!ValidPicture(frame, width, height)) return kVpmGeneralError;
  const I420Layout layout(static_cast<int>(width), static_cast<int>(height));
  uint8_t* u = frame + layout.ySize;
  uint8_t* v = u + layout.uvSize;
  for (size_t i = 0; i < layout.uvSize; ++i) {
    // Both old values are read before either is written, since each new value depends on both.
    // With U 112 and V 128 the table gives U 108 from [112][128] and V 128 from [128][112].
    const uint8_t oldU = u[i];
    const uint8_t oldV = v[i];
    u[i] = kColorTable[oldU][oldV];
    v[i] = kColorTable[oldV][oldU];
  }
  return kVpmOk;
}

}  // namespace tessaromedia
