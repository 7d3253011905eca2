#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text helpers of the SDP model: the tokenizer of the attribute parsers, the reading of decimal
// numbers from peer text, the NTP time of new descriptions and the bounded stream the text form
// is written into. Any thread; no shared state.

// Returns the text before the first character of `text` that is one of `delimiters` and keeps
// the rest in `text` (`last` false); without such a character returns "" and leaves `text`
// (`last` true). A caller splits a whole text by calling until `last` is set and then taking the
// remaining text as the final token: "a::b" gives "a", "" and "b"; "" gives one empty token.
std::string splitNextToken(std::string& text, const char* delimiters, bool& last);

// The decimal number at the start of `text` (an optional sign, then digits), reading at most
// `maxChars` characters; 0 when no digit is read. `digits` (when given) tells whether one was.
int64_t ReadDecimal(std::string_view text, size_t maxChars = 15, bool* digits = nullptr);

// Seconds since 1900 (the current time plus 2208988800), modulo 2^32.
uint32_t NtpSeconds();

// A character stream of fixed capacity: appends stop at capacity - 1 characters, so the text is
// always whole up to there and never longer.
class SdpTextStream {
 public:
  explicit SdpTextStream(size_t capacity) : capacity_(capacity) {}

  SdpTextStream& operator<<(std::string_view text);
  SdpTextStream& operator<<(int64_t number);

  const std::string& text() const { return text_; }

 private:
  size_t capacity_;
  std::string text_;
};
