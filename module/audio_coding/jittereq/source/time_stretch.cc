/*
 * Shortens or lengthens a block of decoded audio by one pitch period without changing its pitch.
 * The lag comes from a correlation at 4 kHz, a second test at the full rate decides whether the
 * cut would be heard, and a cross-fade hides the join. When stretching is not possible the input
 * is copied unchanged and the mode says so. A stereo master leaves its lag and any failure in the
 * shared record, and the slave repeats that choice, so the master has to run first for each block.
 */
#include <cstring>

#include "common_audio/signal_processing/spl_filters.h"
#include "common_audio/signal_processing/spl_min_max.h"
#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/signal_helpers.h"
#include "module/audio_coding/jittereq/source/signal_routines.h"
#include "module/audio_coding/jittereq/source/signal_state.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"

namespace tessaromedia {

namespace {

// The 110 samples are just what the correlation reads: 50 from index 60 on, and the same window
// moved back by 10 to 60 samples, which reaches index 0.
constexpr int kDecimated = 110;
constexpr int kCorrelated = 50;
constexpr int kCorrelationStart = 60;
constexpr int kFirstLag4k = 10;
constexpr int kMaxSearchLags = 50;
constexpr int kMinLag8k = 20;
constexpr int kCentre8k = 120;  // the period is cut 15 ms into the input
constexpr int kMinInput8k = 239;
constexpr int16_t kCorrelationThreshold = 14746;  // 0.9 in Q14
constexpr int32_t kDefaultActivityThreshold = 75000;
constexpr int32_t kNoteAccelerateFailed = 1;
constexpr int32_t kNotePreemptiveFailed = 2;
constexpr int kMaxInput = 2400;

enum class Stretch { kAccelerate, kPreemptive };

// Has to pass before IsSlave or StretchLag is called, since both use the shared record without a
// null check.
bool RoleValid(const JitterEqSignalState& s) {
  return s.msInfo != nullptr && s.msInfo->role >= 0 && s.msInfo->role <= 2;
}

bool IsSlave(const JitterEqSignalState& s) { return s.msInfo->role == 2; }

// The pitch lag (rate samples) of the input's first 30 ms from its 4 kHz autocorrelation.
int PitchLag(const JitterEqSignalState& s, const int16_t* in, int length, int searchLags) {
  int16_t decimated[kDecimated];
  if (TessaroJitterEQ_Decimate4k(in, length, s.rate, decimated, kDecimated) < 0) {
    // Without a decimated signal the shortest lag, 2.5 ms, is used.
    return kMinLag8k * s.fsMult;
  }
  const int16_t maximum = TessaroSpl_MaxAbsValueW16(decimated, kDecimated);
  // Keeps the sum of 50 products within 31 bits: each product needs twice the bits of the peak,
  // and 50 terms add at most 6. A peak of 32767 has 15 bits, giving 30 + 6 − 31 = 5; small peaks
  // give a negative number, which becomes 0.
  int scale = 2 * TessaroSpl_GetSizeInBits(static_cast<uint32_t>(maximum)) + 6 - 31;
  if (scale < 0) scale = 0;
  int32_t raw[kMaxSearchLags + 1];
  // The step of −1 moves the second window one sample further back per result, so index 0 is a lag
  // of 10 samples at 4 kHz. This is the 20 samples at 8 kHz added again at the end.
  TessaroSpl_CrossCorrelation(raw, decimated + kCorrelationStart,
                              decimated + kCorrelationStart - kFirstLag4k, kCorrelated,
                              kMaxSearchLags + 1, scale, -1);
  int16_t correlation[kMaxSearchLags + 1];
  JitterEq_NormaliseTo16(raw, kMaxSearchLags + 1, 17, correlation);
  int16_t position = 0;
  int16_t value = 0;
  if (searchLags < 1) searchLags = 1;
  if (searchLags > kMaxSearchLags) searchLags = kMaxSearchLags;
  JitterEq_PeakSearch(correlation, searchLags, 1, s.fsMult, &position, &value);
  return position + kMinLag8k * s.fsMult;
}

// Whether the signal is louder than the noise, and how alike the two periods around the centre
// are (Q14; 0 for a quiet signal).
void CorrelationTest(const JitterEqSignalState& s, const int16_t* in, int lag, bool& active,
                     int16_t& similarity) {
  const int centre = kCentre8k * s.fsMult;
  int64_t correlation = 0;
  int64_t energyA = 0;
  int64_t energyB = 0;
  JitterEq_CorrelationAndEnergies(in + centre - lag, in + centre, lag, correlation, energyA,
                                  energyB);
  const int64_t threshold = s.bgn.initialised ? s.bgn.energy : kDefaultActivityThreshold;
  // Compares the mean energy per sample of the two periods with 8 times the threshold, written
  // without a division. With the default of 75000 the mean must exceed 600000.
  active = int64_t{lag} * threshold < (energyA + energyB) / 16;
  similarity = active ? JitterEq_CorrelationCoefficientQ14(correlation, energyA, energyB) : 0;
}

// The lag this instance stretches by: its own analysis (mono, master) or the master's.
int StretchLag(JitterEqSignalState& s, const int16_t* in, int length, Stretch kind, bool& active,
               int16_t& similarity) {
  const int centre = kCentre8k * s.fsMult;
  active = true;
  similarity = 0;
  if (IsSlave(s)) {
    const int32_t failed =
        kind == Stretch::kAccelerate ? kNoteAccelerateFailed : kNotePreemptiveFailed;
    // A lag of 0 makes the caller pass the block through. For a slave `active` stays true, so its
    // mode never reports low energy.
    return s.msInfo->masterNote == failed ? 0 : s.msInfo->bestLag;
  }
  int searchLags = kMaxSearchLags;
  if (kind == Stretch::kPreemptive) {
    // A longer output needs room, so long inputs search fewer lags. At 32 kHz with 2160 samples,
    // 240 / 8 − 10 = 20 lags remain, the longest being 29 * 8 = 232 samples.
    searchLags = (kMaxInput - length) / (2 * s.fsMult) - 10;
    if (searchLags > kMaxSearchLags) searchLags = kMaxSearchLags;
  }
  int lag = PitchLag(s, in, length, searchLags);
  // One period must fit on each side of the centre, or the test below would read outside the
  // input.
  if (lag > length - centre) lag = length - centre;
  if (lag > centre) lag = centre;
  // Stored before the outcome is known, so the slave has to check masterNote before it uses this
  // lag.
  if (s.msInfo->role == 1) s.msInfo->bestLag = static_cast<int16_t>(lag);
  CorrelationTest(s, in, lag, active, similarity);
  return lag;
}

void CrossFadeSegment(int16_t* out, const int16_t* from, const int16_t* to, int length) {
  // Dividing by length + 1 keeps both ends of the fade short of full weight. For 40 samples the
  // step is 399, and the weight of `from` falls from 15985 to 424.
  const int16_t step = static_cast<int16_t>(16384 / (length + 1));
  JitterEq_CrossFade(out, from, to, static_cast<int16_t>(16384 - step), step, length);
}

void PassThrough(const int16_t* in, int length, int16_t* out, int& outLength) {
  std::memmove(out, in, sizeof(int16_t) * length);
  outLength = length;
}

}  // namespace

int TessaroJitterEQ_TimeCompress(JitterEqSignalState& s, const int16_t* in, int length,
                                 int16_t* out, int& outLength) {
  s.expand.consecutiveExpands = 0;
  if (!RoleValid(s)) return -MASTER_SLAVE_ERROR;
  if (length < kMinInput8k * s.fsMult) {
    PassThrough(in, length, out, outLength);
    s.mode = kModeAccelerateFail;
    return -JITTEREQ_INTERNAL_FAULT;
  }
  bool active = true;
  int16_t similarity = 0;
  const int lag = StretchLag(s, in, length, Stretch::kAccelerate, active, similarity);
  const bool slave = IsSlave(s);
  // A quiet signal may lose any period, since the join is hardly heard; a louder one needs two
  // nearly equal periods.
  const bool remove = slave ? s.msInfo->masterNote != kNoteAccelerateFailed
                            : (similarity > kCorrelationThreshold || !active);
  if (!remove || lag <= 0) {
    if (!slave && s.msInfo->role == 1) s.msInfo->masterNote = kNoteAccelerateFailed;
    PassThrough(in, length, out, outLength);
    s.mode = kModeAccelerateFail;
    return 0;
  }
  const int centre = kCentre8k * s.fsMult;
  // With 240 samples at 8 kHz and a lag of 80, 40 samples are copied, 80 are faded from the first
  // period into the second, and the last 40 follow, 160 in all.
  std::memmove(out, in, sizeof(int16_t) * (centre - lag));
  CrossFadeSegment(out + centre - lag, in + centre - lag, in + centre, lag);
  std::memmove(out + centre, in + centre + lag, sizeof(int16_t) * (length - centre - lag));
  outLength = length - lag;
  s.mode = active ? kModeAccelerateSuccess : kModeAccelerateLowEnergy;
  s.statAccelerated += lag;
  return 0;
}

int TessaroJitterEQ_TimeExtend(JitterEqSignalState& s, const int16_t* in, int length, int oldLength,
                               int16_t* out, int& outLength) {
  s.expand.consecutiveExpands = 0;
  if (!RoleValid(s)) return -MASTER_SLAVE_ERROR;
  // Besides 30 ms of input, there must be more new samples than the overlap.
  if (length < kMinInput8k * s.fsMult || oldLength >= length - s.overlap) {
    PassThrough(in, length, out, outLength);
    s.mode = kModePreemptiveFail;
    return -JITTEREQ_INTERNAL_FAULT;
  }
  bool active = true;
  int16_t similarity = 0;
  int lag = StretchLag(s, in, length, Stretch::kPreemptive, active, similarity);
  const bool slave = IsSlave(s);
  const int centre = kCentre8k * s.fsMult;
  // A quiet signal takes any period, but never more than the new samples.
  if (!active && lag > length - oldLength) lag = length - oldLength;
  // The likeness was measured at the centre, so it says nothing about a later insertion point. A
  // loud signal is therefore extended only if the old samples end at or before the centre.
  const bool insert =
      slave ? s.msInfo->masterNote != kNotePreemptiveFailed
            : ((similarity > kCorrelationThreshold && oldLength <= centre) || !active);
  // Samples before `from` come out unchanged, so nothing old is altered. The two limits below keep
  // both faded periods inside the input.
  const int from = oldLength > centre ? oldLength : centre;
  if (lag > length - from) lag = length - from;
  if (lag > from) lag = from;
  if (!insert || lag <= 0) {
    if (!slave && s.msInfo->role == 1) s.msInfo->masterNote = kNotePreemptiveFailed;
    PassThrough(in, length, out, outLength);
    s.mode = kModePreemptiveFail;
    return 0;
  }
  std::memmove(out, in, sizeof(int16_t) * from);
  // The fade starts as the natural continuation and ends as the period just before `from`, so the
  // original samples from there on follow smoothly. With 240 samples, `from` 120 and a lag of 80,
  // the output has 120 + 80 + 120 = 320.
  CrossFadeSegment(out + from, in + from, in + from - lag, lag);
  std::memmove(out + from + lag, in + from, sizeof(int16_t) * (length - from));
  outLength = length + lag;
  s.mode = active ? kModePreemptiveSuccess : kModePreemptiveLowEnergy;
  s.statPreemptive += lag;
  return 0;
}

}  // namespace tessaromedia
