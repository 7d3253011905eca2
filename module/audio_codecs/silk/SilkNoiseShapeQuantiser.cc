/*
 * Turns a frame of speech into integer pulses, running the decoder's synthesis in the loop so that
 * quantisation noise can be fed back and shaped. Each subframe selects its filters, rebuilds the
 * long-term prediction buffer where needed, rescales the histories to the new gain and then
 * quantises sample by sample. One quantiser decides each pulse at once; the other carries several
 * paths with different dither and settles a sample only after a delay. The state passed between
 * frames holds the past frame in the first half of its buffers and the current one in the second
 * half, so subframes must run in order.
 */
#include "module/audio_codecs/silk/SilkNoiseShapeQuantiser.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

constexpr int32_t kNsqPenalty = 134217727;  // 2^27 - 1, for paths whose dither diverged
// Must stay a power of two, because ring indices wrap with & (kRing - 1). It also caps the
// decision delay.
constexpr int kRing = 32;

// One step of a linear congruential generator. The sign of the result decides whether a sample is
// quantised inverted, and callers add the chosen pulse to the seed afterwards, so the dither
// follows the pulses and can be repeated from the initial seed.
int32_t NsqNextSeed(int32_t seed) { return SilkAdd32(SilkMul32(seed, 196314165), 907633515); }

// The frame's long-term prediction buffers: re-whitened output and its Q16 scaled copy.
struct NsqFrameBuffers {
  alignas(4) int16_t rewhitened[2 * kSilkMaxFrameLength];
  // Left uninitialised: NsqInverseGain fills the part before predictionIndex after a rebuild, and
  // each quantised sample appends one entry.
  int32_t predictionQ16[2 * kSilkMaxFrameLength];
};

// What both quantisers take per subframe.
struct NsqSubframeFilters {
  const int16_t* a;  // LPC, Q12
  const int16_t* b;  // LTP taps, Q14
  const int16_t* f;  // shaping filter, Q13
  int32_t harmonic;  // packed harmonic shaping taps
  int32_t tiltQ14;
  int32_t lowFrequency;  // packed low-frequency shaping
  int32_t gainQ16;
  // For unvoiced subframes this is the lag carried over from before, which harmonic shaping still
  // uses.
  int32_t lag;
  bool voiced;
};

NsqSubframeFilters NsqFilters(const SilkEncoderFrameControl& control, int k, int interpolating,
                              int32_t lag) {
  NsqSubframeFilters s;
  // With interpolation, subframes 0 and 1 take filter 0 and subframes 2 and 3 take filter 1;
  // without it, all four take filter 1.
  s.a = control.lpcQ12[(k >> 1) | (1 - interpolating)];
  s.b = control.ltpTapsQ14 + k * kSilkLtpTaps;
  s.f = control.shapingSynthesisQ13[k];
  const int32_t hg = control.harmonicShapingGainQ14[k];
  // The high half holds the centre tap and the low half the tap shared by both neighbours. A gain
  // of 16384 packs 8192 and 4096, so the three taps 4096, 8192, 4096 add up to the gain.
  s.harmonic = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hg >> 1)) << 16) |
                                    static_cast<uint16_t>(hg >> 2));
  s.tiltQ14 = control.tiltQ14[k];
  s.lowFrequency = control.lowFrequencyShaping[k];
  s.gainQ16 = control.gainsQ16[k];
  s.voiced = control.indices.signalType == 0;
  s.lag = s.voiced ? control.pitchLags[k] : lag;
  return s;
}

// Rebuilds the long-term prediction buffer from the quantised output with the subframe's LPC
// filter, as the decoder does at the same subframes.
void NsqRewhiten(const SilkNsqState& nsq, NsqFrameBuffers* buffers, const int16_t* a, int k,
                 int32_t lag, int length, int sub, int order) {
  // Needs lag + order + 2 <= length, or start turns negative. The filter starts with empty memory,
  // so its first `order` outputs are not valid; starting that much earlier keeps them below the
  // lag + 2 values that NsqInverseGain reads. The k * sub shift applies to the input only, so the
  // rebuilt signal ends at index `length` for whichever subframe it is.
  const int start = length - lag - order - 2;
  int32_t memory[kSilkMaxOrder] = {};
  SilkMaFilter(nsq.output + start + k * sub, a, memory, buffers->rewhitened + start, length - start,
               order);
}

// The Q16 inverse gain of the subframe; fills the re-whitened prediction range and returns the
// factor by which the older states must be rescaled (65536 for none).
int32_t NsqInverseGain(SilkNsqState* nsq, NsqFrameBuffers* buffers, int k, int32_t gainQ16,
                       int32_t lag, int32_t ltpScaleQ14, int32_t* inverse) {
  *inverse = std::min(SilkInverseQ(std::max(gainQ16, 1), 32), 32767);
  if (nsq->rewhitened) {
    int32_t v = SilkLsh32(*inverse, 16);
    // Only the first subframe of a frame applies the LTP scale; 16384 is 1.0 and leaves v
    // unchanged.
    if (k == 0) v = SilkLsh32(SilkMulW16(v, ltpScaleQ14), 2);
    for (int i = nsq->predictionIndex - lag - 2; i < nsq->predictionIndex; ++i) {
      buffers->predictionQ16[i] = SilkMulW16(v, buffers->rewhitened[i]);
    }
  }
  int32_t factor = 65536;
  // The histories are stored divided by the gain, so they must follow when it changes. Going from
  // an inverse of 16384 to 8192 gives a factor of 32768, which halves them.
  if (*inverse != nsq->previousInverseGainQ16) {
    factor = SilkDivideQ(*inverse, nsq->previousInverseGainQ16, 16);
  }
  return factor;
}

// Rescaling of the histories both quantisers share: the shaping history of the last frame
// length and, unless just rebuilt, the prediction range.
void NsqRescaleShared(SilkNsqState* nsq, NsqFrameBuffers* buffers, int32_t factor, int32_t lag,
                      int length) {
  for (int i = nsq->shapingIndex - length; i < nsq->shapingIndex; ++i) {
    nsq->shapingQ10[i] = SilkMulW32(factor, nsq->shapingQ10[i]);
  }
  // A range just rebuilt was already multiplied by the new inverse gain in NsqInverseGain; scaling
  // it here would apply the change twice.
  if (!nsq->rewhitened) {
    for (int i = nsq->predictionIndex - lag - 2; i < nsq->predictionIndex; ++i) {
      buffers->predictionQ16[i] = SilkMulW32(factor, buffers->predictionQ16[i]);
    }
  }
}

void NsqScaleInput(int32_t* scaledQ10, const int16_t* x, int32_t inverse, int n) {
  // Q0 times Q16 shifted down by 6 is Q10. A sample of 1000 with inverse 16384 becomes 256000,
  // which is 250.0, or 1000 divided by a gain of 4.
  for (int i = 0; i < n; ++i) scaledQ10[i] = SilkMul16(x[i], inverse) >> 6;
}

// Long-term prediction (Q14) at the lag position.
int32_t NsqLtpPrediction(const int32_t* lagged, const int16_t* b) {
  int32_t t = 0;
  // The caller points at lag − 2 samples back and the taps walk towards older samples, so b[2]
  // meets the sample exactly one lag back.
  for (int j = 0; j < kSilkLtpTaps; ++j) t = SilkMulAddW16(t, lagged[-j], b[j]);
  return t;
}

// Harmonic shaping (Q14) from the shaping history around the lag.
int32_t NsqHarmonicShaping(const int32_t* h, int32_t taps) {
  // The caller points one sample after the lag position, so h[-1] is the centre. Q10 times Q14
  // loses 16 bits and gives Q8; the shift by 6 brings it to Q14, matching the long-term prediction
  // it is subtracted from.
  return SilkLsh32(SilkAdd32(SilkMulW16(SilkAdd32(h[0], h[-2]), taps), SilkMulWHigh16(h[-1], taps)),
                   6);
}

int32_t NsqLpcPrediction(const int32_t* history, const int16_t* a, int order) {
  int32_t p = 0;
  // history points at the newest sample and is read backwards. Q14 times Q12 loses 16 bits,
  // leaving Q10.
  for (int j = 0; j < order; ++j) p = SilkMulAddW16(p, history[-j], a[j]);
  return p;
}

// Quantises one subframe with an immediate decision per sample, updating the shared state
// directly. The histories must already be scaled to this subframe's gain.
void NsqSubframe(SilkNsqState* nsq, NsqFrameBuffers* buffers, const NsqSubframeFilters& s,
                 const int32_t* xQ10, int8_t* pulses, int16_t* output, int32_t lambdaQ10,
                 int32_t offsetQ10, int sub, int shapingOrder, int order) {
  // Lambda widens the zone that quantises to zero. With lambda 1024 and offset 100 the thresholds
  // are −2048, −924 and 1024: a residual of 1000 gives 0, 1500 gives 1, and −1000 gives −1.
  const int32_t thr1 = -1536 - (lambdaQ10 >> 1);
  const int32_t thr2 = -512 - (lambdaQ10 >> 1) + (SilkMul16(offsetQ10, lambdaQ10) >> 10);
  const int32_t thr3 = 512 + (lambdaQ10 >> 1);
  int32_t* lpc = nsq->lpcQ14 + kSilkNsqLpcHistory - 1;
  int32_t* r = nsq->shapingRegisterQ14;
  for (int i = 0; i < sub; ++i) {
    nsq->seed = NsqNextSeed(nsq->seed);
    // (v ^ mask) - mask negates v when mask is −1 and leaves it alone when mask is 0.
    const int32_t mask = nsq->seed < 0 ? -1 : 0;
    const int32_t p = NsqLpcPrediction(lpc + i, s.a, order);
    const int32_t t =
        s.voiced ? NsqLtpPrediction(buffers->predictionQ16 + nsq->predictionIndex - s.lag + 2, s.b)
                 : 0;

    const int32_t newest = lpc[i];
    int32_t a = SilkMulW16(newest, s.f[0]);
    // The register still holds the samples before `newest`, so tap j meets the one j steps older.
    // Shifting the register before this sum would put each tap one sample off.
    for (int j = 1; j < shapingOrder; ++j) a = SilkMulAddW16(a, r[j - 1], s.f[j]);
    std::memmove(r + 1, r, sizeof(int32_t) * static_cast<size_t>(shapingOrder - 1));
    r[0] = newest;
    // Q14 times Q13 gave Q11, so halving brings the sum to Q10, where the tilt term already is.
    a = SilkMulAddW16(a >> 1, nsq->lowFrequencyQ12, s.tiltQ14);
    const int32_t f =
        SilkAdd32(SilkLsh32(SilkMulW16(nsq->shapingQ10[nsq->shapingIndex - 1], s.lowFrequency), 2),
                  SilkMulWHigh16(nsq->lowFrequencyQ12, s.lowFrequency));
    const int32_t e =
        s.lag > 0 ? NsqHarmonicShaping(nsq->shapingQ10 + nsq->shapingIndex - s.lag + 1, s.harmonic)
                  : 0;

    // Target minus prediction, with the shaped noise feedback added back. All terms are Q10 once
    // the Q14 difference is shifted by 4.
    int32_t residual =
        SilkSub32(xQ10[i], SilkSub32(SilkSub32(SilkAdd32(SilkSub32(t, e) >> 4, p), a), f));
    residual = SilkSub32(residual ^ mask, mask);
    // Limits the residual to ±64.0, which keeps the pulse within int8_t.
    residual = std::clamp(SilkSub32(residual, offsetQ10), -65536, 65536);

    int32_t q;
    if (residual < thr2) {
      q = residual < thr1 ? SilkRoundShift(residual + (lambdaQ10 >> 1), 10) : -1;
    } else if (residual > thr3) {
      q = SilkRoundShift(residual - (lambdaQ10 >> 1), 10);
    } else {
      q = 0;
    }
    pulses[i] = static_cast<int8_t>(q);

    // Undoes the two steps before quantisation in reverse order: the offset is added back first,
    // then the dither's sign is turned.
    const int32_t excitation = (((q << 10) + offsetQ10) ^ mask) - mask;
    const int32_t lpcExcitation = SilkAdd32(excitation, SilkRoundShift(t, 4));
    const int32_t y = SilkAdd32(lpcExcitation, p);
    // y is relative to the gain; multiplying by the Q16 gain restores the sample level, still in
    // Q10 before the final shift.
    output[i] = static_cast<int16_t>(SilkSat16(SilkRoundShift(SilkMulW32(y, s.gainQ16), 10)));

    lpc[i + 1] = SilkLsh32(y, 4);
    nsq->lowFrequencyQ12 = SilkLsh32(SilkSub32(y, a), 2);
    nsq->shapingQ10[nsq->shapingIndex++] = SilkSub32(SilkSub32(y, a), f);
    // Stores the excitation without the short-term prediction, because long-term prediction works
    // on the whitened signal, just as in the re-whitened part of the buffer.
    buffers->predictionQ16[nsq->predictionIndex++] = SilkLsh32(lpcExcitation, 6);
    nsq->seed = SilkAdd32(nsq->seed, q);
  }
  // Brings the newest values to the front, where the next subframe expects its history.
  std::memmove(nsq->lpcQ14, nsq->lpcQ14 + sub, sizeof(int32_t) * kSilkNsqLpcHistory);
}

// Moves the finished frame into the first half of the buffers, where the next frame reads its
// past. Call it after the last sample is written, since it overwrites the old history.
void NsqEndFrame(SilkNsqState* nsq, const SilkEncoderFrameControl& control, int length) {
  nsq->previousLag = control.pitchLags[kSilkSubframes - 1];
  std::memmove(nsq->output, nsq->output + length, sizeof(int16_t) * static_cast<size_t>(length));
  std::memmove(nsq->shapingQ10, nsq->shapingQ10 + length,
               sizeof(int32_t) * static_cast<size_t>(length));
}

// One path of the delayed-decision quantiser. The rings hold its last 32 samples at the
// sample-buffer index.
struct NsqPath {
  // Seeds after each sample. Paths whose entries differ at the oldest slot have not made the same
  // decisions from the same start.
  int32_t dither[kRing];
  int32_t pulseQ10[kRing];
  int32_t outputQ10[kRing];
  int32_t lpcExcitationQ16[kRing];
  int32_t shapingQ10[kRing];
  // Kept per sample because the decision delay can reach back into a subframe with another gain.
  int32_t gainQ16[kRing];
  int32_t registerQ14[kSilkMaxOrder];
  int32_t lpcQ14[kSilkNsqLpcHistory + kSilkMaxSubframeLength];
  int32_t lowFrequencyQ12;
  int32_t seed;
  // The seed the path began the frame with; the winner's is put in the indices so that its dither
  // can be reproduced.
  int32_t initialSeed;
  int32_t costQ10;
};

// One possible pulse for a path, with all values the path takes over if it is chosen.
// NsqCandidates sets the level and the cost of this sample alone; NsqDelayedSamples then adds the
// path's accumulated cost and fills in the rest.
struct NsqCandidate {
  int32_t levelQ10;
  int32_t costQ10;
  int32_t outputQ14;
  int32_t lowFrequencyQ12;
  int32_t shapingQ10;
  int32_t lpcExcitationQ16;
};

// Copies a path onto another: all but the gain ring (equal in all paths), and of the LPC
// history only the 32 values from the sample position on.
void NsqCopyPath(NsqPath* to, const NsqPath& from, int position) {
  std::memcpy(to->dither, from.dither, sizeof(to->dither));
  std::memcpy(to->pulseQ10, from.pulseQ10, sizeof(to->pulseQ10));
  std::memcpy(to->outputQ10, from.outputQ10, sizeof(to->outputQ10));
  std::memcpy(to->lpcExcitationQ16, from.lpcExcitationQ16, sizeof(to->lpcExcitationQ16));
  std::memcpy(to->shapingQ10, from.shapingQ10, sizeof(to->shapingQ10));
  std::memcpy(to->registerQ14, from.registerQ14, sizeof(to->registerQ14));
  // Earlier entries are not read again, as the prediction window only moves forward from this
  // position.
  std::memcpy(to->lpcQ14 + position, from.lpcQ14 + position, sizeof(int32_t) * kSilkNsqLpcHistory);
  to->lowFrequencyQ12 = from.lowFrequencyQ12;
  to->seed = from.seed;
  to->initialSeed = from.initialSeed;
  to->costQ10 = from.costQ10;
}

int NsqCheapestPath(const NsqPath* paths, int count) {
  int winner = 0;
  for (int k = 1; k < count; ++k) {
    // The strict comparison lets the lowest index win a tie.
    if (paths[k].costQ10 < paths[winner].costQ10) winner = k;
  }
  return winner;
}

// Writes the path's last `delay` samples before the current positions.
void NsqWriteOut(SilkNsqState* nsq, NsqFrameBuffers* buffers, const NsqPath& path, int bufferIndex,
                 int delay, int8_t* pulses, int16_t* output, bool withPrediction) {
  // Rings are filled downwards, so older samples sit at higher indices and counting down yields
  // them oldest first. With bufferIndex 30 and delay 4, the slots read are 1, 0, 31, 30.
  int j = bufferIndex + delay;
  for (int i = 0; i < delay; ++i) {
    j = (j - 1) & (kRing - 1);
    pulses[i - delay] = static_cast<int8_t>(path.pulseQ10[j] >> 10);
    output[i - delay] = static_cast<int16_t>(
        SilkSat16(SilkRoundShift(SilkMulW32(path.outputQ10[j], path.gainQ16[j]), 10)));
    nsq->shapingQ10[nsq->shapingIndex - delay + i] = path.shapingQ10[j];
    if (withPrediction) {
      buffers->predictionQ16[nsq->predictionIndex - delay + i] = path.lpcExcitationQ16[j];
    }
  }
}

// Both candidates of one path for the residual r (Q10), the cheaper first.
void NsqCandidates(NsqCandidate* c, int32_t r, int32_t lambdaQ10, int32_t offsetQ10) {
  auto low16 = [](int32_t v) { return static_cast<int32_t>(static_cast<int16_t>(v)); };
  int32_t q1, q2, c1, c2;
  if (r < -1536) {
    q1 = SilkLsh32(SilkRoundShift(r, 10), 10);
    const int32_t e = r - q1;
    c1 = SilkAdd32(SilkMul32(-(q1 + offsetQ10), lambdaQ10), low16(e) * low16(e)) >> 10;
    c2 = c1 + 1024 - (lambdaQ10 + 2 * e);
    q2 = q1 + 1024;
  } else if (r > 512) {
    q1 = SilkLsh32(SilkRoundShift(r, 10), 10);
    const int32_t e = r - q1;
    c1 = SilkAdd32(SilkMul32(q1 + offsetQ10, lambdaQ10), low16(e) * low16(e)) >> 10;
    c2 = c1 + 1024 - (lambdaQ10 - 2 * e);
    q2 = q1 - 1024;
  } else {
    // Between the limits the choice is −1 or 0. Moving to −1 turns the offset's rate term from +z
    // to −z, hence the z >> 9, which is twice z >> 10.
    const int32_t z = SilkMul16(offsetQ10, lambdaQ10);
    c2 = (z + low16(r) * low16(r)) >> 10;
    c1 = c2 + 1024 + (lambdaQ10 + 2 * r) - (z >> 9);
    q1 = -1024;
    q2 = 0;
  }
  if (c1 < c2) {
    c[0].levelQ10 = q1;
    c[0].costQ10 = c1;
    c[1].levelQ10 = q2;
    c[1].costQ10 = c2;
  } else {
    c[0].levelQ10 = q2;
    c[0].costQ10 = c2;
    c[1].levelQ10 = q1;
    c[1].costQ10 = c1;
  }
}

// Arguments of one subframe. pulses and output point at its first sample, but decided samples are
// written `delay` positions earlier, so they can land in the previous subframe.
struct NsqDelayedSubframe {
  const NsqSubframeFilters* s;
  const int32_t* xQ10;
  int8_t* pulses;
  int16_t* output;
  int32_t lambdaQ10;
  int32_t offsetQ10;
  int32_t warpQ16;
  int sub;
  int shapingOrder;
  int order;
  int delay;
  int paths;
  // Subframes since the frame began or the paths were last settled; zero means the first `delay`
  // samples have nothing to write yet.
  int subframeCounter;
};

void NsqDelayedSamples(SilkNsqState* nsq, NsqFrameBuffers* buffers, NsqPath* paths,
                       int* bufferIndex, const NsqDelayedSubframe& d) {
  const NsqSubframeFilters& s = *d.s;
  NsqCandidate candidates[kSilkMaxDelayedStates][2];
  for (int i = 0; i < d.sub; ++i) {
    // Both long-term terms are computed once for all paths: the delay is at most lag − 3, so they
    // read only samples that are already decided.
    const int32_t t =
        s.voiced ? NsqLtpPrediction(buffers->predictionQ16 + nsq->predictionIndex - s.lag + 2, s.b)
                 : 0;
    const int32_t e =
        s.lag > 0 ? NsqHarmonicShaping(nsq->shapingQ10 + nsq->shapingIndex - s.lag + 1, s.harmonic)
                  : 0;
    for (int k = 0; k < d.paths; ++k) {
      NsqPath& path = paths[k];
      path.seed = NsqNextSeed(path.seed);
      const int32_t mask = path.seed < 0 ? -1 : 0;
      const int32_t* lpc = path.lpcQ14 + kSilkNsqLpcHistory - 1 + i;
      const int32_t p = NsqLpcPrediction(lpc, s.a, d.order);

      // Warped shaping feedback.
      int32_t* r = path.registerQ14;
      // Each register stage is a first-order all-pass section; with a warp of 0 the chain is a
      // plain delay line. t1 and t2 alternate so that each old entry is used before it is
      // overwritten. Stages are handled in pairs, so shapingOrder must be even.
      int32_t t2 = SilkMulAddW16(lpc[0], r[0], d.warpQ16);
      int32_t t1 = SilkMulAddW16(r[0], SilkSub32(r[1], t2), d.warpQ16);
      r[0] = t2;
      int32_t a = SilkMulW16(t2, s.f[0]);
      for (int j = 2; j < d.shapingOrder; j += 2) {
        t2 = SilkMulAddW16(r[j - 1], SilkSub32(r[j], t1), d.warpQ16);
        r[j - 1] = t1;
        a = SilkMulAddW16(a, t1, s.f[j - 1]);
        t1 = SilkMulAddW16(r[j], SilkSub32(r[j + 1], t2), d.warpQ16);
        r[j] = t2;
        a = SilkMulAddW16(a, t2, s.f[j]);
      }
      r[d.shapingOrder - 1] = t1;
      a = SilkMulAddW16(a, t1, s.f[d.shapingOrder - 1]);
      a = SilkMulAddW16(a >> 1, path.lowFrequencyQ12, s.tiltQ14);
      const int32_t f =
          SilkAdd32(SilkLsh32(SilkMulW16(path.shapingQ10[*bufferIndex], s.lowFrequency), 2),
                    SilkMulWHigh16(path.lowFrequencyQ12, s.lowFrequency));

      int32_t residual =
          SilkSub32(d.xQ10[i], SilkSub32(SilkSub32(SilkAdd32(SilkSub32(t, e) >> 4, p), a), f));
      residual = SilkSub32(residual ^ mask, mask);
      residual = std::clamp(SilkSub32(residual, d.offsetQ10), -65536, 65536);

      NsqCandidate* c = candidates[k];
      NsqCandidates(c, residual, d.lambdaQ10, d.offsetQ10);
      for (int n = 0; n < 2; ++n) {
        // Saturation keeps a large accumulated or penalised cost from wrapping negative and
        // winning.
        c[n].costQ10 = SilkAddSat32(path.costQ10, c[n].costQ10);
        const int32_t ex = ((c[n].levelQ10 + d.offsetQ10) ^ mask) - mask;
        const int32_t x = SilkAdd32(ex, SilkRoundShift(t, 4));
        const int32_t y = SilkAdd32(x, p);
        c[n].shapingQ10 = SilkSub32(SilkSub32(y, a), f);
        c[n].lowFrequencyQ12 = SilkLsh32(SilkSub32(y, a), 2);
        c[n].outputQ14 = SilkLsh32(y, 4);
        c[n].lpcExcitationQ16 = SilkLsh32(x, 6);
      }
    }

    *bufferIndex = (*bufferIndex - 1) & (kRing - 1);
    // The slot of the sample decided now, `delay` samples back. With a delay of 32 it is the very
    // slot about to be reused, so it must be read before the paths store their new sample below.
    const int last = (*bufferIndex + d.delay) & (kRing - 1);

    int winner = 0;
    for (int k = 1; k < d.paths; ++k) {
      if (candidates[k][0].costQ10 < candidates[winner][0].costQ10) winner = k;
    }
    // Paths whose dither has diverged from the winner's cannot share its decided samples.
    const int32_t winnerDither = paths[winner].dither[last];
    for (int k = 0; k < d.paths; ++k) {
      if (paths[k].dither[last] != winnerDither) {
        candidates[k][0].costQ10 = SilkAddSat32(candidates[k][0].costQ10, kNsqPenalty);
        candidates[k][1].costQ10 = SilkAddSat32(candidates[k][1].costQ10, kNsqPenalty);
      }
    }
    // The dearest first choice gives way to the cheapest second choice.
    int dearest = 0, cheapest = 0;
    for (int k = 1; k < d.paths; ++k) {
      if (candidates[k][0].costQ10 > candidates[dearest][0].costQ10) dearest = k;
      if (candidates[k][1].costQ10 < candidates[cheapest][1].costQ10) cheapest = k;
    }
    // The winner's path is not overwritten here: a second choice costs at least as much as its
    // path's first choice, and that at least as much as the winner's, so a replaced path is
    // strictly dearer than the winner.
    if (candidates[cheapest][1].costQ10 < candidates[dearest][0].costQ10) {
      NsqCopyPath(&paths[dearest], paths[cheapest], i);
      candidates[dearest][0] = candidates[cheapest][1];
    }

    // Right after the start or a settlement, the first `delay` samples have no undecided
    // predecessor to write out.
    if (d.subframeCounter > 0 || i >= d.delay) {
      const NsqPath& w = paths[winner];
      d.pulses[i - d.delay] = static_cast<int8_t>(w.pulseQ10[last] >> 10);
      d.output[i - d.delay] = static_cast<int16_t>(
          SilkSat16(SilkRoundShift(SilkMulW32(w.outputQ10[last], w.gainQ16[last]), 10)));
      nsq->shapingQ10[nsq->shapingIndex - d.delay] = w.shapingQ10[last];
      buffers->predictionQ16[nsq->predictionIndex - d.delay] = w.lpcExcitationQ16[last];
    }
    ++nsq->shapingIndex;
    ++nsq->predictionIndex;

    // Commits the surviving first choice of each path. The dither entry is stored after the pulse
    // is added to the seed, so it reflects this decision too.
    for (int k = 0; k < d.paths; ++k) {
      NsqPath& path = paths[k];
      const NsqCandidate& c = candidates[k][0];
      path.lowFrequencyQ12 = c.lowFrequencyQ12;
      path.lpcQ14[kSilkNsqLpcHistory + i] = c.outputQ14;
      path.outputQ10[*bufferIndex] = c.outputQ14 >> 4;
      path.pulseQ10[*bufferIndex] = c.levelQ10;
      path.lpcExcitationQ16[*bufferIndex] = c.lpcExcitationQ16;
      path.shapingQ10[*bufferIndex] = c.shapingQ10;
      path.seed = SilkAdd32(path.seed, c.levelQ10 >> 10);
      path.dither[*bufferIndex] = path.seed;
      path.costQ10 = c.costQ10;
      path.gainQ16[*bufferIndex] = s.gainQ16;
    }
  }
  for (int k = 0; k < d.paths; ++k) {
    std::memmove(paths[k].lpcQ14, paths[k].lpcQ14 + d.sub, sizeof(int32_t) * kSilkNsqLpcHistory);
  }
}

}  // namespace

// Number of samples a decision may wait. It cannot exceed the ring or one subframe, and long-term
// prediction reads up to lag − 2 samples back, which must already be decided. A lag of 20
// therefore allows 17: the newest sample read is 18 back, which is also the newest one written.
int SilkDelayedDecisionDelay(const SilkEncoderState& encoder,
                             const SilkEncoderFrameControl& control, const SilkNsqState& nsq) {
  int delay = std::min(kRing, static_cast<int>(encoder.subframeLength));
  if (control.indices.signalType == 0) {
    for (int32_t lag : control.pitchLags) delay = std::min(delay, lag - 3);
  } else if (nsq.previousLag > 0) {
    delay = std::min(delay, nsq.previousLag - 3);
  }
  return delay;
}

// Quantises a frame with several competing paths and leaves the state ready for the next frame. It
// replaces control->indices.seed with the winner's initial seed, so read the indices only after
// this call.
void SilkNoiseShapeQuantiseDelayed(const SilkEncoderState& encoder,
                                   SilkEncoderFrameControl* control, SilkNsqState* nsq,
                                   const int16_t* input, int8_t* pulses) {
  const int length = encoder.frameLength;
  const int sub = encoder.subframeLength;
  const int order = encoder.predictionOrder;
  const int count =
      std::clamp(static_cast<int>(encoder.delayedDecisionStates), 1, kSilkMaxDelayedStates);
  NsqFrameBuffers buffers;
  NsqPath paths[kSilkMaxDelayedStates];
  for (int k = 0; k < count; ++k) {
    NsqPath& path = paths[k];
    std::memset(&path, 0, sizeof(path));
    // Neighbouring paths start from different seeds and so explore different dither; the mask
    // keeps the seed within 0 to 3.
    path.seed = (k + control->indices.seed) & 3;
    path.initialSeed = path.seed;
    path.lowFrequencyQ12 = nsq->lowFrequencyQ12;
    std::memcpy(path.registerQ14, nsq->shapingRegisterQ14, sizeof(path.registerQ14));
    // Slot 0 is where bufferIndex starts, and the first sample reads the previous shaping value
    // from there.
    path.shapingQ10[0] = nsq->shapingQ10[length - 1];
    std::memcpy(path.lpcQ14, nsq->lpcQ14, sizeof(int32_t) * kSilkNsqLpcHistory);
  }
  int bufferIndex = 0;
  const int delay = SilkDelayedDecisionDelay(encoder, *control, *nsq);
  int32_t lag = nsq->previousLag;
  const int32_t offsetQ10 =
      kSilkQuantisationOffsetQ10[control->indices.signalType][control->indices.offsetType];
  const int interpolating = control->indices.nlsfInterpolation == 4 ? 0 : 1;
  nsq->predictionIndex = length;
  nsq->shapingIndex = length;
  int16_t* output = nsq->output + length;
  int subframeCounter = 0;
  for (int k = 0; k < kSilkSubframes; ++k) {
    const NsqSubframeFilters s = NsqFilters(*control, k, interpolating, lag);
    lag = s.lag;
    nsq->rewhitened = 0;
    // Rebuilds whenever the LPC filter changes: with interpolation the mask is 1, giving subframes
    // 0 and 2; otherwise it is 3, giving subframe 0 only.
    if (s.voiced && (k & (3 - 2 * interpolating)) == 0) {
      if (k == 2) {
        // Settle the first half before the prediction buffer is rebuilt from its output.
        const int winner = NsqCheapestPath(paths, count);
        // The winner's samples become final below, so the other paths are made too dear to be
        // chosen against that output.
        for (int n = 0; n < count; ++n) {
          if (n != winner) paths[n].costQ10 = SilkAddSat32(paths[n].costQ10, kNsqPenalty);
        }
        // The prediction values are not written because NsqRewhiten rebuilds them from the output.
        // That output must be complete first, so this call has to come before it.
        NsqWriteOut(nsq, &buffers, paths[winner], bufferIndex, delay, pulses + k * sub,
                    output + k * sub, false);
        // Stops the next `delay` samples from being written out a second time.
        subframeCounter = 0;
      }
      NsqRewhiten(*nsq, &buffers, s.a, k, lag, length, sub, order);
      nsq->rewhitened = 1;
      nsq->predictionIndex = length;
    }
    int32_t inverse;
    const int32_t factor =
        NsqInverseGain(nsq, &buffers, k, s.gainQ16, lag, control->ltpScaleQ14, &inverse);
    if (factor != 65536) {
      NsqRescaleShared(nsq, &buffers, factor, lag, length);
      // Each path has its own histories to rescale. The output ring is left alone, since every
      // entry is paired with the gain it was made with.
      for (int n = 0; n < count; ++n) {
        NsqPath& path = paths[n];
        path.lowFrequencyQ12 = SilkMulW32(factor, path.lowFrequencyQ12);
        for (int i = 0; i < kSilkNsqLpcHistory; ++i) {
          path.lpcQ14[i] = SilkMulW32(factor, path.lpcQ14[i]);
        }
        for (int32_t& v : path.registerQ14) v = SilkMulW32(factor, v);
        for (int i = 0; i < kRing; ++i) {
          path.lpcExcitationQ16[i] = SilkMulW32(factor, path.lpcExcitationQ16[i]);
          path.shapingQ10[i] = SilkMulW32(factor, path.shapingQ10[i]);
        }
      }
    }
    int32_t scaled[kSilkMaxSubframeLength];
    NsqScaleInput(scaled, input + k * sub, inverse, sub);
    // Stored only after the factor has been derived from the old value; the next subframe or frame
    // compares against it.
    nsq->previousInverseGainQ16 = inverse;

    NsqDelayedSubframe d{&s,
                         scaled,
                         pulses + k * sub,
                         output + k * sub,
                         control->lambdaQ10,
                         offsetQ10,
                         encoder.warpingQ16,
                         sub,
                         static_cast<int>(encoder.shapingOrder),
                         order,
                         delay,
                         count,
                         subframeCounter};
    NsqDelayedSamples(nsq, &buffers, paths, &bufferIndex, d);
    ++subframeCounter;
  }
  const int winner = NsqCheapestPath(paths, count);
  control->indices.seed = paths[winner].initialSeed;
  // Flushes the last `delay` samples, which no later sample will settle. It must run before
  // NsqEndFrame moves the buffers.
  NsqWriteOut(nsq, &buffers, paths[winner], bufferIndex, delay, pulses + length, output + length,
              true);
  // The newest history was also copied to the front after the last subframe; it is still intact
  // here as long as a subframe is at least as long as the history.
  std::memcpy(nsq->lpcQ14, paths[winner].lpcQ14 + sub, sizeof(int32_t) * kSilkNsqLpcHistory);
  std::memcpy(nsq->shapingRegisterQ14, paths[winner].registerQ14, sizeof(nsq->shapingRegisterQ14));
  nsq->lowFrequencyQ12 = paths[winner].lowFrequencyQ12;
  NsqEndFrame(nsq, *control, length);
}

// The single-path counterpart: it works on the state directly, writes each sample as it is
// decided, and leaves the seed in the indices unchanged. It follows the same order per subframe:
// filters, rebuild, gain change, input scaling, quantisation.
void SilkNoiseShapeQuantise(const SilkEncoderState& encoder, SilkEncoderFrameControl* control,
                            SilkNsqState* nsq, const int16_t* input, int8_t* pulses) {
  const int length = encoder.frameLength;
  const int sub = encoder.subframeLength;
  const int order = encoder.predictionOrder;
  NsqFrameBuffers buffers;
  nsq->seed = control->indices.seed;
  int32_t lag = nsq->previousLag;
  const int32_t offsetQ10 =
      kSilkQuantisationOffsetQ10[control->indices.signalType][control->indices.offsetType];
  const int interpolating = control->indices.nlsfInterpolation == 4 ? 0 : 1;
  nsq->predictionIndex = length;
  nsq->shapingIndex = length;
  int16_t* output = nsq->output + length;
  for (int k = 0; k < kSilkSubframes; ++k) {
    const NsqSubframeFilters s = NsqFilters(*control, k, interpolating, lag);
    lag = s.lag;
    nsq->rewhitened = 0;
    if (s.voiced && (k & (3 - 2 * interpolating)) == 0) {
      // Output is already final up to this subframe, so the rebuild needs no settling step first.
      NsqRewhiten(*nsq, &buffers, s.a, k, lag, length, sub, order);
      nsq->rewhitened = 1;
      nsq->predictionIndex = length;
    }
    int32_t inverse;
    const int32_t factor =
        NsqInverseGain(nsq, &buffers, k, s.gainQ16, lag, control->ltpScaleQ14, &inverse);
    if (factor != 65536) {
      NsqRescaleShared(nsq, &buffers, factor, lag, length);
      // These histories belong to the one path and must be in the new gain's scale before the next
      // sample is predicted from them.
      nsq->lowFrequencyQ12 = SilkMulW32(factor, nsq->lowFrequencyQ12);
      for (int i = 0; i < kSilkNsqLpcHistory; ++i) {
        nsq->lpcQ14[i] = SilkMulW32(factor, nsq->lpcQ14[i]);
      }
      for (int32_t& v : nsq->shapingRegisterQ14) v = SilkMulW32(factor, v);
    }
    int32_t scaled[kSilkMaxSubframeLength];
    NsqScaleInput(scaled, input + k * sub, inverse, sub);
    nsq->previousInverseGainQ16 = inverse;
    NsqSubframe(nsq, &buffers, s, scaled, pulses + k * sub, output + k * sub, control->lambdaQ10,
                offsetQ10, sub, encoder.shapingOrder, order);
  }
  NsqEndFrame(nsq, *control, length);
}

}  // namespace tessaromedia
