#pragma once

#include <cstdint>
#include <memory>

#include "module/video_coding/main/source/VCMExpFilter.h"
#include "module/video_coding/main/source/VCMProtectionMethod.h"

namespace tessaromedia {

enum FilterPacketLossMode {
  kNoFilter = 0,   // the loss as reported
  kAvgFilter = 1,  // a slow exponential average
  kMaxFilter = 2,  // the largest loss of the last 10 s (1 s windows)
};

struct VCMLossProbabilitySample {
  uint8_t lossPr255 = 0;
  int64_t timeMs = -1;  // -1: empty
};

// The channel state the protection method works from (round trip, loss, rates, packets per
// frame, frame size, layers) and the one selected method.
// Not thread-safe: media optimisation calls it under the module's send lock.
class VCMLossProtectionLogic {
 public:
  static constexpr int kLossPrHistorySize = 10;

  explicit VCMLossProtectionLogic(int64_t nowMs);
  ~VCMLossProtectionLogic();

  VCMLossProtectionLogic(const VCMLossProtectionLogic&) = delete;
  VCMLossProtectionLogic& operator=(const VCMLossProtectionLogic&) = delete;

  // Selects a new method of `newMethodType`; false when that kind is selected already (its state
  // stays) or the kind is unknown (no method then).
  bool SetMethod(VCMProtectionMethodType newMethodType);
  // Drops the method when it is of `method`'s kind; false without a method.
  bool RemoveMethod(VCMProtectionMethodType method);

  void UpdateRtt(uint32_t rtt) { rtt_ = rtt; }
  void UpdateBitRate(float bitRate) { bitRate_ = bitRate; }
  void UpdateFrameRate(float frameRate) { frameRate_ = frameRate; }
  void UpdateKeyFrameSize(float keyFrameSize) { keyFrameSize_ = keyFrameSize; }
  void UpdateFrameSize(uint16_t width, uint16_t height) {
    codecWidth_ = width;
    codecHeight_ = height;
  }
  void UpdateLayerCount(int numLayers) { numLayers_ = numLayers == 0 ? 1 : numLayers; }
  void UpdateReportedLoss(float lossPr255) { residualPacketLossFec_ = lossPr255; }
  void UpdateFilteredLoss(uint8_t packetLossEnc) { lossPr_ = packetLossEnc / 255.0f; }
  void UpdatePacketsPerDeltaFrame(float nPackets, int64_t nowMs);
  void UpdatePacketsPerKeyFrame(float nPackets, int64_t nowMs);

  // The loss to protect against (0-255), by `filterMode`, after taking this report.
  uint8_t FilteredLoss(int64_t nowMs, FilterPacketLossMode filterMode, uint8_t lossPr255);

  // Updates the selected method from the channel state; false without a method.
  bool UpdateMethodParameters();
  VCMProtectionMethod* CurrentMethod() const { return selectedMethod_.get(); }
  VCMProtectionMethodType CurrentMethodType() const;

  void Reset(int64_t nowMs);
  void Release() { selectedMethod_.reset(); }

 private:
  void UpdateMaxLossHistory(uint8_t lossPr255, int64_t nowMs);
  uint8_t MaxFilteredLossPr(int64_t nowMs) const;

  std::unique_ptr<VCMProtectionMethod> selectedMethod_;
  VCMProtectionParameters currentParameters_;
  uint32_t rtt_ = 0;
  float lossPr_ = 0.0f;
  float bitRate_ = 0.0f;
  float frameRate_ = 0.0f;
  float keyFrameSize_ = 0.0f;
  uint8_t fecRateKey_ = 0;
  uint8_t fecRateDelta_ = 0;
  int64_t lastPrUpdateT_ = 0;
  int64_t lastPacketPerFrameUpdateT_ = 0;
  int64_t lastPacketPerFrameUpdateTKey_ = 0;
  VCMExpFilter lossPr255_{0.9999f};
  VCMLossProbabilitySample lossPrHistory_[kLossPrHistorySize];
  uint8_t shortMaxLossPr255_ = 0;
  VCMExpFilter packetsPerFrame_{0.9999f};
  VCMExpFilter packetsPerFrameKey_{0.9999f};
  float residualPacketLossFec_ = 0.0f;
  uint16_t codecWidth_ = 0;
  uint16_t codecHeight_ = 0;
  int numLayers_ = 1;
};

}  // namespace tessaromedia
