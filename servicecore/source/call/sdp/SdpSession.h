#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "servicecore/source/call/sdp/SdpAttributes.h"
#include "servicecore/source/call/sdp/SdpLines.h"
#include "servicecore/source/call/sdp/SdpMedia.h"

// The in-memory SDP description of one call event: the o= and s= values, connection, times and
// media lines. Built by the offer and answer builders or from the wire form of a received event;
// its text form is written only into the log. One thread at a time; copies are not made.
class SdpSession {
 public:
  // The text form holds at most this many characters (one less than its buffer).
  static constexpr size_t kTextBufferSize = 1024;

  SdpSession();
  ~SdpSession();
  SdpSession(const SdpSession&) = delete;
  SdpSession& operator=(const SdpSession&) = delete;

  // These three also mark the description as defined (it then has a text form).
  void setUserName(const std::string& name);
  void setVersion(uint32_t version);
  void setSessionId(uint32_t id);
  void setAddress(const std::string& address) { address_ = address; }
  void setSessionName(const std::string& name) { sessionName_ = name; }
  const std::string& getUserName() const { return userName_; }
  const std::string& getAddress() const { return address_; }
  uint32_t getVersion() const { return version_; }
  uint32_t getSessionId() const { return sessionId_; }
  const std::string& getSessionName() const { return sessionName_; }

  // Creates the session connection when missing, then assigns `connection` to it.
  void setConnection(const SdpConnection& connection);
  const SdpConnection* getConnection() const { return connection_.get(); }

  // Empties the times and marks the description undefined; addTime appends and defines.
  void clearTimes();
  void addTime(const SdpTime& time);
  const std::list<SdpTime>& getTimes() const { return times_; }

  // Appends a deep copy; the list hands out pointers the session keeps owning.
  void addMedia(const SdpMedia& media);
  std::vector<SdpMedia*> getMediaList() const;
  void clearMediaList() { media_.clear(); }

  // The text form, lines ending "\r\n", at most kTextBufferSize - 1 characters; empty while the
  // description is not defined.
  std::string encode() const;

 private:
  bool defined_ = false;
  int protocolVersion_ = 0;
  std::string userName_ = "-";
  uint32_t sessionId_;
  uint32_t version_;
  std::string address_ = "0.0.0.0";
  std::string sessionName_;
  std::string information_;
  std::string uri_;
  std::vector<std::string> emails_;
  std::vector<std::string> phones_;
  std::unique_ptr<SdpConnection> connection_;
  std::unique_ptr<SdpBandwidth> bandwidth_;
  std::list<SdpTime> times_;
  std::vector<SdpZoneAdjustment> zoneAdjustments_;
  std::unique_ptr<SdpEncryptkey> key_;
  std::unique_ptr<SdpAttributes> attributes_;
  std::vector<std::unique_ptr<SdpMedia>> media_;
};
