#pragma once

#include <cstdint>
#include <map>
#include <vector>

// From symbol counts to the 16-bit CDFs of the range coder, and from CDFs to code lengths.
namespace silk_tables {

// Widths of at least 1 that add up to 65535, proportional to `weights`; symbols named in
// `pinned` keep the given width.
std::vector<uint16_t> MakeCdf(const std::vector<double>& weights,
                              const std::map<int, int>& pinned = {});
// Width of symbol s.
inline int Width(const std::vector<uint16_t>& cdf, int s) { return cdf[s + 1] - cdf[s]; }
// −log2 of a width's probability, in Q(q) and rounded.
int BitsQ(int width, int q);
// The widths whose rounded −log2 (Q6) equals each given length, adding up to 65535; empty when
// none exist.
std::vector<uint16_t> CdfFromBitsQ6(const std::vector<int>& bitsQ6);
// The width nearest `wanted` whose rounded −log2 in Q(q) equals `bits`.
int WidthForBits(int wanted, int bits, int q);

// counts + a floor spread evenly (floorShare of the total) + a Gaussian spread of each count
// over its neighbours (sigma in symbols, at least `minSigma`, growing by `relativeSigma` of the
// index).
std::vector<double> Smoothed(const std::vector<double>& counts, double floorShare, double minSigma,
                             double relativeSigma);

}  // namespace silk_tables
