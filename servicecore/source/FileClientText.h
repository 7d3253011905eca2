#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The texts of the file client's requests and replies, as pure functions: URL targets,
// percent-encoding, the kvd_params description of an upload, the JSON reply of the file server
// and the Content-Range of a download. Any thread.

// Where a URL with "http://" points: its host, port and Host header value.
struct FileUrlTarget {
  std::string host;
  int port = 0;
  std::string hostHeader;
};

// Limits of a URL's host-and-port part.
inline constexpr size_t kFileUrlAuthorityMax = 31;
inline constexpr size_t kFileUrlHostMax = 23;
inline constexpr size_t kFileUrlPortMax = 9;
inline constexpr int kFileUrlDefaultPort = 80;

// Whether `fileurl` is a URL (begins with "http://"); a text that names another scheme is
// neither a URL nor a path (see FileUrlUsable).
bool IsHttpUrl(std::string_view fileurl);
// Whether a caller's URL or path may be used: no blank or control byte, and no scheme but
// "http://".
bool FileUrlUsable(std::string_view fileurl);
// The target of an "http://" URL. Without a port an upload fails (`portRequired`), a download
// takes port 80. False when the host-and-port part is missing, too long, or its port is not a
// number in 1-65535.
bool ParseFileUrlTarget(std::string_view fileurl, bool portRequired, FileUrlTarget* target);

// Percent-encodes everything but the unreserved characters (RFC 3986).
std::string PercentEncode(std::string_view text);

// The upload's description, before base64. Values are single-quoted; a quote or backslash inside
// one is escaped with a backslash.
struct KvdParams {
  int msgType = 0;
  std::string msgSender;
  std::string msgReceiver;
  std::string msgDomain;
  std::string msgFileName;
  std::string appId;
  std::string deviceNo;
  int deviceType = 0;
  std::string linkerid;
  uint32_t fileId = 0;
};
inline constexpr size_t kKvdParamsMax = 765;
enum class KvdLayout { kPlain, kInteractive };
// The description text, or none when it would exceed kKvdParamsMax bytes.
std::optional<std::string> BuildKvdParams(const KvdParams& params, KvdLayout layout);

// A file server's JSON reply: its "statusCode" (any letter case) must be a text of decimal digits,
// which becomes `statusCode`; a text "offset" of digits, when present, sets `offset`. 0, or
// 171253 when the body is not a JSON object or its statusCode is absent, not a text, not all
// digits or too large.
int ParseStatusCodeReply(std::string_view body, int* statusCode, std::optional<uint32_t>* offset);

// The first byte of a "Content-Range" value ("bytes S-E/T"): S, or none when it cannot be read.
std::optional<uint64_t> ParseContentRangeStart(std::string_view value);

// The head of a download's reply, as far as the file client reads it.
struct DownloadReplyHead {
  int status = 0;
  int64_t contentLength = -1;  // -1: none given
  std::optional<std::string> contentRange;
  bool chunked = false;
};
// Reads a reply head (the bytes up to and including its blank line). The status comes first:
// for one other than 200 and 206 nothing more is read. 0, 171261 when the blank line is missing,
// or 171262 when it ends past `headLimit` bytes.
int ParseDownloadReplyHead(std::string_view text, size_t headLimit, DownloadReplyHead* head);
