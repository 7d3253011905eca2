#pragma once

#include <cstdint>
#include <vector>

// Double-precision analysis of the training speech, one 20 ms frame at a time, standing in for
// an encoder: LPC and NLSFs, a pitch track with the codec's lag and contour indices, 5-tap
// least-squares LTP vectors, residual levels and an excitation-sparseness measure.
namespace silk_tables {

constexpr int kSubframes = 4;
constexpr int kTaps = 5;

struct LtpSubframe {
  double taps[kTaps];           // least-squares taps
  double weight[kTaps][kTaps];  // normal matrix over the subframe's residual energy
  double residualEnergy;        // of the LPC residual in the subframe
  double predictedEnergy;       // left after the LTP taps
};

struct FrameAnalysis {
  int order = 16;
  double nlsfQ15[16] = {};
  double nlsfWeights[16] = {};
  double lpc[16] = {};  // prediction coefficients: x̂[n] = Σ lpc[j] x[n-1-j]
  bool voiced = false;
  int lagIndex = 0;
  int contourIndex = 0;
  int lags[kSubframes] = {};
  LtpSubframe ltp[kSubframes] = {};
  double ltpGainDb = 0;
  double residualRms[kSubframes] = {};
  double sparseness = 0;  // Σ |Δ log2 energy| over 2 ms blocks of the residual
};

// Analyses every whole frame of `signal` (at rateKhz) and keeps the LPC residual for the
// excitation model.
class UtteranceAnalysis {
 public:
  UtteranceAnalysis(const std::vector<double>& signal, int rateKhz);

  int rateKhz() const { return rateKhz_; }
  int frameLength() const { return 20 * rateKhz_; }
  const std::vector<FrameAnalysis>& frames() const { return frames_; }
  // LPC residual of the whole signal, frame by frame with each frame's filter.
  const std::vector<double>& residual() const { return residual_; }

 private:
  void LowPassResidual();
  void AnalyseLpc(int frame, FrameAnalysis* out) const;
  void AnalysePitch(int frame, FrameAnalysis* out) const;
  void AnalyseLtp(int frame, FrameAnalysis* out) const;

  int rateKhz_;
  std::vector<double> signal_;
  std::vector<double> residual_;
  std::vector<double> lowPassed_;  // the residual's band below 2 kHz, for the pitch search
  std::vector<FrameAnalysis> frames_;
};

// NLSFs (Q15, increasing) of prediction coefficients; false when the roots cannot be separated.
bool LpcToNlsf(const double* lpc, int order, double* nlsfQ15);
// The codec's perceptual NLSF weights, in double.
void NlsfWeights(const double* nlsfQ15, int order, double* weights);

}  // namespace silk_tables
