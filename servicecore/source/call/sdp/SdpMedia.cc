/*
 * Keeps one media line with its optional parts and writes it as SDP text. Formats live in two
 * lists: the texts, which encode writes, and the numbers that could be read from them. A text
 * without a usable number enters only the first list, so positions in the two need not match. The
 * connection, bandwidth, key and attributes are owned objects that stay null until set or copied
 * in. The port has to be set before the transport, because the transport check reads it.
 */
#include "servicecore/source/call/sdp/SdpMedia.h"

#include <utility>

#include "servicecore/source/call/sdp/SdpText.h"

namespace {

constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;
constexpr size_t kFormatNumberChars = 15;

// Makes an owned part follow the source's. An existing object is assigned to rather than replaced,
// so T's own assignment rules apply to its old content: a MediaAttributes keeps its rtpmap entries
// when the source has none.
template <class T>
void copyPart(std::unique_ptr<T>& mine, const std::unique_ptr<T>& theirs) {
  if (!theirs) {
    mine.reset();
    return;
  }
  if (!mine) mine = std::make_unique<T>();
  *mine = *theirs;
}

// Creates the part on first use and assigns to it afterwards, so pointers handed out by the
// getters survive a later set.
template <class T>
void setPart(std::unique_ptr<T>& mine, const T& value) {
  if (!mine) mine = std::make_unique<T>();
  *mine = value;
}

}  // namespace

SdpMedia::SdpMedia() = default;
SdpMedia::~SdpMedia() = default;

SdpMedia& SdpMedia::operator=(const SdpMedia& other) {
  if (this == &other) return *this;
  mediaType_ = other.mediaType_;
  mediaTypeText_ = other.mediaTypeText_;
  port_ = other.port_;
  portCount_ = other.portCount_;
  transport_ = other.transport_;
  info_ = other.info_;
  // The texts decide for both lists, since a number is only ever added together with its text.
  if (!other.formatTexts_.empty()) {
    formatTexts_ = other.formatTexts_;
    formats_ = other.formats_;
  } else {
    formats_.clear();
  }
  copyPart(attributes_, other.attributes_);
  copyPart(connection_, other.connection_);
  copyPart(bandwidth_, other.bandwidth_);
  copyPart(key_, other.key_);
  return *this;
}

// The text is stored even when it is not recognised, so encode writes the type exactly as it was
// given.
bool SdpMedia::setMediaType(const std::string& type) {
  mediaTypeText_ = type;
  if (type == "audio") {
    mediaType_ = kSdpMediaAudio;
  } else if (type == "video") {
    mediaType_ = kSdpMediaVideo;
  } else {
    mediaType_ = kSdpMediaUnknown;
  }
  return mediaType_ != kSdpMediaUnknown;
}

// mediaType_ is left alone, so the text and the numeric type can differ after this call.
void SdpMedia::setMediaTypeName(int type) {
  mediaTypeText_ = type == kSdpMediaVideo ? "video" : type == kSdpMediaAudio ? "audio" : "unknown";
}

void SdpMedia::setTransportProtocol(int transport) {
  // Judged against the port at the time of the call; a later setPort does not check again. With
  // port 7079 UDP is accepted and RTP/AVP refused, and with the initial -1 both are refused.
  const bool inRange = port_ >= kLowestPort && port_ <= kHighestPort;
  if (transport == kSdpTransportRtpAvp && inRange && port_ % 2 == 0) transport_ = transport;
  if (transport == kSdpTransportUdp && inRange) transport_ = transport;
}

std::string SdpMedia::getTransportString() const {
  if (transport_ == kSdpTransportRtpAvp) return "RTP/AVP";
  if (transport_ == kSdpTransportUdp) return "UDP";
  return std::string();
}

void SdpMedia::clearFormatList() {
  formatTexts_.clear();
  formats_.clear();
}

void SdpMedia::addFormat(int format) {
  formatTexts_.push_back(std::to_string(format));
  formats_.push_back(format);
}

void SdpMedia::addFormat(const std::string& format) {
  formatTexts_.push_back(format);
  bool digits = false;
  // ReadDecimal returns 0 both for "0" and for "H264"; the digits flag tells them apart.
  // "5000000000" has digits but does not fit an int, so only its text is kept.
  const int64_t number = ReadDecimal(format, kFormatNumberChars, &digits);
  if (digits && std::in_range<int>(number)) formats_.push_back(static_cast<int>(number));
}

const std::vector<int>* SdpMedia::getFormatList() const {
  return formats_.empty() ? nullptr : &formats_;
}

const std::vector<std::string>* SdpMedia::getStringFormatList() const {
  return formatTexts_.empty() ? nullptr : &formatTexts_;
}

void SdpMedia::setConnection(const SdpConnection& connection) { setPart(connection_, connection); }
void SdpMedia::setMediaAttributes(const MediaAttributes& attributes) {
  setPart(attributes_, attributes);
}
void SdpMedia::setBandwidth(const SdpBandwidth& bandwidth) { setPart(bandwidth_, bandwidth); }
void SdpMedia::setEncryptkey(const SdpEncryptkey& key) { setPart(key_, key); }

// The order m, i, c, b, k, a is the one SDP prescribes for a media section. The port count appears
// only when positive, as in "7078/2".
void SdpMedia::encode(SdpTextStream& out) const {
  out << "m=" << mediaTypeText_ << " " << int64_t{port_};
  if (portCount_ > 0) out << "/" << int64_t{portCount_};
  out << " " << getTransportString();
  for (const std::string& format : formatTexts_) out << " " << format;
  out << "\r\n";
  if (!info_.empty()) out << "i=" << info_ << "\r\n";
  if (connection_) connection_->encode(out);
  if (bandwidth_) bandwidth_->encode(out);
  if (key_) key_->encode(out);
  if (attributes_) attributes_->encode(out);
}
