/*
 * Builds GIF, PNG and JPEG files in memory, several of them tiny for the picture size or decoding
 * work they declare. GIF pixels go through lzwOf and CodeWriter, or are packed by hand; PNG data
 * is compressed with zlib and wrapped in checksummed chunks by pngFile; JPEGs come from libjpeg
 * through compressedRows or marker by marker from GreyJpeg. Other functions take finished bytes
 * and repeat, pad, rescan or cut them, so a change to a builder's layout can break them. No state
 * outlives a call.
 */
#include "testing/hostile/PictureBombs.h"

#include <zlib.h>
// After <cstdio>, which jpeglib.h needs.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <string_view>
#include <utility>

namespace testbed {
namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void appendPngChunk(std::vector<uint8_t>& png, std::string_view type,
                    const std::vector<uint8_t>& body) {
  appendBigEndian(png, static_cast<uint32_t>(body.size()), 4);
  // The length field counts the body alone, while the checksum covers type and body but not the
  // length, so the spot between them is remembered.
  const size_t typeAt = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), body.begin(), body.end());
  appendBigEndian(png, crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt)), 4);
}

// A PNG file of 8-bit samples in `colourType`, its header then `chunks` (type, body), then its end.
std::vector<uint8_t> pngFile(
    uint32_t width, uint32_t height, uint8_t colourType,
    const std::vector<std::pair<std::string_view, std::vector<uint8_t>>>& chunks) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  appendBigEndian(header, width, 4);
  appendBigEndian(header, height, 4);
  // 8 bits, the colour type, deflate, the one filter set, no interlace.
  header.insert(header.end(), {8, colourType, 0, 0, 0});
  appendPngChunk(png, "IHDR", header);
  for (const auto& [type, body] : chunks) appendPngChunk(png, type, body);
  appendPngChunk(png, "IEND", {});
  return png;
}

// `length` zero bytes as raw deflate blocks that end byte-aligned and refer to nothing before
// them, so that copies of them follow one another in one stream.
std::vector<uint8_t> zeroBlocks(size_t length) {
  const std::vector<uint8_t> zeros(length, 0);
  z_stream stream{};
  // Window bits of -15 give raw deflate without a zlib header or checksum, because ZeroPng writes
  // one of each around all its pieces.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&stream, length) + 16);
  stream.next_in = const_cast<Bytef*>(zeros.data());
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // A full flush ends on a byte boundary, resets the dictionary and marks no block as final.
  // Z_FINISH would end the whole stream at the first piece.
  deflate(&stream, Z_FULL_FLUSH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// Packs LZW codes of growing widths, least significant bit first, into GIF sub-blocks.
class CodeWriter {
 public:
  // `code` must fit in `width` bits, or it would spill into the next code. Fewer than 8 bits stay
  // held between calls, so with widths up to 12 at most 19 of the 64 bits are in use.
  void write(uint32_t code, int width) {
    bits_ |= uint64_t{code} << held_;
    held_ += width;
    while (held_ >= 8) {
      bytes_.push_back(uint8_t(bits_));
      bits_ >>= 8;
      held_ -= 8;
    }
  }
  // The sub-blocks of the codes written, then the empty block that ends them.
  std::vector<uint8_t> blocks() {
    // The last partial byte is filled up with zero bits. held_ is not reset, so call this once,
    // after the last write.
    if (held_ > 0) bytes_.push_back(uint8_t(bits_));
    std::vector<uint8_t> out;
    for (size_t at = 0; at < bytes_.size(); at += 255) {
      const size_t length = std::min<size_t>(255, bytes_.size() - at);
      out.push_back(uint8_t(length));
      out.insert(out.end(), bytes_.begin() + ptrdiff_t(at), bytes_.begin() + ptrdiff_t(at + length));
    }
    out.push_back(0);
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
  int held_ = 0;
};

// LZW data (minimum code size 2) of `count` indices (0-3) that `index` gives in order: the longest
// known string each time, a new string after each code, and a clear code each time the table is
// full. Code widths grow as a decoder's table does: one code behind the encoder's.
std::vector<uint8_t> lzwOf(uint64_t count, const std::function<uint8_t(uint64_t)>& index) {
  // `count` must be at least 1, as index(0) is read before the loop, and indices must stay below
  // 4, the length of each row of `child`; GifOf masks them with 3.
  constexpr int kRootBits = 2;
  constexpr uint32_t kClear = 1u << kRootBits;
  constexpr uint32_t kEnd = kClear + 1;
  constexpr uint32_t kTableSize = 4096;
  constexpr uint32_t kNone = 0;  // no string: codes of strings are never 0 in `child`
  std::vector<std::array<uint32_t, kClear>> child(kTableSize);  // a string's longer strings
  CodeWriter writer;
  int width = kRootBits + 1;
  writer.write(kClear, width);
  uint32_t next = kEnd + 1;  // the encoder's next code
  uint32_t decoderNext = next;
  bool first = true;
  auto emit = [&](uint32_t code) {
    writer.write(code, width);
    if (!first && decoderNext < kTableSize) {
      // The first code after a clear adds no entry to the decoder's table, the second adds 6 and
      // the third 7. That brings decoderNext to 8 = 1 << 3, so the fourth code is the first of 4
      // bits. Counting with `next` would widen one code too early.
      if (++decoderNext == (1u << width) && width < 12) ++width;
    }
    first = false;
  };
  uint32_t string = index(0);
  // Four pixels of index 0 show the steps: the second finds no longer string, so 0 is emitted and
  // 6 comes to mean "0 0"; the third extends to 6; the fourth emits 6 and starts again at 0. With
  // the emit after the loop the codes are 4, 0, 6, 0, 5.
  for (uint64_t i = 1; i < count; ++i) {
    const uint8_t pixel = index(i);
    const uint32_t longer = child[string][pixel];
    if (longer != kNone) {
      string = longer;
      continue;
    }
    emit(string);
    if (next < kTableSize) {
      child[string][pixel] = next++;
    } else {
      // The clear code goes out at the old width. Strings, width and both counters then start over
      // together; one left behind would put the stream out of step with the decoder.
      writer.write(kClear, width);
      std::fill(child.begin(), child.end(), std::array<uint32_t, kClear>{});
      width = kRootBits + 1;
      next = decoderNext = kEnd + 1;
      first = true;
    }
    string = pixel;
  }
  emit(string);
  writer.write(kEnd, width);
  std::vector<uint8_t> data = {kRootBits};
  const std::vector<uint8_t> blocks = writer.blocks();
  data.insert(data.end(), blocks.begin(), blocks.end());
  return data;
}

// A JPEG of `width` x `height` pixels from rows of `components` samples in `space`, each row
// filled by `fill`, at quality 90 unless `configure` (called after libjpeg's defaults) sets more.
std::vector<uint8_t> compressedRows(uint16_t width, uint16_t height, int components,
                                    J_COLOR_SPACE space,
                                    const std::function<void(jpeg_compress_struct&)>& configure,
                                    const std::function<void(uint32_t y, uint8_t* row)>& fill) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;  // a failure ends the process
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  // Runs after the defaults and the quality, which would overwrite its settings, and before
  // jpeg_start_compress, which acts on them.
  configure(info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(width) * size_t(components));
  while (info.next_scanline < info.image_height) {
    fill(info.next_scanline, row.data());
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // `buffer` and `size` are final only after jpeg_finish_compress. libjpeg allocated the buffer
  // but leaves freeing it to the caller.
  std::vector<uint8_t> written(buffer, buffer + size);
  std::free(buffer);
  return written;
}

}  // namespace

std::vector<uint8_t> GifOf(const GifPicture& picture) {
  auto little = [](uint16_t value) { return std::array<uint8_t, 2>{uint8_t(value), uint8_t(value >> 8)}; };
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  for (uint16_t value : {picture.screenWidth, picture.screenHeight}) {
    const auto bytes = little(value);
    gif.insert(gif.end(), bytes.begin(), bytes.end());
  }
  // The top bit announces a table and the low three bits give its size, 2^(1+1) = 4 entries, so
  // picture.colours must hold four colours.
  constexpr uint8_t kTableOfFour = 0x81;
  std::vector<uint8_t> table;
  for (uint32_t rgb : picture.colours) {
    table.insert(table.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
  }
  gif.insert(gif.end(), {picture.localTable ? uint8_t(0) : kTableOfFour, 0, 0});
  if (!picture.localTable) gif.insert(gif.end(), table.begin(), table.end());
  if (picture.transparent >= 0) {
    gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(picture.transparent), 0});
  }
  gif.push_back(0x2C);
  for (uint16_t value : {picture.left, picture.top, picture.width, picture.height}) {
    const auto bytes = little(value);
    gif.insert(gif.end(), bytes.begin(), bytes.end());
  }
  gif.push_back(uint8_t((picture.localTable ? kTableOfFour : 0) | (picture.interlaced ? 0x40 : 0)));
  if (picture.localTable) gif.insert(gif.end(), table.begin(), table.end());
  // The rows in the order they are coded.
  std::vector<uint32_t> rows;
  if (picture.interlaced) {
    // Interlacing codes the rows in four passes. For a height of 10 they are 0 8, then 4, then 2
    // 6, then 1 3 5 7 9.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (uint32_t y = uint32_t(start); y < picture.height; y += uint32_t(step)) rows.push_back(y);
    }
  } else {
    for (uint32_t y = 0; y < picture.height; ++y) rows.push_back(y);
  }
  // Widened to 64 bits because two uint16_t values multiply as int, which 65535 x 65535 overflows.
  const uint64_t width = picture.width;
  const std::vector<uint8_t> data =
      lzwOf(width * picture.height, [&](uint64_t i) {
        // Turns a place in coding order into a pixel: at width 10, i = 23 is column 3 of the third
        // coded row, which is row 4 in the interlaced example above.
        return uint8_t(picture.index(uint32_t(i % width), rows[size_t(i / width)]) & 3);
      });
  gif.insert(gif.end(), data.begin(), data.end());
  gif.push_back(0x3B);
  return gif;
}

std::vector<uint8_t> HalvesGif(uint16_t width, uint16_t height) {
  GifPicture picture;
  picture.screenWidth = picture.width = width;
  picture.screenHeight = picture.height = height;
  const uint32_t middle = height / 2;
  picture.index = [middle](uint32_t, uint32_t y) { return uint8_t(y < middle ? 0 : 1); };
  return GifOf(picture);
}

// Splits GifOf's output into a head and one frame, then appends that frame `frames` times, so the
// pixels are coded once however many frames there are. With 0 frames only the head and the trailer
// remain.
std::vector<uint8_t> AnimatedGif(const GifPicture& picture, uint32_t frames) {
  std::vector<uint8_t> gif = GifOf(picture);
  gif.pop_back();  // the trailer
  // The blocks after the signature, the screen and its table of four colours.
  const size_t blocksAt = 13 + (picture.localTable ? 0 : 12);
  std::vector<uint8_t> frame;
  // GifOf already writes a control block when a colour is transparent, so one is added only when
  // it did not. The delay of 10 counts hundredths of a second.
  if (picture.transparent < 0) frame = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
  frame.insert(frame.end(), gif.begin() + ptrdiff_t(blocksAt), gif.end());
  gif.resize(blocksAt);
  gif.reserve(gif.size() + frame.size() * frames + 1);
  for (uint32_t i = 0; i < frames; ++i) gif.insert(gif.end(), frame.begin(), frame.end());
  gif.push_back(0x3B);
  return gif;
}

std::vector<uint8_t> PaddedGif(std::vector<uint8_t> gif, size_t bytes) {
  // `left` below is unsigned, so a target smaller than the file would wrap to a huge count.
  if (gif.size() + 4 > bytes) std::abort();
  gif.pop_back();  // the trailer
  gif.insert(gif.end(), {0x21, 0xFE});
  // Sub-blocks of up to 255 bytes, each after its length, none left of a single byte.
  size_t left = bytes - gif.size() - 2;  // the empty block and the trailer come last
  // Padding a 100-byte file to 360 leaves 360 - 101 - 2 = 257 bytes to fill. A block of 255 would
  // take 256 and strand one byte, which cannot hold both a length and data, so the first block
  // shrinks to 254 and a block of 1 takes the last two bytes.
  while (left > 0) {
    size_t length = std::min<size_t>(255, left - 1);
    if (left - (length + 1) == 1) --length;
    gif.push_back(uint8_t(length));
    gif.insert(gif.end(), length, 'c');
    left -= length + 1;
  }
  gif.insert(gif.end(), {0, 0x3B});
  return gif;
}

namespace {

// Every coefficient of every component in scans of its own: first its bits from kTopBit up,
// then each lower bit in a scan of its own.
std::vector<jpeg_scan_info> everyBitApart(int components) {
  constexpr int kTopBit = 2;
  std::vector<jpeg_scan_info> script;
  for (int c = 0; c < components; ++c) {
    // Coefficient 0 comes first because libjpeg refuses a progressive script that sends a
    // component's other coefficients before its DC. Three components make 3 x 64 x 3 = 576 scans.
    for (int k = 0; k < DCTSIZE2; ++k) {
      for (int bit = kTopBit; bit >= 0; --bit) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.component_index[0] = c;
        scan.Ss = scan.Se = k;
        // Ah names the bit position the previous scan stopped at, 0 for a first scan, so the (Ah,
        // Al) pairs run (0, 2), (2, 1), (1, 0).
        scan.Ah = bit == kTopBit ? 0 : bit + 1;
        scan.Al = bit;
        script.push_back(scan);
      }
    }
  }
  return script;
}

}  // namespace

// Carries the quantised coefficients over without going through pixels, so the scans and the
// entropy coding change but the picture loses nothing.
std::vector<uint8_t> JpegWithScans(const std::vector<uint8_t>& jpeg, JpegScans scans,
                                   JpegCoding coding) {
  jpeg_decompress_struct in;
  jpeg_compress_struct out;
  jpeg_error_mgr inError, outError;  // a failure ends the process
  in.err = jpeg_std_error(&inError);
  out.err = jpeg_std_error(&outError);
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&in, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
  // This resets `out` to libjpeg's defaults, so the scan script and the arithmetic coding flag
  // must be set after it.
  jpeg_copy_critical_parameters(&in, &out);
  // `out` keeps a bare pointer to these entries, so they must live until the coefficients are
  // written.
  std::vector<jpeg_scan_info> script;
  if (scans == JpegScans::kProgressive) {
    jpeg_simple_progression(&out);
  } else if (scans == JpegScans::kEveryBitApart) {
    script = everyBitApart(out.num_components);
    out.scan_info = script.data();
    out.num_scans = int(script.size());
  } else {
    for (int c = 0; c < out.num_components; ++c) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = c;
      // With Ss, Ah and Al left at 0 this is a full sequential scan, so the file stays
      // non-progressive with one scan per component.
      scan.Se = 63;
      script.push_back(scan);
    }
    out.scan_info = script.data();
    out.num_scans = int(script.size());
  }
  out.arith_code = coding == JpegCoding::kArithmetic;
  jpeg_mem_dest(&out, &buffer, &size);
  jpeg_write_coefficients(&out, coefficients);
  jpeg_finish_compress(&out);
  // The coefficient arrays belong to `in`, so it is finished only after `out` has written them.
  jpeg_finish_decompress(&in);
  std::vector<uint8_t> written(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  return written;
}

// `scan` counts from 0, and a number past the last scan throws std::out_of_range from at(). The
// chosen scan ends up in the file `times` + 1 times, its own copy included.
std::vector<uint8_t> JpegWithScanRepeated(const std::vector<uint8_t>& jpeg, int scan, int times) {
  // Each scan's bytes: from the end of the frame header or of the scan before (the tables
  // written for it come there) to the end of its data, the next marker other than a restart.
  std::vector<std::pair<size_t, size_t>> scans;
  size_t start = 0;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xD9) break;
    // The stored length includes its own two bytes but not the marker: a segment at 20 with length
    // 00 43 (67) ends at 20 + 2 + 67 = 89.
    const size_t end = at + 2 + ((size_t(jpeg[at + 2]) << 8) | jpeg[at + 3]);
    // C4, C8 and CC lie in the range of the frame headers but are not frame headers. Moving
    // `start` past the frame header keeps it out of the repeated bytes.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      start = end;
    }
    at = end;
    if (marker != 0xDA) continue;
    // Scan data has no length field. FF 00 is a data byte of FF and FF D0 to FF D7 are restarts,
    // so both are stepped over.
    while (at + 1 < jpeg.size() &&
           !(jpeg[at] == 0xFF && jpeg[at + 1] != 0 && (jpeg[at + 1] & 0xF8) != 0xD0)) {
      ++at;
    }
    scans.emplace_back(start, at);
    start = at;
  }
  const auto [first, end] = scans.at(size_t(scan));
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + ptrdiff_t(end));
  for (int i = 0; i < times; ++i) {
    out.insert(out.end(), jpeg.begin() + ptrdiff_t(first), jpeg.begin() + ptrdiff_t(end));
  }
  out.insert(out.end(), jpeg.begin() + ptrdiff_t(end), jpeg.end());
  return out;
}

// With `scans` 1 the first search finds the first scan header, the second finds the next one, and
// the cut falls just before that, so tables written ahead of it stay. 0 keeps what precedes the
// first scan; a count beyond the file's scans keeps all of it.
std::vector<uint8_t> FirstScansOf(const std::vector<uint8_t>& jpeg, int scans, bool endMarker) {
  constexpr uint8_t kStartOfScan[] = {0xFF, 0xDA};
  auto at = jpeg.begin();
  for (int scan = 0; scan <= scans && at != jpeg.end(); ++scan) {
    at = std::search(scan == 0 ? at : at + 2, jpeg.end(), std::begin(kStartOfScan),
                     std::end(kStartOfScan));
  }
  std::vector<uint8_t> cut(jpeg.begin(), at);
  if (endMarker) cut.insert(cut.end(), {0xFF, 0xD9});
  return cut;
}

std::vector<uint8_t> ZeroPng(uint32_t width, uint32_t height, uint64_t zerosPastRows) {
  // A 1 MiB piece is compressed once and its bytes repeated, so the zeros never exist in full: a
  // total of 2.5 MiB takes two copies and a rest of half a MiB. Zeros are valid rows, each with
  // filter 0 and black pixels.
  constexpr size_t kPiece = size_t{1} << 20;
  // A filter byte, then RGB per row.
  const size_t total = (1 + size_t{3} * width) * height + size_t{zerosPastRows};
  const std::vector<uint8_t> piece = zeroBlocks(kPiece);
  const uLong pieceSum = adler32(adler32(0, nullptr, 0), std::vector<uint8_t>(kPiece, 0).data(),
                                 static_cast<uInt>(kPiece));

  std::vector<uint8_t> stream = {0x78, 0xDA};
  uLong sum = adler32(0, nullptr, 0);
  size_t left = total;
  for (; left >= kPiece; left -= kPiece) {
    stream.insert(stream.end(), piece.begin(), piece.end());
    // Adler-32 depends on the length even for zeros (62 of them give 0x003E0001), so the pieces'
    // sums are combined with their lengths instead of being added.
    sum = adler32_combine(sum, pieceSum, static_cast<z_off_t>(kPiece));
  }
  if (left > 0) {
    const std::vector<uint8_t> rest = zeroBlocks(left);
    stream.insert(stream.end(), rest.begin(), rest.end());
    const std::vector<uint8_t> restZeros(left, 0);
    sum = adler32_combine(
        sum, adler32(adler32(0, nullptr, 0), restZeros.data(), static_cast<uInt>(left)),
        static_cast<z_off_t>(left));
  }
  // None of the pieces is marked final, so without this block a decoder would read the checksum as
  // more data.
  stream.insert(stream.end(), {0x03, 0x00});  // the final block: empty, fixed codes
  appendBigEndian(stream, static_cast<uint32_t>(sum), 4);

  constexpr uint8_t kRgb = 2;
  return pngFile(width, height, kRgb, {{"IDAT", stream}});
}

std::vector<uint8_t> PalettePng(uint32_t width, uint32_t height,
                                const std::vector<uint32_t>& palette,
                                const std::function<uint8_t(uint32_t x, uint32_t y)>& index) {
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);  // no filter
    for (uint32_t x = 0; x < width; ++x) rows.push_back(index(x, y));
  }
  // compressBound gives the worst case, so compress() has room; it then sets `length` to the size
  // used.
  std::vector<uint8_t> stream(compressBound(static_cast<uLong>(rows.size())));
  uLongf length = static_cast<uLongf>(stream.size());
  compress(stream.data(), &length, rows.data(), static_cast<uLong>(rows.size()));
  stream.resize(length);
  std::vector<uint8_t> colours, alphas;
  for (uint32_t argb : palette) {
    // Colour and alpha go to separate chunks: 0x80FF0000 puts FF 00 00 in PLTE and 80 in tRNS. PNG
    // requires the order PLTE, tRNS, IDAT used below.
    colours.insert(colours.end(), {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)});
    alphas.push_back(uint8_t(argb >> 24));
  }
  constexpr uint8_t kPalette = 3;
  return pngFile(width, height, kPalette, {{"PLTE", colours}, {"tRNS", alphas}, {"IDAT", stream}});
}

std::vector<uint8_t> InkJpeg(uint16_t width, uint16_t height, uint32_t cmyk, JpegInks inks) {
  std::vector<uint8_t> inkRow;
  for (uint16_t x = 0; x < width; ++x) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      const auto ink = uint8_t(cmyk >> shift);
      // The Adobe variants store inks inverted: 0xFF000080 becomes 00 FF FF 7F, while the plain
      // one keeps FF 00 00 80.
      inkRow.push_back(inks == JpegInks::kPlainCmyk ? ink : uint8_t(0xFF - ink));
    }
  }
  return compressedRows(
      width, height, 4, JCS_CMYK,
      [inks](jpeg_compress_struct& info) {
        // Must precede the marker assignment, since jpeg_set_colorspace sets write_Adobe_marker
        // itself.
        jpeg_set_colorspace(&info, inks == JpegInks::kAdobeYcck ? JCS_YCCK : JCS_CMYK);
        // libjpeg writes Adobe's marker for CMYK and YCCK unless told not to.
        info.write_Adobe_marker = inks != JpegInks::kPlainCmyk;
        jpeg_set_quality(&info, 95, TRUE);
      },
      [&inkRow](uint32_t, uint8_t* row) { std::copy(inkRow.begin(), inkRow.end(), row); });
}

// `colour` gives 0xRRGGBB. The coding is lossy and libjpeg's defaults halve the chroma resolution,
// so decoded pixels come only close to it, least so at sharp colour edges.
std::vector<uint8_t> RgbJpeg(uint16_t width, uint16_t height,
                             const std::function<uint32_t(uint32_t x, uint32_t y)>& colour) {
  return compressedRows(
      width, height, 3, JCS_RGB, [](jpeg_compress_struct&) {},
      [&](uint32_t y, uint8_t* row) {
        for (uint32_t x = 0; x < width; ++x, row += 3) {
          const uint32_t rgb = colour(x, y);
          row[0] = uint8_t(rgb >> 16);
          row[1] = uint8_t(rgb >> 8);
          row[2] = uint8_t(rgb);
        }
      });
}

std::vector<uint8_t> NoisyJpeg(uint16_t width, uint16_t height) {
  // The fixed seed makes the same noise on every run.
  std::mt19937 random(7);
  return compressedRows(
      width, height, 3, JCS_RGB,
      [](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, 95, TRUE);
        jpeg_simple_progression(&info);
        // A restart marker follows each coding unit, which in a scan of a single component is one
        // 8 x 8 block, so the scans hold very many markers.
        info.restart_interval = 1;
      },
      [&](uint32_t, uint8_t* row) {
        for (size_t i = 0; i < size_t{3} * width; ++i) row[i] = uint8_t(random());
      });
}

// Written by hand so that a block costs two bits: with all coefficients zero every sample decodes
// to mid-grey, and no pixels need to be held or coded at any size.
std::vector<uint8_t> GreyJpeg(uint16_t width, uint16_t height) {
  std::vector<uint8_t> jpeg = {0xFF, 0xD8};
  auto segment = [&jpeg](uint8_t marker, const std::vector<uint8_t>& body) {
    jpeg.insert(jpeg.end(), {0xFF, marker});
    appendBigEndian(jpeg, static_cast<uint32_t>(body.size() + 2), 2);
    jpeg.insert(jpeg.end(), body.begin(), body.end());
  };
  std::vector<uint8_t> quantisation = {0x00};
  quantisation.resize(1 + 64, 1);
  segment(0xDB, quantisation);
  std::vector<uint8_t> frame = {8};
  appendBigEndian(frame, height, 2);
  appendBigEndian(frame, width, 2);
  // Luma is sampled 2 x 2 and each chroma component 1 x 1, which makes the 16 x 16 units of 4 + 1
  // + 1 blocks counted below.
  frame.insert(frame.end(), {3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
  segment(0xC0, frame);
  // DC table 0 and AC table 0, each one code of one bit: a DC difference of 0, an end of block.
  std::vector<uint8_t> tables;
  for (uint8_t tableClass : {0x00, 0x10}) {
    tables.push_back(tableClass);
    tables.push_back(1);
    tables.insert(tables.end(), 15, 0);
    tables.push_back(0);
  }
  segment(0xC4, tables);
  segment(0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});
  // Six blocks of two bits per 16 x 16 unit.
  const size_t units = size_t((width + 15) / 16) * ((height + 15) / 16);
  // Both Huffman codes are a single 0 bit, so zero bytes are valid data. 40 x 20 pixels make 3 x 2
  // = 6 units, 72 bits, 9 bytes; a partial byte is rounded up.
  jpeg.insert(jpeg.end(), (units * 12 + 7) / 8, 0);
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

std::vector<uint8_t> OnePixelGif(uint16_t width, uint16_t height, uint16_t imageWidth,
                                 uint16_t imageHeight) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  gif.insert(gif.end(),
             {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)});
  gif.insert(gif.end(), {0x80, 0, 0});                 // a global table of two colours
  gif.insert(gif.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});  // black, white
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, uint8_t(imageWidth), uint8_t(imageWidth >> 8),
                         uint8_t(imageHeight), uint8_t(imageHeight >> 8), 0});
  // The 3-bit codes 4, 0, 5 are packed from the lowest bit up: 4 + (0 << 3) + (5 << 6) = 0x144,
  // stored as 44 01. They code one pixel whatever image size the descriptor states.
  gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0});  // LZW: clear, 0, end
  gif.push_back(0x3B);
  return gif;
}

std::vector<uint8_t> DotGif(uint16_t width, uint16_t height) {
  return OnePixelGif(width, height, 1, 1);
}

// The image claims the whole screen while its data ends after one pixel; DotGif differs by
// declaring a 1 x 1 image.
std::vector<uint8_t> ShortGif(uint16_t width, uint16_t height) {
  return OnePixelGif(width, height, width, height);
}

std::vector<uint8_t> CutGreyJpeg(uint16_t width, uint16_t height, size_t scanBytes,
                                 bool endMarker) {
  std::vector<uint8_t> jpeg = GreyJpeg(width, height);
  constexpr uint8_t kStartOfScan[] = {0xFF, 0xDA};
  auto scan =
      std::search(jpeg.begin(), jpeg.end(), std::begin(kStartOfScan), std::end(kStartOfScan));
  // Skips the marker and the scan header by its stored length: GreyJpeg's has 10 + 2 bytes, so the
  // data starts 14 bytes after the marker.
  const size_t dataAt = size_t(scan - jpeg.begin()) + 2 + ((scan[2] << 8) | scan[3]);
  // Without min(), a `scanBytes` beyond the data would make resize append zeros instead of
  // cutting.
  jpeg.resize(std::min(jpeg.size(), dataAt + scanBytes));
  if (endMarker) jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

// appendPngChunk takes each length from the body it is given, so a length that its data does not
// match has to be spelled out; after an edit here, lengths and checksums are to be kept by hand.
std::vector<uint8_t> PngClaimingAHugeChunk() {
  return {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
          0x52, 0x00, 0x00, 0x00, 0xa0, 0x00, 0x00, 0x00, 0x78, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfa,
          0xc0, 0x6e, 0x38, 0x7f, 0xff, 0xff, 0xff, 0x74, 0x45, 0x58, 0x74, 0x61, 0x62, 0x63};
}

}  // namespace testbed
