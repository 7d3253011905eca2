/*
 * Replaces two methods of libjpeg's memory manager, so that each coefficient array is stored
 * packed row by row and seen through a window of full blocks. A request makes an Array and returns
 * its address as the handle; an access turns the handle back, moves the window if needed and
 * returns pointers to its rows. Changes made through the window are packed only when a later
 * access moves it.
 */
#include "platform/uikit/internal/PackedCoefficients.h"

// After jpeglib.h, which it needs.
#include <jerror.h>

#include <cstring>
#include <new>

namespace platform::uikit {

struct PackedCoefficients::Array {
  JDIMENSION blocksPerRow = 0;
  JDIMENSION rows = 0;
  JDIMENSION maxAccess = 0;
  // Each block row: per block, how many coefficients are not zero, then each one's position
  // and value (little-endian).
  std::vector<std::vector<uint8_t>> packed;
  std::vector<JCOEF> window;  // maxAccess rows of blocks
  std::vector<JBLOCKROW> windowRows;
  JDIMENSION first = 0;  // the block rows in the window
  JDIMENSION count = 0;
  bool written = false;  // whether the window's rows were handed out writable

  void pack(JDIMENSION row, const JBLOCK* blocks) {
    // One count byte for each block and three bytes for each non-zero coefficient: a block with
    // two of them takes 7 bytes.
    size_t bytes = blocksPerRow;
    for (JDIMENSION b = 0; b < blocksPerRow; ++b) {
      for (int k = 0; k < DCTSIZE2; ++k) bytes += blocks[b][k] != 0 ? 3 : 0;
    }
    std::vector<uint8_t>& out = packed[row];
    // Resizing down keeps the capacity, so a buffer over twice the size needed is dropped first.
    if (out.capacity() > 2 * bytes) out = {};
    out.resize(bytes);
    uint8_t* at = out.data();
    for (JDIMENSION b = 0; b < blocksPerRow; ++b) {
      uint8_t* countAt = at++;
      *countAt = 0;
      for (int k = 0; k < DCTSIZE2; ++k) {
        if (blocks[b][k] == 0) continue;
        const auto value = static_cast<uint16_t>(blocks[b][k]);
        *at++ = uint8_t(k);
        *at++ = uint8_t(value);
        *at++ = uint8_t(value >> 8);
        ++*countAt;
      }
    }
  }

  void unpack(JDIMENSION row, JBLOCK* blocks) const {
    std::memset(blocks, 0, sizeof(JBLOCK) * blocksPerRow);
    const std::vector<uint8_t>& in = packed[row];
    if (in.empty()) return;  // never written: zeros
    const uint8_t* at = in.data();
    for (JDIMENSION b = 0; b < blocksPerRow; ++b) {
      for (int n = *at++; n > 0; --n, at += 3) {
        blocks[b][at[0]] = static_cast<JCOEF>(uint16_t(at[1] | at[2] << 8));
      }
    }
  }

  JBLOCK* windowRow(JDIMENSION i) {
    return reinterpret_cast<JBLOCK*>(window.data() + size_t(i) * blocksPerRow * DCTSIZE2);
  }

  void flush() {
    if (!written) return;
    for (JDIMENSION i = 0; i < count; ++i) pack(first + i, windowRow(i));
    written = false;
  }

  JBLOCKARRAY load(JDIMENSION start, JDIMENSION rowCount, bool writable) {
    const bool held = start >= first && start + rowCount <= first + count;
    if (!held) {
      // Must run before the window is refilled, while `first` and `count` still name the rows it
      // holds.
      flush();
      for (JDIMENSION i = 0; i < rowCount; ++i) unpack(start + i, windowRow(i));
      first = start;
      count = rowCount;
    }
    // Kept once set: a later read of the same rows must not lose a write that is still unpacked.
    written = written || writable;
    for (JDIMENSION i = 0; i < rowCount; ++i) {
      windowRows[i] = windowRow(start - first + i);
    }
    return windowRows.data();
  }
};

namespace {

// Stops the decompressor as libjpeg's own errors do (its error_exit does not return).
void fail(j_common_ptr info, int code) {
  info->err->msg_code = code;
  (*info->err->error_exit)(info);
}

}  // namespace

PackedCoefficients::PackedCoefficients() = default;
PackedCoefficients::~PackedCoefficients() = default;

void PackedCoefficients::install(jpeg_decompress_struct& info) {
  info.client_data = this;
  info.mem->request_virt_barray = request;
  info.mem->access_virt_barray = access;
}

// `preZero` needs no work, as a row never packed unpacks to zeros. The handle stays valid when
// `arrays_` grows, since the vector holds pointers to the arrays.
jvirt_barray_ptr PackedCoefficients::request(j_common_ptr info, int /*pool*/, boolean /*preZero*/,
                                             JDIMENSION blocksPerRow, JDIMENSION rows,
                                             JDIMENSION maxAccess) {
  auto* self = static_cast<PackedCoefficients*>(info->client_data);
  Array* made = nullptr;
  try {
    auto array = std::make_unique<Array>();
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    array->maxAccess = maxAccess;
    array->packed.resize(rows);
    array->window.resize(size_t(maxAccess) * blocksPerRow * DCTSIZE2);
    array->windowRows.resize(maxAccess);
    self->arrays_.push_back(std::move(array));
    made = self->arrays_.back().get();
  } catch (const std::bad_alloc&) {
  }
  // Outside the try block, where the local owner is already gone: error_exit may leave by longjmp,
  // which runs no destructors.
  if (!made) fail(info, JERR_OUT_OF_MEMORY);
  return reinterpret_cast<jvirt_barray_ptr>(made);
}

JBLOCKARRAY PackedCoefficients::access(j_common_ptr info, jvirt_barray_ptr handle,
                                       JDIMENSION start, JDIMENSION count, boolean writable) {
  auto* array = reinterpret_cast<Array*>(handle);
  // `start` is checked against `rows` first, so that the unsigned subtraction cannot wrap.
  if (count > array->maxAccess || start > array->rows || count > array->rows - start) {
    fail(info, JERR_BAD_VIRTUAL_ACCESS);
  }
  JBLOCKARRAY rows = nullptr;
  try {
    rows = array->load(start, count, writable != FALSE);
  } catch (const std::bad_alloc&) {
  }
  if (!rows) fail(info, JERR_OUT_OF_MEMORY);
  return rows;
}

}  // namespace platform::uikit
