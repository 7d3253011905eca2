/*
 * Compresses a file to gzip and expands one back, streaming through a fixed heap buffer so that
 * file size does not affect memory use. Both functions open the input, then the output, copy until
 * the end or a failure, close both files, and only then judge the result. They share no state.
 */
#include "servicecore/source/GzipFiles.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

#include "servicecore/source/CoreLog.h"

namespace {

constexpr size_t kCopyBuffer = 16384;

}  // namespace

int serphone_compressFile2Gz(SerphoneCore* /*core*/, const char* in, const char* out) {
  if (!in || !out) return kGzipCannotOpenInput;
  SERPHONE_LOG("serphone_compressFile2Gz,inFile=%s,outfile=%s", in, out);
  std::FILE* input = std::fopen(in, "rb");
  if (!input) {
    SERPHONE_LOG("serphone_compressFile2Gz,fopen err,inFile");
    return kGzipCannotOpenInput;
  }
  // Opened after the input, so a missing input creates no output file.
  gzFile output = gzopen(out, "wb6");
  if (!output) {
    std::fclose(input);
    SERPHONE_LOG("serphone_compressFile2Gz,fopen err,outfile");
    return kGzipCannotOpenOutput;
  }
  std::vector<char> buffer(kCopyBuffer);
  bool good = true;
  for (;;) {
    const size_t read = std::fread(buffer.data(), 1, buffer.size(), input);
    if (read > 0 &&
        gzwrite(output, buffer.data(), static_cast<unsigned>(read)) != static_cast<int>(read)) {
      good = false;
      break;
    }
    // A short read means end or error, and ferror tells which. A 40000-byte file reads as 16384,
    // 16384 and 7232 bytes, and the third ends the loop.
    if (read < buffer.size()) {
      good = std::ferror(input) == 0;
      break;
    }
  }
  std::fclose(input);
  // Closing flushes the remaining compressed data and the gzip trailer, so a full disk may show up
  // only here.
  if (gzclose(output) != Z_OK) good = false;
  if (!good) {
    SERPHONE_LOG("serphone_compressFile2Gz,copy err,outfile");
    std::remove(out);
    return kGzipCopyFailed;
  }
  return 0;
}

int serphone_uncompressGz2File(SerphoneCore* /*core*/, const char* gz, const char* out) {
  if (!gz || !out) return kGunzipCannotOpenInput;
  SERPHONE_LOG("serphone_uncompressGz2File,inGzFile=%s,outFile=%s", gz, out);
  gzFile input = gzopen(gz, "rb");
  if (!input) {
    SERPHONE_LOG("serphone_uncompressGz2File,fopen err,inGzFile");
    return kGunzipCannotOpenInput;
  }
  std::FILE* output = std::fopen(out, "wb");
  if (!output) {
    gzclose(input);
    SERPHONE_LOG("serphone_uncompressGz2File,fopen err,outFile");
    return kGunzipCannotOpenOutput;
  }
  std::vector<char> buffer(kCopyBuffer);
  bool good = true;
  for (;;) {
    const int read = gzread(input, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (read < 0) {
      good = false;
      break;
    }
    if (read == 0) break;
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(read), output) !=
        static_cast<size_t>(read)) {
      good = false;
      break;
    }
  }
  // A stream that ends inside a gzip member reports it at the close.
  if (gzclose(input) != Z_OK) good = false;
  // fclose writes out what stdio still buffers, so its result counts as much as that of fwrite.
  if (std::fclose(output) != 0) good = false;
  if (!good) {
    SERPHONE_LOG("serphone_uncompressGz2File,copy err,outFile");
    std::remove(out);
    return kGunzipCopyFailed;
  }
  return 0;
}
