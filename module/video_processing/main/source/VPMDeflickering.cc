/*
 * Evens out luma that pulses from frame to frame under mains light. Each call stores the frame's
 * mean and timestamp, derives the frame rate from the stored times and counts how often the means
 * swing across their average. If that swing can be an alias of 100 or 120 Hz, the frame's
 * quantiles join a short history, and a 256-entry table pulls the pixels towards targets taken
 * from it. State carries over between calls, so frames must come in order and Reset has to
 * separate one source from the next.
 */
#include "module/video_processing/main/source/VPMDeflickering.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "system_wrappers/interface/Sort.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Quantile probabilities in 1/2048: about 5, 10, 20, ..., 90, 95, 97 %.
constexpr uint32_t kProbUW16[VPMDeflickering::kNumQuants - 2] = {
    102, 205, 410, 614, 819, 1024, 1229, 1434, 1638, 1843, 1946, 1987};
// Weights of the largest against the smallest recent quantile, in 1/32768, for the low targets.
constexpr int32_t kWeightQ15[9] = {16384, 18432, 20480, 22528, 24576, 26624, 28672, 30720, 32768};
constexpr uint32_t kMaxSubsampledPixels = (1u << 21) - 1;  // keeps count x p within 32 bits
constexpr int kRowSubsampling = 3;                         // every 8th row
constexpr int32_t kDeadZone = 160;                         // 10 luma steps, in 1/16
constexpr uint32_t kMinFrequencyQ4 = 32;                   // 2 Hz
constexpr int32_t k100HzQ4 = 1600;
constexpr int32_t k120HzQ4 = 1920;
constexpr int32_t kFrequencyDeviationQ4 = 39;
constexpr uint32_t kOneFrameRateQ4 = 1440000;          // 90000 x 16
constexpr uint32_t kThirtyOneFramesRateQ4 = 44640000;  // 90000 x 16 x 31

}  // namespace

VPMDeflickering::VPMDeflickering(int32_t id) : id_(id) { Reset(); }

int32_t VPMDeflickering::ChangeUniqueId(int32_t id) {
  id_ = id;
  return 0;
}

// A zero timestamp marks an empty slot for PreDetection, so clearing the times also empties the
// history. The constructor relies on this method to fill the arrays, which have no initialisers.
void VPMDeflickering::Reset() {
  meanBufferLength_ = 0;
  frameRate_ = 0;
  std::memset(meanBuffer_, 0, sizeof(meanBuffer_));
  std::memset(timestampBuffer_, 0, sizeof(timestampBuffer_));
  // Every history row starts as the quantiles of a flat picture.
  uint8_t flat[kNumQuants];
  flat[0] = 0;
  flat[kNumQuants - 1] = 255;
  for (int i = 0; i < kNumQuants - 2; ++i) {
    flat[i + 1] = static_cast<uint8_t>((kProbUW16[i] * 255 + 1024) >> 11);
  }
  for (auto& row : quantHistUW8_) std::memcpy(row, flat, kNumQuants);
}

int32_t VPMDeflickering::ProcessFrame(uint8_t* frame, uint32_t width, uint32_t height,
                                      uint32_t timestamp, FrameStats& stats) {
  if (frame == nullptr) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Null frame pointer");
    return kVpmGeneralError;
  }
  if (width == 0 || height < 2) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Invalid frame size");
    return kVpmGeneralError;
  }
  if (!VideoProcessingModule::ValidFrameStats(stats)) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Invalid frame stats");
    return kVpmGeneralError;
  }

  // Runs for each valid frame, flicker or not, because the means must be consecutive. The return
  // value can be ignored: an unreliable estimate leaves meanBufferLength_ at 0, and DetectFlicker
  // then answers 2.
  PreDetection(timestamp, stats);
  if (DetectFlicker() != 1) return kVpmOk;

  // Quantiles of every 8th row.
  const uint32_t sampledRows = ((height - 1) >> kRowSubsampling) + 1;
  const uint64_t count64 = static_cast<uint64_t>(width) * sampledRows;
  if (count64 > kMaxSubsampledPixels) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Subsampled number of pixels too large");
    return kVpmGeneralError;
  }
  const uint32_t count = static_cast<uint32_t>(count64);
  std::vector<uint8_t> sorted(count);
  for (uint32_t i = 0; i < sampledRows; ++i) {
    std::memcpy(sorted.data() + static_cast<size_t>(i) * width,
                frame + (static_cast<size_t>(i) << kRowSubsampling) * width, width);
  }
  Sort(sorted.data(), count, kSortUInt8);
  uint8_t quants[kNumQuants];
  quants[0] = 0;
  quants[kNumQuants - 1] = 255;
  // The index stays below count because each probability is under 2048. A 320x240 frame gives 30
  // rows and 9600 samples, so the first quantile read is sorted[478].
  for (int i = 0; i < kNumQuants - 2; ++i) quants[i + 1] = sorted[(count * kProbUW16[i]) >> 11];

  std::memmove(quantHistUW8_[1], quantHistUW8_[0], (kFrameHistorySize - 1) * kNumQuants);
  std::memcpy(quantHistUW8_[0], quants, kNumQuants);

  // The range each quantile took over about half a second.
  const uint32_t frameMemory = std::min<uint32_t>((frameRate_ + 32) >> 5, kFrameHistorySize);
  // Adding 32 keeps frameMemory at 1 or more. 15 fps is stored as 240 and gives 8 rows; 30 fps
  // gives 16, cut to the 15 rows kept.
  uint8_t maxQuant[kNumQuants];
  uint8_t minQuant[kNumQuants];
  for (int q = 0; q < kNumQuants; ++q) {
    maxQuant[q] = 0;
    minQuant[q] = 255;
    for (uint32_t row = 0; row < frameMemory; ++row) {
      maxQuant[q] = std::max(maxQuant[q], quantHistUW8_[row][q]);
      minQuant[q] = std::min(minQuant[q], quantHistUW8_[row][q]);
    }
  }

  // Targets in 1/128 luma steps: the dark quantiles between the recent extremes, the bright
  // ones at their recent maximum.
  int32_t target[kNumQuants];
  for (int q = 0; q < 9; ++q) {
    // 1/32768 weights shifted by 8 leave 1/128 steps. For q = 2 with extremes 120 and 80: (20480 *
    // 120 + 12288 * 80) >> 8 = 13440, which is luma 105.
    target[q] = (kWeightQ15[q] * maxQuant[q] + (32768 - kWeightQ15[q]) * minQuant[q]) >> 8;
  }
  for (int q = 9; q < kNumQuants; ++q) target[q] = maxQuant[q] << 7;

  // Piecewise-linear map from this frame's quantiles to the targets.
  uint8_t map[256];
  // Fills all 256 entries, since the quantiles rise from 0 to 255. Each segment restarts from its
  // exact target, so the truncation in step does not build up, and the shared endpoint takes the
  // later segment's value.
  for (int q = 1; q < kNumQuants; ++q) {
    const int32_t span = quants[q] - quants[q - 1];
    const int32_t step = span > 0 ? (target[q] - target[q - 1]) / span : 0;
    uint16_t running = static_cast<uint16_t>(target[q - 1]);
    for (int j = quants[q - 1]; j <= quants[q]; ++j) {
      map[j] = static_cast<uint8_t>((running + 64) >> 7);
      running = static_cast<uint16_t>(running + step);
    }
  }
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    frame[i] = map[frame[i]];
  }
  VideoProcessingModule::ClearFrameStats(stats);
  return kVpmOk;
}

int32_t VPMDeflickering::PreDetection(uint32_t timestamp, const FrameStats& stats) {
  const int32_t meanQ4 =
      static_cast<int32_t>((static_cast<uint64_t>(stats.sum) << 4) / stats.numPixels);
  std::memmove(meanBuffer_ + 1, meanBuffer_, (kMeanBufferLength - 1) * sizeof(meanBuffer_[0]));
  std::memmove(timestampBuffer_ + 1, timestampBuffer_,
               (kMeanBufferLength - 1) * sizeof(timestampBuffer_[0]));
  meanBuffer_[0] = meanQ4;
  timestampBuffer_[0] = timestamp;

  // The unsigned difference survives a timestamp wrap. At 30 fps, 31 intervals of 3000 ticks give
  // 44640000 / 93000 = 480, which is 30 in 1/16 units.
  auto rateOver = [&](uint32_t rateTimesFrames, uint32_t index) -> uint32_t {
    const uint32_t span = timestampBuffer_[0] - timestampBuffer_[index];
    return span == 0 ? 0 : rateTimesFrames / span;
  };
  if (timestampBuffer_[kMeanBufferLength - 1] != 0) {
    frameRate_ = rateOver(kThirtyOneFramesRateQ4, kMeanBufferLength - 1);
  } else if (timestampBuffer_[1] != 0) {
    frameRate_ = rateOver(kOneFrameRateQ4, 1);
  } else {
    frameRate_ = 0;
  }

  // Two periods of the lowest frequency looked for (2 Hz): one second of frames.
  uint32_t length = frameRate_ >> 4;
  if (length == 0) length = 1;
  // From 32 fps up, a second of frames no longer fits below the buffer size; length 0 makes
  // DetectFlicker give up.
  if (length >= kMeanBufferLength) {
    meanBufferLength_ = 0;
    return 2;
  }
  meanBufferLength_ = length;
  if (timestampBuffer_[length - 1] != 0 && length != 1) {
    frameRate_ = rateOver((length - 1) * kOneFrameRateQ4, length - 1);
  } else if (timestampBuffer_[1] != 0) {
    frameRate_ = rateOver(kOneFrameRateQ4, 1);
  }
  return 0;
}

int32_t VPMDeflickering::DetectFlicker() {
  if (meanBufferLength_ < 2) return 2;
  const int32_t length = static_cast<int32_t>(meanBufferLength_);
  int64_t sum = 0;
  for (int32_t i = 0; i < length; ++i) sum += meanBuffer_[i];
  const int32_t meanOfBuffer = static_cast<int32_t>((sum + length / 2) / length);

  auto stateOf = [&](int32_t mean) {
    if (mean >= meanOfBuffer + kDeadZone) return 1;
    if (mean <= meanOfBuffer - kDeadZone) return -1;
    return 0;
  };
  // Counts swings from one side of the dead zone to the other; means inside it are passed over, so
  // small noise adds nothing. States 1, 0, -1, 1 give two crossings. When the newest mean is
  // inside the zone, the first one outside counts too.
  int32_t crossings = 0;
  int32_t deadState = stateOf(meanBuffer_[0]);
  for (int32_t i = 1; i < length; ++i) {
    const int32_t state = stateOf(meanBuffer_[i]);
    if (deadState == 0) deadState = -state;
    if (state != 0 && state + deadState == 0) {
      ++crossings;
      deadState = state;
    }
  }

  const uint32_t span = timestampBuffer_[0] - timestampBuffer_[length - 1];
  // Two crossings make one period, hence 8 rather than 16 for 1/16 Hz. 20 crossings over 87000
  // ticks give 165, about 10.3 Hz.
  const int32_t frequencyQ4 =
      span == 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(crossings) * 90000 * 8 / span);
  // Without a frame rate the aliases never climb past 120 Hz.
  if (frequencyQ4 <= static_cast<int32_t>(kMinFrequencyQ4) || frameRate_ == 0) return 2;

  int32_t alias = frequencyQ4;
  int32_t flag = 1;
  int32_t state = 0;
  const int32_t frameRate = static_cast<int32_t>(frameRate_);
  // Steps through rate - f, rate + f, 2 * rate - f and so on. At 30 fps (480) and 10 Hz (160) that
  // is 320, 640, 800, 1120, 1280, 1600, and the last is 100 Hz. Two rounds add one frame rate, so
  // the loop ends by a match or by passing 120 Hz with state 2.
  while (state == 0) {
    alias += flag * frameRate;
    alias += 2 * frequencyQ4 * (1 - 2 * flag);
    state = (std::abs(alias - k100HzQ4) <= kFrequencyDeviationQ4) +
            (std::abs(alias - k120HzQ4) <= kFrequencyDeviationQ4) +
            2 * (alias > k120HzQ4 + kFrequencyDeviationQ4);
    flag ^= 1;
  }
  return state == 1 ? 1 : 0;
}

}  // namespace tessaromedia
