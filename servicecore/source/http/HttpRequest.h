#pragma once

#include <ctime>
#include <string>

#include "servicecore/source/http/HttpMessage.h"

inline constexpr int HTTP_METHOD_GET = 0;
inline constexpr int HTTP_METHOD_PUT = 1;
inline constexpr int HTTP_METHOD_DELETE = 2;
inline constexpr int HTTP_METHOD_POST = 3;

// A request of the file client: a method, a URI (the absolute URL; written untrimmed) and the
// shared header values, encoded as HTTP/1.1 text with no space after a header's colon, in a
// fixed header order, with "Connection:close", "Content-Type:text/plain" and a zero length as
// defaults. Not shared between threads.
class HttpRequest final : public HttpMessage {
 public:
  static constexpr int kEncodeNoMethod = -1;
  static constexpr int kEncodeNoUri = -2;
  // The URI or a header value holds CR, LF or another control byte: encoding it would let the
  // text change the request's shape, so nothing is written.
  static constexpr int kEncodeControlByte = -3;

  // One of the HTTP_METHOD_ constants; any other value is a programming error.
  void SetMethod(int method);
  void SetURI(const char* uri);

  // The request text (line, headers, blank line and a real body) into `out`, dated now: 0, or a
  // kEncode code with `out` untouched.
  int Encode(std::string* out) const;
  // The same, dated `local` (local time).
  int Encode(std::string* out, const std::tm& local) const;

  int method() const { return method_; }

 private:
  int method_ = -1;
  bool hasUri_ = false;
  std::string uri_;
};
