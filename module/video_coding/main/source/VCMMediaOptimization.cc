/*
 * Splits the available send rate between video and loss protection, and steers the frame dropper
 * and the quality selection with the result. SetTargetRates() takes each network report, updates
 * the loss logic, asks the protection callback what was really sent, and leaves the encoder what
 * protection does not need. Around each frame, DropFrame() leaks the dropper and
 * UpdateWithEncodedData() fills it again with the encoded size. Two short histories, of incoming
 * frame times and of encoded sizes, give the measured frame rate and bit rate. SetEncodingData()
 * sets the starting point for all of this.
 */
#include "module/video_coding/main/source/VCMMediaOptimization.h"

#include <algorithm>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/video_coding/main/source/FrameDropper.h"
#include "module/video_coding/main/source/VCMContentMetricsProcessing.h"
#include "module/video_coding/main/source/VCMLossProtectionLogic.h"
#include "module/video_coding/main/source/VCMQmResolution.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

VCMMediaOptimization::VCMMediaOptimization(int32_t id, TickTimeBase* clock)
    : id_(id),
      clock_(clock),
      frameDropper_(std::make_unique<FrameDropper>(id)),
      lossProtLogic_(std::make_unique<VCMLossProtectionLogic>(clock->MillisecondTimestamp())),
      content_(std::make_unique<VCMContentMetricsProcessing>()),
      qmResolution_(std::make_unique<VCMQmResolution>()) {
  // -1 marks an empty slot; ProcessIncomingFrameRate() stops at the first one.
  std::fill(std::begin(incomingFrameTimes_), std::end(incomingFrameTimes_), -1);
}

VCMMediaOptimization::~VCMMediaOptimization() = default;

// Resetting the loss logic drops its method, so protection has to be enabled again afterwards. The
// registered callbacks, enableQm_ and maxPayloadSize_ stay as they are.
int32_t VCMMediaOptimization::Reset() {
  const int64_t nowMs = clock_->MillisecondTimestamp();
  std::fill(std::begin(incomingFrameTimes_), std::end(incomingFrameTimes_), -1);
  incomingFrameRate_ = 0.0f;
  frameDropper_->Reset();
  lossProtLogic_->Reset(nowMs);
  frameDropper_->SetRates(0, 0);
  content_->Reset();
  qmResolution_->Reset();
  lossProtLogic_->UpdateFrameRate(incomingFrameRate_);
  lossProtLogic_->Reset(nowMs);
  targetBitRate_ = 0;
  codecWidth_ = 0;
  codecHeight_ = 0;
  userFrameRate_ = 0.0f;
  keyFrameCnt_ = 0;
  deltaFrameCnt_ = 0;
  lastQMUpdateTime_ = 0;
  lastChangeTime_ = 0;
  for (EncodedFrameSample& sample : encodedFrameSamples_) sample = EncodedFrameSample{};
  avgSentBitRateBps_ = 0.0f;
  numLayers_ = 1;
  return VCM_OK;
}

int32_t VCMMediaOptimization::SetEncodingData(VideoCodecType sendCodecType, int32_t maxBitRate,
                                              uint32_t frameRate, uint32_t bitRate,
                                              uint16_t width, uint16_t height, int numLayers) {
  // Starts the waiting time that SetTargetRates() checks, so no quality decision falls right after
  // new settings.
  lastChangeTime_ = clock_->MillisecondTimestamp();
  content_->Reset();
  content_->UpdateFrameRate(frameRate);
  maxBitRate_ = maxBitRate;
  sendCodecType_ = sendCodecType;
  targetBitRate_ = bitRate;
  lossProtLogic_->UpdateBitRate(static_cast<float>(bitRate));
  lossProtLogic_->UpdateFrameRate(static_cast<float>(frameRate));
  lossProtLogic_->UpdateFrameSize(width, height);
  lossProtLogic_->UpdateLayerCount(numLayers);
  frameDropper_->Reset();
  frameDropper_->SetRates(static_cast<float>(bitRate), static_cast<float>(frameRate));
  userFrameRate_ = static_cast<float>(frameRate);
  codecWidth_ = width;
  codecHeight_ = height;
  // A layer count of 0 is taken as 1, as the loss logic does too.
  numLayers_ = std::max(numLayers, 1);
  return qmResolution_->Initialize(static_cast<float>(bitRate), userFrameRate_, width, height,
                                   numLayers_);
}

// Rates are in kbps here, while the callback reports in bps. Example: with 1000 kbps available and
// 600000 bps of video, 100000 of retransmissions and 300000 of FEC sent, the overhead share is
// 0.4, so 400 kbps go to protection and 600 are returned as the target. At a share of 0.7 the cap
// of one half applies and 500 are returned.
uint32_t VCMMediaOptimization::SetTargetRates(uint32_t bitRate, uint8_t fractionLost,
                                              uint32_t roundTripTimeMs) {
  const int64_t nowMs = clock_->MillisecondTimestamp();
  VCMProtectionMethod* selectedMethod = lossProtLogic_->CurrentMethod();
  lossProtLogic_->UpdateBitRate(static_cast<float>(bitRate));
  lossProtLogic_->UpdateRtt(roundTripTimeMs);
  lossProtLogic_->UpdateReportedLoss(fractionLost);
  // The measured rate can be 0 before frames arrive; the loss logic gets at least 1.
  const float sentFrameRate = std::max(SentFrameRate(), 1.0f);
  lossProtLogic_->UpdateFrameRate(sentFrameRate);
  fractionLost_ = fractionLost;
  // Protect against the worst loss of the last seconds, not the last report alone.
  const uint8_t filteredLoss = lossProtLogic_->FilteredLoss(nowMs, kMaxFilter, fractionLost);
  lossProtLogic_->UpdateFilteredLoss(filteredLoss);

  uint32_t protectionOverheadKbps = 0;
  float sentVideoRateKbps = 0.0f;
  if (selectedMethod != nullptr) {
    // The order matters: the method takes the content averages and then the channel state before
    // UpdateProtectionCallback() reads its factors.
    selectedMethod->UpdateContentMetrics(content_->ShortTermAvgData());
    lossProtLogic_->UpdateMethodParameters();
    // These must start at 0, because without a registered callback nobody writes them. The total
    // is then 0, the division is skipped and no overhead is taken off.
    uint32_t sentVideoRateBps = 0;
    uint32_t sentNackRateBps = 0;
    uint32_t sentFecRateBps = 0;
    UpdateProtectionCallback(selectedMethod, &sentVideoRateBps, &sentNackRateBps,
                             &sentFecRateBps);
    // Summed in 64 bits so that three 32-bit rates cannot wrap.
    const uint64_t sentTotalRateBps =
        uint64_t{sentVideoRateBps} + sentNackRateBps + sentFecRateBps;
    if (sentTotalRateBps > 0) {
      protectionOverheadKbps = static_cast<uint32_t>(
          bitRate * static_cast<double>(uint64_t{sentNackRateBps} + sentFecRateBps) /
              sentTotalRateBps +
          0.5);
    }
    // At most half the rate goes to protection.
    protectionOverheadKbps = std::min(protectionOverheadKbps, bitRate / 2);
    sentVideoRateKbps = static_cast<float>(sentVideoRateBps) / 1000.0f;
  }
  // Cannot wrap below zero, since the overhead is at most half of bitRate.
  targetBitRate_ = bitRate - protectionOverheadKbps;
  frameDropper_->SetRates(static_cast<float>(targetBitRate_), 0);

  if (enableQm_) {
    qmResolution_->UpdateRates(static_cast<float>(targetBitRate_), sentVideoRateKbps,
                               incomingFrameRate_, fractionLost_);
    // Both intervals must have passed: since the last quality decision and since the last change
    // of the encoder settings.
    if (nowMs - lastQMUpdateTime_ >= kQmMinIntervalMs &&
        nowMs - lastChangeTime_ >= kQmMinIntervalMs) {
      SelectQuality();
    }
    content_->ResetShortTermAvgData();
  }
  return targetBitRate_;
}

// Hands the method's factors for delta and key frames to the callback, which reports the rates
// sent through the three pointers. Without a callback the outputs are left untouched, so the
// caller has to initialise them.
void VCMMediaOptimization::UpdateProtectionCallback(VCMProtectionMethod* selectedMethod,
                                                    uint32_t* videoRateBps,
                                                    uint32_t* nackOverheadRateBps,
                                                    uint32_t* fecOverheadRateBps) {
  if (videoProtectionCallback_ == nullptr) return;
  FecParameters deltaFecParams;
  FecParameters keyFecParams;
  deltaFecParams.fec_rate = selectedMethod->DeltaProtectionFactor();
  keyFecParams.fec_rate = selectedMethod->KeyProtectionFactor();
  deltaFecParams.use_unequal_protection = selectedMethod->DeltaUepProtection();
  keyFecParams.use_unequal_protection = selectedMethod->KeyUepProtection();
  deltaFecParams.max_frames = selectedMethod->MaxFramesFec();
  keyFecParams.max_frames = selectedMethod->MaxFramesFec();
  videoProtectionCallback_->ProtectionRequest(&deltaFecParams, &keyFecParams, videoRateBps,
                                              nackOverheadRateBps, fecOverheadRateBps);
}

void VCMMediaOptimization::EnableProtectionMethod(bool enable, VCMProtectionMethodType method) {
  bool updated = false;
  if (enable) {
    updated = lossProtLogic_->SetMethod(method);
  } else {
    lossProtLogic_->RemoveMethod(method);
  }
  // A newly built method has not seen the channel state yet, so it gets it at once. Enabling the
  // kind already selected changes nothing.
  if (updated) lossProtLogic_->UpdateMethodParameters();
}

VCMProtectionMethodType VCMMediaOptimization::SelectedMethodType() const {
  return lossProtLogic_->CurrentMethodType();
}

const VCMProtectionMethod* VCMMediaOptimization::SelectedMethod() const {
  return lossProtLogic_->CurrentMethod();
}

void VCMMediaOptimization::EnableFrameDropper(bool enable) { frameDropper_->Enable(enable); }

int32_t VCMMediaOptimization::RegisterProtectionCallback(
    VCMProtectionCallback* protectionCallback) {
  // Only the pointer is kept, so the object must stay alive until another one or null is
  // registered.
  videoProtectionCallback_ = protectionCallback;
  return VCM_OK;
}

int32_t VCMMediaOptimization::RegisterVideoQMCallback(VCMQMSettingsCallback* videoQMSettings) {
  videoQMSettingsCallback_ = videoQMSettings;
  // Registering a callback is what switches quality selection on, and null switches it off. After
  // UpdateContentData() has turned it off, a new registration turns it on again.
  enableQm_ = videoQMSettings != nullptr;
  return VCM_OK;
}

void VCMMediaOptimization::UpdateContentData(const VideoContentMetrics* contentMetrics) {
  if (contentMetrics == nullptr) {
    // Without measures no quality decision can be made.
    enableQm_ = false;
    qmResolution_->Reset();
    return;
  }
  content_->UpdateContentData(contentMetrics);
}

int32_t VCMMediaOptimization::SelectQuality() {
  qmResolution_->ResetContentState();
  qmResolution_->UpdateContent(content_->LongTermAvgData());
  VCMResolutionScale* qm = nullptr;
  const int32_t ret = qmResolution_->SelectResolution(&qm);
  // On failure the rates, the content averages and lastQMUpdateTime_ stay, so the next
  // SetTargetRates() may try again. On success the waiting time restarts even when nothing was
  // changed.
  if (ret < 0) return ret;
  QMUpdate(qm);
  qmResolution_->ResetRates();
  lastQMUpdateTime_ = clock_->MillisecondTimestamp();
  content_->Reset();
  return VCM_OK;
}

bool VCMMediaOptimization::QMUpdate(const VCMResolutionScale* qm) {
  if (!qm->change_resolution_spatial && !qm->change_resolution_temporal) return false;
  if (qm->change_resolution_temporal) {
    // With the history emptied below, ProcessIncomingFrameRate() finds no earlier frame and leaves
    // this value alone, so the selected rate holds until new frames can be measured.
    incomingFrameRate_ = qm->frame_rate;
    // The measured rate starts over at the new rate.
    std::fill(std::begin(incomingFrameTimes_), std::end(incomingFrameTimes_), -1);
  }
  if (qm->change_resolution_spatial) {
    codecWidth_ = qm->codec_width;
    codecHeight_ = qm->codec_height;
  }
  Trace::Add(kLevelDebug, kModuleVideoCoding, id_,
             "Resolution change from QM select: W = %d, H = %d, FR = %f", qm->codec_width,
             qm->codec_height, qm->frame_rate);
  // The fraction is cut off for the callback and the content metrics (12.5 becomes 12), while
  // qmResolution_ gets the exact rate.
  const uint32_t frameRate = static_cast<uint32_t>(qm->frame_rate);
  if (videoQMSettingsCallback_ != nullptr) {
    videoQMSettingsCallback_->SetQmSettings(frameRate, codecWidth_, codecHeight_);
  }
  content_->UpdateFrameRate(frameRate);
  qmResolution_->UpdateCodecParameters(qm->frame_rate, codecWidth_, codecHeight_);
  return true;
}

void VCMMediaOptimization::UpdateIncomingFrameRate() {
  const int64_t nowMs = clock_->MillisecondTimestamp();
  // Shifts from the end so that slot 0 is the newest time and ages grow with the index, which the
  // early break in ProcessIncomingFrameRate() relies on.
  for (int i = kFrameCountHistorySize - 1; i > 0; --i) {
    incomingFrameTimes_[i] = incomingFrameTimes_[i - 1];
  }
  incomingFrameTimes_[0] = nowMs;
  ProcessIncomingFrameRate(nowMs);
}

// Counts the earlier frames inside the window and divides by the time back to the oldest of them.
// Frames at 0, 33, 66 and 99 ms, measured at 99, give 3 frames over 99 ms, about 30.3 per second;
// slot 0 is not counted, so the number matches the intervals. With no earlier frame in the window
// the last rate stays.
void VCMMediaOptimization::ProcessIncomingFrameRate(int64_t nowMs) {
  int num = 1;
  int nrOfFrames = 0;
  for (; num < kFrameCountHistorySize - 1; ++num) {
    if (incomingFrameTimes_[num] == -1 || nowMs - incomingFrameTimes_[num] > kFrameHistoryWinMs) {
      break;
    }
    ++nrOfFrames;
  }
  if (num > 1) {
    const int64_t diff = nowMs - incomingFrameTimes_[num - 1];
    incomingFrameRate_ = 1.0f;
    // Frames that all carry the current time would divide by zero; the rate is then 1.
    if (diff > 0) incomingFrameRate_ = nrOfFrames * 1000.0f / static_cast<float>(diff);
  }
}

uint32_t VCMMediaOptimization::InputFrameRate() {
  // Measured against the present time, so the rate sinks while no new frames come in.
  ProcessIncomingFrameRate(clock_->MillisecondTimestamp());
  return static_cast<uint32_t>(incomingFrameRate_ + 0.5f);
}

float VCMMediaOptimization::SentFrameRate() {
  return frameDropper_->ActualFrameRate(InputFrameRate());
}

bool VCMMediaOptimization::DropFrame() {
  frameDropper_->Leak(InputFrameRate());
  return frameDropper_->DropFrame();
}

int32_t VCMMediaOptimization::UpdateWithEncodedData(uint32_t encodedLength,
                                                    PayloadFrameType encodedFrameType) {
  const int64_t nowMs = clock_->MillisecondTimestamp();
  UpdateBitRateEstimate(encodedLength, nowMs);
  // An empty frame only refreshes the bit rate estimate; it is not counted and does not fill the
  // dropper.
  if (encodedLength == 0) return VCM_OK;
  // Golden frames are handled as key frames throughout, in the counters as well.
  const bool deltaFrame =
      encodedFrameType != kVideoFrameKey && encodedFrameType != kVideoFrameGolden;
  frameDropper_->Fill(encodedLength, deltaFrame);
  if (maxPayloadSize_ > 0) {
    // Kept as a fraction, not rounded up: 3000 bytes at a payload size of 1200 count as 2.5
    // packets.
    const float packets =
        static_cast<float>(encodedLength) / static_cast<float>(maxPayloadSize_);
    if (deltaFrame) {
      lossProtLogic_->UpdatePacketsPerDeltaFrame(packets, nowMs);
    } else {
      lossProtLogic_->UpdatePacketsPerKeyFrame(packets, nowMs);
    }
    if (enableQm_) {
      qmResolution_->UpdateEncodedSize(encodedLength, static_cast<uint8_t>(encodedFrameType));
    }
  }
  if (!deltaFrame) lossProtLogic_->UpdateKeyFrameSize(static_cast<float>(encodedLength));
  if (deltaFrame) {
    ++deltaFrameCnt_;
  } else {
    ++keyFrameCnt_;
  }
  return VCM_OK;
}

// Averages the sizes inside the window over the time since the oldest of them, in bps, and stores
// the new size if it is positive. With one sample of 5000 bytes from 500 ms ago and 5000 new
// bytes, that is 10000 * 8 * 1000 / 500 = 160000.
float VCMMediaOptimization::UpdateBitRateEstimate(int64_t encodedLength, int64_t nowMs) {
  // Samples fill from the last slot toward the first; a higher slot holds an older sample.
  int slot = kEncodedSampleCount - 1;
  int64_t frameSizeSum = 0;
  int64_t timeOldest = -1;
  for (; slot >= 0; --slot) {
    const EncodedFrameSample& sample = encodedFrameSamples_[slot];
    // The loop leaves `slot` at the first free place, or at -1 when the array is full.
    if (sample.sizeBytes == -1) break;
    if (nowMs - sample.timeCompleteMs < kBitrateAverageWinMs) {
      frameSizeSum += sample.sizeBytes;
      // The scan runs from old to new, so the first sample inside the window is the oldest one.
      if (timeOldest == -1) timeOldest = sample.timeCompleteMs;
    }
  }
  const bool store = encodedLength > 0;
  if (store) {
    if (slot < 0) {
      // A full array moves up by one; this drops the oldest sample and frees slot 0.
      for (int i = kEncodedSampleCount - 1; i > 0; --i) {
        encodedFrameSamples_[i] = encodedFrameSamples_[i - 1];
      }
      slot = 0;
    }
    encodedFrameSamples_[slot].sizeBytes = encodedLength;
    encodedFrameSamples_[slot].timeCompleteMs = nowMs;
  }
  if (timeOldest > -1) {
    // At least 1 ms, so samples from the same millisecond do not divide by zero.
    const int64_t denominator = std::max<int64_t>(nowMs - timeOldest, 1);
    avgSentBitRateBps_ = static_cast<float>(
        static_cast<double>(frameSizeSum + (store ? encodedLength : 0)) * 8 * 1000 / denominator);
  } else if (store) {
    // With nothing else in the window there is no time span to divide by, so the frame counts as
    // one second's data: 2000 bytes give 16000 bps.
    avgSentBitRateBps_ = static_cast<float>(encodedLength * 8);
  } else {
    avgSentBitRateBps_ = 0.0f;
  }
  return avgSentBitRateBps_;
}

float VCMMediaOptimization::SentBitRate() {
  // The length of -1 makes this a pure query: old samples are weighed against the present time and
  // none is stored. The result is in kbps.
  return UpdateBitRateEstimate(-1, clock_->MillisecondTimestamp()) / 1000.0f;
}

int32_t VCMMediaOptimization::SentFrameCount(VCMFrameCount& frameCount) const {
  frameCount.numDeltaFrames = deltaFrameCnt_;
  frameCount.numKeyFrames = keyFrameCnt_;
  return VCM_OK;
}

}  // namespace tessaromedia
