/*
 * Turns SDP attribute text into stored direction flags, value attributes and rtpmap entries, and
 * writes them back as "a=" lines ending in CRLF. Text enters through setAttribute: the media
 * variant picks out rtpmap entries and passes other text to the base, which sorts it into flags
 * and name/value pairs. Both classes own their entries through unique_ptr, so assignment clones
 * each one. The media setAttribute and encode hide the base's and are not virtual, so a call
 * through a base reference skips the rtpmap handling.
 */
#include "servicecore/source/call/sdp/SdpAttributes.h"

#include "servicecore/source/call/sdp/SdpExceptions.h"
#include "servicecore/source/call/sdp/SdpText.h"

namespace {

constexpr const char* kRtpMapPrefix = "rtpmap:";

std::vector<std::string> splitAll(std::string text, const char* delimiters) {
  std::vector<std::string> tokens;
  bool last = false;
  for (;;) {
    std::string token = splitNextToken(text, delimiters, last);
    if (last) break;
    tokens.push_back(std::move(token));
  }
  // What is left of the text becomes the final token, so the result has at least one element and
  // callers may read index 0 unchecked.
  tokens.push_back(std::move(text));
  return tokens;
}

int toInt(const std::string& text) { return static_cast<int>(ReadDecimal(text)); }

}  // namespace

ValueAttribute::ValueAttribute(const std::string& name, const std::string& value)
    : name_(name.substr(0, kMaxText)), value_(value.substr(0, kMaxText)) {}

void ValueAttribute::encode(SdpTextStream& out) const {
  out << "a=" << name_ << ":" << value_ << "\r\n";
}

void SdpRtpMapAttribute::setEncodingName(const std::string& name) {
  encodingName_ = name.substr(0, kMaxEncodingName);
}

void SdpRtpMapAttribute::encode(SdpTextStream& out) const {
  out << "a=rtpmap:" << int64_t{payloadType_} << " " << encodingName_ << "/" << int64_t{clockRate_};
  if (channels_ > 0) out << "/" << int64_t{channels_};
  out << "\r\n";
}

SdpAttributes& SdpAttributes::operator=(const SdpAttributes& other) {
  // copyValueAttributes clears this object's list before reading the other's, so assigning an
  // object to itself would lose its values.
  if (this == &other) return *this;
  recvonly_ = other.recvonly_;
  sendonly_ = other.sendonly_;
  sendrecv_ = other.sendrecv_;
  inactive_ = other.inactive_;
  copyValueAttributes(other);
  return *this;
}

void SdpAttributes::setAttribute(const std::string& text) {
  std::vector<std::string> tokens = splitAll(text, ":");
  if (tokens.size() == 1) {
    const std::string& word = tokens[0];
    if (word == "recvonly") setRecvOnly();
    if (word == "sendrecv") setSendRecv();
    if (word == "sendonly") setSendOnly();
    if (word == "inactive") setInactive();
    return;
  }
  // Only the first colon separates name from value; the others are put back, so "fmtp:a:b" gives
  // name "fmtp" and value "a:b".
  std::string value = tokens[1];
  for (size_t i = 2; i < tokens.size(); ++i) value += ":" + tokens[i];
  addValueAttribute(new ValueAttribute(tokens[0], value));
}

void SdpAttributes::addValueAttribute(ValueAttribute* attribute) {
  values_.emplace_back(attribute);
}

void SdpAttributes::copyValueAttributes(const SdpAttributes& other) {
  values_.clear();
  for (const auto& value : other.values_) {
    values_.emplace_back(value ? new ValueAttribute(*value) : nullptr);
  }
}

void SdpAttributes::encode(SdpTextStream& out) const {
  if (recvonly_) {
    out << "a=recvonly\r\n";
  } else if (sendonly_) {
    out << "a=sendonly\r\n";
  } else if (sendrecv_) {
    out << "a=sendrecv\r\n";
  } else if (inactive_) {
    out << "a=inactive\r\n";
  }
  for (const auto& value : values_) {
    if (value) value->encode(out);
  }
}

MediaAttributes& MediaAttributes::operator=(const MediaAttributes& other) {
  if (this == &other) return *this;
  SdpAttributes::operator=(other);
  if (!other.rtpmaps_.empty()) {
    rtpmaps_.clear();
    // Entries are dereferenced unchecked because addmap, the only way in, stores a fresh copy and
    // never null.
    for (const auto& entry : other.rtpmaps_) addmap(*entry);
  }
  return *this;
}

void MediaAttributes::setAttribute(const std::string& text) {
  // The prefix is matched anywhere in the text, and whatever precedes it is dropped.
  const size_t at = text.find(kRtpMapPrefix);
  if (at == std::string::npos) {
    SdpAttributes::setAttribute(text);
    return;
  }
  const std::vector<std::string> tokens =
      splitAll(text.substr(at + std::char_traits<char>::length(kRtpMapPrefix)), " ");
  if (tokens.size() < 2) throw SdpExceptions(SDP_ERROR_MALFORMED_ATTRIBUTE);
  SdpRtpMapAttribute entry;
  entry.setPayloadType(toInt(tokens[0]));
  const std::vector<std::string> parts = splitAll(tokens[1], "/");
  entry.setEncodingName(parts[0]);
  // Clock rate and channels are optional and stay 0 when absent: "rtpmap:0 PCMU/8000" gives
  // payload type 0, rate 8000 and channels 0, which encode writes without a channel suffix.
  if (parts.size() > 1) entry.setClockRate(toInt(parts[1]));
  if (parts.size() > 2) entry.setChannels(toInt(parts[2]));
  addmap(entry);
}

void MediaAttributes::addmap(const SdpRtpMapAttribute& entry) {
  rtpmaps_.push_back(std::make_unique<SdpRtpMapAttribute>(entry));
}

void MediaAttributes::encode(SdpTextStream& out) const {
  for (const auto& entry : rtpmaps_) entry->encode(out);
  SdpAttributes::encode(out);
}
