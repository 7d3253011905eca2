#pragma once

#include <cstdint>
#include <memory>

#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMCodecTimer.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class VCMTimestampExtrapolator;

// When each received frame is decoded and shown. The playout delay is the sum of the jitter
// buffer's required delay, the longest recent decode time and the render delay (at least the
// minimum total delay); the current delay follows that target at most 100 ms per second of media
// and grows when frames are decoded later than planned. A timing with no master owns the RTP
// clock fit; a slave (the dual receiver's) shares its master's.
// Any thread: its own lock guards it.
class VCMTiming {
 public:
  VCMTiming(TickTimeBase* clock, int32_t vcmId = 0, int32_t timingId = 0,
            VCMTiming* masterTiming = nullptr);
  ~VCMTiming();

  VCMTiming(const VCMTiming&) = delete;
  VCMTiming& operator=(const VCMTiming&) = delete;

  // Starts over at `nowMs` (the clock's time when negative).
  void Reset(int64_t nowMs = -1);
  void ResetDecodeTime();

  void SetRenderDelay(uint32_t renderDelayMs);
  void SetMinimumTotalDelay(uint32_t minTotalDelayMs);
  void SetRequiredDelay(uint32_t requiredDelayMs);

  // A frame with `frameTimestamp` is taken for decoding: the current delay moves toward the
  // target by what the media time since the previous frame allows.
  void UpdateCurrentDelay(uint32_t frameTimestamp);
  // A frame is decoded at `actualDecodeTimeMs`: a frame late against its plan raises the current
  // delay (up to the target).
  void UpdateCurrentDelay(int64_t renderTimeMs, int64_t actualDecodeTimeMs);

  // Records a decode that started at `startTimeMs` and ended at `nowMs`. 0.
  int32_t StopDecodeTimer(uint32_t timeStamp, int64_t startTimeMs, int64_t nowMs);
  // A frame's last packet arrived at `lastPacketTimeMs`.
  void IncomingTimestamp(uint32_t timeStamp, int64_t lastPacketTimeMs);

  // When the frame with `frameTimestamp` should be shown, or -1 when it lies more than 2 s ahead
  // of the local clock's extrapolation.
  int64_t RenderTimeMs(uint32_t frameTimestamp, int64_t nowMs) const;
  // How long a frame to be shown at `renderTimeMs` may still wait before its decoding must start.
  uint32_t MaxWaitingTime(int64_t renderTimeMs, int64_t nowMs) const;
  uint32_t TargetVideoDelay() const;

  // For the statistics and tests.
  uint32_t CurrentDelayMs() const;

 private:
  static constexpr uint32_t kDefaultRenderDelayMs = 10;
  static constexpr int64_t kMaxAheadMs = 2000;
  static constexpr int64_t kDelayMaxChangeMsPerS = 100;

  int32_t MaxDecodeTimeMsLocked() const;
  uint32_t TargetDelayInternalLocked() const;
  int64_t RenderTimeMsInternalLocked(uint32_t frameTimestamp, int64_t nowMs) const;

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  const int32_t vcmId_;
  TickTimeBase* const clock_;
  const int32_t timingId_;
  const bool master_;
  std::unique_ptr<VCMTimestampExtrapolator> ownExtrapolator_;  // a master's
  VCMTimestampExtrapolator* const tsExtrapolator_;             // the master's
  // Guarded by critSect_.
  VCMCodecTimer codecTimer_;
  uint32_t renderDelayMs_ = kDefaultRenderDelayMs;
  uint32_t minTotalDelayMs_ = 0;
  uint32_t requiredDelayMs_ = 0;
  uint32_t currentDelayMs_ = 0;
  uint32_t prevFrameTimestamp_ = 0;
};

}  // namespace tessaromedia
