/*
 * Generates DTMF tones in fixed-point arithmetic. AddTone or StartTone selects an event and marks
 * the oscillators for restart; each Get10msTone call then produces one block and carries the
 * oscillator state into the next. A tone counts as active while samples remain or the continuous
 * flag is set, which IsAddingTone reports. The generator also tracks the time since its last
 * block, which the caller advances in 10 ms steps.
 */
#include "voice_engine/main/source/DtmfInband.h"

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

namespace {

// 2·cos(2π·f/fs) and sin(2π·f/fs) in Q14 for 697, 770, 852, 941, 1209, 1336, 1477, 1633 Hz.
constexpr int16_t kCoefficients8kHz[8] = {27978, 26956, 25701, 24219, 19073, 16325, 13085, 9314};
constexpr int16_t kInitValues8kHz[8] = {8527, 9315, 10163, 11036, 13322, 14206, 15021, 15708};
constexpr int16_t kCoefficients16kHz[8] = {31548, 31281, 30951, 30556,
                                           29144, 28361, 27409, 26258};
constexpr int16_t kInitValues16kHz[8] = {4429, 4879, 5380, 5918, 7490, 8207, 8979, 9801};
constexpr int16_t kCoefficients32kHz[8] = {32462, 32394, 32311, 32210,
                                           31849, 31647, 31400, 31098};
constexpr int16_t kInitValues32kHz[8] = {2235, 2468, 2728, 3010, 3853, 4249, 4685, 5164};

// 16141·10^(-dB/20) in Q14 for 0..36 dB.
constexpr int16_t kAmplitude[DtmfInband::kMaxAttenuationDb + 1] = {
    16141, 14386, 12821, 11427, 10184, 9077, 8090, 7210, 6426, 5727, 5104, 4549, 4054,
    3614,  3221,  2870,  2558,  2280,  2032, 1811, 1614, 1439, 1282, 1143, 1018, 908,
    809,   721,   643,   573,   510,   455,  405,  361,  322,  287,  256};

// Column of the low- and high-group frequency of each event 0..15.
constexpr int kLowColumn[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
// Indexes into the coefficient tables, where 0..3 are the low group and 4..7 the high group. Event
// 5 has columns 1 and 5, so it mixes 770 and 1336 Hz.
constexpr int kHighColumn[16] = {5, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 6, 7, 7, 7, 7};

// Keeps the millisecond counter from overflowing: past this limit it drops back to 1000, which
// still reads as a long silence.
constexpr uint32_t kDelayWrap = 0x40000000;
constexpr uint32_t kDelayAfterWrap = 1000;

// Computes the next sine sample as 2·cos(w) times the last sample minus the one before, with
// `state` holding the older sample first. Adding 8192, half of 2^14, rounds the Q14 product. For
// 697 Hz at 8 kHz the state starts as {8527, 0}, so the first samples are -8527 and -14561.
int16_t Oscillate(int16_t coefficient, int16_t state[2]) {
  const int32_t next =
      ((static_cast<int32_t>(coefficient) * state[1] + 8192) >> 14) - state[0];
  state[0] = state[1];
  state[1] = static_cast<int16_t>(next);
  return state[1];
}

}  // namespace

DtmfInband::DtmfInband(int32_t id)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()), id_(id) {}

DtmfInband::~DtmfInband() = default;

bool DtmfInband::ValidTone(uint8_t eventCode, int32_t attenuationDb) {
  return eventCode <= kMaxEvent && attenuationDb >= 0 && attenuationDb <= kMaxAttenuationDb;
}

void DtmfInband::ResetGenerator() {
  lowState_[0] = lowState_[1] = 0;
  highState_[0] = highState_[1] = 0;
  frameSamples_ = 0;
  remainingSamples_ = 0;
  eventCode_ = 0;
  attenuationDb_ = 0;
  lengthMs_ = 0;
  restart_ = true;
  msSinceLastTone_ = kDelayAfterWrap;
}

int32_t DtmfInband::SetSampleRate(uint16_t frequency) {
  if (frequency != 8000 && frequency != 16000 && frequency != 32000) {
    Trace::Add(kLevelWarning, kModuleVoice, VoEId(id_, -1),
               "DtmfInband::SetSampleRate() unsupported rate %u", frequency);
    return -1;
  }
  sampleRateHz_ = frequency;
  return 0;
}

int32_t DtmfInband::GetSampleRate(uint16_t& frequency) {
  frequency = sampleRateHz_;
  return 0;
}

// The caller must hold critSect_. The block size follows the current rate, for example 80 samples
// at 8000 Hz.
void DtmfInband::ReInitLocked() {
  restart_ = true;
  frameSamples_ = static_cast<int16_t>(sampleRateHz_ / 100);
}

int32_t DtmfInband::AddTone(uint8_t eventCode, int32_t lengthMs, int32_t attenuationDb) {
  if (!ValidTone(eventCode, attenuationDb)) return -1;
  CriticalSectionScoped lock(*critSect_);
  if (remainingSamples_ > 0 || playing_) {
    Trace::Add(kLevelWarning, kModuleVoice, VoEId(id_, -1),
               "DtmfInband::AddTone() new tone interrupts ongoing tone");
  }
  ReInitLocked();
  eventCode_ = eventCode;
  attenuationDb_ = static_cast<int16_t>(attenuationDb);
  // The length is converted to samples at the present rate: 200 ms at 8000 Hz gives 1600 samples,
  // or 20 blocks.
  remainingSamples_ = lengthMs * (sampleRateHz_ / 1000);
  lengthMs_ = lengthMs;
  return 0;
}

int32_t DtmfInband::ResetTone() {
  CriticalSectionScoped lock(*critSect_);
  ReInitLocked();
  // Recomputed from the stored milliseconds because the rate may have changed: 200 ms is 1600
  // samples at 8000 Hz but 3200 at 16000 Hz.
  remainingSamples_ = lengthMs_ * (sampleRateHz_ / 1000);
  return 0;
}

int32_t DtmfInband::StartTone(uint8_t eventCode, int32_t attenuationDb) {
  if (!ValidTone(eventCode, attenuationDb)) return -1;
  CriticalSectionScoped lock(*critSect_);
  // Unlike AddTone, which replaces a running tone, this refuses to interrupt one.
  if (remainingSamples_ > 0 || playing_) return -1;
  ReInitLocked();
  eventCode_ = eventCode;
  attenuationDb_ = static_cast<int16_t>(attenuationDb);
  playing_ = true;
  return 0;
}

int32_t DtmfInband::StopTone() {
  CriticalSectionScoped lock(*critSect_);
  // Clears just the continuous flag; a timed tone still plays out its remaining samples.
  playing_ = false;
  return 0;
}

bool DtmfInband::IsAddingTone() {
  CriticalSectionScoped lock(*critSect_);
  return remainingSamples_ > 0 || playing_;
}

// Does not test whether a tone is active, so the caller asks IsAddingTone first. The tables are
// chosen by the rate on each call.
int32_t DtmfInband::Get10msTone(int16_t output[kMaxBlockSamples], uint16_t& outputSizeInSamples) {
  CriticalSectionScoped lock(*critSect_);
  const int16_t* coefficients;
  const int16_t* initValues;
  switch (sampleRateHz_) {
    case 8000:
      coefficients = kCoefficients8kHz;
      initValues = kInitValues8kHz;
      break;
    case 16000:
      coefficients = kCoefficients16kHz;
      initValues = kInitValues16kHz;
      break;
    case 32000:
      coefficients = kCoefficients32kHz;
      initValues = kInitValues32kHz;
      break;
    default:
      return -1;
  }
  const int low = kLowColumn[eventCode_];
  const int high = kHighColumn[eventCode_];
  // Done once per tone. Later blocks continue from the saved state, so the sine waves run on
  // without a jump at block edges.
  if (restart_) {
    lowState_[0] = initValues[low];
    lowState_[1] = 0;
    highState_[0] = initValues[high];
    highState_[1] = 0;
    restart_ = false;
  }
  frameSamples_ = static_cast<int16_t>(sampleRateHz_ / 100);
  const int32_t amplitude = kAmplitude[attenuationDb_];
  for (int i = 0; i < frameSamples_; ++i) {
    const int32_t lowTone = Oscillate(coefficients[low], lowState_);
    const int32_t highTone = Oscillate(coefficients[high], highState_);
    // In Q15, 23171 is about 0.707, which puts the low tone 3 dB under the high one. With both
    // near 16384 the sum is about 27970, and the largest amplitude factor, 16141, brings it to
    // about 27550, inside the 16-bit range.
    const int32_t mix = (lowTone * 23171 + highTone * 32768 + 16384) >> 15;
    output[i] = static_cast<int16_t>((mix * amplitude + 8192) >> 14);
  }
  // Whole blocks are subtracted, so a 25 ms tone at 8000 Hz goes 200, 120, 40, -40 and lasts 30
  // ms.
  remainingSamples_ -= frameSamples_;
  outputSizeInSamples = static_cast<uint16_t>(frameSamples_);
  // A generated block restarts the silence count that UpdateDelaySinceLastTone advances.
  msSinceLastTone_ = 0;
  return 0;
}

uint32_t DtmfInband::DelaySinceLastTone() const { return msSinceLastTone_; }

void DtmfInband::UpdateDelaySinceLastTone() {
  uint32_t delay = msSinceLastTone_ + 10;
  if (delay > kDelayWrap) delay = kDelayAfterWrap;
  msSinceLastTone_ = delay;
}

}  // namespace tessaromedia
