#include "platform/foundation/JpegScanWork.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStuffed = 0x00;  // after 0xFF in scan data: a data byte of 0xFF
constexpr uint8_t kTemporary = 0x01;
constexpr uint8_t kRestart0 = 0xD0;
constexpr uint8_t kRestartMask = 0xF8;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kFirstFrame = 0xC0;
constexpr uint8_t kLastFrame = 0xCF;
constexpr uint8_t kHuffmanTables = 0xC4;
constexpr uint8_t kExtension = 0xC8;
constexpr uint8_t kArithmeticConditioning = 0xCC;
constexpr uint64_t kBlockSide = 8;
constexpr int kMaxSampling = 4;

bool isRestart(uint8_t marker) { return (marker & kRestartMask) == kRestart0; }

// Markers without a length and a body.
bool standsAlone(uint8_t marker) {
  return marker == kStartOfImage || marker == kTemporary || isRestart(marker);
}

bool isFrameHeader(uint8_t marker) {
  return marker >= kFirstFrame && marker <= kLastFrame && marker != kHuffmanTables &&
         marker != kExtension && marker != kArithmeticConditioning;
}

struct Component {
  uint8_t id;
  uint64_t blocks;
};

uint64_t roundUpDivide(uint64_t value, uint64_t by) { return (value + by - 1) / by; }

// The frame header's components with their blocks, as libjpeg sizes them; empty where libjpeg
// refuses the header (no components, an empty picture, a sampling factor outside 1-4, a body
// too short).
std::vector<Component> frameComponents(const uint8_t* body, size_t length) {
  constexpr size_t kFixed = 6;  // precision, height, width, component count
  constexpr size_t kPerComponent = 3;
  if (length < kFixed) return {};
  const uint64_t height = uint64_t(body[1]) << 8 | body[2];
  const uint64_t width = uint64_t(body[3]) << 8 | body[4];
  const size_t count = body[5];
  if (width == 0 || height == 0 || count == 0 || length < kFixed + kPerComponent * count) {
    return {};
  }
  const uint8_t* entries = body + kFixed;
  int maxH = 0, maxV = 0;
  for (size_t i = 0; i < count; ++i) {
    const int h = entries[kPerComponent * i + 1] >> 4;
    const int v = entries[kPerComponent * i + 1] & 0xF;
    if (h < 1 || h > kMaxSampling || v < 1 || v > kMaxSampling) return {};
    maxH = std::max(maxH, h);
    maxV = std::max(maxV, v);
  }
  std::vector<Component> components;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t h = entries[kPerComponent * i + 1] >> 4;
    const uint64_t v = entries[kPerComponent * i + 1] & 0xF;
    const uint64_t across = roundUpDivide(width * h, uint64_t(maxH) * kBlockSide);
    const uint64_t down = roundUpDivide(height * v, uint64_t(maxV) * kBlockSide);
    components.push_back({entries[kPerComponent * i], across * down});
  }
  return components;
}

// The blocks of the components a scan header names.
uint64_t blocksOfScan(const uint8_t* body, size_t length, const std::vector<Component>& frame) {
  if (length < 1) return 0;
  const size_t count = std::min<size_t>(body[0], (length - 1) / 2);
  uint64_t blocks = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t id = body[1 + 2 * i];
    for (const Component& component : frame) {
      if (component.id == id) {
        blocks += component.blocks;
        break;
      }
    }
  }
  return blocks;
}

// Where a scan's data starting at `at` ends: at the 0xFF that starts the next marker other than
// a restart marker (fill bytes before it included), or at the end.
size_t endOfScanData(const uint8_t* data, size_t size, size_t at) {
  while (at < size) {
    const void* found = std::memchr(data + at, kMarker, size - at);
    if (!found) return size;
    const size_t marker = size_t(static_cast<const uint8_t*>(found) - data);
    size_t next = marker + 1;
    while (next < size && data[next] == kMarker) ++next;
    if (next >= size) return size;
    if (data[next] != kStuffed && !isRestart(data[next])) return next - 1;
    at = next + 1;
  }
  return size;
}

}  // namespace

JpegScanWork JpegScanWork::of(const uint8_t* data, size_t size) {
  JpegScanWork work;
  std::vector<Component> frame;
  bool framed = false;
  size_t at = 0;
  while (at < size) {
    // libjpeg passes over stray bytes before a marker, fill bytes, and 0xFF 0x00 pairs.
    const void* found = std::memchr(data + at, kMarker, size - at);
    if (!found) break;
    at = size_t(static_cast<const uint8_t*>(found) - data);
    while (at < size && data[at] == kMarker) ++at;
    if (at >= size) break;
    const uint8_t marker = data[at++];
    if (marker == kEndOfImage) break;
    if (marker == kStuffed || standsAlone(marker)) continue;
    if (size - at < 2) break;
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    // libjpeg reads on right after a length below two, and stops where a body runs past the end.
    const size_t bodyLength = length < 2 ? 0 : length - 2;
    const uint8_t* body = data + at + 2;
    if (bodyLength > size - at - 2) break;
    at += 2 + bodyLength;
    if (isFrameHeader(marker) && !framed) {
      framed = true;
      frame = frameComponents(body, bodyLength);
      for (const Component& component : frame) work.pictureBlocks += component.blocks;
    } else if (marker == kStartOfScan) {
      ++work.scans;
      work.scanBlocks += blocksOfScan(body, bodyLength, frame);
      at = endOfScanData(data, size, at);
    }
  }
  return work;
}

bool JpegScanWork::allowed(const uint8_t* data, size_t size) {
  const JpegScanWork work = of(data, size);
  if (work.scans > kMaxScans) return false;
  return work.pictureBlocks == 0 || work.scanBlocks <= kMaxPasses * work.pictureBlocks;
}

}  // namespace platform
