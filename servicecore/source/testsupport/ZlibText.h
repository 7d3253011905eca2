#pragma once

#include <zlib.h>

#include <string>

// The zlib stream of a text as a sender compresses message content (level 6), for tests.
inline std::string ZlibCompressed(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(text.data()), text.size(), 6) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}
