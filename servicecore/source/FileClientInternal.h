#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/http/HttpRequest.h"

// Helpers shared by the two sources of FileClient; nobody else includes this.
namespace file_client_internal {

inline constexpr const char* kCorpPath = "/2015-03-26/Corp/";
inline constexpr const char* kJson = "application/json";
inline constexpr const char* kOctetStream = "application/octet-stream";
inline constexpr size_t kUrlMax = 1023;
inline constexpr size_t kHostHeaderMax = 31;
inline constexpr int kHeadMax = 10240;

inline constexpr size_t kBaseNameMax = 255;

inline std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string hostAndPort(const ServiceAddress& address) {
  return address.host + ":" + std::to_string(address.port);
}

inline bool given(const char* text) { return text && *text; }

// A caller's text into a record field: false when it does not fit.
inline bool copyText(const char* text, size_t capacity, std::string* field) {
  if (!text) return true;
  const size_t length = strnlen(text, capacity + 1);
  if (length > capacity) return false;
  field->assign(text, length);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The stdio buffer of a transferred file: the file is read or written in blocks this large
// however small the network chunks are. Declare it before the File it serves, so that it
// outlives the file.
inline constexpr size_t kFileBuffer = 64 * 1024;
using FileBuffer = std::vector<char>;

inline File openFile(const std::string& path, const char* mode, FileBuffer& buffer) {
  File file(std::fopen(path.c_str(), mode));
  buffer.resize(kFileBuffer);
  if (file) std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
  return file;
}

// The length of an open file (left at its start), or -1.
inline int64_t fileLength(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t length = ftello(file);
  if (length < 0 || fseeko(file, 0, SEEK_SET) != 0) return -1;
  return length;
}

// The encoded head into `out`: 0, 171250 for a refused control byte, 171258 otherwise.
inline int encodeHead(const HttpRequest& request, std::string* out) {
  const int encoded = request.Encode(out);
  if (encoded == HttpRequest::kEncodeControlByte) return kErrFileClientInvalidArgument;
  if (encoded != 0 || out->size() > static_cast<size_t>(kHeadMax)) {
    return kErrFileClientRequestHead;
  }
  return 0;
}

}  // namespace file_client_internal
