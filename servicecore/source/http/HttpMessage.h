#pragma once

#include <array>
#include <optional>
#include <string>

// The header values, body and content length that an HTTP request and an HTTP response of the
// file client share. Only a fixed set of headers is written or understood; each value is kept as
// an owned copy, trimmed of leading and trailing bytes 0x01-0x20 (bytes of 0x80 and above count
// as ordinary characters). Setting a value again replaces it.
//
// A body may be the marker "TRestClient(NoDataOnlyLenth)" (any letter case) with a length: the
// message then announces that length but carries no body, and the sender streams the body itself.
//
// Not shared between threads.
class HttpMessage {
 public:
  // The values; the order is that of the table the parser walks (content length apart).
  enum class Field {
    kContentType,
    kAgent,
    kUserAgent,
    kAuthorization,
    kMobileNum,
    kTransferEncoding,
    kRange,
    kContentRange,
    kAcceptRanges,
    kKvdParams,
    kConnection,
    kHost,
    kAccept,
    kCount,
  };

  static constexpr const char* kNoDataMarker = "TRestClient(NoDataOnlyLenth)";
  // The longest header block a parsed message may have.
  static constexpr int kMaxHeaderBlock = 1024;

  virtual ~HttpMessage() = default;

  void SetContentType(const char* text) { setValue(Field::kContentType, text); }
  void SetAgentData(const char* text) { setValue(Field::kAgent, text); }
  void SetUserAgentData(const char* text) { setValue(Field::kUserAgent, text); }
  void SetHost(const char* text) { setValue(Field::kHost, text); }
  void SetAuthorizationData(const char* text) { setValue(Field::kAuthorization, text); }
  void SetMobileNumData(const char* text) { setValue(Field::kMobileNum, text); }
  void SetTransferEncodingData(const char* text) { setValue(Field::kTransferEncoding, text); }
  void SetAccept(const char* text) { setValue(Field::kAccept, text); }
  void SetRange(const char* text) { setValue(Field::kRange, text); }
  void SetContentRange(const char* text) { setValue(Field::kContentRange, text); }
  void SetAcceptRanges(const char* text) { setValue(Field::kAcceptRanges, text); }
  void SetKvdParams(const char* text) { setValue(Field::kKvdParams, text); }
  void SetConnection(const char* text) { setValue(Field::kConnection, text); }

  // The body: `length` bytes, or with -1 the bytes up to the first zero byte. The content length
  // becomes the length; a length of 0 or less leaves no body. The marker keeps only the length.
  void SetContentData(const char* bytes, int length);

  // The value of a header, or none when it was never set.
  const std::optional<std::string>& Value(Field field) const {
    return values_[static_cast<size_t>(field)];
  }
  // The body bytes (empty without a body or with the marker).
  const std::string& GetData() const { return body_; }
  bool HasBody() const { return hasBody_; }
  bool HasMarker() const { return marker_; }
  // -1 until a body, the marker or a parsed "content-length:" line set it. A parsed body may
  // hold fewer bytes than this when the text ended early.
  int ContentLength() const { return contentLength_; }

  // Reads the header lines of `text` (`size` bytes) up to its blank line and takes the body that
  // follows. 0, or -1 when there is no blank line or the header block is over kMaxHeaderBlock.
  int ParseHeaders(const char* text, int size);

 protected:
  void setValue(Field field, const char* text);

 private:
  std::array<std::optional<std::string>, static_cast<size_t>(Field::kCount)> values_;
  std::string body_;
  bool hasBody_ = false;
  bool marker_ = false;
  int contentLength_ = -1;
};

// Case-insensitive prefix test of `text` (at most `size` bytes) against `name`.
bool HttpStartsWithNoCase(const char* text, size_t size, const char* name);
// Reads a decimal number as the header parser does: leading blanks and a sign allowed, reading
// stops at the first non-digit; values beyond int are clamped. 0 when no digit follows.
int HttpReadDecimal(const char* text, size_t size);
