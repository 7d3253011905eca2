/*
 * Takes apart and builds the text pieces HTTP carries: header values, percent-escapes, URL-encoded
 * forms and download names. The functions work only on their arguments, so there is no order of
 * calls to keep. Form encoding and parsing rest on percentEscape and percentDecode, while a
 * download name comes from headerParameter or the URL path and ends in plainName. Malformed input
 * is passed through, skipped or replaced by a default rather than reported.
 */
#include "platform/net/HTTPText.h"

#include <cctype>

namespace platform::httptext {

namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kUnknownFilename = "Unknown";

// The value 0 to 15 of a hex digit in either case, or -1, by which percentDecode tells a real
// escape from a stray "%".
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of `parameter` in a header value such as `attachment; filename="a.wav"`.
std::string headerParameter(std::string_view value, std::string_view parameter) {
  size_t at = 0;
  while ((at = value.find(';', at)) != std::string_view::npos) {
    ++at;
    size_t equals = value.find('=', at);
    if (equals == std::string_view::npos) break;
    // A parameter without "=" makes this name run on past the next ";": in "; a; filename=x" it
    // reads "a; filename". The mismatch only moves the search to that ";", where "filename" is
    // then read alone.
    if (lowercase(trim(value.substr(at, equals - at))) != parameter) continue;
    std::string_view rest = value.substr(equals + 1);
    size_t start = 0;
    while (start < rest.size() && isSpace(rest[start])) ++start;
    rest = rest.substr(start);
    if (!rest.empty() && rest.front() == '"') {
      // With no closing quote the rest of the value is taken, so `"a.wav` still gives a.wav.
      size_t close = rest.find('"', 1);
      return std::string(rest.substr(1, close == std::string_view::npos ? rest.size() - 1
                                                                        : close - 1));
    }
    return trim(rest.substr(0, rest.find(';')));
  }
  return {};
}

std::string plainName(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string result = trim(name);
  if (result.empty() || result == "." || result == ".." ||
      result.find('\0') != std::string::npos) {
    return std::string(kUnknownFilename);
  }
  return result;
}

}  // namespace

std::string lowercase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string mediaType(std::string_view contentType) {
  return lowercase(trim(contentType.substr(0, contentType.find(';'))));
}

std::string percentEscape(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    // The unsigned copy keeps both digit indexes within 0 to 15: byte 0xE4 gives 14 and 4, "%E4",
    // while a negative char would index outside kHexDigits.
    auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alphanumeric || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '?') {
      result += c;
    } else {
      result += '%';
      result += kHexDigits[byte >> 4];
      result += kHexDigits[byte & 0x0F];
    }
  }
  return result;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusIsSpace) {
      result += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, a "/". The index then skips both digits and the result
      // is not decoded again, so "%252F" becomes "%2F".
      result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      result += c;
    }
  }
  return result;
}

std::string formURLEncoded(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += percentEscape(name);
    body += '=';
    body += percentEscape(value);
  }
  return body;
}

std::vector<std::pair<std::string, std::string>> parseFormURLEncoded(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view pair = body.substr(start, end - start);
    if (!pair.empty()) {
      size_t equals = pair.find('=');
      std::string_view name = pair.substr(0, equals);
      std::string_view value =
          equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
      fields.emplace_back(percentDecode(name, true), percentDecode(value, true));
    }
    // After the last pair, which ends at body.size(), this is one past the size and ends the loop;
    // an empty body takes one pass and adds nothing.
    start = end + 1;
  }
  return fields;
}

std::string suggestedFilename(std::string_view contentDisposition, std::string_view url) {
  std::string fromHeader = headerParameter(contentDisposition, "filename");
  if (!fromHeader.empty()) return plainName(fromHeader);
  std::string_view path = url;
  size_t scheme = path.find("://");
  if (scheme != std::string_view::npos) {
    path = path.substr(scheme + 3);
    size_t slash = path.find('/');
    // Without a slash after the host there is no path, so the host is not taken for a file name.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  // Query and fragment go before decoding, so an escaped "%3F" stays part of the name; plainName
  // comes after it, so an escaped "%2F" still counts as a separator.
  path = path.substr(0, path.find_first_of("?#"));
  return plainName(percentDecode(path, false));
}

}  // namespace platform::httptext
