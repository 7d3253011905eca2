/*
 * Holds the storing and parsing shared by requests and responses. Setters and the parser both
 * store header values through one trimming routine, so a value looks the same whichever way it
 * came in. The parser first finds the blank line, then walks the header lines, and last takes the
 * body by the declared length or, without one, up to the first zero byte. The two free functions
 * do the bounded name and number reading.
 */
#include "servicecore/source/http/HttpMessage.h"

#include <strings.h>

#include <cassert>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

bool trimmed(unsigned char c) { return c >= 0x01 && c <= 0x20; }

struct HeaderName {
  const char* name;
  HttpMessage::Field field;
};

// The names the parser compares, in its order; "content-length:" is compared last.
constexpr HeaderName kParsedHeaders[] = {
    {"content-type:", HttpMessage::Field::kContentType},
    {"Agent:", HttpMessage::Field::kAgent},
    {"User-Agent:", HttpMessage::Field::kUserAgent},
    {"Authorization:", HttpMessage::Field::kAuthorization},
    {"X-Up-Calling-Line-ID:", HttpMessage::Field::kMobileNum},
    {"Transfer-Encoding:", HttpMessage::Field::kTransferEncoding},
    {"Range:", HttpMessage::Field::kRange},
    {"Content-Range:", HttpMessage::Field::kContentRange},
    {"Accept-Ranges:", HttpMessage::Field::kAcceptRanges},
    {"kvd_params:", HttpMessage::Field::kKvdParams},
    {"Connection:", HttpMessage::Field::kConnection},
};
constexpr const char* kContentLengthName = "content-length:";

}  // namespace

bool HttpStartsWithNoCase(const char* text, size_t size, const char* name) {
  const size_t length = std::strlen(name);
  // The size test comes first, so the comparison never reads past the `size` bytes given.
  return size >= length && strncasecmp(text, name, length) == 0;
}

int HttpReadDecimal(const char* text, size_t size) {
  size_t at = 0;
  while (at < size && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < size && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < size && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Holding the value at INT_MAX + 1 keeps long digit strings from overflowing, yet still lets
    // "-2147483648" come out exactly.
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void HttpMessage::setValue(Field field, const char* text) {
  assert(text != nullptr);
  if (!text) return;
  size_t begin = 0;
  size_t end = std::strlen(text);
  while (begin < end && trimmed(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && trimmed(static_cast<unsigned char>(text[end - 1]))) --end;
  // A value of blanks alone is stored as an empty string, which differs from a header never set.
  values_[static_cast<size_t>(field)] = std::string(text + begin, end - begin);
}

void HttpMessage::SetContentData(const char* bytes, int length) {
  assert(bytes != nullptr);
  if (!bytes) return;
  if (length == -1) length = static_cast<int>(std::strlen(bytes));
  body_.clear();
  hasBody_ = false;
  marker_ = strcasecmp(bytes, kNoDataMarker) == 0;
  contentLength_ = length;
  // The length is already stored here: the marker with 5000 gives a content length of 5000 and an
  // empty body.
  if (marker_ || length <= 0) return;
  body_.assign(bytes, static_cast<size_t>(length));
  hasBody_ = true;
}

int HttpMessage::ParseHeaders(const char* text, int size) {
  if (!text || size <= 0) return -1;
  const std::string_view all(text, static_cast<size_t>(size));
  const size_t blank = all.find(kBlankLine);
  if (blank == std::string_view::npos) return -1;
  const size_t bodyStart = blank + kBlankLine.size();
  // The block includes its blank line: 1024 bytes pass, 1025 fail. Every refusal comes before the
  // first store, so a failed parse leaves the message as it was.
  if (bodyStart > static_cast<size_t>(kMaxHeaderBlock)) return -1;

  int declaredLength = -1;
  size_t line = 0;
  // The bound takes in the last header's line end, so the search below always finds one.
  while (line < blank + kLineEnd.size()) {
    size_t end = all.find(kLineEnd, line);
    const size_t length = end - line;
    const char* start = text + line;
    if (HttpStartsWithNoCase(start, length, kContentLengthName)) {
      const size_t name = std::strlen(kContentLengthName);
      declaredLength = HttpReadDecimal(start + name, length - name);
    } else {
      for (const HeaderName& header : kParsedHeaders) {
        // Names match only at the start of a line, so "Range:" does not catch a "Content-Range:"
        // line.
        if (!HttpStartsWithNoCase(start, length, header.name)) continue;
        const size_t name = std::strlen(header.name);
        setValue(header.field, std::string(start + name, length - name).c_str());
        break;
      }
    }
    line = end + kLineEnd.size();
  }

  const char* body = text + bodyStart;
  const size_t available = static_cast<size_t>(size) - bodyStart;
  body_.clear();
  hasBody_ = false;
  marker_ = false;
  // A declared 10 with 4 bytes present keeps those 4 and reports 10. A negative length counts as
  // none.
  if (declaredLength >= 0) {
    contentLength_ = declaredLength;
    body_.assign(body, std::min(available, static_cast<size_t>(declaredLength)));
    hasBody_ = declaredLength > 0;
  } else {
    body_.assign(body, strnlen(body, available));
    contentLength_ = static_cast<int>(body_.size());
    hasBody_ = !body_.empty();
  }
  return 0;
}
