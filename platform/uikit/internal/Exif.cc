/*
 * Reads and writes the orientation tag of a JPEG and converts it to and from UIImageOrientation.
 * Reading walks the segments after the start marker to the first Exif block, then searches that
 * block's first directory for the tag. Anything malformed or absent along the way yields 1, which
 * maps to the upright orientation.
 */
#include "platform/uikit/internal/Exif.h"

#include <array>
#include <cstring>

namespace platform::uikit {

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// A TIFF block's numbers in its own byte order.
struct Tiff {
  const uint8_t* data;
  size_t size;
  bool little;

  // Subtracts rather than adding at + count, which could wrap for an offset taken from the file.
  bool has(size_t at, size_t count) const { return at <= size && count <= size - at; }
  // u16 and u32 check nothing themselves; the caller must have established that the bytes exist.
  uint16_t u16(size_t at) const {
    return little ? uint16_t(data[at] | data[at + 1] << 8) : uint16_t(data[at] << 8 | data[at + 1]);
  }
  uint32_t u32(size_t at) const {
    return little ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16
                  : uint32_t(u16(at)) << 16 | uint32_t(u16(at + 2));
  }
};

int orientationInTiff(const uint8_t* data, size_t size) {
  if (size < 8) return 1;
  Tiff tiff{data, size, data[0] == 'I' && data[1] == 'I'};
  if (!tiff.little && !(data[0] == 'M' && data[1] == 'M')) return 1;
  if (tiff.u16(2) != 42) return 1;
  const size_t ifd = tiff.u32(4);
  if (!tiff.has(ifd, 2)) return 1;
  const size_t entries = tiff.u16(ifd);
  for (size_t i = 0; i < entries; ++i) {
    // The directory is a two-byte count followed by 12-byte entries: tag at 0, type at 2, count at
    // 4, value at 8.
    const size_t entry = ifd + 2 + 12 * i;
    if (!tiff.has(entry, 12)) return 1;
    if (tiff.u16(entry) != kOrientationTag) continue;
    if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) < 1) return 1;
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so
    // reading it as u32 would go wrong for big-endian files.
    const int value = tiff.u16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace

int jpegExifOrientation(const std::vector<uint8_t>& jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != kMarker || jpeg[1] != kStartOfImage) return 1;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == kMarker) {
    const uint8_t marker = jpeg[at + 1];
    // Compressed data follows this segment, so lengths can no longer be followed.
    if (marker == kStartOfScan) break;
    const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // The length counts its own two bytes but not the marker's. The loop condition guarantees four
    // bytes from here, so the subtraction cannot wrap.
    if (length < 2 || length > jpeg.size() - at - 2) break;
    const uint8_t* body = jpeg.data() + at + 4;
    const size_t bodySize = length - 2;
    if (marker == kApp1 && bodySize >= sizeof(kExifHeader) &&
        std::memcmp(body, kExifHeader, sizeof(kExifHeader)) == 0) {
      return orientationInTiff(body + sizeof(kExifHeader), bodySize - sizeof(kExifHeader));
    }
    // A segment at 2 with length 16 puts the next marker at 20.
    at += 2 + length;
  }
  return 1;
}

// The value is not range-checked. An Exif segment already present stays, but jpegExifOrientation
// stops at the first one and so reads the new one.
void insertExifOrientation(std::vector<uint8_t>& jpeg, int exifOrientation) {
  if (jpeg.size() < 2) return;
  // "Exif\0\0", a big-endian TIFF header, one IFD of one SHORT entry, no next IFD.
  const std::array<uint8_t, 36> segment = {kMarker, kApp1,
                                           0,       34,  // marker, length
                                           'E',     'x',
                                           'i',     'f',
                                           0,       0,  //
                                           'M',     'M',
                                           0,       42,
                                           0,       0,
                                           0,       8,  // TIFF header
                                           0,       1,  // one entry
                                           0x01,    0x12,
                                           0,       kShortType,
                                           0,       0,
                                           0,       1,  // orientation, 1 SHORT
                                           0,       uint8_t(exifOrientation),
                                           0,       0,  // its value
                                           0,       0,
                                           0,       0};  // no next IFD
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
}

UIImageOrientation orientationFromExif(int exifOrientation) {
  switch (exifOrientation) {
    case 2:
      return UIImageOrientationUpMirrored;
    case 3:
      return UIImageOrientationDown;
    case 4:
      return UIImageOrientationDownMirrored;
    case 5:
      return UIImageOrientationLeftMirrored;
    case 6:
      return UIImageOrientationRight;
    case 7:
      return UIImageOrientationRightMirrored;
    case 8:
      return UIImageOrientationLeft;
    default:
      return UIImageOrientationUp;
  }
}

// Searches orientationFromExif for the inverse, so the mapping is kept in one place.
int exifFromOrientation(UIImageOrientation orientation) {
  for (int exif = 1; exif <= 8; ++exif) {
    if (orientationFromExif(exif) == orientation) return exif;
  }
  return 1;
}

// True for EXIF 5 to 8, where upright width and height are the stored ones swapped; drawImage
// swaps its rectangle's sides accordingly.
bool isTurnedSideways(UIImageOrientation orientation) {
  return orientation == UIImageOrientationLeft || orientation == UIImageOrientationRight ||
         orientation == UIImageOrientationLeftMirrored ||
         orientation == UIImageOrientationRightMirrored;
}

}  // namespace platform::uikit
