/*
 * Builds WAVE and CAF files in memory, byte by byte, and checks what SoundFile::parse() makes of
 * them. The builders write a well-formed file by default, and their optional arguments falsify
 * single header fields, so each table row differs from a good file in a known way. Further
 * malformed cases come from cutting a good file short.
 */
#include "platform/media/SoundFile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// Covers reading 16-bit PCM from WAVE and CAF files of both byte orders and any channel count,
// and the malformed files that must give no sound or stay inside their bytes.

namespace platform::media {
namespace {

// Writes the low bytes of the value in the order asked for: 0x1234 in 2 bytes gives 34 12 when
// little-endian and 12 34 otherwise.
void soundFilePut(std::string& out, uint64_t value, int bytes, bool little) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = little ? 8 * i : 8 * (bytes - 1 - i);
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

std::string soundFileSamples(const std::vector<int16_t>& samples, bool little) {
  std::string out;
  for (int16_t s : samples) soundFilePut(out, static_cast<uint16_t>(s), 2, little);
  return out;
}

// The header takes 44 bytes, which the tests count on when they cut the file. A negative dataSize
// writes the true size. The bits argument changes only the header; the samples stay 16 bits wide.
std::string soundFileWave(const std::vector<int16_t>& interleaved, uint16_t channels, uint32_t rate,
                          uint16_t bits = 16, int64_t dataSize = -1) {
  const std::string data = soundFileSamples(interleaved, true);
  std::string out = "RIFF";
  soundFilePut(out, 36 + data.size(), 4, true);
  out += "WAVEfmt ";
  soundFilePut(out, 16, 4, true);
  soundFilePut(out, 1, 2, true);
  soundFilePut(out, channels, 2, true);
  soundFilePut(out, rate, 4, true);
  soundFilePut(out, rate * channels * bits / 8, 4, true);
  soundFilePut(out, channels * bits / 8, 2, true);
  soundFilePut(out, bits, 2, true);
  out += "data";
  soundFilePut(out, dataSize < 0 ? data.size() : uint64_t(dataSize), 4, true);
  return out + data;
}

// Here a dataSize of 0 stands for the true size, because -1 is itself a value under test. The true
// size counts the 4-byte edit count along with the samples.
std::string soundFileCaf(const std::vector<int16_t>& interleaved, uint32_t channels, double rate,
                         bool little, int64_t dataSize = 0, uint32_t bits = 16,
                         const char* format = "lpcm") {
  std::string out = "caff";
  soundFilePut(out, 1, 2, false);
  soundFilePut(out, 0, 2, false);
  out += "desc";
  soundFilePut(out, 32, 8, false);
  soundFilePut(out, std::bit_cast<uint64_t>(rate), 8, false);
  out += format;
  soundFilePut(out, little ? 2 : 0, 4, false);
  soundFilePut(out, 2 * channels, 4, false);
  soundFilePut(out, 1, 4, false);
  soundFilePut(out, channels, 4, false);
  soundFilePut(out, bits, 4, false);
  // A chunk the parser does not know, between description and data, makes it skip by size. Its odd
  // length of 3 puts the data chunk at offset 67, which a parser that padded CAF chunks would
  // miss.
  out += "free";
  soundFilePut(out, 3, 8, false);
  out += std::string(3, '\0');
  const std::string data = soundFileSamples(interleaved, little);
  out += "data";
  soundFilePut(out, dataSize == 0 ? data.size() + 4 : uint64_t(dataSize), 8, false);
  soundFilePut(out, 0, 4, false);
  return out + data;
}

TEST(SoundFile, ReadsBothKindsBothByteOrdersAndMixesChannels) {
  const std::vector<int16_t> mono = {1, -2, 300, -32768, 32767};
  // The last pair sums to 65534, beyond 16 bits, so the mean comes out as 32767 only if the sum is
  // kept wider.
  const std::vector<int16_t> stereo = {100, 300, -100, -300, 32767, 32767};
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t rate;
    std::vector<int16_t> samples;
  };
  // In the partial-frame row, 44 + 9 keeps nine of the ten sample bytes: four whole samples and
  // half of the fifth.
  const Case cases[] = {
      {"wave mono", soundFileWave(mono, 1, 8000), 8000, mono},
      {"wave stereo", soundFileWave(stereo, 2, 16000), 16000, {200, -200, 32767}},
      {"caf big-endian", soundFileCaf(mono, 1, 16000, false), 16000, mono},
      {"caf little-endian", soundFileCaf(mono, 1, 44100, true), 44100, mono},
      {"caf stereo", soundFileCaf(stereo, 2, 8000, false), 8000, {200, -200, 32767}},
      {"caf data size -1 runs to the end", soundFileCaf(mono, 1, 8000, false, -1), 8000, mono},
      {"wave data size past the end", soundFileWave(mono, 1, 8000, 16, 1000), 8000, mono},
      {"caf data size past the end", soundFileCaf(mono, 1, 8000, false, 1 << 30), 8000, mono},
      {"a partial last frame is dropped",
       soundFileWave(mono, 1, 8000).substr(0, 44 + 9),
       8000,
       {1, -2, 300, -32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<SoundFile> sound = SoundFile::parse(c.bytes);
    // Ends the test here, as the lines below dereference the result.
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate, c.rate);
    EXPECT_EQ(sound->samples, c.samples);
  }
  EXPECT_EQ(SoundFile::parse(soundFileWave(std::vector<int16_t>(4000), 1, 8000))->duration(),
            std::chrono::milliseconds(500));
}

TEST(SoundFile, RefusesWhatIsNoSixteenBitPcm) {
  const std::vector<int16_t> mono = {1, 2, 3};
  const std::string wave = soundFileWave(mono, 1, 8000);
  const std::string caf = soundFileCaf(mono, 1, 8000, false);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The row of floats leaves the format flags at 0, so its 32 bits are what gets it refused.
  // Cutting 10 bytes off the CAF file removes the 6 bytes of samples and the 4 of the edit count,
  // leaving a bare data header. Its first 30 bytes end inside the description, which is then too
  // short to be read.
  const Case cases[] = {
      {"empty", ""},
      {"text", "not a sound at all"},
      {"wave without data chunk", wave.substr(0, 36)},
      {"wave of 8 bits", soundFileWave(mono, 1, 8000, 8)},
      {"wave of no channels", soundFileWave(mono, 0, 8000)},
      {"caf of floats", soundFileCaf(mono, 1, 8000, false, 0, 32, "lpcm")},
      {"caf of AAC", soundFileCaf(mono, 1, 8000, false, 0, 16, "aac ")},
      {"caf of no rate", soundFileCaf(mono, 1, 0, false)},
      {"caf of no channels", soundFileCaf(mono, 0, 8000, false)},
      {"caf data chunk too short for its edit count", caf.substr(0, caf.size() - 10)},
      {"caf data size below its edit count", soundFileCaf(mono, 1, 8000, false, 2)},
      {"caf chunk size past the end before the data", caf.substr(0, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(SoundFile::parse(c.bytes));
  }
}

}  // namespace
}  // namespace platform::media
