/*
 * Measures test signals and moves them to and from files and command-line tools. The sine fit and
 * the band ratio both apply a Hann window and share one in-place FFT; the fit then refines its
 * frequency with single-frequency sums that need no FFT grid. Sample reading is built on byte
 * reading, and an unreadable file comes back as an empty vector instead of an error. No state is
 * kept between calls.
 */
#include "common_audio/test/AudioAnalysis.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace tessaromedia::test {
namespace {

// |Σ x[n] w[n] e^{-jωn}| with a Hann window w.
double WindowedMagnitude(const int16_t* samples, int count, double omega) {
  std::complex<double> sum = 0;
  // The phasor is advanced by one complex multiplication per sample instead of a sine and cosine
  // call.
  const std::complex<double> step = std::polar(1.0, -omega);
  std::complex<double> rotation = 1;
  for (int n = 0; n < count; ++n) {
    const double window = 0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / count);
    sum += window * samples[n] * rotation;
    rotation *= step;
    // Rounding makes the phasor's length drift from 1 over many multiplications, so it is
    // normalised again after every 1024 samples.
    if ((n & 1023) == 1023) rotation /= std::abs(rotation);
  }
  return std::abs(sum);
}

// Iterative radix-2 transform, in place and unscaled. The size must be a power of two: the bit
// reversal and the doubling of block lengths both depend on it.
void Fft(std::vector<std::complex<double>>& data) {
  const size_t n = data.size();
  // Here j counts in bit-reversed order beside i: for n = 8 it takes 0, 4, 2, 6, 1, 5, 3, 7.
  // Swapping only when i < j exchanges a pair once; without that test the second visit would undo
  // the first.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  // Merges transforms of length / 2 into transforms of `length`. Both u and v are read before
  // either slot is overwritten, which is what lets it work in place.
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> root = std::polar(1.0, -2 * M_PI / length);
    for (size_t i = 0; i < n; i += length) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> u = data[i + k];
        const std::complex<double> v = data[i + k + length / 2] * w;
        data[i + k] = u + v;
        data[i + k + length / 2] = u - v;
        w *= root;
      }
    }
  }
}

}  // namespace

// The tone has to lie within about 3 % of approximateHz, since bins outside that range are not
// searched. Its phase needs no search: the cosine and sine weights of the final fit absorb it.
SineFit FitSine(const int16_t* samples, int count, int rateHz, double approximateHz) {
  // The highest bin of a zero-padded spectrum within ±3 % of the guess, then golden-section
  // refinement inside that bin's main lobe.
  size_t size = 1;
  while (size < 4 * static_cast<size_t>(count)) size <<= 1;
  std::vector<std::complex<double>> spectrum(size);
  for (int n = 0; n < count; ++n) {
    spectrum[n] = samples[n] * (0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / count));
  }
  Fft(spectrum);
  const double binHz = static_cast<double>(rateHz) / size;
  // For 4800 samples at 48000 Hz the size is 32768 and a bin is about 1.465 Hz wide, so a guess of
  // 1000 Hz searches bins 662 to 704. The limits keep the search off bin 0 and below half the
  // rate.
  const size_t first = static_cast<size_t>(std::max(1.0, approximateHz * 0.97 / binHz));
  const size_t last = std::min(size / 2 - 1, static_cast<size_t>(approximateHz * 1.03 / binHz) + 1);
  size_t peak = first;
  for (size_t k = first; k <= last; ++k) {
    if (std::norm(spectrum[k]) > std::norm(spectrum[peak])) peak = k;
  }
  // With at least fourfold padding the Hann main lobe reaches 8 or more bins to either side of its
  // centre, so one bin each way stays on a single hump, as golden-section search requires.
  double a = (peak - 1.0) * binHz, b = (peak + 1.0) * binHz;
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  // Each round keeps about 0.618 of the interval, so 40 rounds shrink it to roughly 4e-9 of its
  // first width.
  for (int i = 0; i < 40; ++i) {
    const double c = b - ratio * (b - a), d = a + ratio * (b - a);
    if (WindowedMagnitude(samples, count, 2 * M_PI * c / rateHz) >
        WindowedMagnitude(samples, count, 2 * M_PI * d / rateHz)) {
      b = d;
    } else {
      a = c;
    }
  }
  SineFit fit;
  fit.frequencyHz = (a + b) / 2;
  // Least squares of x ≈ p cos + q sin + r at that frequency.
  const double omega = 2 * M_PI * fit.frequencyHz / rateHz;
  // Sums of products for the normal equations: cc, ss, cs, c1 and s1 describe the basis functions,
  // and xc, xs and x1 project the samples onto them. Fitting the constant too keeps an offset from
  // distorting the amplitude.
  double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, xc = 0, xs = 0, x1 = 0;
  for (int n = 0; n < count; ++n) {
    const double c = std::cos(omega * n), s = std::sin(omega * n), x = samples[n];
    cc += c * c, ss += s * s, cs += c * s, c1 += c, s1 += s, xc += x * c, xs += x * s, x1 += x;
  }
  // Solve the 3 × 3 normal equations by Cramer's rule.
  const double m[3][3] = {{cc, cs, c1}, {cs, ss, s1}, {c1, s1, static_cast<double>(count)}};
  const double v[3] = {xc, xs, x1};
  auto det = [](const double k[3][3]) {
    return k[0][0] * (k[1][1] * k[2][2] - k[1][2] * k[2][1]) -
           k[0][1] * (k[1][0] * k[2][2] - k[1][2] * k[2][0]) +
           k[0][2] * (k[1][0] * k[2][1] - k[1][1] * k[2][0]);
  };
  const double d = det(m);
  double solution[3];
  for (int column = 0; column < 3; ++column) {
    double k[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) k[r][c] = c == column ? v[r] : m[r][c];
    solution[column] = det(k) / d;
  }
  // The constant is left out of `signal` and subtracted from the error, so a DC offset counts
  // neither as signal nor as noise.
  double signal = 0, residual = 0;
  for (int n = 0; n < count; ++n) {
    const double fitted = solution[0] * std::cos(omega * n) + solution[1] * std::sin(omega * n);
    const double error = samples[n] - fitted - solution[2];
    signal += fitted * fitted;
    residual += error * error;
  }
  fit.amplitude = std::hypot(solution[0], solution[1]);
  // The floor on the residual keeps a perfect fit from dividing by zero.
  fit.snrDb = 10 * std::log10(signal / std::max(residual, 1e-9));
  return fit;
}

// Sums the spectra of half-overlapping 512-sample blocks. Bin 128 is exactly a quarter of the rate
// (4000 Hz at 16 kHz) and falls in the high band; bin 0 is skipped so an offset adds nothing at
// its own bin. Samples after the last whole block are not used.
double LowToHighBandDb(const int16_t* samples, int count) {
  constexpr int kSize = 512;
  double lowBand = 0, highBand = 0;
  for (int start = 0; start + kSize <= count; start += kSize / 2) {
    std::vector<std::complex<double>> block(kSize);
    for (int n = 0; n < kSize; ++n) {
      block[n] = samples[start + n] * (0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / kSize));
    }
    Fft(block);
    for (int k = 1; k < kSize / 2; ++k) (k < kSize / 4 ? lowBand : highBand) += std::norm(block[k]);
  }
  return 10 * std::log10(lowBand / highBand);
}

// Writes the samples as they lie in memory, which matches ReadSamples on a little-endian host. The
// temporary stream closes at the end of the statement, so a tool started next finds the file
// complete.
void WriteSamples(const std::string& path, const std::vector<int16_t>& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
}

std::vector<int16_t> ReadSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  // An odd last byte is dropped. Pairs are joined low byte first whatever the host's order: 0x34,
  // 0x12 becomes 0x1234.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

ToolResult RunTool(const std::string& commandLine) {
  ToolResult result;
  FILE* pipe = popen(commandLine.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  // A status of -1 means that the pipe could not be opened or the shell did not exit normally, for
  // example because a signal ended it. Output is read to its end before pclose, so a tool that
  // prints a lot is not cut off.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tessaromedia::test
