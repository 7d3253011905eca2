/*
 * Changes a recorded voice and moves sound between files, bytes and samples. On the usual path
 * readVoiceFile loads the bytes, soundFileSamples takes the mono samples out, changeVoiceSamples
 * runs them through the processor, samplesToBytes turns them back, and writeVoiceFile stores them
 * once the caller has put a header in front. The functions share no state. Unusable input shows as
 * an empty vector, nullopt or false.
 */
#include "engine/client/VoiceChange.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Samples per block; with one channel this is also the number of floats in the stack buffers.
constexpr size_t kBlock = 4096;

// The top byte is widened before its shift, since shifting a byte of 0x80 or more by 24 would
// overflow an int.
uint32_t little32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

uint16_t little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Takes out whatever the processor has ready; a count of 0 ends the loop.
void drain(soundtouch::SoundTouch& processor, std::vector<int16_t>& output) {
  float block[kBlock];
  while (uint32_t received = processor.receiveSamples(block, kBlock)) {
    for (uint32_t i = 0; i < received; ++i) {
      // Undoes the division by 32768 on input: 0.5 becomes 16384. A processed peak can reach 1.0
      // or more, and 32768 does not fit in 16 bits, so the value is clamped before the cast.
      const float scaled = std::round(block[i] * 32768.0f);
      output.push_back(static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f)));
    }
  }
}

}  // namespace

std::vector<int16_t> changeVoiceSamples(const std::vector<int16_t>& samples,
                                        const sountTouchConfig& config) {
  std::vector<int16_t> output;
  if (config.sampleRate <= 0 || samples.empty()) return output;
  soundtouch::SoundTouch processor;
  processor.setSampleRate(static_cast<uint32_t>(config.sampleRate));
  processor.setChannels(1);
  processor.setTempoChange(config.tempoChange);
  processor.setPitchSemiTones(config.pitch);
  processor.setRateChange(config.rate);
  processor.setSetting(SETTING_SEQUENCE_MS, 40);
  processor.setSetting(SETTING_SEEKWINDOW_MS, 15);
  processor.setSetting(SETTING_OVERLAP_MS, 6);
  // A first guess at the size; tempo and rate make the result shorter or longer.
  output.reserve(samples.size());
  float block[kBlock];
  for (size_t at = 0; at < samples.size(); at += kBlock) {
    const size_t count = std::min(kBlock, samples.size() - at);
    for (size_t i = 0; i < count; ++i) block[i] = samples[at + i] / 32768.0f;
    processor.putSamples(block, static_cast<uint32_t>(count));
    // Draining after each block keeps finished output from piling up inside the processor. Early
    // blocks may yield nothing yet.
    drain(processor, output);
  }
  processor.flush();
  drain(processor, output);
  return output;
}

std::vector<int16_t> soundFileSamples(const std::vector<uint8_t>& file, int32_t* sampleRate) {
  std::vector<int16_t> samples;
  // The size field in bytes 4 to 7 is not looked at. A file under 12 bytes counts as raw samples.
  const bool wav = file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 &&
                   std::memcmp(file.data() + 8, "WAVE", 4) == 0;
  if (!wav) {
    // An odd last byte is dropped: 7 bytes give 3 samples.
    samples.resize(file.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<int16_t>(little16(&file[2 * i]));
    }
    return samples;
  }
  // Also marks whether a format chunk was accepted: 0 means none so far.
  int bits = 0;
  size_t position = 12;
  while (position + 8 <= file.size()) {
    const uint32_t size = little32(&file[position + 4]);
    const size_t body = position + 8;
    // Written as a subtraction because body never exceeds the file size here, so nothing can wrap,
    // however large the claimed size is.
    if (size > file.size() - body) return {};
    if (std::memcmp(&file[position], "fmt ", 4) == 0 && size >= 16) {
      const uint16_t format = little16(&file[body]);
      const uint16_t channels = little16(&file[body + 2]);
      bits = little16(&file[body + 14]);
      if (format != 1 || channels != 1 || (bits != 8 && bits != 16)) return {};
      // Set as soon as the format is accepted, so the caller may get a rate even when no samples
      // follow.
      if (sampleRate) *sampleRate = static_cast<int32_t>(little32(&file[body + 4]));
    } else if (std::memcmp(&file[position], "data", 4) == 0) {
      // Without a format chunk before it, the width of the data is unknown.
      if (bits == 0) return {};
      const uint8_t* data = &file[body];
      if (bits == 8) {
        for (uint32_t i = 0; i < size; ++i)
          samples.push_back(static_cast<int16_t>((data[i] - 128) * 256));
      } else {
        // Stops before an odd last byte, so a pair is never read past the chunk.
        for (uint32_t i = 0; i + 1 < size; i += 2) {
          samples.push_back(static_cast<int16_t>(little16(data + i)));
        }
      }
      return samples;
    }
    // RIFF chunks are padded to even length: a chunk of 5 bytes is followed by one pad byte, so 6
    // are skipped.
    position = body + size + (size & 1);
  }
  return {};
}

bool writeVoiceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string scratch = path + ".writing";
  FILE* file = std::fopen(scratch.c_str(), "wb");
  if (!file) return false;
  // An empty vector's data() may be null, which fwrite must not be given.
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
  // fwrite succeeded.
  const bool closed = std::fclose(file) == 0;
  // The rename is tried only after a complete write and close, so a failure leaves the old file at
  // the path as it was.
  if (!written || !closed || std::rename(scratch.c_str(), path.c_str()) != 0) {
    std::remove(scratch.c_str());
    return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> readVoiceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // Reaching the end sets the end and fail bits but not bad, which stands for a real read error.
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::vector<uint8_t> samplesToBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (int16_t sample : samples) {
    // The cast to unsigned keeps the bit pattern: -2 is 0xFFFE and gives the bytes FE, FF.
    bytes.push_back(static_cast<uint16_t>(sample) & 0xff);
    bytes.push_back(static_cast<uint16_t>(sample) >> 8);
  }
  return bytes;
}
