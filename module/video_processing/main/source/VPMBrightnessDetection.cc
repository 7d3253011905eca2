/*
 * Classifies each picture as dark, bright or normal from its luma histogram, mean and spread, and
 * warns when the same verdict repeats. ProcessFrame settles the clear cases from the histogram and
 * mean alone, and computes deviation and percentiles only for the rest. Two run counters carry the
 * verdicts from frame to frame, so frames must come in order from one source, with Reset between
 * sources.
 */
#include "module/video_processing/main/source/VPMBrightnessDetection.h"

#include <cmath>

#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr int kWarningFrames = 3;     // frames in a row before a warning
constexpr uint32_t kDarkBins = 20;    // bins 0-19 count as dark
constexpr uint32_t kBrightBin = 230;  // bins 230-255 count as bright
constexpr float kBrightShareAlone = 0.4f;
constexpr uint32_t kNormalMeanLow = 90;
constexpr uint32_t kNormalMeanHigh = 170;

struct Percentiles {
  uint32_t low = 0;       // 5 %
  uint32_t median = 140;  // 50 %
  uint32_t high = 255;    // 95 %
};

// Each value is the last bin at which the running count is still below its share. With 10 of 100
// pixels at 30, 50 at 100 and 40 at 200, the results are 29, 99 and 199. A share already reached
// in bin 0 leaves the default.
Percentiles PercentilesOf(const FrameStats& stats) {
  Percentiles p;
  const float n = static_cast<float>(stats.numPixels);
  uint32_t running = 0;
  for (uint32_t bin = 0; bin < 256; ++bin) {
    running += stats.hist[bin];
    if (running >= 0.95f * n) break;
    if (running < 0.05f * n) p.low = bin;
    if (running < 0.50f * n) p.median = bin;
    p.high = bin;
  }
  return p;
}

// The standard deviation of the sampled luma around the statistics' mean.
float Deviation(const uint8_t* frame, uint32_t width, uint32_t height, const FrameStats& stats) {
  // The steps come from the statistics, so a shift of 2 reads each fourth column. numPixels must
  // count this same grid for the quotient below to be a variance.
  const uint32_t columnStep = 1u << stats.subSamplWidth;
  const uint32_t rowStep = 1u << stats.subSamplHeight;
  double squares = 0;
  for (uint32_t row = 0; row < height; row += rowStep) {
    const uint8_t* line = frame + static_cast<size_t>(row) * width;
    for (uint32_t x = 0; x < width; x += columnStep) {
      const double d = static_cast<double>(line[x]) - stats.mean;
      squares += d * d;
    }
  }
  return static_cast<float>(std::sqrt(squares / stats.numPixels));
}

}  // namespace

int32_t VPMBrightnessDetection::ChangeUniqueId(int32_t id) {
  id_ = id;
  return kVpmOk;
}

void VPMBrightnessDetection::Reset() {
  frameCntBright_ = 0;
  frameCntDark_ = 0;
}

int32_t VPMBrightnessDetection::ProcessFrame(const uint8_t* frame, uint32_t width, uint32_t height,
                                             const FrameStats& stats) {
  // The error returns leave both counters alone, so a rejected frame neither extends nor breaks a
  // run.
  if (frame == nullptr) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Null frame pointer");
    return kVpmParameterError;
  }
  if (width == 0 || height == 0) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Invalid frame size");
    return kVpmParameterError;
  }
  if (!VideoProcessingModule::ValidFrameStats(stats)) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Invalid frame stats");
    return kVpmParameterError;
  }

  uint32_t low = 0;
  for (uint32_t bin = 0; bin < kDarkBins; ++bin) low += stats.hist[bin];
  uint32_t high = 0;
  for (uint32_t bin = kBrightBin; bin < 256; ++bin) high += stats.hist[bin];
  const float lowShare = static_cast<float>(low) / stats.numPixels;
  const float highShare = static_cast<float>(high) / stats.numPixels;

  // Must precede the mean test: 40 % of pixels at 240 and 60 % at 90 give a mean of 150, which
  // would otherwise pass as normal.
  if (highShare >= kBrightShareAlone) {
    ++frameCntBright_;
    frameCntDark_ = 0;
  } else if (stats.mean >= kNormalMeanLow && stats.mean <= kNormalMeanHigh) {
    frameCntBright_ = 0;
    frameCntDark_ = 0;
  } else {
    const float deviation = Deviation(frame, width, height, stats);
    const Percentiles p = PercentilesOf(stats);
    // Low spread is required first, so a contrasty picture with deep shadows is not called dark.
    // After that one sign is enough: a median of 65 with a mean of 70 counts through the mean.
    const bool darkish = deviation < 55 && p.low < 50;
    if (darkish && (p.median < 60 || stats.mean < 80 || p.high < 130 || lowShare > 0.20f)) {
      ++frameCntDark_;
    } else {
      frameCntDark_ = 0;
    }
    const bool brightish = deviation < 52 && p.high > 200 && p.median > 160;
    if (brightish && (p.median > 185 || stats.mean > 185 || p.low > 140 || highShare > 0.25f)) {
      ++frameCntBright_;
    } else {
      frameCntBright_ = 0;
    }
  }

  // The counters keep rising past the limit, so the warning repeats until a frame breaks the run.
  if (frameCntDark_ >= kWarningFrames) return VideoProcessingModule::kDarkWarning;
  if (frameCntBright_ >= kWarningFrames) return VideoProcessingModule::kBrightWarning;
  return VideoProcessingModule::kNoWarning;
}

}  // namespace tessaromedia
