/*
 * Computes how strongly video is protected against loss and what bit rate that costs, for
 * retransmission, for FEC and for both together. An update first looks up FEC factors by frame
 * size and loss, then estimates the loss that FEC leaves, then the cost. Until then a factor is
 * the FEC share of all packets, x 255; the last step turns it into FEC packets per media packet
 * for the RTP layer. That conversion has to stay last, because the loss and cost steps read the
 * delta factor in its first form.
 */
#include "module/video_coding/main/source/VCMProtectionMethod.h"

#include <algorithm>
#include <cmath>

#include "module/video_coding/main/source/FecTables.h"
#include "module/video_coding/main/source/VCMQmRobustness.h"

namespace tessaromedia {

namespace {

// Limits both the loss used as a table column and the factors themselves; 128 of 255 is about one
// half.
constexpr uint8_t kPacketLossMax = 128;
constexpr uint8_t kFirstPartitionProtection = 51;  // 0.2 x 255
// From this factor up, a third of 255, FEC is charged at its full cost.
constexpr uint8_t kMinProtLevelFec = 85;
// Each row of the code-rate table covers 5 kbit of effective frame size.
constexpr int kRatePar1 = 5;
constexpr int kRatePar2 = kCodeRateTableRows - 1;
constexpr float kReferenceImagePixels = 704.0f * 576.0f;
constexpr float kResolutionExponent = 0.3f;
constexpr int kMaxLayers = 4;
// The base layer's share of the rate, by the number of temporal layers.
constexpr float kBaseLayerRateShare[kMaxLayers] = {1.0f, 0.6f, 0.4f, 0.25f};
constexpr int kLowRateBytesSmall = 400;
constexpr int kLowRateBytesMedium = 700;
constexpr int kLowRateBytesLarge = 1000;
constexpr int kSmallPixels = 352 * 288;
constexpr int kMediumPixels = 640 * 480;
constexpr int kHighRttForFecMs = 200;
constexpr int kMaxFramesFecCap = 6;

}  // namespace

VCMProtectionMethod::VCMProtectionMethod() : qmRobustness_(std::make_unique<VCMQmRobustness>()) {}

VCMProtectionMethod::~VCMProtectionMethod() = default;

// The metrics go no further than the robustness helper; the FEC factors reflect them from the next
// update on.
void VCMProtectionMethod::UpdateContentMetrics(const VideoContentMetrics* contentMetrics) {
  qmRobustness_->UpdateContent(contentMetrics);
}

VCMNackMethod::VCMNackMethod() { type_ = VCMProtectionMethodType::kNack; }

// Resent packets count against the total sent: 1000 kbit/s at a loss of 0.1 costs 1000 x 0.1 /
// 1.1, about 91 kbit/s.
bool VCMNackMethod::UpdateParameters(const VCMProtectionParameters* parameters) {
  effectivePacketLoss_ = 0;
  // The expected share of packets sent again.
  efficiency_ = parameters->bitRate * parameters->lossPr / (1.0f + parameters->lossPr);
  return true;
}

VCMFecMethod::VCMFecMethod() { type_ = VCMProtectionMethodType::kFec; }

// With two layers, 500 kbit/s and 30 frames/s, the base layer has 0.6 of the rate and 15 frames/s,
// which makes 20 kbit per frame. The layer count is clamped to keep the share table's index in
// range, and a frame rate of 0 gives 0.
int VCMFecMethod::BitsPerFrame(const VCMProtectionParameters* parameters) const {
  const int layers = std::clamp(parameters->numLayers, 1, kMaxLayers);
  // The base layer carries every 2^(layers - 1)th frame.
  const float frameRateShare = 1.0f / static_cast<float>(1 << (layers - 1));
  const float frameRate = parameters->frameRate * frameRateShare;
  if (frameRate <= 0.0f) return 0;
  return static_cast<int>(parameters->bitRate * kBaseLayerRateShare[layers - 1] / frameRate);
}

bool VCMFecMethod::ProtectionFactor(const VCMProtectionParameters* parameters) {
  uint8_t packetLoss = static_cast<uint8_t>(255 * parameters->lossPr);
  // A loss under 1/255 truncates to 0 and switches FEC off for both frame types.
  if (packetLoss == 0) {
    protectionFactorK_ = 0;
    protectionFactorD_ = 0;
    return true;
  }
  const float spatialSizeToRef =
      static_cast<float>(parameters->codecWidth) * parameters->codecHeight / kReferenceImagePixels;
  // Smaller pictures count as if they had more bits per frame. At 352 x 288, a quarter of the
  // reference, the factor is about 1.52, so 20 kbit per frame counts as 30 and selects row (30 -
  // 5) / 5 = 5.
  const float resolnFac = 1.0f / std::pow(spatialSizeToRef, kResolutionExponent);
  const int bitRatePerFrame = BitsPerFrame(parameters);
  const uint8_t avgTotPackets = static_cast<uint8_t>(
      static_cast<uint8_t>(static_cast<float>(bitRatePerFrame) * 1000.0f /
                               static_cast<float>(8 * maxPayloadSize_) +
                           0.5f) +
      1);
  const uint16_t effRateFecTable = static_cast<uint16_t>(resolnFac * bitRatePerFrame);
  const int codeIndexTable = std::clamp((effRateFecTable - kRatePar1) / kRatePar1, 0, kRatePar2);
  // Must come before the lookups: the loss is the column, and one past the end of a row would read
  // a different row.
  if (packetLoss > kPacketLossMax) packetLoss = kPacketLossMax;

  uint8_t codeRateDelta = kCodeRateXORTable[codeIndexTable * kLossColumns + packetLoss];
  // Frames of more than one packet protect their first partition at least this much.
  if (avgTotPackets > 1 && codeRateDelta < kFirstPartitionProtection) {
    codeRateDelta = kFirstPartitionProtection;
  }
  if (codeRateDelta > kPacketLossMax) codeRateDelta = kPacketLossMax;
  // Only single-layer streams get this content correction. The key factor below builds on the
  // corrected delta factor.
  if (parameters->numLayers == 1) {
    const float adjustFec = qmRobustness_->FecAdjustmentFactor(
        codeRateDelta, parameters->bitRate, parameters->frameRate, parameters->rtt, packetLoss);
    codeRateDelta = static_cast<uint8_t>(codeRateDelta * adjustFec);
  }

  // Key frames are protected in proportion to their extra packets.
  const uint8_t packetFrameDelta = static_cast<uint8_t>(0.5f + parameters->packetsPerFrame);
  const uint8_t packetFrameKey = static_cast<uint8_t>(0.5f + parameters->packetsPerFrameKey);
  int boostKey = 2;
  // With 3 packets per delta frame and 14 per key frame the boost is 4. An effective rate of 30
  // then becomes 120 and points to row 24 for key frames, subject to the clamp.
  if (packetFrameDelta > 0) boostKey = std::max(2, packetFrameKey / packetFrameDelta);
  const int codeIndexTableKey =
      std::clamp((boostKey * effRateFecTable - kRatePar1) / kRatePar1 + 1, 0, kRatePar2);
  const uint8_t codeRateKeyTable = kCodeRateXORTable[codeIndexTableKey * kLossColumns + packetLoss];
  const uint8_t boostKeyProt = static_cast<uint8_t>(
      std::min<int>(static_cast<int>(scaleProtKey_ * codeRateDelta), kPacketLossMax));
  // The largest of three candidates wins, so a key frame's factor is at least the loss itself.
  uint8_t codeRateKey = std::max({packetLoss, codeRateKeyTable, boostKeyProt});
  if (codeRateKey > kPacketLossMax) codeRateKey = kPacketLossMax;

  protectionFactorK_ = codeRateKey;
  protectionFactorD_ = codeRateDelta;

  // Few FEC packets per frame cost less than the factor says, or nothing.
  const float numFecPackets =
      0.5f + protectionFactorD_ *
                 (1.0f + static_cast<float>(bitRatePerFrame) * 1000.0f /
                             static_cast<float>(8 * maxPayloadSize_) +
                  0.5f) /
                 255.0f;
  // At a factor of 51, frames of 5 kbit give 0.89 and cost nothing, 10 kbit give 0.97 and cost
  // half, and 20 kbit give 1.14 and cost in full. The stricter test comes second so that it
  // overrides the half.
  corrFecCost_ = 1.0f;
  if (numFecPackets < 1.1f && protectionFactorD_ < kMinProtLevelFec) corrFecCost_ = 0.5f;
  if (numFecPackets < 0.9f && protectionFactorD_ < kMinProtLevelFec) corrFecCost_ = 0.0f;

  useUepProtectionK_ = qmRobustness_->UepProtection(protectionFactorK_, parameters->bitRate,
                                                    packetLoss, /*frameType=*/false);
  useUepProtectionD_ = qmRobustness_->UepProtection(protectionFactorD_, parameters->bitRate,
                                                    packetLoss, /*frameType=*/true);
  return true;
}

// Splits an average frame into source and FEC packets by the delta factor and looks up the
// recovery for that pair. 600 kbit/s at 30 frames/s makes 3 packets; a factor of 85 turns one of
// them into FEC.
uint8_t VCMFecMethod::AvgRecoveryFEC(const VCMProtectionParameters* parameters) const {
  if (parameters->frameRate <= 0.0f) return 0;
  const uint16_t bitRatePerFrame =
      static_cast<uint16_t>(parameters->bitRate / parameters->frameRate);
  const int avgTotPackets = 1 + static_cast<int>(static_cast<float>(bitRatePerFrame) * 1000.0f /
                                                     static_cast<float>(8 * maxPayloadSize_) +
                                                 0.5f);
  const float protectionFactor = static_cast<float>(protectionFactorD_) / 255.0f;
  int fecPackets = static_cast<int>(protectionFactor * avgTotPackets + 0.5f);
  // With 3 packets and a factor of 128, rounding yields 2 FEC packets and 1 source packet.
  int sourcePackets = avgTotPackets - fecPackets;
  if (fecPackets == 0 || sourcePackets <= 0) return 0;
  // Rounding can give one parity packet more than source packets: count it as (S, S).
  fecPackets = std::min(fecPackets, sourcePackets);
  sourcePackets = std::min(sourcePackets, kMaxFecPairSide);
  fecPackets = std::min(fecPackets, kMaxFecPairSide);
  fecPackets = std::min(fecPackets, sourcePackets);
  uint8_t loss = static_cast<uint8_t>(
      std::min<float>(parameters->lossPr * 255.0f + 0.5f, static_cast<float>(kPacketLossMax)));
  if (loss > kPacketLossMax) loss = kPacketLossMax;
  return kAvgFECRecoveryXOR[FecPairIndex(sourcePackets, fecPackets) * kLossColumns + loss];
}

// Reads the delta factor, so that must be settled first. The remainder is stored as a share from 0
// to 1.
void VCMFecMethod::UpdateEffectiveLoss(const VCMProtectionParameters* parameters) {
  const uint8_t packetLoss = static_cast<uint8_t>(255 * parameters->lossPr);
  const uint8_t recovery = AvgRecoveryFEC(parameters);
  residualPacketLossFec_ = static_cast<float>(packetLoss - recovery) / 255.0f;
  effectivePacketLoss_ = 0;
}

// A factor of 85 means one FEC packet in three, thus one for every two media packets: 128. A
// factor of 128 would come to 257 and is held at 255.
uint8_t VCMFecMethod::ToRtpProtectionRate(uint8_t protectionFactor) {
  const float rate = 0.5f + 255.0f * protectionFactor / (255.0f - protectionFactor);
  return static_cast<uint8_t>(std::min(rate, 255.0f));
}

bool VCMFecMethod::UpdateParameters(const VCMProtectionParameters* parameters) {
  ProtectionFactor(parameters);
  UpdateEffectiveLoss(parameters);
  efficiency_ = parameters->bitRate * (protectionFactorD_ / 255.0f) * corrFecCost_;
  protectionFactorK_ = ToRtpProtectionRate(protectionFactorK_);
  protectionFactorD_ = ToRtpProtectionRate(protectionFactorD_);
  return true;
}

// A low threshold of -1 keeps FEC off delta frames at every round trip; a high one of -1 always
// counts retransmissions in the cost.
VCMNackFecMethod::VCMNackFecMethod(int32_t lowRttNackThresholdMs, int32_t highRttNackThresholdMs)
    : lowRttNackMs_(lowRttNackThresholdMs), highRttNackMs_(highRttNackThresholdMs) {
  type_ = VCMProtectionMethodType::kNackFec;
}

// At 352 x 288 a base-layer frame of 3 kbit is 375 bytes, under the 400 required. With three
// layers or more, or from a 200 ms round trip on, FEC stays however small the frames are.
bool VCMNackFecMethod::RateTooLowForFec(const VCMProtectionParameters* parameters) const {
  const int bytesPerFrame = 1000 * BitsPerFrame(parameters) / 8;
  const int pixels = parameters->codecWidth * parameters->codecHeight;
  int thresholdBytes = kLowRateBytesLarge;
  if (pixels <= kSmallPixels) {
    thresholdBytes = kLowRateBytesSmall;
  } else if (pixels <= kMediumPixels) {
    thresholdBytes = kLowRateBytesMedium;
  }
  return bytesPerFrame < thresholdBytes && parameters->numLayers < 3 &&
         parameters->rtt < kHighRttForFecMs;
}

// Allows as many base-layer frames as fit into two round trips: 30 frames/s and 50 ms give 3. The
// result stays between 1 and 6.
int VCMNackFecMethod::ComputeMaxFramesFec(const VCMProtectionParameters* parameters) const {
  if (parameters->numLayers > 2) return 1;
  const float baseLayerFrameRate =
      parameters->frameRate / static_cast<float>(1 << (std::max(parameters->numLayers, 1) - 1));
  const int maxFrames = std::max(
      1, static_cast<int>(2.0f * baseLayerFrameRate * parameters->rtt / 1000.0f + 0.5f));
  return std::min(maxFrames, kMaxFramesFecCap);
}

bool VCMNackFecMethod::UpdateParameters(const VCMProtectionParameters* parameters) {
  ProtectionFactor(parameters);
  // Short round trips leave delta frames to retransmissions.
  if (lowRttNackMs_ == -1 || parameters->rtt < lowRttNackMs_) protectionFactorD_ = 0;
  // Runs after the delta factor may have been cleared; with no delta FEC, the whole loss is left
  // to retransmission.
  UpdateEffectiveLoss(parameters);
  maxFramesFec_ = ComputeMaxFramesFec(parameters);
  if (RateTooLowForFec(parameters)) {
    // Key frames lose their FEC here too, unlike in the short round-trip case above.
    protectionFactorK_ = 0;
    protectionFactorD_ = 0;
  }
  efficiency_ = parameters->bitRate * (protectionFactorD_ / 255.0f) * corrFecCost_;
  if (highRttNackMs_ == -1 || parameters->rtt < highRttNackMs_) {
    // What FEC leaves is sent again.
    efficiency_ += parameters->bitRate * residualPacketLossFec_ / (1.0f + residualPacketLossFec_);
  }
  protectionFactorK_ = ToRtpProtectionRate(protectionFactorK_);
  protectionFactorD_ = ToRtpProtectionRate(protectionFactorD_);
  return true;
}

}  // namespace tessaromedia
