#pragma once

#include <memory>
#include <string>
#include <vector>

class SdpTextStream;

// An "a=name:value" attribute. Name and value hold at most 255 characters each; longer text is
// cut there.
class ValueAttribute {
 public:
  static constexpr size_t kMaxText = 255;

  ValueAttribute() = default;
  ValueAttribute(const std::string& name, const std::string& value);

  const std::string& getName() const { return name_; }
  const std::string& getValue() const { return value_; }
  void encode(SdpTextStream& out) const;

 private:
  std::string name_;
  std::string value_;
};

// An "a=rtpmap:" entry. A new entry has payload type 0, an empty name, clock rate 0, channels 0.
class SdpRtpMapAttribute {
 public:
  static constexpr size_t kMaxEncodingName = 255;

  void setPayloadType(int payloadType) { payloadType_ = payloadType; }
  int getPayloadType() const { return payloadType_; }
  // Keeps at most 255 characters.
  void setEncodingName(const std::string& name);
  const std::string& getEncodingName() const { return encodingName_; }
  void setClockRate(int clockRate) { clockRate_ = clockRate; }
  int getClockRate() const { return clockRate_; }
  void setChannels(int channels) { channels_ = channels; }
  int getChannels() const { return channels_; }
  void encode(SdpTextStream& out) const;

 private:
  int payloadType_ = 0;
  std::string encodingName_;
  int clockRate_ = 0;
  int channels_ = 0;
};

// The direction flags (set independently, never cleared but by assignment) and the value
// attributes of a session or a media line.
class SdpAttributes {
 public:
  SdpAttributes() = default;
  SdpAttributes(const SdpAttributes& other) { *this = other; }
  SdpAttributes& operator=(const SdpAttributes& other);
  virtual ~SdpAttributes() = default;

  // One attribute text: a direction word sets its flag, "name:value" (the value may itself hold
  // colons) adds a value attribute, any other single word is ignored.
  void setAttribute(const std::string& text);

  void setRecvOnly() { recvonly_ = true; }
  void setSendRecv() { sendrecv_ = true; }
  void setSendOnly() { sendonly_ = true; }
  void setInactive() { inactive_ = true; }
  bool isRecvOnly() const { return recvonly_; }
  bool isSendRecv() const { return sendrecv_; }
  bool isSendOnly() const { return sendonly_; }
  bool isInactive() const { return inactive_; }

  // Takes ownership; a null pointer is kept as an empty entry (it encodes nothing).
  void addValueAttribute(ValueAttribute* attribute);
  const std::vector<std::unique_ptr<ValueAttribute>>& getValueAttributes() const { return values_; }
  void clearValueAttributes() { values_.clear(); }
  void copyValueAttributes(const SdpAttributes& other);

  // The direction line (recvonly before sendonly before sendrecv before inactive), then one line
  // per value attribute.
  void encode(SdpTextStream& out) const;

 private:
  bool recvonly_ = false;
  bool sendonly_ = false;
  bool sendrecv_ = false;
  bool inactive_ = false;
  std::vector<std::unique_ptr<ValueAttribute>> values_;
};

// The attributes of a media line: adds the rtpmap entries.
class MediaAttributes : public SdpAttributes {
 public:
  MediaAttributes() = default;
  MediaAttributes(const MediaAttributes& other) : SdpAttributes() { *this = other; }
  // As the base; the rtpmap entries are replaced only when `other` has some.
  MediaAttributes& operator=(const MediaAttributes& other);

  // As the base, and a text holding "rtpmap:" adds an rtpmap entry: what follows "rtpmap:" split
  // at blanks into payload type and "name/clock rate/channels". Throws SdpExceptions
  // (SDP_ERROR_MALFORMED_ATTRIBUTE) when fewer than two tokens follow; nothing is added then.
  void setAttribute(const std::string& text);

  void addmap(const SdpRtpMapAttribute& entry);
  const std::vector<std::unique_ptr<SdpRtpMapAttribute>>& getmap() const { return rtpmaps_; }
  void clearmap() { rtpmaps_.clear(); }

  // The rtpmap lines, then the base's lines.
  void encode(SdpTextStream& out) const;

 private:
  std::vector<std::unique_ptr<SdpRtpMapAttribute>> rtpmaps_;
};
