#pragma once

namespace tessaromedia {

// An exponential smoothing filter: each sample pulls the value by (1 - alpha^exponent), the
// exponent being how many sample periods the sample stands for. An optional maximum caps the
// value. Not thread-safe.
class VCMExpFilter {
 public:
  static constexpr float kValueFloat = -1.0f;  // no sample yet / no maximum

  explicit VCMExpFilter(float alpha, float max = kValueFloat) : alpha_(alpha), max_(max) {}

  // A new alpha, no sample (the maximum stays).
  void Reset(float alpha);
  float Apply(float exponent, float sample);
  void SetAlpha(float alpha) { alpha_ = alpha; }
  float Value() const { return filtered_; }

 private:
  float alpha_;
  float filtered_ = kValueFloat;
  float max_;
};

}  // namespace tessaromedia
