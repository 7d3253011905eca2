/*
 * Writes the connection, bandwidth, key and time records as SDP lines and copies connections. Each
 * encode appends its text to the caller's stream and closes its lines with "\r\n". None of them
 * tests for space, because the stream itself drops whatever exceeds its capacity.
 */
#include "servicecore/source/call/sdp/SdpLines.h"

#include "servicecore/source/call/sdp/SdpText.h"

namespace {

constexpr int kKeyMethodPrompt = 4;
// Indexed directly by method; the empty entry at 0 only shifts the names so that methods 1 to 3
// match.
const char* const kKeyMethods[] = {"", "clear", "base64", "uri"};

}  // namespace

SdpConnection& SdpConnection::operator=(const SdpConnection& other) {
  if (this == &other) return *this;
  networkType_ = other.networkType_;
  addressType_ = other.addressType_;
  if (other.multicast_) {
    setMulticast(*other.multicast_);
  } else {
    multicast_.reset();
    unicast_ = other.unicast_;
  }
  return *this;
}

void SdpConnection::setMulticast(const SdpMulticast& multicast) {
  // An existing object is reused, so a pointer obtained earlier from getMulticast stays valid and
  // sees the new values.
  if (!multicast_) multicast_ = std::make_unique<SdpMulticast>();
  *multicast_ = multicast;
}

void SdpConnection::encode(SdpTextStream& out) const {
  out << "c=" << (networkType_ == kSdpNetworkTypeInternet ? "IN" : "") << " ";
  out << (addressType_ == kSdpAddressTypeIp4   ? "IP4"
          : addressType_ == kSdpAddressTypeIp6 ? "IP6"
                                               : "")
      << " ";
  if (multicast_) {
    out << multicast_->address << "/" << int64_t{multicast_->ttl};
    if (multicast_->count > 0) out << "/" << int64_t{multicast_->count};
  } else {
    out << unicast_;
  }
  out << "\r\n";
}

void SdpBandwidth::encode(SdpTextStream& out) const {
  out << "b=" << (modifier_ == kSdpBandwidthCt ? "CT" : "AS") << ":" << int64_t{value_} << "\r\n";
}

void SdpEncryptkey::encode(SdpTextStream& out) const {
  // A prompt line carries no key text. Method 0 and values outside 1 to 4 write no line, and the
  // range test also keeps the table index in bounds.
  if (method == kKeyMethodPrompt) {
    out << "k=prompt\r\n";
  } else if (method >= 1 && method <= 3) {
    out << "k=" << kKeyMethods[method] << ":" << key << "\r\n";
  }
}

SdpTime::SdpTime() : start_(std::to_string(NtpSeconds())) {}

void SdpTime::encode(SdpTextStream& out) const {
  out << "t=" << start_ << " " << stop_ << "\r\n";
  for (const SdpTimeRepeat& repeat : repeats_) {
    out << "r=" << repeat.interval << " " << repeat.activeDuration;
    for (const std::string& offset : repeat.offsets) out << " " << offset;
    out << "\r\n";
  }
}
