#pragma once

#include <cstdint>
#include <vector>

// Vector codebook training for the SILK tables: weighted k-means (diagonal weights for NLSF
// vectors, a full matrix per sample for LTP vectors) with codewords that stay as given, and the
// multi-stage NLSF codebooks built from it. Deterministic: initialisation by splitting or by a
// seeded generator, ties to the lower index.
namespace silk_tables {

// Training vectors with one diagonal weight vector each, row-major.
struct WeightedSet {
  int dimension = 0;
  std::vector<float> vectors;
  std::vector<float> weights;
  int size() const { return dimension == 0 ? 0 : static_cast<int>(vectors.size()) / dimension; }
};

// Codebook of `count` codewords; `fixed` rows (count × dimension, NaN for free rows) keep their
// values.
std::vector<double> TrainDiagonal(const WeightedSet& set, int count,
                                  const std::vector<double>& fixed, int iterations);
// Index of the nearest codeword (diagonal weights).
int NearestDiagonal(const std::vector<double>& codebook, int count, const float* x, const float* w,
                    int dimension);

// LTP training set: 5 taps and a 5 × 5 weight matrix per sample.
struct MatrixSet {
  std::vector<float> taps;     // 5 per sample
  std::vector<float> weights;  // 25 per sample
  int size() const { return static_cast<int>(taps.size()) / 5; }
};
std::vector<double> TrainMatrix(const MatrixSet& set, int count, const double* fixedFirst,
                                int iterations, uint32_t seed);
double MatrixDistance(const double* codeword, const float* taps, const float* weight);

}  // namespace silk_tables
