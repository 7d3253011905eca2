/*
 * Feeds libjpeg's decompressor from one block of memory. JpegMemorySource installs the callbacks
 * and notes the block; the library calls InitSource when it starts reading the header, and from
 * then on moves the read position itself.
 */
#include "module/videojpegyuv/source/JpegMemorySource.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace tessaromedia {

namespace {

struct MemorySourceManager {
  jpeg_source_mgr pub;  // first, so the library's pointer is ours
  const JOCTET* data;
  size_t size;
};

void InitSource(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<MemorySourceManager*>(cinfo->src);
  source->pub.next_input_byte = source->data;
  source->pub.bytes_in_buffer = source->size;
}

boolean FillInputBuffer(j_decompress_ptr /*cinfo*/) { return FALSE; }

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  const auto skip = static_cast<size_t>(count);
  // Skipping 50 bytes with 10 left empties the buffer instead of wrapping the unsigned count; the
  // next read then reaches FillInputBuffer and suspends.
  if (skip > source->bytes_in_buffer) {
    source->bytes_in_buffer = 0;
    return;
  }
  source->next_input_byte += skip;
  source->bytes_in_buffer -= skip;
}

void TermSource(j_decompress_ptr /*cinfo*/) {}

}  // namespace

void JpegMemorySource(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t size) {
  // An existing source is cast to MemorySourceManager below, so it must have been made by this
  // function.
  if (cinfo->src == nullptr) {
    cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySourceManager)));
  }
  auto* source = reinterpret_cast<MemorySourceManager*>(cinfo->src);
  source->pub.init_source = InitSource;
  source->pub.fill_input_buffer = FillInputBuffer;
  source->pub.skip_input_data = SkipInputData;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = TermSource;
  source->pub.next_input_byte = nullptr;
  source->pub.bytes_in_buffer = 0;
  source->data = data;
  source->size = size;
}

}  // namespace tessaromedia
