#pragma once

#include <cstdint>

namespace tessaromedia {

// What the signal half played last (its mode), reported to the control half every cycle.
enum JitterEqMode : int16_t {
  kModeNormal = 0,
  kModeExpand = 1,
  kModeMerge = 2,
  kModeAccelerateSuccess = 3,
  kModeAccelerateFail = 4,
  kModeRfc3389Cng = 5,
  kModeAccelerateLowEnergy = 6,
  kModeDtmf = 7,
  kModeDecodeWithoutPayload = 8,
  kModeCodecInternalCng = 9,
  kModePreemptiveSuccess = 10,
  kModePreemptiveFail = 11,
  kModePreemptiveLowEnergy = 12,
  kModeNoiseFill = 13,
  kModeError = 16,
};

// Flag bits on the reported mode.
constexpr uint16_t kModeFlagNoDecoder = 0x100;
constexpr uint16_t kModeFlagSlaveTone = 0x400;
constexpr uint16_t kModeFlagStereo = 0x800;
constexpr uint16_t kModeFlagMask = 0xFF00;

// Instruction word: the action nibble and the header bits.
enum JitterEqAction : uint16_t {
  kActionNormal = 0x1000,
  kActionMerge = 0x2000,
  kActionExpand = 0x3000,
  kActionAccelerate = 0x4000,
  kActionRfc3389Cng = 0x5000,
  kActionDtmf = 0x6000,
  kActionDecodeWithoutPayload = 0x7000,
  kActionCodecInternalCng = 0x8000,
  kActionPreemptiveExpand = 0x9000,
  kActionCodecPlc = 0xB000,
  kActionCodecPlcAdvance = 0xC000,
  kActionRepeat = 0xD000,
  kActionRepeatAdvance = 0xE000,
  kActionNoiseFill = 0xF000,  // the signal half's own, after a decoding error
};
constexpr uint16_t kActionMask = 0xF000;
constexpr uint16_t kInstructionNewCodec = 0x200;
constexpr uint16_t kInstructionResetDecoder = 0x400;
constexpr uint16_t kInstructionTone = 0x10;

// Sizes that depend on the rate are given for 8 kHz and scale with fsMult (rate / 8000).
constexpr int kJitterEqMaxFsMult = 4;
constexpr int kBlockSamples8k = 80;  // one 10 ms block
constexpr int kHistorySamples8k = 565;
constexpr int kOverlapSamples8k = 5;
constexpr int kExpansionWindow8k = 256;
constexpr int kMaxHistorySamples = kHistorySamples8k * kJitterEqMaxFsMult;
constexpr int kMaxBlockSamples = kBlockSamples8k * kJitterEqMaxFsMult;
constexpr int kMaxOverlapSamples = kOverlapSamples8k * kJitterEqMaxFsMult;
constexpr int kMaxDecodedSamples = 1920;
// Samples the stretching routines work on at least (30 ms).
constexpr int kStretchInput8k = 240;

constexpr int kLenWaitingTimes = 100;

}  // namespace tessaromedia
