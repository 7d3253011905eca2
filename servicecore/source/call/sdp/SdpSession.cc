/*
 * Collects the values of a session description and writes them as one bounded text. The defined_
 * flag gates that text: the user name, version and id setters and addTime raise it, and clearTimes
 * lowers it again. Media lines are held through pointers, so those returned by getMediaList stay
 * valid while more media is added, until clearMediaList or the session's end.
 */
#include "servicecore/source/call/sdp/SdpSession.h"

#include "servicecore/source/call/sdp/SdpText.h"

// times_(1) creates one default SdpTime, so a new session already has a t= line starting now.
SdpSession::SdpSession() : sessionId_(NtpSeconds()), version_(NtpSeconds()), times_(1) {}

SdpSession::~SdpSession() = default;

void SdpSession::setUserName(const std::string& name) {
  userName_ = name;
  defined_ = true;
}

void SdpSession::setVersion(uint32_t version) {
  version_ = version;
  defined_ = true;
}

void SdpSession::setSessionId(uint32_t id) {
  sessionId_ = id;
  defined_ = true;
}

// SdpConnection's assignment applies to the existing object: a multicast source leaves the unicast
// address stored here unchanged.
void SdpSession::setConnection(const SdpConnection& connection) {
  if (!connection_) connection_ = std::make_unique<SdpConnection>();
  *connection_ = connection;
}

void SdpSession::clearTimes() {
  times_.clear();
  defined_ = false;
}

void SdpSession::addTime(const SdpTime& time) {
  times_.push_back(time);
  defined_ = true;
}

void SdpSession::addMedia(const SdpMedia& media) {
  media_.push_back(std::make_unique<SdpMedia>(media));
}

std::vector<SdpMedia*> SdpSession::getMediaList() const {
  std::vector<SdpMedia*> list;
  list.reserve(media_.size());
  for (const auto& media : media_) list.push_back(media.get());
  return list;
}

// Lines follow the order SDP prescribes, with the media sections last. A description that is too
// long therefore loses its end, possibly in the middle of a line.
std::string SdpSession::encode() const {
  if (!defined_) return std::string();
  SdpTextStream out(kTextBufferSize);
  out << "v=" << int64_t{protocolVersion_} << "\r\n";
  out << "o=" << userName_ << " " << int64_t{sessionId_} << " " << int64_t{version_} << " IN IP4 "
      << address_ << "\r\n";
  out << "s=" << sessionName_ << "\r\n";
  if (!information_.empty()) out << "i=" << information_ << "\r\n";
  if (!uri_.empty()) out << "u=" << uri_ << "\r\n";
  for (const std::string& email : emails_) out << "e=" << email << "\r\n";
  for (const std::string& phone : phones_) out << "p=" << phone << "\r\n";
  if (connection_) connection_->encode(out);
  if (bandwidth_) bandwidth_->encode(out);
  for (const SdpTime& time : times_) time.encode(out);
  // All adjustments share a single z= line as space-separated pairs: time, offset, time, offset.
  if (!zoneAdjustments_.empty()) {
    out << "z=";
    for (size_t i = 0; i < zoneAdjustments_.size(); ++i) {
      if (i > 0) out << " ";
      out << zoneAdjustments_[i].adjustmentTime << " " << zoneAdjustments_[i].offset;
    }
    out << "\r\n";
  }
  if (key_) key_->encode(out);
  if (attributes_) attributes_->encode(out);
  for (const auto& media : media_) media->encode(out);
  return out.text();
}
