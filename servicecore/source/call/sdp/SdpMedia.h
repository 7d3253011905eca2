#pragma once

#include <memory>
#include <string>
#include <vector>

#include "servicecore/source/call/sdp/SdpAttributes.h"
#include "servicecore/source/call/sdp/SdpLines.h"

inline constexpr int kSdpMediaUnknown = 0;
inline constexpr int kSdpMediaAudio = 1;
inline constexpr int kSdpMediaVideo = 2;
inline constexpr int kSdpTransportRtpAvp = 1;  // "RTP/AVP"
inline constexpr int kSdpTransportUdp = 2;     // "UDP"

// One media line (m=) with its information, connection, bandwidth, key and attributes. A new line
// is "audio", port -1, transport RTP/AVP, one format "0". Copies are deep.
class SdpMedia {
 public:
  SdpMedia();
  SdpMedia(const SdpMedia& other) : SdpMedia() { *this = other; }
  // Deep copy; the format lists are taken only when `other` has format texts (the numeric list
  // is emptied otherwise); each owned part follows `other` (copied, or deleted when absent).
  SdpMedia& operator=(const SdpMedia& other);
  ~SdpMedia();

  // Stores the text; the type becomes 1 for "audio", 2 for "video", 0 otherwise. True for
  // "audio" and "video".
  bool setMediaType(const std::string& type);
  // Stores only the text: "video" for 2, "audio" for 1, "unknown" otherwise.
  void setMediaTypeName(int type);
  int getMediaType() const { return mediaType_; }
  const std::string& getMediaTypeString() const { return mediaTypeText_; }

  void setPort(int port) { port_ = port; }
  int getPort() const { return port_; }
  void setPortCount(int count) { portCount_ = count; }
  // RTP/AVP only on an even port in 1024-65535, UDP on any port in 1024-65535; otherwise, and for
  // other values, the transport stays.
  void setTransportProtocol(int transport);
  int getTransportProtocol() const { return transport_; }
  std::string getTransportString() const;

  void clearFormatList();
  void addFormat(int format);
  // Appends the text, and its leading decimal number (from the first 15 characters) when it has
  // one that an int holds: a larger one is no number of a format (nor the one it equals modulo
  // 2^32).
  void addFormat(const std::string& format);
  // Null when empty.
  const std::vector<int>* getFormatList() const;
  const std::vector<std::string>* getStringFormatList() const;

  void setMediaInfo(const std::string& info) { info_ = info; }
  const std::string& getMediaInfo() const { return info_; }
  void setConnection(const SdpConnection& connection);
  const SdpConnection* getConnection() const { return connection_.get(); }
  void setMediaAttributes(const MediaAttributes& attributes);
  const MediaAttributes* getMediaAttributes() const { return attributes_.get(); }
  MediaAttributes* getMediaAttributes() { return attributes_.get(); }
  void setBandwidth(const SdpBandwidth& bandwidth);
  void setEncryptkey(const SdpEncryptkey& key);

  // The m= line and the lines of its parts.
  void encode(SdpTextStream& out) const;

 private:
  int mediaType_ = kSdpMediaAudio;
  std::string mediaTypeText_ = "audio";
  int port_ = -1;
  int portCount_ = 0;
  int transport_ = kSdpTransportRtpAvp;
  std::vector<std::string> formatTexts_{"0"};
  std::vector<int> formats_{0};
  std::unique_ptr<MediaAttributes> attributes_;
  std::unique_ptr<SdpConnection> connection_;
  std::unique_ptr<SdpBandwidth> bandwidth_;
  std::unique_ptr<SdpEncryptkey> key_;
  std::string info_;
};
