/*
 * Converts voice recordings between AMR, PCM and WAV in memory. For decoding, a plain stream is
 * taken as it is and a container is unwrapped first; the first frame's header byte then serves as
 * the mark by which later frames are found, and the WAV header is filled in last, once the frames
 * are counted. For encoding, the start of the audio is located in a CAF file, or taken as the
 * first byte, and whole blocks of 160 samples go through one encoder. Codec states live for a
 * single call.
 */
#include "engine/client/AmrVoiceFiles.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kMagicSize = sizeof(kAmrMagic);
constexpr size_t kSamplesPerFrame = 160;
constexpr size_t kWavHeaderSize = 48;
constexpr size_t kMinContainerSize = 50;
constexpr size_t kFtypHeadSize = 16;  // size, type, major brand, minor version
constexpr size_t kBoxHeadSize = 8;
constexpr size_t kCafFileHeadSize = 8;    // "caff", version, flags
constexpr size_t kCafChunkHeadSize = 12;  // type, 64-bit size
constexpr int kBitRates[8] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
constexpr uint8_t kComfortNoiseType = 8;
constexpr size_t kComfortNoiseSize = 6;

bool hasMagic(const std::vector<uint8_t>& data) {
  return data.size() >= kMagicSize && std::equal(kAmrMagic, kAmrMagic + kMagicSize, data.begin());
}

void putLittle16(uint8_t* out, uint16_t value) {
  out[0] = value & 0xff;
  out[1] = value >> 8;
}

void putLittle32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = (value >> (8 * i)) & 0xff;
}

struct DecoderFree {
  void operator()(void* state) const { Decoder_Interface_exit(state); }
};
struct EncoderFree {
  void operator()(void* state) const { Encoder_Interface_exit(state); }
};

// One frame copied into the decoder's 32-byte frame buffer, so that the decoder, which reads as
// many bytes as the header's type calls for, never reads past the frame.
struct AmrFrame {
  std::array<uint8_t, kAmrMaxFrameSize> bytes{};
  size_t size = 0;
};

// The frame at `position` when it lies wholly within the data and has speech bits.
std::optional<AmrFrame> readFirstAmrFrame(const std::vector<uint8_t>& data, size_t position) {
  if (position >= data.size()) return std::nullopt;
  const size_t size = amrFrameSize(data[position]);
  // The type gives at most 32 bytes, so the copy below fits the frame's array once the data is
  // known to hold them.
  if (size == 1 || position + size > data.size()) return std::nullopt;
  AmrFrame frame;
  std::copy_n(data.begin() + position, size, frame.bytes.begin());
  frame.size = size;
  return frame;
}

// The next frame with the first frame's header byte, found by skipping every other byte; the
// frame must lie wholly within the data. `consumed` gets the bytes skipped plus the frame's.
std::optional<AmrFrame> readNextAmrFrame(const std::vector<uint8_t>& data, size_t position,
                                         uint8_t header, size_t size, size_t& consumed) {
  size_t match = position;
  while (match < data.size() && data[match] != header) ++match;
  // Every match needs the same `size` bytes, so when this one has no room, no later one could.
  if (match >= data.size() || match + size > data.size()) return std::nullopt;
  AmrFrame frame;
  std::copy_n(data.begin() + match, size, frame.bytes.begin());
  frame.size = size;
  // One stray byte before a 13-byte frame gives 1 + 13 = 14.
  consumed = match - position + size;
  return frame;
}

// The "fmt " chunk holds 20 bytes, 16 of fields and four zeros, which puts the samples at 48
// rather than 44. Three frames make 3 * 160 * 2 = 960 data bytes and a RIFF size of 40 + 960 =
// 1000, the file less its first 8 bytes.
std::vector<uint8_t> writeAmrWavHeader(uint32_t frames) {
  std::vector<uint8_t> header(kWavHeaderSize, 0);
  const uint32_t dataSize = frames * kSamplesPerFrame * 2;
  std::memcpy(&header[0], "RIFF", 4);
  putLittle32(&header[4], 40 + dataSize);
  std::memcpy(&header[8], "WAVE", 4);
  std::memcpy(&header[12], "fmt ", 4);
  putLittle32(&header[16], 20);
  putLittle16(&header[20], 1);
  putLittle16(&header[22], 1);
  putLittle32(&header[24], 8000);
  putLittle32(&header[28], 16000);
  putLittle16(&header[32], 2);
  putLittle16(&header[34], 16);
  std::memcpy(&header[40], "data", 4);
  putLittle32(&header[44], dataSize);
  return header;
}

// 160 samples from one frame of the input layout. 8-bit PCM is unsigned around 128; two
// channels are averaged without overflow.
void readPcmFrame(int16_t* samples, const uint8_t* bytes, int channels, int bitsPerSample) {
  for (size_t i = 0; i < kSamplesPerFrame; ++i) {
    if (bitsPerSample == 8) {
      // 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
      samples[i] = static_cast<int16_t>((bytes[i * channels] - 128) * 256);
    } else {
      const uint8_t* pair = bytes + i * channels * 2;
      const int16_t first = static_cast<int16_t>(pair[0] | (pair[1] << 8));
      if (channels == 1) {
        samples[i] = first;
      } else {
        const int16_t second = static_cast<int16_t>(pair[2] | (pair[3] << 8));
        // 30000 + 30000 = 60000 needs the 32-bit sum; the shift brings it back to 30000 and rounds
        // odd sums down, so -1 and 0 give -1.
        samples[i] = static_cast<int16_t>((int32_t{first} + second) >> 1);
      }
    }
  }
}

// The caller must have checked the layout: zero channels would make frameBytes 0, which is a
// divisor below. One frame takes 160 bytes in mono 8-bit and 640 in stereo 16-bit.
std::vector<uint8_t> encodePcmFrames(const uint8_t* bytes, size_t length, int channels,
                                     int bitsPerSample) {
  std::vector<uint8_t> output(kAmrMagic, kAmrMagic + kMagicSize);
  // The 0 turns discontinuous transmission off, so silence too is coded as full speech frames.
  std::unique_ptr<void, EncoderFree> encoder(Encoder_Interface_init(0));
  const size_t frameBytes = static_cast<size_t>(channels) * (bitsPerSample / 8) * kSamplesPerFrame;
  int16_t samples[kSamplesPerFrame];
  uint8_t frame[kAmrMaxFrameSize + 32];
  output.reserve(kMagicSize + length / frameBytes * 13);
  for (size_t consumed = 0; consumed + frameBytes <= length; consumed += frameBytes) {
    readPcmFrame(samples, bytes + consumed, channels, bitsPerSample);
    const int written = Encoder_Interface_Encode(encoder.get(), MR475, samples, frame, 0);
    if (written > 0) output.insert(output.end(), frame, frame + written);
  }
  return output;
}

}  // namespace

uint16_t readBigEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Bytes are widened before their shifts, because 0x80 or more shifted by 24 would not fit a signed
// int. The caller must make sure that four bytes are there.
uint32_t readBigEndian32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         bytes[3];
}

uint64_t readBigEndian64(const uint8_t* bytes) {
  return (uint64_t{readBigEndian32(bytes)} << 32) | readBigEndian32(bytes + 4);
}

// The cast cuts toward zero, so this rounds properly for values of 0 and up: 30.5 gives 31.
int roundHalfUp(double value) { return static_cast<int>(value + 0.5); }

size_t amrFrameSize(uint8_t header) {
  const uint8_t type = (header & 0x78) >> 3;
  // A frame lasts 20 ms, so it carries rate / 50 bits, or rate / 400 bytes, plus the header byte:
  // 4750 gives 11.875, rounded to 12, then 13; 12200 gives 30.5, rounded to 31, then 32.
  if (type < 8) return static_cast<size_t>(roundHalfUp(kBitRates[type] / 400.0) + 1);
  return type == kComfortNoiseType ? kComfortNoiseSize : 1;
}

std::vector<uint8_t> amrStreamFromContainer(const std::vector<uint8_t>& data) {
  if (data.size() < kMinContainerSize) return data;
  const uint64_t ftypSize = readBigEndian32(&data[0]);
  if (std::memcmp(&data[4], "ftyp", 4) != 0) return data;
  // The lower bound keeps the unsigned subtraction below from wrapping.
  if (ftypSize < kFtypHeadSize || ftypSize > data.size()) return data;
  // Counts whole 4-byte brands after the 16-byte head: sizes 24 and 26 both give position 24.
  const size_t position = kFtypHeadSize + (ftypSize - kFtypHeadSize) / 4 * 4;
  if (position + kBoxHeadSize > data.size()) return data;
  const uint64_t boxSize = readBigEndian32(&data[position]);
  // A smaller size would put the end of the contents before their start.
  if (boxSize < kBoxHeadSize) return data;
  // A box cut short keeps what the data holds of it.
  const size_t start = position + kBoxHeadSize;
  const size_t end = static_cast<size_t>(std::min<uint64_t>(data.size(), position + boxSize));
  std::vector<uint8_t> stream(kAmrMagic, kAmrMagic + kMagicSize);
  stream.insert(stream.end(), data.begin() + start, data.begin() + end);
  return stream;
}

std::optional<std::vector<uint8_t>> amrToWav(const std::vector<uint8_t>& data) {
  if (data.empty()) return std::nullopt;
  // A refused container comes back unchanged, still without the magic, and the next test turns it
  // away.
  std::vector<uint8_t> stream = hasMagic(data) ? data : amrStreamFromContainer(data);
  if (!hasMagic(stream)) return std::nullopt;

  size_t position = kMagicSize;
  const std::optional<AmrFrame> first = readFirstAmrFrame(stream, position);
  if (!first) return std::nullopt;
  std::unique_ptr<void, DecoderFree> decoder(Decoder_Interface_init());
  // The samples go straight after room for the header, which is written once they are counted.
  std::vector<uint8_t> wav(kWavHeaderSize, 0);
  // Every decoded frame has the first one's size, so this is an upper bound and `wav` need not
  // reallocate while decoding.
  wav.reserve(kWavHeaderSize + (stream.size() - position) / first->size * kSamplesPerFrame * 2);
  uint32_t frames = 0;
  int16_t samples[kSamplesPerFrame];
  auto decode = [&](const AmrFrame& frame) {
    std::fill_n(samples, kSamplesPerFrame, 0);
    Decoder_Interface_Decode(decoder.get(), frame.bytes.data(), samples, 0);
    const size_t at = wav.size();
    // resize may move the bytes, so the output pointer is taken after it.
    wav.resize(at + kSamplesPerFrame * 2);
    uint8_t* out = wav.data() + at;
    for (int16_t sample : samples) {
      *out++ = static_cast<uint16_t>(sample) & 0xff;
      *out++ = static_cast<uint16_t>(sample) >> 8;
    }
    ++frames;
  };
  // Moves past the first frame before the search starts, or the loop would find it again and
  // decode it twice.
  position += first->size;
  decode(*first);
  const uint8_t header = first->bytes[0];
  size_t consumed = 0;
  while (std::optional<AmrFrame> next =
             readNextAmrFrame(stream, position, header, first->size, consumed)) {
    position += consumed;
    decode(*next);
  }
  const std::vector<uint8_t> wavHeader = writeAmrWavHeader(frames);
  std::copy(wavHeader.begin(), wavHeader.end(), wav.begin());
  return wav;
}

// With a "desc" body of 32 bytes and a "free" body of 4, the offset is 8 + (12 + 32) + (12 + 4) +
// 12 = 80. A real offset is never 0, which leaves 0 free to mean failure.
size_t cafAudioDataOffset(const uint8_t* bytes, size_t length) {
  if (length < kCafFileHeadSize || std::memcmp(bytes, "caff", 4) != 0) return 0;
  size_t position = kCafFileHeadSize;
  for (const char* type : {"desc", "free", "data"}) {
    if (position + kCafChunkHeadSize > length) return 0;
    if (std::memcmp(bytes + position, type, 4) != 0) return 0;
    const uint64_t size = readBigEndian64(bytes + position + 4);
    if (size == 0) return 0;
    position += kCafChunkHeadSize;
    // Returns before the size is held against the length, so a "data" chunk that claims more than
    // the buffer has is still accepted.
    if (std::strcmp(type, "data") == 0) return position;
    // Compared with what is left rather than added to `position`, since a 64-bit size from the
    // file could wrap the sum.
    if (size > length - position) return 0;
    position += static_cast<size_t>(size);
  }
  return 0;
}

std::optional<std::vector<uint8_t>> pcmToAmr(const std::optional<std::vector<uint8_t>>& data,
                                             int channels, int bitsPerSample) {
  if (!data) return std::nullopt;
  if ((channels != 1 && channels != 2) || (bitsPerSample != 8 && bitsPerSample != 16)) {
    return std::nullopt;
  }
  const size_t offset = cafAudioDataOffset(data->data(), data->size());
  // Offset 0 stands for raw PCM from the first byte, so this one test catches both empty input (0
  // >= 0) and a CAF file that ends with its "data" chunk's head.
  if (offset >= data->size()) return std::nullopt;
  return encodePcmFrames(data->data() + offset, data->size() - offset, channels, bitsPerSample);
}

std::vector<uint8_t> makeWavHeader(int32_t dataSize, int channels, int sampleRate,
                                   int bitsPerSample) {
  std::vector<uint8_t> header(44, 0);
  // Two channels of 16 bits give 2 * 16 / 8 = 4 bytes per block, and at 44100 Hz 176400 bytes per
  // second.
  const uint16_t blockSize = static_cast<uint16_t>(channels * bitsPerSample / 8);
  std::memcpy(&header[0], "RIFF", 4);
  putLittle32(&header[4], static_cast<uint32_t>(dataSize) + 36);
  std::memcpy(&header[8], "WAVE", 4);
  std::memcpy(&header[12], "fmt ", 4);
  putLittle32(&header[16], 16);
  putLittle16(&header[20], 1);
  putLittle16(&header[22], static_cast<uint16_t>(channels));
  putLittle32(&header[24], static_cast<uint32_t>(sampleRate));
  putLittle32(&header[28], static_cast<uint32_t>(sampleRate) * blockSize);
  putLittle16(&header[32], blockSize);
  putLittle16(&header[34], static_cast<uint16_t>(bitsPerSample));
  std::memcpy(&header[36], "data", 4);
  putLittle32(&header[40], static_cast<uint32_t>(dataSize));
  return header;
}
