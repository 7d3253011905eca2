#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Measurements the audio tests make on received or decoded audio: the delay that aligns it with
// the sent signal, the log-spectral distance of two blocks, a tone's power (Goertzel), the
// largest sample step and the longest run of zeros; and the click that delay measures send and
// find again. Pure functions; any thread.
namespace testbed {

// The delay d in 0..maxDelay (samples) for which output[from + i] best matches
// reference[from + i − d] over `length` samples (normalised correlation).
int FindDelay(const std::vector<int16_t>& output, const std::vector<int16_t>& reference,
              int64_t from, int length, int maxDelay);

// Mean segmental SNR in dB of `output` against `reference` delayed by `delay` samples: over the
// blocks of `block` samples marked in `blocks` (block b covers output[b × block ...]), each
// block's SNR clamped to −10..35 dB.
double SegmentalSnrDb(const std::vector<int16_t>& output, const std::vector<int16_t>& reference,
                      int delay, int block, const std::vector<bool>& blocks);

// Root mean square difference in dB of the two blocks' Hann-windowed power spectra, each bin
// floored at `floorDb` below full scale.
double LogSpectralDistanceDb(const int16_t* a, const int16_t* b, int n, double floorDb);

// Power of the frequency in the block, relative to a full-scale sine at it (dB).
double GoertzelDb(const int16_t* x, int n, double frequencyHz, int rateHz);

// A click for delay measures at 16 kHz: a 2 ms burst at 2 kHz under a Hann window, sharp in time
// and inside every voice codec's band.
std::vector<int16_t> Click();

// Where `click` best correlates with `samples` at a start in [from, to − click length].
size_t FindClick(const std::vector<int16_t>& samples, const std::vector<int16_t>& click,
                 size_t from, size_t to);

// Largest |x[i] − x[i − 1]|.
int MaxStep(const int16_t* x, int n);

// Longest run of samples that are exactly 0.
int LongestZeroRun(const int16_t* x, int n);

}  // namespace testbed
