#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessaromedia::test {

// Encoded video made by ffmpeg at test time (no encoded files are kept in the tree): VP8 from
// libvpx in IVF, H.264 Baseline from libx264 as an Annex B stream, both of ffmpeg's test pattern.

struct Vp8EncodedFrame {
  std::vector<uint8_t> bytes;
  bool key;
};

// A NAL unit without its start code.
using NalUnit = std::vector<uint8_t>;
// The NAL units of one picture (with the parameter sets and SEI before it).
using H264Picture = std::vector<NalUnit>;

// A file's bytes in one read (a decoded video runs to hundreds of megabytes); empty when unreadable.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
  if (size < 0) {
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), size);
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

// The frames of an IVF file; empty when it is not one.
inline std::vector<Vp8EncodedFrame> ParseIvf(const std::vector<uint8_t>& file) {
  constexpr size_t kFileHeader = 32;
  constexpr size_t kFrameHeader = 12;
  std::vector<Vp8EncodedFrame> frames;
  if (file.size() < kFileHeader || file[0] != 'D' || file[1] != 'K' || file[2] != 'I' ||
      file[3] != 'F') {
    return frames;
  }
  size_t at = kFileHeader;
  while (at + kFrameHeader <= file.size()) {
    const size_t size = file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                        static_cast<size_t>(file[at + 3]) << 24;
    at += kFrameHeader;
    if (size == 0 || size > file.size() - at) break;
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
    frames.push_back({std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(size)),
                      (file[at] & 0x01) == 0});
    at += size;
  }
  return frames;
}

// The NAL units of an Annex B stream, split at each start code (00 00 01 or 00 00 00 01).
inline std::vector<NalUnit> ParseAnnexB(const std::vector<uint8_t>& stream) {
  std::vector<size_t> starts;  // first byte after each start code
  for (size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<NalUnit> units;
  for (size_t n = 0; n < starts.size(); ++n) {
    size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
    if (n + 1 < starts.size() && end > starts[n] && stream[end - 1] == 0) --end;  // 4-byte code
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[n]),
                       stream.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

// Groups NAL units into pictures: a picture ends before a parameter set, SEI or access unit
// delimiter that follows a slice, and before a slice that starts a picture (first_mb_in_slice 0).
inline std::vector<H264Picture> GroupPictures(const std::vector<NalUnit>& units) {
  std::vector<H264Picture> pictures;
  bool sliceSeen = false;
  for (const NalUnit& unit : units) {
    if (unit.empty()) continue;
    const uint8_t type = unit[0] & 0x1F;
    const bool slice = type >= 1 && type <= 5;
    const bool startsPicture = slice && unit.size() > 1 && (unit[1] & 0x80) != 0;
    if (pictures.empty() || (sliceSeen && (!slice || startsPicture))) {
      pictures.emplace_back();
      sliceSeen = false;
    }
    pictures.back().push_back(unit);
    sliceSeen = sliceSeen || slice;
  }
  return pictures;
}

// ffmpeg's test pattern, 640x480 at 30 frames a second for `seconds`, at 1 Mbit/s, into `path`.
// False when ffmpeg failed.
inline bool EncodeVp8(const std::string& path, int seconds) {
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=30 -t " +
      std::to_string(seconds) +
      " -c:v libvpx -b:v 1M -deadline realtime -cpu-used 8 -g 150 -threads 1 " + path;
  return std::system(command.c_str()) == 0;
}

// The same pattern as H.264 Baseline at 1 Mbit/s; slices of at most `sliceMaxSize` bytes (0: one
// slice a picture).
inline bool EncodeH264(const std::string& path, int seconds, int sliceMaxSize) {
  std::string params = "-x264-params keyint=150";
  if (sliceMaxSize > 0) params += ":slice-max-size=" + std::to_string(sliceMaxSize);
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=30 -t " +
      std::to_string(seconds) +
      " -pix_fmt yuv420p -c:v libx264 -profile:v baseline -preset veryfast -tune zerolatency -b:v 1M " + params +
      " -threads 1 -f h264 " + path;
  return std::system(command.c_str()) == 0;
}

}  // namespace tessaromedia::test
