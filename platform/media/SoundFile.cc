/*
 * Turns the bytes of a WAVE or CAF file into mono 16-bit samples. parse() picks the format by its
 * leading tag, and each parser walks the chunks, remembers the format description and returns at
 * the first data chunk, so the description has to come before the data. Sizes read from the file
 * are compared with the bytes left before they are used as offsets or lengths.
 */
#include "platform/media/SoundFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::media {

namespace {

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kCafFloatFlag = 1;
constexpr uint32_t kCafLittleEndianFlag = 2;
constexpr size_t kCafFileHeader = 8;
constexpr size_t kCafChunkHeader = 12;
constexpr size_t kCafDescription = 32;
constexpr size_t kCafEditCount = 4;  // before the samples of a data chunk

// Takes the most significant byte first in either order: bytes 34 12 read as little-endian give
// 0x1234. The value holds at most 8 bytes.
uint64_t readUnsigned(const unsigned char* bytes, size_t count, bool little) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = little ? count - 1 - i : i;
    value = value << 8 | bytes[at];
  }
  return value;
}

// Mixes interleaved 16-bit frames of `channels` to mono; a partial last frame is dropped.
std::vector<int16_t> toMono(const unsigned char* bytes, size_t size, uint32_t channels,
                            bool little) {
  // The caller must rule out zero channels, which would divide by zero here. Nine bytes of mono
  // give 4 frames, and the odd byte is left out.
  const size_t frames = size / (2u * channels);
  std::vector<int16_t> mono(frames);
  for (size_t i = 0; i < frames; ++i) {
    int32_t sum = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      const auto sample =
          static_cast<uint16_t>(readUnsigned(bytes + 2 * (i * channels + c), 2, little));
      sum += static_cast<int16_t>(sample);
    }
    // The divisor is cast to signed because an unsigned one would turn a negative sum into a huge
    // positive number. Samples of -100 and -300 give -200.
    mono[i] = static_cast<int16_t>(sum / static_cast<int32_t>(channels));
  }
  return mono;
}

std::optional<SoundFile> parseWave(const unsigned char* data, size_t size) {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  bool pcm = false;
  size_t at = 12;
  // The first test keeps size - at from wrapping below zero. The walk starts at 12, after "RIFF",
  // its size and "WAVE"; that size is not consulted.
  while (at <= size && size - at >= 8) {
    const unsigned char* chunk = data + at;
    const uint64_t chunkSize = readUnsigned(chunk + 4, 4, true);
    const size_t body = at + 8;
    const size_t available = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkSize >= 16 && available >= 16) {
      pcm = readUnsigned(chunk + 8, 2, true) == kWavePcm &&
            readUnsigned(chunk + 22, 2, true) == kBitsPerSample;
      channels = static_cast<uint16_t>(readUnsigned(chunk + 10, 2, true));
      sampleRate = static_cast<uint32_t>(readUnsigned(chunk + 12, 4, true));
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!pcm || channels == 0 || sampleRate == 0) return std::nullopt;
      const size_t taken = static_cast<size_t>(std::min<uint64_t>(chunkSize, available));
      return SoundFile{sampleRate, toMono(data + body, taken, channels, /*little=*/true)};
    }
    // WAVE chunks are padded to an even length, so a size of 3 moves on by 4. The sum is done in
    // 64 bits, where the largest 32-bit size cannot wrap, and a chunk that reaches the end leaves
    // nothing to look for.
    if (chunkSize + (chunkSize & 1) >= available) break;
    at = body + static_cast<size_t>(chunkSize + (chunkSize & 1));
  }
  return std::nullopt;
}

std::optional<SoundFile> parseCaf(const unsigned char* data, size_t size) {
  double sampleRate = 0;
  uint32_t channels = 0;
  bool pcm = false;
  bool little = false;
  size_t at = kCafFileHeader;
  while (at <= size && size - at >= kCafChunkHeader) {
    const unsigned char* chunk = data + at;
    // Chunk headers and the description are big-endian in every CAF file; the little-endian flag
    // applies to the samples alone. The size is signed, since -1 has a meaning for the data chunk.
    const int64_t declared = static_cast<int64_t>(readUnsigned(chunk + 4, 8, false));
    const size_t body = at + kCafChunkHeader;
    const size_t available = size - body;
    if (std::memcmp(chunk, "desc", 4) == 0 && declared >= int64_t{kCafDescription} &&
        available >= kCafDescription) {
      const unsigned char* desc = chunk + kCafChunkHeader;
      sampleRate = std::bit_cast<double>(readUnsigned(desc, 8, false));
      const uint32_t flags = static_cast<uint32_t>(readUnsigned(desc + 12, 4, false));
      channels = static_cast<uint32_t>(readUnsigned(desc + 24, 4, false));
      const uint64_t bits = readUnsigned(desc + 28, 4, false);
      pcm = std::memcmp(desc + 8, "lpcm", 4) == 0 && (flags & kCafFloatFlag) == 0 &&
            bits == kBitsPerSample;
      little = (flags & kCafLittleEndianFlag) != 0;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The range is written as a negation so that a NaN rate fails too, and it keeps the later
      // cast to uint32_t in range. The channel limit keeps 2 * channels in toMono() from wrapping.
      if (!pcm || channels == 0 || channels > 64 || !(sampleRate >= 1 && sampleRate <= 384000) ||
          available < kCafEditCount) {
        return std::nullopt;
      }
      // A size of -1 (a file still being written) runs to the end.
      uint64_t samplesSize = available - kCafEditCount;
      // The declared size includes the 4-byte edit count: 14 declared bytes hold 10 bytes of
      // samples. Other sizes below 4 are refused, as the subtraction would wrap.
      if (declared >= int64_t{kCafEditCount}) {
        samplesSize =
            std::min<uint64_t>(samplesSize, static_cast<uint64_t>(declared) - kCafEditCount);
      } else if (declared != -1) {
        return std::nullopt;
      }
      return SoundFile{
          static_cast<uint32_t>(sampleRate),
          toMono(data + body + kCafEditCount, static_cast<size_t>(samplesSize), channels, little)};
    }
    // CAF chunks have no padding byte, so the next one starts right after the declared size.
    // Negative sizes stop the walk before the cast to unsigned.
    if (declared < 0 || static_cast<uint64_t>(declared) >= available) break;
    at = body + static_cast<size_t>(declared);
  }
  return std::nullopt;
}

}  // namespace

// Rounds down to whole milliseconds: 4000 samples at 8000 Hz give 500. A sound without a rate
// lasts 0 instead of dividing by zero.
std::chrono::milliseconds SoundFile::duration() const {
  if (sampleRate == 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(uint64_t{samples.size()} * 1000 / sampleRate);
}

std::optional<SoundFile> SoundFile::read(const std::string& path) {
  // One read of the whole file: a minute of voice is about a megabyte.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  // The file was opened at its end, so the position is its size; tellg() gives -1 on failure.
  const std::streamoff size = file.tellg();
  if (size < 0) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  file.seekg(0);
  if (!file.read(bytes.data(), size)) return std::nullopt;
  return parse(bytes);
}

std::optional<SoundFile> SoundFile::parse(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 12 && std::memcmp(data, "RIFF", 4) == 0 &&
      std::memcmp(data + 8, "WAVE", 4) == 0) {
    return parseWave(data, bytes.size());
  }
  if (bytes.size() >= kCafFileHeader && std::memcmp(data, "caff", 4) == 0) {
    return parseCaf(data, bytes.size());
  }
  return std::nullopt;
}

}  // namespace platform::media
