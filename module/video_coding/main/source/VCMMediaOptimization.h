#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoCodec.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMProtectionMethod.h"

namespace tessaromedia {

class FrameDropper;
class VCMContentMetricsProcessing;
class VCMLossProtectionLogic;
class VCMQmResolution;
struct VCMResolutionScale;
struct VideoContentMetrics;

// The send side's rate brain: from the channel's bandwidth, loss and round trip it gives the
// encoder its target rate after setting protection aside, measures the incoming and sent frame
// rates and the sent bit rate, counts key and delta frames, drops frames to hold the target, and,
// with a quality-mode callback registered, asks at most every 10 s whether the encoder's size or
// frame rate should change. Not thread-safe: the coding module calls it under its send lock.
class VCMMediaOptimization {
 public:
  static constexpr int kFrameCountHistorySize = 90;
  static constexpr int kBitrateAverageWinMs = 1000;
  static constexpr int kEncodedSampleCount = 60;
  static constexpr int64_t kFrameHistoryWinMs = 2000;
  static constexpr int64_t kQmMinIntervalMs = 10000;

  VCMMediaOptimization(int32_t id, TickTimeBase* clock);
  ~VCMMediaOptimization();

  VCMMediaOptimization(const VCMMediaOptimization&) = delete;
  VCMMediaOptimization& operator=(const VCMMediaOptimization&) = delete;

  int32_t Reset();
  // A new send codec; answers the quality-mode selection's Initialize.
  int32_t SetEncodingData(VideoCodecType sendCodecType, int32_t maxBitRate, uint32_t frameRate,
                          uint32_t bitRate, uint16_t width, uint16_t height, int numLayers);
  void SetMtu(int32_t mtu) { maxPayloadSize_ = mtu; }
  // The encoder's target (kbit/s) for `bitRate` kbit/s available, `fractionLost` (0-255) and
  // `roundTripTimeMs`, protection overhead set aside.
  uint32_t SetTargetRates(uint32_t bitRate, uint8_t fractionLost, uint32_t roundTripTimeMs);
  void EnableProtectionMethod(bool enable, VCMProtectionMethodType method);
  void EnableFrameDropper(bool enable);
  int32_t RegisterProtectionCallback(VCMProtectionCallback* protectionCallback);
  int32_t RegisterVideoQMCallback(VCMQMSettingsCallback* videoQMSettings);
  // One frame's content measures; null means measures stopped (quality mode off).
  void UpdateContentData(const VideoContentMetrics* contentMetrics);
  // A frame arrived for encoding.
  void UpdateIncomingFrameRate();
  uint32_t InputFrameRate();
  float SentFrameRate();
  // Whether to drop the frame about to be encoded.
  bool DropFrame();
  // One encoded frame (or payload) of `encodedLength` bytes left. 0.
  int32_t UpdateWithEncodedData(uint32_t encodedLength, PayloadFrameType encodedFrameType);
  float SentBitRate();
  int32_t SentFrameCount(VCMFrameCount& frameCount) const;

  // For figures and tests.
  uint32_t TargetBitRate() const { return targetBitRate_; }
  bool QualityModeEnabled() const { return enableQm_; }
  VCMProtectionMethodType SelectedMethodType() const;
  const VCMProtectionMethod* SelectedMethod() const;

 private:
  struct EncodedFrameSample {
    int64_t sizeBytes = -1;  // -1: empty
    int64_t timeCompleteMs = -1;
  };

  void UpdateProtectionCallback(VCMProtectionMethod* selectedMethod, uint32_t* videoRateBps,
                                uint32_t* nackOverheadRateBps, uint32_t* fecOverheadRateBps);
  int32_t SelectQuality();
  bool QMUpdate(const VCMResolutionScale* qm);
  void ProcessIncomingFrameRate(int64_t nowMs);
  float UpdateBitRateEstimate(int64_t encodedLength, int64_t nowMs);

  const int32_t id_;
  TickTimeBase* const clock_;
  int32_t maxBitRate_ = 0;
  VideoCodecType sendCodecType_ = kVideoCodecUnknown;
  uint16_t codecWidth_ = 0;
  uint16_t codecHeight_ = 0;
  float userFrameRate_ = 0.0f;
  std::unique_ptr<FrameDropper> frameDropper_;
  std::unique_ptr<VCMLossProtectionLogic> lossProtLogic_;
  uint8_t fractionLost_ = 0;
  int32_t maxPayloadSize_ = 1460;
  uint32_t targetBitRate_ = 0;
  float incomingFrameRate_ = 0.0f;
  int64_t incomingFrameTimes_[kFrameCountHistorySize];
  bool enableQm_ = false;
  VCMProtectionCallback* videoProtectionCallback_ = nullptr;
  VCMQMSettingsCallback* videoQMSettingsCallback_ = nullptr;
  EncodedFrameSample encodedFrameSamples_[kEncodedSampleCount];
  float avgSentBitRateBps_ = 0.0f;
  uint32_t keyFrameCnt_ = 0;
  uint32_t deltaFrameCnt_ = 0;
  std::unique_ptr<VCMContentMetricsProcessing> content_;
  std::unique_ptr<VCMQmResolution> qmResolution_;
  int64_t lastQMUpdateTime_ = 0;
  int64_t lastChangeTime_ = 0;
  int numLayers_ = 1;
};

}  // namespace tessaromedia
