/*
 * Builds RTP and RTCP packets byte by byte and exchanges them over three loopback sockets. Sends
 * go straight out on the caller's thread, while one receive thread polls the sockets and appends
 * each datagram to received_ under lock_, waking the callers in WaitFor. An eventfd polled beside
 * the sockets ends that thread. The descriptors are set before the thread starts and closed after
 * it is joined, so they are used without a lock.
 */
#include "testing/media/RtpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "testing/media/LoopbackSocket.h"

namespace testbed {

namespace {

// More than a UDP datagram can carry, so none is cut short.
constexpr size_t kMaxDatagram = 65536;
// Version 2 in the top two bits: 2 << 6 = 0x80.
constexpr uint8_t kRtpVersionBits = 0x80;
constexpr uint8_t kRtcpSenderReport = 200;
constexpr uint8_t kRtcpReceiverReport = 201;

// Network byte order, high byte first: 0x1234 becomes 0x12, 0x34.
void Append16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void Append32(std::vector<uint8_t>& out, uint32_t value) {
  Append16(out, static_cast<uint16_t>(value >> 16));
  Append16(out, static_cast<uint16_t>(value));
}

int FamilyOf(RtpPeer::Family family) {
  return family == RtpPeer::Family::kIPv4 ? AF_INET : AF_INET6;
}

// A loopback socket that also reports the TOS byte of what it receives; -1 on failure.
int OpenBoundSocket(RtpPeer::Family family, uint16_t& port) {
  const int fd = OpenLoopbackSocket(FamilyOf(family), port);
  if (fd == -1) return -1;
  // Without these options the kernel attaches no TOS or traffic class to received datagrams, and
  // ReadOne would record -1.
  const int on = 1;
  if (family == RtpPeer::Family::kIPv4) {
    setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof(on));
  } else {
    setsockopt(fd, IPPROTO_IPV6, IPV6_RECVTCLASS, &on, sizeof(on));
  }
  return fd;
}

}  // namespace

std::vector<uint8_t> BuildRtp(const RtpFields& fields) {
  std::vector<uint8_t> packet;
  const bool extension = !fields.extension.empty();
  // Padding, an extension and two CSRCs give 0x80 | 0x20 | 0x10 | 2 = 0xB2. The count has four
  // bits, so csrcs may hold at most 15 entries.
  packet.push_back(static_cast<uint8_t>(kRtpVersionBits | (fields.padding > 0 ? 0x20 : 0) |
                                        (extension ? 0x10 : 0) | (fields.csrcs.size() & 0x0F)));
  packet.push_back(static_cast<uint8_t>((fields.marker ? 0x80 : 0) | (fields.payloadType & 0x7F)));
  Append16(packet, fields.sequenceNumber);
  Append32(packet, fields.timestamp);
  Append32(packet, fields.ssrc);
  for (uint32_t csrc : fields.csrcs) Append32(packet, csrc);
  if (extension) {
    // Rounded up to whole 32-bit words: 5 bytes give (5 + 3) / 4 = 2 words, and the resize below
    // adds 8 - 5 = 3 zero bytes.
    const size_t words = (fields.extension.size() + 3) / 4;
    Append16(packet, 0xBEDE);
    Append16(packet, static_cast<uint16_t>(words));
    packet.insert(packet.end(), fields.extension.begin(), fields.extension.end());
    packet.resize(packet.size() + words * 4 - fields.extension.size(), 0);
  }
  packet.insert(packet.end(), fields.payload.begin(), fields.payload.end());
  // The last padding byte holds the padding length and counts itself: 4 gives three zeros and then
  // a 4.
  if (fields.padding > 0) {
    packet.resize(packet.size() + fields.padding - 1, 0);
    packet.push_back(fields.padding);
  }
  return packet;
}

std::vector<uint8_t> BuildRtcpSenderReport(uint32_t ssrc, uint32_t ntpSeconds, uint32_t ntpFraction,
                                           uint32_t rtpTimestamp, uint32_t packets,
                                           uint32_t octets) {
  std::vector<uint8_t> packet = {kRtpVersionBits, kRtcpSenderReport};
  // The packet has 28 bytes, which is 7 words, hence 6.
  Append16(packet, 6);  // length in words, minus one
  Append32(packet, ssrc);
  Append32(packet, ntpSeconds);
  Append32(packet, ntpFraction);
  Append32(packet, rtpTimestamp);
  Append32(packet, packets);
  Append32(packet, octets);
  return packet;
}

std::vector<uint8_t> BuildRtcpReceiverReport(uint32_t ssrc) {
  std::vector<uint8_t> packet = {kRtpVersionBits, kRtcpReceiverReport};
  // Two words in all, the header and the SSRC, less one.
  Append16(packet, 1);
  Append32(packet, ssrc);
  return packet;
}

bool RtpPeer::Available(Family family) {
  uint16_t port = 0;
  const int fd = OpenBoundSocket(family, port);
  if (fd == -1) return false;
  close(fd);
  return true;
}

// An early return leaves ok_ false and the thread unstarted; the destructor closes whatever was
// opened until then.
RtpPeer::RtpPeer(Family family) : family_(family) {
  for (int socket = 0; socket < kSocketCount; ++socket) {
    fds_[socket] = OpenBoundSocket(family, ports_[socket]);
    if (fds_[socket] == -1) return;
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ == -1) return;
  ok_ = true;
  thread_ = std::thread([this] { ReceiveLoop(); });
}

RtpPeer::~RtpPeer() {
  if (thread_.joinable()) {
    // ReceiveLoop polls without a time limit, so only this write wakes it. Closing the descriptors
    // before the join would leave it polling closed or reused numbers.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof(one));
    thread_.join();
  }
  for (int fd : fds_) {
    if (fd != -1) close(fd);
  }
  if (wakeFd_ != -1) close(wakeFd_);
}

const char* RtpPeer::loopback() const { return family_ == Family::kIPv4 ? "127.0.0.1" : "::1"; }

bool RtpPeer::SendRaw(uint16_t toPort, const std::vector<uint8_t>& bytes, Socket from) {
  if (!ok_) return false;
  sockaddr_storage address;
  const socklen_t length = LoopbackAddress(FamilyOf(family_), toPort, address);
  // The chosen socket's own port becomes the source port that the receiver sees.
  const ssize_t sent = sendto(fds_[from], bytes.data(), bytes.size(), 0,
                              reinterpret_cast<sockaddr*>(&address), length);
  return sent == static_cast<ssize_t>(bytes.size());
}

bool RtpPeer::SendRtp(uint16_t toPort, const RtpFields& fields, Socket from) {
  return SendRaw(toPort, BuildRtp(fields), from);
}

std::vector<PeerDatagram> RtpPeer::Received() const {
  std::lock_guard<std::mutex> hold(lock_);
  return received_;
}

void RtpPeer::ClearReceived() {
  std::lock_guard<std::mutex> hold(lock_);
  received_.clear();
}

// Returns at once if the predicate already holds, and otherwise tests it again after each arrival.
// It runs with lock_ held, so it must not call Received, ClearReceived or another wait on this
// peer.
bool RtpPeer::WaitFor(const std::function<bool(const std::vector<PeerDatagram>&)>& predicate,
                      std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, limit, [&] { return predicate(received_); });
}

// Counts what is stored now, so datagrams removed by ClearReceived no longer count.
bool RtpPeer::WaitForCount(size_t count, std::chrono::milliseconds limit) const {
  return WaitFor([count](const std::vector<PeerDatagram>& all) { return all.size() >= count; },
                 limit);
}

void RtpPeer::ReceiveLoop() {
  pollfd polled[kSocketCount + 1];
  for (int socket = 0; socket < kSocketCount; ++socket) polled[socket] = {fds_[socket], POLLIN, 0};
  polled[kSocketCount] = {wakeFd_, POLLIN, 0};
  while (true) {
    if (poll(polled, kSocketCount + 1, -1) < 0) continue;
    // Checked before the sockets, so a stop is not held up by traffic; datagrams still queued then
    // are not recorded.
    if (polled[kSocketCount].revents != 0) return;
    for (int socket = 0; socket < kSocketCount; ++socket) {
      if ((polled[socket].revents & POLLIN) != 0) ReadOne(socket);
    }
  }
}

void RtpPeer::ReadOne(int socket) {
  std::vector<uint8_t> buffer(kMaxDatagram);
  sockaddr_storage from{};
  iovec vector = {buffer.data(), buffer.size()};
  // Aligned because the CMSG macros read cmsghdr structures in place. There is space for two
  // int-sized messages.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) * 2];
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof(from);
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  const ssize_t received = recvmsg(fds_[socket], &message, MSG_DONTWAIT);
  // An error is skipped, but a length of 0 is a valid empty UDP datagram and is recorded.
  if (received < 0) return;
  buffer.resize(static_cast<size_t>(received));

  int tos = -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_TOS) {
      // IPv4 delivers the TOS as a single byte, whereas the IPv6 traffic class below arrives as an
      // int; reading an int here would take in bytes beyond the value.
      tos = *reinterpret_cast<const uint8_t*>(CMSG_DATA(header));
    } else if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_TCLASS) {
      int trafficClass = 0;
      std::memcpy(&trafficClass, CMSG_DATA(header), sizeof(trafficClass));
      tos = trafficClass;
    }
  }
  char text[INET6_ADDRSTRLEN] = {};
  uint16_t port = 0;
  if (from.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(from);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text));
    port = ntohs(in.sin_port);
  } else if (from.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(from);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text));
    port = ntohs(in6.sin6_port);
  }
  // Taken only now, so that readers are not held up by the system call and the address conversion.
  // The change is made under the lock, so a waiter cannot miss it between its test and its sleep.
  std::lock_guard<std::mutex> hold(lock_);
  received_.push_back({socket, std::move(buffer), text, port, tos});
  changed_.notify_all();
}

}  // namespace testbed
