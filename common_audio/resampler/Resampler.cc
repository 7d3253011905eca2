/*
 * Changes the sample rate of 16-bit PCM blocks by running them through a chain of stages that
 * halve, double or convert in fixed-size blocks. Reset reduces the two rates to a ratio, looks it
 * up in a table of chains and builds one stage with fresh filter state per entry. Push then checks
 * the block against that chain's length rule and passes it from stage to stage. Stereo is split
 * between two mono resamplers and interleaved again afterwards. The stages keep their filter state
 * between pushes, so a Reset must succeed, or copy mode be chosen, before Push accepts data.
 */
#include "common_audio/resampler/Resampler.h"

#include <cstring>
#include <numeric>

#include "common_audio/signal_processing/spl_resamplers.h"

namespace tessaromedia {
namespace {

// All of the low four bits are set in 255, so the timing check in Push refuses every block in this
// state.
constexpr int32_t kNotSetUp = 255;
constexpr int32_t kTimingMask = 0x0F;
constexpr int32_t kLayoutStereo = 0x20;

// The order matters: Fractional indexes its table by the distance from k16To48, so kHalve and
// kDouble stay in front and the rest follow the table's order.
enum class StageKind { kHalve, kDouble, k16To48, k48To16, k8To22, k16To22, k22To16, k22To8 };

struct FractionalStage {
  int in;
  int out;
  void (*reset)(TessaroSplFractionalState*);
  void (*run)(const int16_t*, int16_t*, TessaroSplFractionalState*);
};

// The block-wise stages, by StageKind (halving and doubling have no entry).
const FractionalStage* Fractional(StageKind kind) {
  static const FractionalStage kStages[] = {
      {kTessaroSpl16To48In, kTessaroSpl16To48Out, TessaroSpl_ResetResample16khzTo48khz,
       TessaroSpl_Resample16khzTo48khz},
      {kTessaroSpl48To16In, kTessaroSpl48To16Out, TessaroSpl_ResetResample48khzTo16khz,
       TessaroSpl_Resample48khzTo16khz},
      {kTessaroSpl8To22In, kTessaroSpl8To22Out, TessaroSpl_ResetResample8khzTo22khz,
       TessaroSpl_Resample8khzTo22khz},
      {kTessaroSpl16To22In, kTessaroSpl16To22Out, TessaroSpl_ResetResample16khzTo22khz,
       TessaroSpl_Resample16khzTo22khz},
      {kTessaroSpl22To16In, kTessaroSpl22To16Out, TessaroSpl_ResetResample22khzTo16khz,
       TessaroSpl_Resample22khzTo16khz},
      {kTessaroSpl22To8In, kTessaroSpl22To8Out, TessaroSpl_ResetResample22khzTo8khz,
       TessaroSpl_Resample22khzTo8khz},
  };
  // k16To48 gives 0 and k22To8 gives 5, while kHalve and kDouble give -2 and -1 and so yield null.
  const int index = static_cast<int>(kind) - static_cast<int>(StageKind::k16To48);
  return index >= 0 ? &kStages[index] : nullptr;
}

}  // namespace

namespace resampler_internal {

// One chain: the reduced ratio it serves, its stages, the block lengthIn must be a multiple of,
// and lengthOut = lengthIn × outNumerator / outDenominator.
struct Mode {
  int32_t in;
  int32_t out;
  std::vector<StageKind> stages;
  int32_t multiple;
  int32_t outNumerator;
  int32_t outDenominator;
};

// Holds filter memory for both sorts of stage, of which a stage uses only the one its kind calls
// for. Halving and doubling start from the zeroed words; fractional stages go through their own
// reset function in Reset.
struct Stage {
  StageKind kind;
  int32_t byTwo[kTessaroSplByTwoStateWords] = {};
  TessaroSplFractionalState fractional{};
};

}  // namespace resampler_internal

using resampler_internal::Mode;
using resampler_internal::Stage;

namespace {

const Mode* FindMode(int32_t in, int32_t out);

}  // namespace

Resampler::Resampler() = default;

Resampler::Resampler(int32_t inFreqHz, int32_t outFreqHz, int32_t type) {
  (void)Reset(inFreqHz, outFreqHz, type);
}

// Defined here, where Stage is complete: the header only declares it, and deleting through
// unique_ptr needs the full type.
Resampler::~Resampler() = default;

int32_t Resampler::Reset(int32_t inFreqHz, int32_t outFreqHz, int32_t type) {
  stages_.clear();
  slaveLeft_.reset();
  slaveRight_.reset();
  type_ = type;
  inFreqKhz_ = inFreqHz / 1000;
  outFreqKhz_ = outFreqHz / 1000;
  // 44000 and 16000 share 4000 and become 11:4. Two zero rates have a divisor of 0, which must not
  // be divided by; the 0:0 used instead matches no chain.
  const int32_t divisor = std::gcd(inFreqHz, outFreqHz);
  const int32_t in = divisor != 0 ? inFreqHz / divisor : 0;
  const int32_t out = divisor != 0 ? outFreqHz / divisor : 0;
  if ((type & 0xF0) == kLayoutStereo) {
    // The slaves get the reduced ratio as their rates, which leads to the same chain because 3:1
    // reduces to itself. The timing bits are passed on, while the layout becomes mono.
    const int32_t slaveType = (type & kTimingMask) | kResamplerSynchronous;
    slaveLeft_ = std::make_unique<Resampler>(in, out, slaveType);
    slaveRight_ = std::make_unique<Resampler>(in, out, slaveType);
  }
  mode_ = FindMode(in, out);
  // A null mode_ also means copy, so type_ has to mark the failure; without it a mono Push would
  // pass blocks through at the old rate.
  if (mode_ == nullptr) {
    type_ = kNotSetUp;
    return -1;
  }
  for (StageKind kind : mode_->stages) {
    auto stage = std::make_unique<Stage>();
    stage->kind = kind;
    if (const FractionalStage* fractional = Fractional(kind)) fractional->reset(&stage->fractional);
    stages_.push_back(std::move(stage));
  }
  return 0;
}

int32_t Resampler::ResetIfNeeded(int32_t inFreqHz, int32_t outFreqHz, int32_t type) {
  // After a failed Reset type_ is 255, so asking again for the same rates as mono or stereo runs
  // Reset again and reports -1 again.
  if (inFreqHz / 1000 == inFreqKhz_ && outFreqHz / 1000 == outFreqKhz_ && type == type_) return 0;
  return Reset(inFreqHz, outFreqHz, type);
}

int32_t Resampler::SetCopyMode() {
  // The mono type also steers interleaved stereo past the slaves, so PushMono copies all channels
  // in one piece.
  type_ = kResamplerSynchronous;
  mode_ = nullptr;
  return 0;
}

int32_t Resampler::Push(const int16_t* in, int32_t lengthIn, int16_t* out, int32_t maxLengthOut,
                        int32_t& lengthOut) {
  if ((type_ & kTimingMask) != 0 || lengthIn < 0) return -1;
  if ((type_ & 0xF0) == kLayoutStereo)
    return PushStereo(in, lengthIn, out, maxLengthOut, lengthOut);
  return PushMono(in, lengthIn, out, maxLengthOut, lengthOut);
}

int32_t Resampler::PushStereo(const int16_t* in, int32_t lengthIn, int16_t* out,
                              int32_t maxLengthOut, int32_t& lengthOut) {
  if (!slaveLeft_ || !slaveRight_) return -1;
  const int32_t half = lengthIn / 2;
  const int32_t halfRoom = maxLengthOut / 2;
  // The slaves have scratch buffers of their own, so these four are not overwritten during their
  // pushes.
  std::vector<int16_t>& left = scratch_[0];
  std::vector<int16_t>& right = scratch_[1];
  std::vector<int16_t>& leftOut = scratch_[2];
  std::vector<int16_t>& rightOut = scratch_[3];
  left.resize(half);
  right.resize(half);
  leftOut.resize(halfRoom);
  rightOut.resize(halfRoom);
  for (int32_t i = 0; i < half; ++i) {
    left[i] = in[2 * i];
    right[i] = in[2 * i + 1];
  }
  int32_t leftLength = 0, rightLength = 0;
  // Both slaves have the same chain and get the same lengths, so they refuse the same blocks, and
  // the left one does so before any filter has moved.
  if (slaveLeft_->Push(left.data(), half, leftOut.data(), halfRoom, leftLength) != 0) return -1;
  if (slaveRight_->Push(right.data(), half, rightOut.data(), halfRoom, rightLength) != 0) return -1;
  if (leftLength != rightLength) return -1;
  for (int32_t i = 0; i < leftLength; ++i) {
    out[2 * i] = leftOut[i];
    out[2 * i + 1] = rightOut[i];
  }
  lengthOut = 2 * leftLength;
  return 0;
}

int32_t Resampler::PushMono(const int16_t* in, int32_t lengthIn, int16_t* out, int32_t maxLengthOut,
                            int32_t& lengthOut) {
  if (mode_ == nullptr || mode_->stages.empty()) {
    // Copy and 1:1: the block as it is.
    if (maxLengthOut < lengthIn) return -1;
    std::memcpy(out, in, static_cast<size_t>(lengthIn) * sizeof(int16_t));
    lengthOut = lengthIn;
    return 0;
  }
  // Computed in 64 bits because a long block times up to 12 could overflow 32. At 1:6, 80 samples
  // need room for 480. Both checks come before the first stage, so a refused block leaves the
  // filters alone.
  const int64_t room = static_cast<int64_t>(lengthIn) * mode_->outNumerator / mode_->outDenominator;
  if (lengthIn % mode_->multiple != 0 || maxLengthOut < room) return -1;
  const int16_t* source = in;
  int32_t length = lengthIn;
  for (size_t s = 0; s < stages_.size(); ++s) {
    Stage& stage = *stages_[s];
    const FractionalStage* fractional = Fractional(stage.kind);
    int32_t produced = 0;
    if (stage.kind == StageKind::kHalve)
      produced = length / 2;
    else if (stage.kind == StageKind::kDouble)
      produced = length * 2;
    else
      produced = length / fractional->in * fractional->out;
    const bool last = s + 1 == stages_.size();
    // Consecutive stages write to alternating buffers, so none overwrites the input it is reading.
    // At 12:1, 480 samples become 160 in scratch_[0], 80 in scratch_[1] and 40 directly in out.
    std::vector<int16_t>& buffer = scratch_[s % 2];
    if (!last) buffer.resize(produced);
    int16_t* target = last ? out : buffer.data();
    if (stage.kind == StageKind::kHalve) {
      TessaroSpl_DownsampleBy2(source, length, target, stage.byTwo);
    } else if (stage.kind == StageKind::kDouble) {
      TessaroSpl_UpsampleBy2(source, length, target, stage.byTwo);
    } else {
      // The filter state runs on from block to block; the chain's length rule has already ensured
      // that no partial block is left over.
      for (int32_t block = 0; block < length / fractional->in; ++block) {
        fractional->run(source + block * fractional->in, target + block * fractional->out,
                        &stage.fractional);
      }
    }
    source = target;
    length = produced;
  }
  lengthOut = length;
  return 0;
}

namespace {

using Kind = StageKind;

// A stage depends on the ratio alone, whatever rates its name carries: 16000 to 44000 Hz is 4:11
// and uses k8To22. A row's multiple gives the fixed-size stages whole blocks: at 11:32, 110
// samples double to 220, become 160 and double to 320.
const Mode* FindMode(int32_t in, int32_t out) {
  // The chains, by reduced ratio.
  static const Mode kModes[] = {
      {1, 1, {}, 1, 1, 1},
      {1, 2, {Kind::kDouble}, 1, 2, 1},
      {1, 3, {Kind::k16To48}, 160, 3, 1},
      {1, 4, {Kind::kDouble, Kind::kDouble}, 1, 4, 1},
      {1, 6, {Kind::kDouble, Kind::k16To48}, 80, 6, 1},
      {1, 12, {Kind::kDouble, Kind::kDouble, Kind::k16To48}, 40, 12, 1},
      {2, 3, {Kind::k16To48, Kind::kHalve}, 160, 3, 2},
      {2, 11, {Kind::kDouble, Kind::k8To22}, 80, 11, 2},
      {4, 11, {Kind::k8To22}, 80, 11, 4},
      {8, 11, {Kind::k16To22}, 160, 11, 8},
      {11, 16, {Kind::kDouble, Kind::k22To16}, 110, 16, 11},
      {11, 32, {Kind::kDouble, Kind::k22To16, Kind::kDouble}, 110, 32, 11},
      {2, 1, {Kind::kHalve}, 1, 1, 2},
      {3, 1, {Kind::k48To16}, 480, 1, 3},
      {4, 1, {Kind::kHalve, Kind::kHalve}, 1, 1, 4},
      {6, 1, {Kind::k48To16, Kind::kHalve}, 480, 1, 6},
      {12, 1, {Kind::k48To16, Kind::kHalve, Kind::kHalve}, 480, 1, 12},
      {3, 2, {Kind::kDouble, Kind::k48To16}, 240, 2, 3},
      {11, 2, {Kind::k22To8, Kind::kHalve}, 220, 2, 11},
      {11, 4, {Kind::k22To8}, 220, 4, 11},
      {11, 8, {Kind::k22To16}, 220, 8, 11},
  };
  // Both numbers must match exactly. 44100 to 16000 Hz reduces to 441:160, finds no row and gives
  // null, which Reset turns into -1.
  for (const Mode& mode : kModes) {
    if (mode.in == in && mode.out == out) return &mode;
  }
  return nullptr;
}

}  // namespace

}  // namespace tessaromedia
