#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// What a JPEG file's scans ask of a decoder, read from its markers alone, before any scan is
// decoded. A decoder passes over every block of a scan's components, even where the scan codes
// nothing but runs of empty blocks in a few bytes (an arithmetic-coded scan of a grey picture
// takes a few bytes whatever the picture's size): a file whose scans repeat, or are many, asks
// for that work again and again from a small file. Decoders of pictures from outside take a
// file only when its work is within the bounds below. Any thread; no state.
struct JpegScanWork {
  // Files beyond either bound are refused. libjpeg's own progressive scripts take 6 scans for a
  // grey picture, 10 for a colour one and 18 for CMYK, passing over each block 4 to 6 times;
  // sequential files take one pass. The bounds leave room for other encoders' scripts many
  // times over, and hold the worst file allowed to a few times an ordinary decode of its size.
  static constexpr uint32_t kMaxScans = 100;
  static constexpr uint64_t kMaxPasses = 16;

  // The file's scans as libjpeg reads them: markers found past stray bytes and fill bytes, a
  // scan's data running to the next marker other than a restart marker, up to the end-of-image
  // marker or the end of the bytes. The first frame header gives the components.
  static JpegScanWork of(const uint8_t* data, size_t size);

  // Whether a decoder may take the file on: at most kMaxScans scans, and scans whose blocks
  // come to at most kMaxPasses times the picture's. A file without a usable frame header is
  // left to the decoder, which refuses it.
  static bool allowed(const uint8_t* data, size_t size);

  uint32_t scans = 0;
  uint64_t scanBlocks = 0;     // each scan's components' blocks, summed over the scans
  uint64_t pictureBlocks = 0;  // every component's blocks once; 0 without a usable frame header
};

}  // namespace platform
