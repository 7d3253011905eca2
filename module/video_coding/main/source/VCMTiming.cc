/*
 * Works out when a frame should be rendered: the extrapolated local time of its timestamp plus
 * currentDelayMs_. IncomingTimestamp feeds the extrapolator and StopDecodeTimer the decode time
 * statistics. The two UpdateCurrentDelay overloads move the current delay towards a target made of
 * required delay, decode time and render delay, but not below the minimum total delay. Public
 * methods take critSect_, and the methods ending in Locked expect it to be held.
 */
#include "module/video_coding/main/source/VCMTiming.h"

#include <algorithm>
#include <cassert>

#include "module/video_coding/main/source/VCMEncodedFrame.h"
#include "module/video_coding/main/source/VCMTimestampExtrapolator.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

// Without a master this object creates and owns the extrapolator. Otherwise it borrows the
// master's, so the master has to outlive it, and both work on the same clock fit.
VCMTiming::VCMTiming(TickTimeBase* clock, int32_t vcmId, int32_t timingId, VCMTiming* masterTiming)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      vcmId_(vcmId),
      clock_(clock),
      timingId_(timingId),
      master_(masterTiming == nullptr),
      ownExtrapolator_(masterTiming == nullptr
                           ? std::make_unique<VCMTimestampExtrapolator>(clock, vcmId, timingId)
                           : nullptr),
      tsExtrapolator_(masterTiming == nullptr ? ownExtrapolator_.get()
                                              : masterTiming->tsExtrapolator_) {}

VCMTiming::~VCMTiming() = default;

void VCMTiming::Reset(int64_t nowMs) {
  CriticalSectionScoped lock(critSect_.get());
  // The fit may be shared, so resetting one timing restarts it for the other as well.
  tsExtrapolator_->Reset(nowMs);
  codecTimer_.Reset();
  renderDelayMs_ = kDefaultRenderDelayMs;
  minTotalDelayMs_ = 0;
  requiredDelayMs_ = 0;
  // 0 also means not set yet: the next UpdateCurrentDelay with a frame timestamp jumps straight to
  // the target.
  currentDelayMs_ = 0;
  prevFrameTimestamp_ = 0;
}

void VCMTiming::ResetDecodeTime() {
  CriticalSectionScoped lock(critSect_.get());
  codecTimer_.Reset();
}

void VCMTiming::SetRenderDelay(uint32_t renderDelayMs) {
  CriticalSectionScoped lock(critSect_.get());
  renderDelayMs_ = renderDelayMs;
}

void VCMTiming::SetMinimumTotalDelay(uint32_t minTotalDelayMs) {
  CriticalSectionScoped lock(critSect_.get());
  minTotalDelayMs_ = minTotalDelayMs;
}

void VCMTiming::SetRequiredDelay(uint32_t requiredDelayMs) {
  CriticalSectionScoped lock(critSect_.get());
  if (requiredDelayMs != requiredDelayMs_) {
    if (master_) {
      Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, timingId_),
                 "Desired jitter buffer level: %u ms", requiredDelayMs);
    }
    requiredDelayMs_ = requiredDelayMs;
  }
}

// Moves the delay towards the target at a limited rate per second of media time, so playback
// speeds up or slows down gradually.
void VCMTiming::UpdateCurrentDelay(uint32_t frameTimestamp) {
  CriticalSectionScoped lock(critSect_.get());
  const uint32_t targetDelayMs = std::max(TargetDelayInternalLocked(), minTotalDelayMs_);
  if (currentDelayMs_ == 0) {
    currentDelayMs_ = targetDelayMs;
  } else if (targetDelayMs != currentDelayMs_) {
    // The signed difference across the wrap, in 64 bits: 100 x a 32-bit difference overflows.
    const int64_t mediaTicks = static_cast<int32_t>(frameTimestamp - prevFrameTimestamp_);
    if (mediaTicks < 0) {
      // The stream restarted at a lower timestamp: no media time passed to move by.
      prevFrameTimestamp_ = frameTimestamp;
      return;
    }
    // A frame 3000 ticks after the last one may change the delay by a thirtieth of the rate per
    // second; at 100 ms per second that would be 3 ms.
    const int64_t maxChangeMs = kDelayMaxChangeMsPerS * mediaTicks / 90000;
    // Leaves prevFrameTimestamp_ as it is, so the ticks of closely spaced frames add up until they
    // allow a whole millisecond.
    if (maxChangeMs <= 0) return;
    const int64_t delayDiffMs = std::clamp<int64_t>(
        int64_t{targetDelayMs} - currentDelayMs_, -maxChangeMs, maxChangeMs);
    currentDelayMs_ = static_cast<uint32_t>(int64_t{currentDelayMs_} + delayDiffMs);
  }
  prevFrameTimestamp_ = frameTimestamp;
}

// Raises the delay by as much as decoding started too late, up to the target. Rendering at 1000
// with 20 ms decode time and 10 ms render delay needs a start by 970; starting at 985 is 15 ms
// late, so a delay of 50 becomes 65, or 60 if that is the target.
void VCMTiming::UpdateCurrentDelay(int64_t renderTimeMs, int64_t actualDecodeTimeMs) {
  CriticalSectionScoped lock(critSect_.get());
  const uint32_t targetDelayMs = std::max(TargetDelayInternalLocked(), minTotalDelayMs_);
  const int64_t delayedMs =
      actualDecodeTimeMs - (renderTimeMs - MaxDecodeTimeMsLocked() - renderDelayMs_);
  // Decoding started early enough, so the delay stays; this overload doesn't shrink it for being
  // early.
  if (delayedMs < 0) return;
  if (int64_t{currentDelayMs_} + delayedMs > targetDelayMs) {
    currentDelayMs_ = targetDelayMs;
  } else {
    currentDelayMs_ += static_cast<uint32_t>(delayedMs);
  }
}

int32_t VCMTiming::StopDecodeTimer(uint32_t timeStamp, int64_t startTimeMs, int64_t nowMs) {
  CriticalSectionScoped lock(critSect_.get());
  // Read before the timer takes in this frame, so the trace shows the estimate that applied while
  // it was being decoded.
  const int32_t maxDecTimeMs = MaxDecodeTimeMsLocked();
  const int32_t timeDiffMs = codecTimer_.StopTimer(startTimeMs, nowMs);
  if (timeDiffMs < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(vcmId_, timingId_), "Codec timer error: %d",
               timeDiffMs);
    assert(false);
  }
  if (master_) {
    Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, timingId_),
               "Frame decoded: timeStamp=%u decTime=%d maxDecTime=%u, at %u", timeStamp,
               timeDiffMs, static_cast<uint32_t>(maxDecTimeMs), MaskWord64ToUWord32(nowMs));
  }
  return 0;
}

void VCMTiming::IncomingTimestamp(uint32_t timeStamp, int64_t lastPacketTimeMs) {
  CriticalSectionScoped lock(critSect_.get());
  // The extrapolator traces only for the master timing.
  tsExtrapolator_->Update(lastPacketTimeMs, timeStamp, master_);
}

int64_t VCMTiming::RenderTimeMs(uint32_t frameTimestamp, int64_t nowMs) const {
  CriticalSectionScoped lock(critSect_.get());
  return RenderTimeMsInternalLocked(frameTimestamp, nowMs);
}

int64_t VCMTiming::RenderTimeMsInternalLocked(uint32_t frameTimestamp, int64_t nowMs) const {
  int64_t estimatedCompleteTimeMs = tsExtrapolator_->ExtrapolateLocalTime(frameTimestamp);
  const int32_t traceId = VCMId(vcmId_, timingId_);
  // An extrapolator without data answers -1, which can't look too far ahead of a normal clock and
  // goes on to the fallback below. For a timestamp that is too early the caller gets -1, and
  // nothing is changed here.
  if (estimatedCompleteTimeMs - nowMs > kMaxAheadMs) {
    if (master_) {
      Trace::Add(kLevelDebug, kModuleVideoCoding, traceId,
                 "Timestamp arrived 2 seconds early, reset statistics");
    }
    return -1;
  }
  if (master_) {
    Trace::Add(kLevelDebug, kModuleVideoCoding, traceId, "ExtrapolateLocalTime(%u)=%u ms",
               frameTimestamp, MaskWord64ToUWord32(estimatedCompleteTimeMs));
  }
  // Without a fit the frame is taken as complete now and rendered currentDelayMs_ later.
  if (estimatedCompleteTimeMs == -1) estimatedCompleteTimeMs = nowMs;
  const int64_t renderTimeMs = estimatedCompleteTimeMs + currentDelayMs_;
  if (master_) {
    Trace::Add(kLevelDebug, kModuleVideoCoding, traceId,
               "Render frame %u at %u. Render delay %u, required delay %u, max decode time %u, "
               "min total delay %u",
               frameTimestamp, MaskWord64ToUWord32(renderTimeMs), renderDelayMs_,
               requiredDelayMs_, static_cast<uint32_t>(MaxDecodeTimeMsLocked()), minTotalDelayMs_);
  }
  return renderTimeMs;
}

int32_t VCMTiming::MaxDecodeTimeMsLocked() const {
  // The delta frame estimate is used for all frames, key frames included.
  const int32_t decodeTimeMs = codecTimer_.RequiredDecodeTimeMs(kVideoFrameDelta);
  if (decodeTimeMs < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(vcmId_, timingId_),
               "Negative maximum decode time: %d", decodeTimeMs);
    return -1;
  }
  return decodeTimeMs;
}

uint32_t VCMTiming::MaxWaitingTime(int64_t renderTimeMs, int64_t nowMs) const {
  CriticalSectionScoped lock(critSect_.get());
  // The time left before decoding has to start: rendering at 1000, now 900, 20 ms decode time and
  // 10 ms render delay leave 70 ms. A start already missed gives 0.
  const int64_t maxWaitTimeMs = renderTimeMs - nowMs - MaxDecodeTimeMsLocked() - renderDelayMs_;
  return maxWaitTimeMs < 0 ? 0 : static_cast<uint32_t>(maxWaitTimeMs);
}

uint32_t VCMTiming::TargetVideoDelay() const {
  CriticalSectionScoped lock(critSect_.get());
  return TargetDelayInternalLocked();
}

// The minimum total delay is not part of this sum. The UpdateCurrentDelay overloads apply it
// themselves, while TargetVideoDelay reports the value without it.
uint32_t VCMTiming::TargetDelayInternalLocked() const {
  return requiredDelayMs_ + static_cast<uint32_t>(MaxDecodeTimeMsLocked()) + renderDelayMs_;
}

uint32_t VCMTiming::CurrentDelayMs() const {
  CriticalSectionScoped lock(critSect_.get());
  return currentDelayMs_;
}

}  // namespace tessaromedia
