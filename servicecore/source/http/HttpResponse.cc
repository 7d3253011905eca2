/*
 * Reads the status code of a reply, accepts it only when the table lists it, and leaves the
 * headers and body to ParseHeaders of the base class. HttpStatusCodeOf uses the same reader but
 * does not ask the table, so it also reports codes that Parse refuses.
 */
#include "servicecore/source/http/HttpResponse.h"

#include <charconv>
#include <string_view>

namespace {

// A longer word is cut here and reading goes on from the cut: after a first word of 300 letters,
// statusOf looks for the code at the 256th letter and gives 0.
constexpr size_t kStatusWordMax = 255;

struct StatusReason {
  int code;
  const char* reason;
};

// Known status codes; a response with any other code is refused. 501 and 511-513 carry the file
// server's own meanings.
constexpr StatusReason kStatusTable[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {500, "Internal Server Error"},
    {501, "Billing Failed"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
    {511, "Illegal User Status"},
    {512, "Exceed Max Downloads Limit"},
    {513, "Exceed Max Billing Money this Period"},
};

// Line ends count as blanks too, so the search for a word does not stop at the end of a line.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next blank-separated word of `text` from `at` (at most kStatusWordMax characters).
std::string_view nextWord(std::string_view text, size_t& at) {
  while (at < text.size() && blank(text[at])) ++at;
  const size_t start = at;
  while (at < text.size() && !blank(text[at]) && at - start < kStatusWordMax) ++at;
  return text.substr(start, at - start);
}

// The status code of the status line, 0 when it cannot be read.
int statusOf(std::string_view text) {
  size_t at = 0;
  // The first word, the version, only has to exist; its text is not compared.
  if (nextWord(text, at).empty()) return 0;
  while (at < text.size() && blank(text[at])) ++at;
  int code = 0;
  const char* begin = text.data() + at;
  const char* end = text.data() + text.size();
  // from_chars takes no leading plus sign, so one is skipped here.
  if (begin < end && *begin == '+') ++begin;
  // Reading stops at the first character that is not a digit, so "206 Partial" gives 206. No
  // digits, or a number too large for int, gives 0.
  if (std::from_chars(begin, end, code).ec != std::errc()) return 0;
  return code;
}

}  // namespace

int HttpStatusCodeOf(const char* text, int size) {
  if (!text || size <= 0) return 0;
  return statusOf(std::string_view(text, static_cast<size_t>(size)));
}

const char* FindStatusReason(int code) {
  for (const StatusReason& entry : kStatusTable) {
    if (entry.code == code) return entry.reason;
  }
  return nullptr;
}

int HttpResponse::Parse(const char* text, int size) {
  if (!text || size <= 0) return kParseNoText;
  const std::string_view all(text, static_cast<size_t>(size));
  const int code = statusOf(all);
  // An unreadable status line arrives here as 0, which the table lacks, so it gets the same result
  // as an unknown code.
  if (!FindStatusReason(code)) return kParseUnknownStatus;
  // Checked before the headers are read, so that a reply cut off in its header block gets its own
  // result.
  if (all.find("\r\n\r\n") == std::string_view::npos) return kParseNoBlankLine;
  if (ParseHeaders(text, size) != 0) return kParseBadHeaders;
  statusCode_ = code;
  return 0;
}
