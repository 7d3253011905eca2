#pragma once

#include <cstdint>
#include <memory>

namespace tessaromedia {

struct VideoContentMetrics;
class VCMQmRobustness;

enum class VCMProtectionMethodType {
  kNack = 0,
  kFec = 1,
  kNackFec = 2,
  kNone = 3,
};

// The channel state a protection method is updated with.
struct VCMProtectionParameters {
  int32_t rtt = 0;                     // ms
  float lossPr = 0.0f;                 // 0-1
  float bitRate = 0.0f;                // kbit/s
  float packetsPerFrame = 0.0f;        // delta frames
  float packetsPerFrameKey = 0.0f;     // key frames
  float frameRate = 0.0f;
  float keyFrameSize = 0.0f;           // bytes
  uint8_t fecRateDelta = 0;
  uint8_t fecRateKey = 0;
  float residualPacketLossFec = 0.0f;  // the reported loss, 0-255
  uint16_t codecWidth = 0;
  uint16_t codecHeight = 0;
  int numLayers = 1;
};

// How the sender protects its video against loss, and what that costs: FEC protection factors
// for key and delta frames (0-255), whether protection is unequal, how many frames one FEC group
// may span, the rate spent on protection and the loss left to other means.
// Not thread-safe: called under the module's send lock.
class VCMProtectionMethod {
 public:
  VCMProtectionMethod();
  virtual ~VCMProtectionMethod();

  VCMProtectionMethod(const VCMProtectionMethod&) = delete;
  VCMProtectionMethod& operator=(const VCMProtectionMethod&) = delete;

  virtual bool UpdateParameters(const VCMProtectionParameters* parameters) = 0;

  virtual float Efficiency() const { return efficiency_; }
  virtual uint8_t EffectiveLoss() const { return effectivePacketLoss_; }
  virtual uint8_t KeyProtectionFactor() const { return protectionFactorK_; }
  virtual uint8_t DeltaProtectionFactor() const { return protectionFactorD_; }
  virtual bool KeyUepProtection() const { return useUepProtectionK_; }
  virtual bool DeltaUepProtection() const { return useUepProtectionD_; }
  virtual int MaxFramesFec() const { return 1; }

  VCMProtectionMethodType Type() const { return type_; }
  void UpdateContentMetrics(const VideoContentMetrics* contentMetrics);

 protected:
  uint8_t effectivePacketLoss_ = 0;
  uint8_t protectionFactorK_ = 0;
  uint8_t protectionFactorD_ = 0;
  float residualPacketLossFec_ = 0.0f;
  float scaleProtKey_ = 2.0f;
  int32_t maxPayloadSize_ = 1460;
  std::unique_ptr<VCMQmRobustness> qmRobustness_;
  bool useUepProtectionK_ = false;
  bool useUepProtectionD_ = true;
  float corrFecCost_ = 1.0f;
  VCMProtectionMethodType type_ = VCMProtectionMethodType::kNone;
  float efficiency_ = 0.0f;
};

// Retransmissions only: no FEC; its cost is the expected resent share.
class VCMNackMethod : public VCMProtectionMethod {
 public:
  VCMNackMethod();
  bool UpdateParameters(const VCMProtectionParameters* parameters) override;
};

// FEC only: protection factors from the code-rate table by the frame's effective rate and the
// loss, with first-partition protection and a key-frame boost.
class VCMFecMethod : public VCMProtectionMethod {
 public:
  VCMFecMethod();
  bool UpdateParameters(const VCMProtectionParameters* parameters) override;

  bool ProtectionFactor(const VCMProtectionParameters* parameters);
  // The loss left after FEC recovery.
  void UpdateEffectiveLoss(const VCMProtectionParameters* parameters);
  // The average share of lost packets FEC recovers (0-255) at the delta factor.
  uint8_t AvgRecoveryFEC(const VCMProtectionParameters* parameters) const;
  // A factor (0-128) as the RTP layer's rate: FEC packets per media packet, x 255.
  static uint8_t ToRtpProtectionRate(uint8_t protectionFactor);
  // Kilobits per frame of the base layer.
  int BitsPerFrame(const VCMProtectionParameters* parameters) const;
};

// Retransmissions and FEC: delta frames get FEC only above the low round-trip threshold, and
// none when the rate is too low for FEC to pay; key frames keep theirs.
class VCMNackFecMethod : public VCMFecMethod {
 public:
  VCMNackFecMethod(int32_t lowRttNackThresholdMs, int32_t highRttNackThresholdMs);
  bool UpdateParameters(const VCMProtectionParameters* parameters) override;
  int MaxFramesFec() const override { return maxFramesFec_; }

  bool RateTooLowForFec(const VCMProtectionParameters* parameters) const;
  int ComputeMaxFramesFec(const VCMProtectionParameters* parameters) const;

 private:
  int32_t lowRttNackMs_;
  int32_t highRttNackMs_;
  int maxFramesFec_ = 1;
};

}  // namespace tessaromedia
