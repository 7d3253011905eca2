#pragma once

#include "servicecore/source/http/HttpMessage.h"

// The file server's answer as the HTTP connection parses it: a status code from the known table
// plus the shared header values and body. Not shared between threads.
class HttpResponse final : public HttpMessage {
 public:
  static constexpr int kParseNoText = -1;
  static constexpr int kParseUnknownStatus = -3;
  static constexpr int kParseNoBlankLine = -5;
  static constexpr int kParseBadHeaders = -6;

  int GetStatusCode() const { return statusCode_; }
  void SetStatusCode(int code) { statusCode_ = code; }

  // Parses `text` (`size` bytes): the status line, then the headers and body. 0, or a kParse
  // code; the status code is set only on success.
  int Parse(const char* text, int size);

 private:
  int statusCode_ = 0;
};

// The reason phrase of a status code of the known table, or null.
const char* FindStatusReason(int code);
// The code of the status line that begins `text` ("<version> <code> <reason>"), whether or not
// the table knows it; 0 when it cannot be read.
int HttpStatusCodeOf(const char* text, int size);
