/*
 * Turns reports of loss, round trip, rates and packet counts into the parameter set of one
 * selected protection method. Updates only store or filter a value; nothing reaches the method
 * until UpdateMethodParameters() copies the whole set over, so callers update first and push
 * afterwards. Loss is kept both as a slow average and as a history of window maxima, and the
 * filter mode picks which one is reported. The caller supplies the time, and each filter measures
 * its interval from its own last update.
 */
#include "module/video_coding/main/source/VCMLossProtectionLogic.h"

#include <algorithm>

namespace tessaromedia {

namespace {

constexpr int64_t kLossPrShortFilterWinMs = 1000;
constexpr int64_t kLossPrHistoryWinMs = 10000;
constexpr float kSlowFilterAlpha = 0.9999f;
constexpr int32_t kLowRttNackThresholdMs = 20;

}  // namespace

VCMLossProtectionLogic::VCMLossProtectionLogic(int64_t nowMs) { Reset(nowMs); }

VCMLossProtectionLogic::~VCMLossProtectionLogic() { Release(); }

bool VCMLossProtectionLogic::SetMethod(VCMProtectionMethodType newMethodType) {
  if (selectedMethod_ != nullptr && selectedMethod_->Type() == newMethodType) return false;
  // Assigning the new object destroys the old one, so a pointer taken earlier from CurrentMethod()
  // must not be used after a switch.
  switch (newMethodType) {
    case VCMProtectionMethodType::kNack:
      selectedMethod_ = std::make_unique<VCMNackMethod>();
      return true;
    case VCMProtectionMethodType::kFec:
      selectedMethod_ = std::make_unique<VCMFecMethod>();
      return true;
    case VCMProtectionMethodType::kNackFec:
      selectedMethod_ = std::make_unique<VCMNackFecMethod>(kLowRttNackThresholdMs, -1);
      return true;
    default:
      selectedMethod_.reset();
      return false;
  }
}

// True only means that some method was selected at the time of the call; one of another kind stays
// in place.
bool VCMLossProtectionLogic::RemoveMethod(VCMProtectionMethodType method) {
  if (selectedMethod_ == nullptr) return false;
  if (selectedMethod_->Type() == method) selectedMethod_.reset();
  return true;
}

VCMProtectionMethodType VCMLossProtectionLogic::CurrentMethodType() const {
  return selectedMethod_ == nullptr ? VCMProtectionMethodType::kNone : selectedMethod_->Type();
}

void VCMLossProtectionLogic::UpdatePacketsPerDeltaFrame(float nPackets, int64_t nowMs) {
  packetsPerFrame_.Apply(static_cast<float>(nowMs - lastPacketPerFrameUpdateT_), nPackets);
  lastPacketPerFrameUpdateT_ = nowMs;
}

void VCMLossProtectionLogic::UpdatePacketsPerKeyFrame(float nPackets, int64_t nowMs) {
  packetsPerFrameKey_.Apply(static_cast<float>(nowMs - lastPacketPerFrameUpdateTKey_), nPackets);
  lastPacketPerFrameUpdateTKey_ = nowMs;
}

void VCMLossProtectionLogic::UpdateMaxLossHistory(uint8_t lossPr255, int64_t nowMs) {
  // Less than 1 s after the newest entry, a report only raises the running maximum: 10, 40, 20
  // leave it at 40 and the history as it was.
  if (lossPrHistory_[0].timeMs >= 0 && nowMs - lossPrHistory_[0].timeMs < kLossPrShortFilterWinMs) {
    shortMaxLossPr255_ = std::max(shortMaxLossPr255_, lossPr255);
    return;
  }
  // A new window starts.
  if (lossPrHistory_[0].timeMs == -1) {
    shortMaxLossPr255_ = lossPr255;
  } else {
    // Moves from the end so that no entry is overwritten before it is copied; the oldest falls out
    // and slot 0 becomes free.
    for (int i = kLossPrHistorySize - 1; i > 0; --i) lossPrHistory_[i] = lossPrHistory_[i - 1];
  }
  if (shortMaxLossPr255_ == 0) shortMaxLossPr255_ = lossPr255;
  lossPrHistory_[0].lossPr255 = shortMaxLossPr255_;
  lossPrHistory_[0].timeMs = nowMs;
  shortMaxLossPr255_ = 0;
}

uint8_t VCMLossProtectionLogic::MaxFilteredLossPr(int64_t nowMs) const {
  uint8_t maxFound = shortMaxLossPr255_;
  if (lossPrHistory_[0].timeMs == -1) return maxFound;
  for (const VCMLossProbabilitySample& sample : lossPrHistory_) {
    // Entries run from newest to oldest, so the first empty or expired one ends the search.
    if (sample.timeMs == -1 || nowMs - sample.timeMs > kLossPrHistoryWinMs) break;
    maxFound = std::max(maxFound, sample.lossPr255);
  }
  return maxFound;
}

uint8_t VCMLossProtectionLogic::FilteredLoss(int64_t nowMs, FilterPacketLossMode filterMode,
                                             uint8_t lossPr255) {
  // Both filters take the report whatever the mode, so a change of mode finds them up to date.
  UpdateMaxLossHistory(lossPr255, nowMs);
  lossPr255_.Apply(static_cast<float>(nowMs - lastPrUpdateT_), lossPr255);
  lastPrUpdateT_ = nowMs;
  switch (filterMode) {
    case kMaxFilter:
      return MaxFilteredLossPr(nowMs);
    case kAvgFilter:
      return static_cast<uint8_t>(lossPr255_.Value() + 0.5f);
    case kNoFilter:
    default:
      return lossPr255;
  }
}

bool VCMLossProtectionLogic::UpdateMethodParameters() {
  if (selectedMethod_ == nullptr) return false;
  currentParameters_.rtt = static_cast<int32_t>(rtt_);
  currentParameters_.lossPr = lossPr_;
  currentParameters_.bitRate = bitRate_;
  currentParameters_.packetsPerFrame = packetsPerFrame_.Value();
  currentParameters_.packetsPerFrameKey = packetsPerFrameKey_.Value();
  currentParameters_.frameRate = frameRate_;
  currentParameters_.keyFrameSize = keyFrameSize_;
  currentParameters_.fecRateDelta = fecRateDelta_;
  currentParameters_.fecRateKey = fecRateKey_;
  currentParameters_.residualPacketLossFec = residualPacketLossFec_;
  currentParameters_.codecWidth = codecWidth_;
  currentParameters_.codecHeight = codecHeight_;
  currentParameters_.numLayers = numLayers_;
  return selectedMethod_->UpdateParameters(&currentParameters_);
}

// Also drops the selected method, so SetMethod() must be called again afterwards. The round trip,
// bit rate, frame rate and frame size keep their values.
void VCMLossProtectionLogic::Reset(int64_t nowMs) {
  lastPrUpdateT_ = nowMs;
  lastPacketPerFrameUpdateT_ = nowMs;
  lastPacketPerFrameUpdateTKey_ = nowMs;
  lossPr255_.Reset(kSlowFilterAlpha);
  packetsPerFrame_.Reset(kSlowFilterAlpha);
  fecRateDelta_ = 0;
  fecRateKey_ = 0;
  for (VCMLossProbabilitySample& sample : lossPrHistory_) sample = VCMLossProbabilitySample{};
  shortMaxLossPr255_ = 0;
  Release();
}

}  // namespace tessaromedia
