/*
 * Block energy with automatic scaling, sample-by-sample products with a shift, and a Hann
 * half-window computed from a quarter-sine table. The products are formed in 32 bits, where even
 * −32768 × −32768 = 2^30 fits, and are saturated only after the shift. The window generator gets
 * its sines by interpolating in the table and squares them; its Q14 output can serve as the
 * `window` of the elementwise product, with a shift of 14 to keep the signal's level.
 */
#include "common_audio/signal_processing/spl_vectors.h"

#include <algorithm>
#include <bit>

namespace tessaromedia {
namespace {

int16_t Saturate16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// sin(π/2 × i/256) in Q15, i = 0..256.
constexpr int16_t kQuarterSine[257] = {
    0,     201,   402,   603,   804,   1005,  1206,  1407,  1608,  1809,  2009,  2210,  2410,
    2611,  2811,  3012,  3212,  3412,  3612,  3811,  4011,  4210,  4410,  4609,  4808,  5007,
    5205,  5404,  5602,  5800,  5998,  6195,  6393,  6590,  6786,  6983,  7179,  7375,  7571,
    7767,  7962,  8157,  8351,  8545,  8739,  8933,  9126,  9319,  9512,  9704,  9896,  10087,
    10278, 10469, 10659, 10849, 11039, 11228, 11417, 11605, 11793, 11980, 12167, 12353, 12539,
    12725, 12910, 13094, 13279, 13462, 13645, 13828, 14010, 14191, 14372, 14553, 14732, 14912,
    15090, 15269, 15446, 15623, 15800, 15976, 16151, 16325, 16499, 16673, 16846, 17018, 17189,
    17360, 17530, 17700, 17869, 18037, 18204, 18371, 18537, 18703, 18868, 19032, 19195, 19357,
    19519, 19680, 19841, 20000, 20159, 20317, 20475, 20631, 20787, 20942, 21096, 21250, 21403,
    21554, 21705, 21856, 22005, 22154, 22301, 22448, 22594, 22739, 22884, 23027, 23170, 23311,
    23452, 23592, 23731, 23870, 24007, 24143, 24279, 24413, 24547, 24680, 24811, 24942, 25072,
    25201, 25329, 25456, 25582, 25708, 25832, 25955, 26077, 26198, 26319, 26438, 26556, 26674,
    26790, 26905, 27019, 27133, 27245, 27356, 27466, 27575, 27683, 27790, 27896, 28001, 28105,
    28208, 28310, 28411, 28510, 28609, 28706, 28803, 28898, 28992, 29085, 29177, 29268, 29358,
    29447, 29534, 29621, 29706, 29791, 29874, 29956, 30037, 30117, 30195, 30273, 30349, 30424,
    30498, 30571, 30643, 30714, 30783, 30852, 30919, 30985, 31050, 31113, 31176, 31237, 31297,
    31356, 31414, 31470, 31526, 31580, 31633, 31685, 31736, 31785, 31833, 31880, 31926, 31971,
    32014, 32057, 32098, 32137, 32176, 32213, 32250, 32285, 32318, 32351, 32382, 32412, 32441,
    32469, 32495, 32521, 32545, 32567, 32589, 32609, 32628, 32646, 32663, 32678, 32692, 32705,
    32717, 32728, 32737, 32745, 32752, 32757, 32761, 32765, 32766, 32767};

// sin(π/2 × phase / 2^24) in Q15 for phase in [0, 2^24], by linear interpolation in the table.
int32_t QuarterSine(uint32_t phase) {
  const uint32_t index = phase >> 16;
  const int32_t fraction = static_cast<int32_t>(phase & 0xFFFF);
  // Only phase 2^24 gets here. Interpolating there would read entry 257, past the table's end.
  if (index >= 256) return kQuarterSine[256];
  const int32_t low = kQuarterSine[index];
  const int32_t high = kQuarterSine[index + 1];
  // The added 32768 rounds to nearest: halfway between entries 0 and 201 the result is 101.
  return low + static_cast<int32_t>((static_cast<int64_t>(high - low) * fraction + 32768) >> 16);
}

}  // namespace

int32_t TessaroSpl_Energy(const int16_t* vector, int length, int* scaleFactor) {
  int64_t exact = 0;
  for (int i = 0; i < length; ++i) exact += static_cast<int32_t>(vector[i]) * vector[i];
  // Counts the bits beyond 31. For 160 samples of −32768 the exact sum is 160 × 2^30, 38 bits
  // wide, so the shift is 7.
  const int shift =
      std::max(0, static_cast<int>(std::bit_width(static_cast<uint64_t>(exact))) - 31);
  int64_t sum = 0;
  // Each square is shifted before adding, so its low bits are lost one by one. The total can fall
  // below exact >> shift but never exceeds it, which keeps it under 2^31.
  for (int i = 0; i < length; ++i) sum += (static_cast<int32_t>(vector[i]) * vector[i]) >> shift;
  *scaleFactor = shift;
  return static_cast<int32_t>(sum);
}

void TessaroSpl_ScaleVector(const int16_t* in, int16_t* out, int16_t gain, int length,
                            int rightShifts) {
  // The shift rounds towards minus infinity: −3 with gain 1 and one shift gives −2.
  for (int i = 0; i < length; ++i)
    out[i] = Saturate16((static_cast<int32_t>(in[i]) * gain) >> rightShifts);
}

void TessaroSpl_ElementwiseVectorMult(int16_t* out, const int16_t* in, const int16_t* window,
                                      int length, int rightShifts) {
  for (int i = 0; i < length; ++i) {
    out[i] = Saturate16((static_cast<int32_t>(in[i]) * window[i]) >> rightShifts);
  }
}

void TessaroSpl_GetHanningWindow(int16_t* window, int size) {
  // Guards the division by size below.
  if (size <= 0) return;
  for (int i = 0; i < size; ++i) {
    // Phase (i + 0.5) / size of the quarter period, in 2^24 steps.
    const uint32_t phase = static_cast<uint32_t>(((2 * static_cast<int64_t>(i) + 1) << 23) / size);
    const int64_t sine = QuarterSine(phase);  // Q15
    // Squaring Q15 gives Q30, and 16 shifts bring it to Q14. For size 1 the phase is 2^23, the
    // sine 23170 and the result 8192, or 0.5; the largest table value, 32767, gives 16383.
    window[i] = static_cast<int16_t>(std::min<int64_t>((sine * sine + (1 << 15)) >> 16, 16384));
  }
}

}  // namespace tessaromedia
