/*
 * Splits and reads text received from a peer, supplies NTP time and appends to a length-limited
 * stream. Nothing here reports an error by throwing its own exception: a missing delimiter, a
 * missing number and a full stream are told by a flag or simply end the work.
 */
#include "servicecore/source/call/sdp/SdpText.h"

#include <algorithm>
#include <ctime>

namespace {

// Seconds from 1900 to the Unix epoch of 1970: 25567 days of 86400 seconds.
constexpr int64_t kNtpEpochOffset = 2208988800;

}  // namespace

std::string splitNextToken(std::string& text, const char* delimiters, bool& last) {
  const size_t at = text.find_first_of(delimiters);
  if (at == std::string::npos) {
    last = true;
    return std::string();
  }
  std::string token = text.substr(0, at);
  // The delimiter goes too, so the next call starts right behind it.
  text.erase(0, at + 1);
  last = false;
  return token;
}

int64_t ReadDecimal(std::string_view text, size_t maxChars, bool* digits) {
  constexpr size_t kMostChars = 18;  // a sign and 17 digits stay far inside 64 bits
  text = text.substr(0, std::min({maxChars, kMostChars, text.size()}));
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    ++at;
  }
  int64_t value = 0;
  // Marked after the sign, so a lone "-" counts as having no digits.
  const size_t first = at;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
  }
  if (digits) *digits = at > first;
  return negative ? -value : value;
}

uint32_t NtpSeconds() {
  return static_cast<uint32_t>(static_cast<int64_t>(std::time(nullptr)) + kNtpEpochOffset);
}

SdpTextStream& SdpTextStream::operator<<(std::string_view text) {
  // Capacity 0 is tested first because capacity_ - 1 would wrap to a huge value. With capacity
  // 1024 and 1020 characters stored, the next text contributes at most 3.
  if (capacity_ == 0 || text_.size() >= capacity_ - 1) return *this;
  text_.append(text.substr(0, capacity_ - 1 - text_.size()));
  return *this;
}

SdpTextStream& SdpTextStream::operator<<(int64_t number) { return *this << std::to_string(number); }
