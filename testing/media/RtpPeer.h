#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

// The fields of a crafted RTP packet.
struct RtpFields {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  std::vector<uint32_t> csrcs;
  // One-byte header-extension elements (0xBEDE block), zero-padded to whole words; none when empty.
  std::vector<uint8_t> extension;
  uint8_t padding = 0;  // bytes of padding at the end (P bit), 0 for none
  std::vector<uint8_t> payload;
};

// RTP packet bytes (version 2) from its fields.
std::vector<uint8_t> BuildRtp(const RtpFields& fields);
// An RTCP sender report without report blocks.
std::vector<uint8_t> BuildRtcpSenderReport(uint32_t ssrc, uint32_t ntpSeconds, uint32_t ntpFraction,
                                           uint32_t rtpTimestamp, uint32_t packets,
                                           uint32_t octets);
// An RTCP receiver report without report blocks.
std::vector<uint8_t> BuildRtcpReceiverReport(uint32_t ssrc);

// A datagram one of the peer's sockets received.
struct PeerDatagram {
  int socket;  // RtpPeer::Socket
  std::vector<uint8_t> bytes;
  std::string fromIp;
  uint16_t fromPort;
  int tos;  // the type-of-service byte (IPv6: traffic class) as the kernel reported it; -1 unknown
};

// The far end of a media channel for tests: plain sockets on the loopback address of one family,
// bound to ports the kernel chooses, with no project code on their path. It sends crafted RTP,
// RTCP and raw datagrams from its RTP, RTCP or second socket, and records every datagram its
// sockets receive (with the sender and the TOS byte) on its own thread. Any thread.
class RtpPeer {
 public:
  enum class Family { kIPv4, kIPv6 };
  enum Socket { kRtp = 0, kRtcp = 1, kSecond = 2, kSocketCount = 3 };

  explicit RtpPeer(Family family = Family::kIPv4);
  ~RtpPeer();

  // Whether the family's loopback address can be bound on this machine.
  static bool Available(Family family);

  // False when the sockets could not be made (see Available).
  bool ok() const { return ok_; }
  Family family() const { return family_; }
  // "127.0.0.1" or "::1".
  const char* loopback() const;
  uint16_t port(Socket socket) const { return ports_[socket]; }

  // Sends to the loopback address at `toPort`; true when the whole datagram was sent.
  bool SendRaw(uint16_t toPort, const std::vector<uint8_t>& bytes, Socket from = kRtp);
  bool SendRtp(uint16_t toPort, const RtpFields& fields, Socket from = kRtp);

  std::vector<PeerDatagram> Received() const;
  void ClearReceived();
  // Waits until `predicate` holds for the datagrams received so far; false after `limit`.
  bool WaitFor(const std::function<bool(const std::vector<PeerDatagram>&)>& predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool WaitForCount(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  RtpPeer(const RtpPeer&) = delete;
  RtpPeer& operator=(const RtpPeer&) = delete;

 private:
  void ReceiveLoop();
  void ReadOne(int socket);

  const Family family_;
  bool ok_ = false;
  int fds_[kSocketCount] = {-1, -1, -1};
  uint16_t ports_[kSocketCount] = {};
  int wakeFd_ = -1;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<PeerDatagram> received_;  // Guarded by lock_.

  std::thread thread_;
};

}  // namespace testbed
