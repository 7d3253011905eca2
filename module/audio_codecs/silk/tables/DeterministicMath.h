#pragma once

#include <cmath>
#include <cstdint>

// Transcendental functions from additions, multiplications, divisions and square roots only,
// which IEEE arithmetic rounds the same everywhere. The C library's versions may differ in the
// last bit between processors, and the generated tables must not.
namespace silk_tables {

constexpr double kPi = 3.14159265358979323846;

// sin(x) for |x| <= π/4 by its Taylor series.
inline double SinCore(double x) {
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int n = 1; n < 12; ++n) {
    term = -term * x2 / ((2.0 * n) * (2.0 * n + 1));
    sum += term;
  }
  return sum;
}

inline double CosCore(double x) {
  const double x2 = x * x;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 12; ++n) {
    term = -term * x2 / ((2.0 * n - 1) * (2.0 * n));
    sum += term;
  }
  return sum;
}

// Reduces x by quarter turns: x = q π/2 + r with |r| <= π/4.
inline void QuarterTurns(double x, int64_t* q, double* r) {
  const double turns = x / (kPi / 2);
  *q = static_cast<int64_t>(turns >= 0 ? turns + 0.5 : turns - 0.5);
  *r = x - static_cast<double>(*q) * (kPi / 2);
}

inline double Sin(double x) {
  int64_t q;
  double r;
  QuarterTurns(x, &q, &r);
  switch (((q % 4) + 4) % 4) {
    case 0:
      return SinCore(r);
    case 1:
      return CosCore(r);
    case 2:
      return -SinCore(r);
    default:
      return -CosCore(r);
  }
}

inline double Cos(double x) { return Sin(x + kPi / 2); }

// Natural logarithm for x > 0: x = m 2^e with m in [√½, √2), then the atanh series.
inline double Log(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // exact
  if (m < 0.70710678118654752440) {
    m *= 2;
    --e;
  }
  const double t = (m - 1) / (m + 1);
  const double t2 = t * t;
  double term = t;
  double sum = t;
  for (int n = 1; n < 30; ++n) {
    term *= t2;
    sum += term / (2 * n + 1);
  }
  return 2 * sum + e * 0.69314718055994530942;
}

inline double Log2(double x) { return Log(x) / 0.69314718055994530942; }
inline double Log10(double x) { return Log(x) / 2.30258509299404568402; }

// e^x: x = k ln2 + r with |r| <= ln2 / 2, the Taylor series of r, then an exact scaling.
inline double Exp(double x) {
  const double k =
      x >= 0 ? static_cast<double>(static_cast<int64_t>(x / 0.69314718055994530942 + 0.5))
             : static_cast<double>(static_cast<int64_t>(x / 0.69314718055994530942 - 0.5));
  const double r = x - k * 0.69314718055994530942;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 25; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

}  // namespace silk_tables
