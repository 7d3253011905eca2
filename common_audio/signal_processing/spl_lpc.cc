/*
 * Turns a block of samples into a prediction-error filter in two steps. The autocorrelation is
 * summed in 64 bits and scaled to 32, and its lags then feed a recursion that raises the filter
 * order one stage at a time. The common scale does not matter to the recursion, which uses ratios
 * of lags. Silence gives r[0] = 0, which the second step reports as unstable.
 */
#include "common_audio/signal_processing/spl_lpc.h"

#include <algorithm>
#include <bit>

namespace tessaromedia {
namespace {

constexpr int kMaxOrder = 32;
constexpr int kCoefficientBits = 28;  // working precision of the prediction coefficients
constexpr int64_t kOneQ31 = int64_t{1} << 31;

// `shift` must be at least 1, because the rounding term is built from shift - 1.
int16_t SaturatedRoundShift(int64_t value, int shift) {
  const int64_t rounded = (value + (int64_t{1} << (shift - 1))) >> shift;
  return static_cast<int16_t>(std::clamp<int64_t>(rounded, INT16_MIN, INT16_MAX));
}

}  // namespace

int TessaroSpl_AutoCorrelation(const int16_t* in, int length, int order, int32_t* r, int* scale) {
  if (order < 0 || order > kMaxOrder || order >= length) return -1;
  int64_t sums[kMaxOrder + 1];
  for (int k = 0; k <= order; ++k) {
    int64_t sum = 0;
    for (int i = 0; i + k < length; ++i) sum += static_cast<int32_t>(in[i]) * in[i + k];
    sums[k] = sum;
  }
  // No lag exceeds lag zero in magnitude, so the shift that fits sums[0] into 31 bits fits them
  // all. A 39-bit sum gives a shift of 8.
  const int shift =
      std::max(0, static_cast<int>(std::bit_width(static_cast<uint64_t>(sums[0]))) - 31);
  for (int k = 0; k <= order; ++k) r[k] = static_cast<int32_t>(sums[k] >> shift);
  *scale = shift;
  return order + 1;
}

int16_t TessaroSpl_LevinsonDurbin(const int32_t* r, int16_t* a, int16_t* k, int order) {
  if (order < 0 || order > kMaxOrder || r[0] <= 0) return 0;
  // Coefficients in Q28, reflection coefficients in Q31, 128-bit products: the recursion keeps
  // far more precision than its 16-bit results need.
  int64_t coefficients[kMaxOrder + 1] = {int64_t{1} << kCoefficientBits};
  int64_t updated[kMaxOrder + 1];
  __int128 error = r[0];
  for (int m = 1; m <= order; ++m) {
    // This is r[m] times the leading coefficient 1.0 in Q28; the loop adds the remaining terms.
    __int128 numerator = static_cast<__int128>(r[m]) << kCoefficientBits;
    for (int j = 1; j < m; ++j) numerator += static_cast<__int128>(coefficients[j]) * r[m - j];
    // reflection = -numerator / (error × 2^28), in Q31.
    const __int128 reflection = -(numerator << 3) / error;
    // Checked while still 128 bits wide, before narrowing; r[1] = r[0] gives exactly -2^31 and
    // stops here.
    if (reflection >= kOneQ31 || reflection <= -kOneQ31) return 0;
    const int64_t reflectionQ31 = static_cast<int64_t>(reflection);
    for (int j = 1; j < m; ++j) {
      updated[j] =
          coefficients[j] +
          static_cast<int64_t>((static_cast<__int128>(reflectionQ31) * coefficients[m - j]) >> 31);
    }
    // Entries j and m - j each need the other's old value, hence the separate array.
    for (int j = 1; j < m; ++j) coefficients[j] = updated[j];
    coefficients[m] = reflectionQ31 >> (31 - kCoefficientBits);
    // The error shrinks by the factor 1 - reflection²: with a reflection of -0.5, 2^20 becomes 3 ×
    // 2^18. It must stay positive, as the next stage divides by it.
    error -= (error * reflectionQ31 / kOneQ31) * reflectionQ31 / kOneQ31;
    if (error <= 0) return 0;
    k[m - 1] = SaturatedRoundShift(reflectionQ31, 16);
  }
  a[0] = 4096;
  for (int j = 1; j <= order; ++j)
    a[j] = SaturatedRoundShift(coefficients[j], kCoefficientBits - 12);
  return 1;
}

}  // namespace tessaromedia
