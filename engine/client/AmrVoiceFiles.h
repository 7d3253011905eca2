#pragma once

// Voice-file conversions of the client library, free functions over byte buffers that keep no
// state between calls:
//   - the AMR frames of an ISO-media style container as a plain AMR stream ("#!AMR\n" + frames);
//   - an AMR file decoded into a WAV file with a 48-byte header (8000 Hz, mono, 16 bits);
//   - 16-bit or 8-bit PCM (raw, or the audio of a CAF file) encoded into a 4.75 kbit/s AMR file;
//   - the plain 44-byte WAV header.
// Every input may be a peer's bytes: no read leaves the buffer it was given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// "#!AMR\n" followed by the contents of the box after the "ftyp" box, or `data` unchanged when
// it is shorter than 50 bytes or does not begin with a well-formed "ftyp" box.
std::vector<uint8_t> amrStreamFromContainer(const std::vector<uint8_t>& data);

// The WAV file of every whole frame of an AMR file (or a container of one). Frames whose header
// differs from the first frame's are skipped byte by byte. None for empty input, input that is
// no AMR stream, and a stream without one whole frame.
std::optional<std::vector<uint8_t>> amrToWav(const std::vector<uint8_t>& data);

// A mode-0 AMR file of the PCM in `data` (raw, or a CAF file's audio), 160 samples per frame;
// a tail shorter than a frame is dropped. None when `data` is absent, holds no whole frame's
// worth of audio, or has a layout other than 1 or 2 channels of 8 or 16 bits.
std::optional<std::vector<uint8_t>> pcmToAmr(const std::optional<std::vector<uint8_t>>& data,
                                             int channels, int bitsPerSample);

// The 44-byte WAV header of `dataSize` bytes of PCM.
std::vector<uint8_t> makeWavHeader(int32_t dataSize, int channels, int sampleRate,
                                   int bitsPerSample);

// Helpers, exposed for the AMR readers of the library and their tests.
uint16_t readBigEndian16(const uint8_t* bytes);
uint32_t readBigEndian32(const uint8_t* bytes);
uint64_t readBigEndian64(const uint8_t* bytes);
int roundHalfUp(double value);
// The whole frame's size, header included, for a frame header byte: the eight speech modes by
// their bit rate, 6 for a comfort-noise frame (type 8), 1 (no speech bits) for types 9 to 15.
size_t amrFrameSize(uint8_t header);
// The largest frame, and the size of the decoder's frame buffer.
constexpr size_t kAmrMaxFrameSize = 32;
constexpr uint8_t kAmrMagic[6] = {'#', '!', 'A', 'M', 'R', '\n'};
// Where a CAF file's audio data starts (just after the "data" chunk's size field) when the
// chunks are "desc", "free", "data" in this order within the buffer; else 0.
size_t cafAudioDataOffset(const uint8_t* bytes, size_t length);
