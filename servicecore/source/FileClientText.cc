/*
 * Checks and builds the text that the file client sends, and reads what the server answers. A
 * caller's URL first passes FileUrlUsable and is split later by ParseFileUrlTarget; both rely on
 * IsHttpUrl for the scheme. Ports, status codes, offsets and range starts go through readDigits,
 * which accepts plain digits only. No state is kept between calls, and errors come back as return
 * values.
 */
#include "servicecore/source/FileClientText.h"

#include <cjson/cJSON.h>
#include <strings.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/http/HttpMessage.h"
#include "servicecore/source/http/HttpResponse.h"

namespace {

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kSchemeMark = "://";
constexpr int kMaxPort = 65535;

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Testing the digits first refuses signs, which from_chars would accept as a minus for signed
// types. from_chars then catches overflow: "4294967296" does not fit a uint32_t and gives false.
template <typename Number>
bool readDigits(std::string_view text, Number* value) {
  if (!isDigits(text)) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// Turns O'Neil into O\'Neil. The backslash is escaped as well, so one at the end of a value cannot
// swallow the closing quote.
std::string escapedQuotes(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Deleting the root frees its members too, so pointers to them are valid only while the root
// lives.
struct JsonDelete {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};

}  // namespace

bool IsHttpUrl(std::string_view fileurl) {
  // The size test comes first because a string_view need not end in a zero byte, and the
  // comparison must stay inside it.
  return fileurl.size() >= kHttpScheme.size() &&
         strncasecmp(fileurl.data(), kHttpScheme.data(), kHttpScheme.size()) == 0;
}

bool FileUrlUsable(std::string_view fileurl) {
  // A blank would split the request line, a control byte the head.
  for (unsigned char c : fileurl) {
    // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
    // refused here.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return IsHttpUrl(fileurl) || fileurl.find(kSchemeMark) == std::string_view::npos;
}

bool ParseFileUrlTarget(std::string_view fileurl, bool portRequired, FileUrlTarget* target) {
  if (!IsHttpUrl(fileurl)) return false;
  std::string_view rest = fileurl.substr(kHttpScheme.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.size() > kFileUrlAuthorityMax) return false;
  // The split is at the first colon, so a second one lands in the port text and fails the digit
  // test.
  const size_t colon = authority.find(':');
  // Filled separately, so the caller's target stays unchanged when the URL is refused.
  FileUrlTarget parsed;
  parsed.hostHeader = std::string(authority);
  if (colon == std::string_view::npos) {
    if (portRequired || authority.size() > kFileUrlHostMax) return false;
    parsed.host = std::string(authority);
    parsed.port = kFileUrlDefaultPort;
  } else {
    const std::string_view host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    if (host.empty() || host.size() > kFileUrlHostMax || port.size() > kFileUrlPortMax) {
      return false;
    }
    if (!readDigits(port, &parsed.port) || parsed.port < 1 || parsed.port > kMaxPort) {
      return false;
    }
    parsed.host = std::string(host);
  }
  *target = std::move(parsed);
  return true;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Works on bytes, so a multi-byte character becomes several groups: a blank gives "%20", a UTF-8
  // é "%C3%A9". The unsigned type keeps the table index within 0 to 15.
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

std::optional<std::string> BuildKvdParams(const KvdParams& params, KvdLayout layout) {
  // The two layouts differ only in where one blank stands; servers read both.
  const char* beforeAppId = layout == KvdLayout::kInteractive ? " " : "";
  const char* beforeDeviceType = layout == KvdLayout::kInteractive ? "" : " ";
  std::string text = "{ 'msgType':'" + std::to_string(params.msgType) + "','msgSender':'" +
                     escapedQuotes(params.msgSender) + "','msgReceiver':'" + escapedQuotes(params.msgReceiver) +
                     "','msgDomain':'" + escapedQuotes(params.msgDomain) + "','msgFileName':'" +
                     escapedQuotes(params.msgFileName) + "'," + beforeAppId + "'appId':'" +
                     escapedQuotes(params.appId) + "','deviceNo':'" + escapedQuotes(params.deviceNo) + "'," +
                     beforeDeviceType + "'deviceType':'" + std::to_string(params.deviceType) +
                     "','msgId':'" + escapedQuotes(params.linkerid) + "|" + std::to_string(params.fileId) +
                     "'}";
  // The limit applies to the finished text, escapes included; a longer one is refused, since a cut
  // would break the quoting.
  if (text.size() > kKvdParamsMax) return std::nullopt;
  return text;
}

int ParseStatusCodeReply(std::string_view body, int* statusCode, std::optional<uint32_t>* offset) {
  std::unique_ptr<cJSON, JsonDelete> root(cJSON_ParseWithLength(body.data(), body.size()));
  if (!root || !cJSON_IsObject(root.get())) return kErrFileClientReplyNotJson;
  std::optional<int> status;
  const cJSON* member = nullptr;
  // Goes through all members, so the last of several statusCode entries counts, and one malformed
  // entry fails the reply even after a good one.
  cJSON_ArrayForEach(member, root.get()) {
    if (!member->string) continue;
    if (strcasecmp(member->string, "statusCode") == 0) {
      int value = 0;
      if (!cJSON_IsString(member) || !readDigits(member->valuestring, &value))
        return kErrFileClientReplyNotJson;
      status = value;
    } else if (strcasecmp(member->string, "offset") == 0) {
      uint32_t value = 0;
      // An unreadable offset is skipped without an error. A readable one is stored at once, so it
      // can be set even when the function then fails.
      if (cJSON_IsString(member) && readDigits(member->valuestring, &value)) *offset = value;
    }
  }
  if (!status) return kErrFileClientReplyNotJson;
  *statusCode = *status;
  return 0;
}

std::optional<uint64_t> ParseContentRangeStart(std::string_view value) {
  size_t at = 0;
  while (at < value.size() && value[at] == ' ') ++at;
  constexpr std::string_view kUnit = "bytes";
  if (value.size() - at >= kUnit.size() && strncasecmp(value.data() + at, kUnit.data(), 5) == 0) {
    at += kUnit.size();
  }
  while (at < value.size() && (value[at] == ' ' || value[at] == '=')) ++at;
  const size_t dash = value.find('-', at);
  if (dash == std::string_view::npos) return std::nullopt;
  uint64_t start = 0;
  if (!readDigits(value.substr(at, dash - at), &start)) return std::nullopt;
  return start;
}

int ParseDownloadReplyHead(std::string_view text, size_t headLimit, DownloadReplyHead* head) {
  head->status = HttpStatusCodeOf(text.data(), static_cast<int>(text.size()));
  // Returns 0 for other statuses too, so the caller must look at head->status before using the
  // other fields.
  if (head->status != 200 && head->status != 206) return 0;
  const size_t blank = text.find("\r\n\r\n");
  if (blank == std::string_view::npos) return kErrFileClientNoBlankLine;
  // The four bytes of the blank line count towards the limit: with 1024, it may start at 1020 at
  // the latest.
  if (blank + 4 > headLimit) return kErrFileClientHeadTooLong;
  // Skips the status line. The search cannot fail, as a blank line was found above.
  size_t line = text.find("\r\n") + 2;
  // The last header line ends with the first line break of the blank line, so the next start is
  // blank + 2 and the loop stops there. Until then each search for a line end succeeds.
  while (line < blank + 2) {
    const size_t end = text.find("\r\n", line);
    const std::string_view current = text.substr(line, end - line);
    auto valueAfter = [&](const char* name) { return current.substr(std::strlen(name)); };
    if (HttpStartsWithNoCase(current.data(), current.size(), "content-length:")) {
      const std::string_view value = valueAfter("content-length:");
      head->contentLength = HttpReadDecimal(value.data(), value.size());
    } else if (HttpStartsWithNoCase(current.data(), current.size(), "Content-Range:")) {
      head->contentRange = std::string(valueAfter("Content-Range:"));
    } else if (HttpStartsWithNoCase(current.data(), current.size(), "Transfer-Encoding:")) {
      head->chunked = valueAfter("Transfer-Encoding:").find("chunked") != std::string_view::npos;
    }
    line = end + 2;
  }
  return 0;
}
