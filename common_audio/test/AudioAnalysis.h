#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Measurements the audio tests make on signals: a sine's frequency and signal-to-noise ratio,
// the ratio of low-band to high-band energy, and raw-file helpers for the reference tools
// (sox, ffmpeg, ffprobe) that tests run.
namespace tessaromedia::test {

struct SineFit {
  double frequencyHz = 0;
  double amplitude = 0;
  double snrDb = 0;  // the fitted sine against everything else in the span
};

// Fits one sine (plus a constant) near `approximateHz` to `count` samples.
SineFit FitSine(const int16_t* samples, int count, int rateHz, double approximateHz);

// Energy below a quarter of the rate against energy above it, in dB (Welch estimate).
double LowToHighBandDb(const int16_t* samples, int count);

// Raw little-endian 16-bit files and byte files.
void WriteSamples(const std::string& path, const std::vector<int16_t>& samples);
std::vector<int16_t> ReadSamples(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Runs a shell command line made by the test; returns its exit status and its standard output.
struct ToolResult {
  int status = -1;
  std::string output;
};
ToolResult RunTool(const std::string& commandLine);

}  // namespace tessaromedia::test
