#pragma once

#include <memory>
#include <string>
#include <vector>

class SdpTextStream;

// The small line records of an SDP description: connection (c=) with its multicast part,
// bandwidth (b=), encryption key (k=), time (t=) with its repeats (r=), and zone adjustments (z=).
// Plain values; copies are deep.

inline constexpr int kSdpNetworkTypeInternet = 1;  // "IN"
inline constexpr int kSdpAddressTypeIp4 = 1;       // "IP4"
inline constexpr int kSdpAddressTypeIp6 = 2;       // "IP6"
inline constexpr int kSdpBandwidthAs = 0;          // "AS"
inline constexpr int kSdpBandwidthCt = 1;          // "CT"

struct SdpMulticast {
  std::string address;
  int ttl = 0;
  int count = 0;
};

class SdpConnection {
 public:
  SdpConnection() = default;
  SdpConnection(const SdpConnection& other) { *this = other; }
  // Both types; then the multicast part when `other` has one (the unicast address stays),
  // otherwise no multicast part and `other`'s unicast address.
  SdpConnection& operator=(const SdpConnection& other);

  void setNetworkType(int type) { networkType_ = type; }
  void setAddressType(int type) { addressType_ = type; }
  void setUnicast(const std::string& address) { unicast_ = address; }
  int getNetworkType() const { return networkType_; }
  int getAddressType() const { return addressType_; }
  const std::string& getUnicast() const { return unicast_; }
  const SdpMulticast* getMulticast() const { return multicast_.get(); }
  void setMulticast(const SdpMulticast& multicast);

  // The c= line.
  void encode(SdpTextStream& out) const;

 private:
  int networkType_ = kSdpNetworkTypeInternet;
  int addressType_ = kSdpAddressTypeIp4;
  std::string unicast_ = "0.0.0.0";
  std::unique_ptr<SdpMulticast> multicast_;
};

class SdpBandwidth {
 public:
  void setModifier(int modifier) { modifier_ = modifier; }
  void setValue(int value) { value_ = value; }
  int getModifier() const { return modifier_; }
  int getValue() const { return value_; }
  void encode(SdpTextStream& out) const;

 private:
  int modifier_ = kSdpBandwidthAs;
  int value_ = 64;
};

// Key methods: 1 "clear", 2 "base64", 3 "uri", 4 "prompt"; 0 none.
class SdpEncryptkey {
 public:
  std::string key;
  int method = 0;
  void encode(SdpTextStream& out) const;
};

struct SdpTimeRepeat {
  std::string interval;
  std::string activeDuration;
  std::vector<std::string> offsets;

  const std::string& getInterval() const { return interval; }
  const std::string& getActiveDuration() const { return activeDuration; }
  size_t getOffsetListSize() const { return offsets.size(); }
  std::vector<std::string> getOffsetList() const { return offsets; }
};

class SdpTime {
 public:
  SdpTime();  // start: the current NTP seconds; stop "0"

  void setStartTime(const std::string& start) { start_ = start; }
  void setStopTime(const std::string& stop) { stop_ = stop; }
  const std::string& getStartTime() const { return start_; }
  const std::string& getStopTime() const { return stop_; }
  std::vector<SdpTimeRepeat>& repeats() { return repeats_; }
  // The t= line and its r= lines.
  void encode(SdpTextStream& out) const;

 private:
  std::string start_;
  std::string stop_ = "0";
  std::vector<SdpTimeRepeat> repeats_;
};

struct SdpZoneAdjustment {
  std::string adjustmentTime;
  std::string offset;

  const std::string& getAdjustmentTime() const { return adjustmentTime; }
  const std::string& getOffset() const { return offset; }
};
