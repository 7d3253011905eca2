#include "testing/connector/MediaRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "testing/connector/ChangeWait.h"
#include "testing/media/LoopbackSocket.h"
#include "testing/media/PcapWriter.h"

namespace testbed {
namespace {

constexpr int kBindAttempts = 50;
constexpr size_t kMaxDatagram = 65536;

// The port a media line names; 0 for none or an unreadable one.
uint16_t LinePort(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return 0;
  return static_cast<uint16_t>(value);
}

// Where a party receives a media line: the line's own address, else the session's, else the
// loopback (the only address a party of these tests has).
std::string ReceiveAddress(const ConnInfoInner* line, const SessionDesProtocolInner& sdp) {
  in_addr parsed{};
  for (const ConnInfoInner* info : {line, sdp.has_conninfo() ? &sdp.conninfo() : nullptr}) {
    if (info != nullptr && inet_pton(AF_INET, info->connaddr().c_str(), &parsed) == 1) {
      return info->connaddr();
    }
  }
  return MediaRelay::kAddress;
}

}  // namespace

MediaRelay::MediaRelay(const std::string& capturePath) {
  if (!capturePath.empty()) {
    capture_ = std::make_unique<PcapWriter>(capturePath);
    if (!capture_->ok()) return;
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ == -1) return;
  thread_ = std::thread([this] { Run(); });
  ok_ = true;
}

MediaRelay::~MediaRelay() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  if (thread_.joinable()) {
    Wake();
    thread_.join();
  }
  for (const auto& [fd, route] : routes_) close(fd);
  if (wakeFd_ != -1) close(wakeFd_);
}

bool MediaRelay::BindPair(Pair& pair) {
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    uint16_t port = 0;
    const int rtp = OpenLoopbackSocket(AF_INET, port);
    if (rtp == -1) return false;
    if (port == 0xFFFF) {
      close(rtp);
      continue;
    }
    const int rtcp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    sockaddr_storage address;
    const socklen_t length = LoopbackAddress(AF_INET, static_cast<uint16_t>(port + 1), address);
    if (rtcp != -1 && bind(rtcp, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      pair.fds[0] = rtp;
      pair.fds[1] = rtcp;
      pair.port = port;
      return true;
    }
    close(rtp);
    if (rtcp != -1) close(rtcp);
  }
  return false;
}

void MediaRelay::AddLegsLocked(const std::string& callid, Call& call, Media media) {
  const int line = static_cast<int>(media);
  for (int party = 0; party < 2; ++party) {
    if (call.legs[party].count(line) != 0) continue;
    Leg leg;
    if (!BindPair(leg.pair)) return;
    for (int rtcp = 0; rtcp < 2; ++rtcp) {
      routes_[leg.pair.fds[rtcp]] = Route{callid, party, media, rtcp == 1};
    }
    call.legs[party][line] = leg;
  }
}

bool MediaRelay::Rewrite(const std::string& callid, bool fromCaller, SessionDesProtocolInner& sdp) {
  struct Line {
    Media media;
    MediaDesNameAddrInner* name;
    ConnInfoInner* connection;
  };
  const Line lines[] = {
      {Media::kAudio, sdp.mutable_audiomediadesnameaddr(),
       sdp.has_conninfoaudio() ? sdp.mutable_conninfoaudio() : nullptr},
      {Media::kVideo, sdp.has_videomediadesnameaddr() ? sdp.mutable_videomediadesnameaddr() : nullptr,
       sdp.has_conninfovideo() ? sdp.mutable_conninfovideo() : nullptr},
  };
  const int party = fromCaller ? 0 : 1;
  bool rewritten = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Call& call = calls_[callid];
    for (const Line& line : lines) {
      if (line.name == nullptr) continue;
      const uint16_t port = LinePort(line.name->mediaport());
      if (port == 0) continue;
      AddLegsLocked(callid, call, line.media);
      auto leg = call.legs[party].find(static_cast<int>(line.media));
      if (leg == call.legs[party].end() ||
          call.legs[1 - party].count(static_cast<int>(line.media)) == 0) {
        return false;
      }
      leg->second.known = true;
      leg->second.ip = ReceiveAddress(line.connection, sdp);
      leg->second.port = port;
      line.name->set_mediaport(std::to_string(leg->second.pair.port));
      if (line.connection != nullptr) line.connection->set_connaddr(kAddress);
      rewritten = true;
    }
  }
  if (rewritten && sdp.has_conninfo()) sdp.mutable_conninfo()->set_connaddr(kAddress);
  Wake();
  return true;
}

void MediaRelay::Cut(const std::string& callid) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_[callid].cut = true;
}

std::vector<MediaRelay::Datagram> MediaRelay::Datagrams(const std::string& callid) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Datagram> found;
  for (const Datagram& datagram : datagrams_) {
    if (callid.empty() || datagram.callid == callid) found.push_back(datagram);
  }
  return found;
}

size_t MediaRelay::ForwardedCount(const std::string& callid) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = forwarded_.find(callid);
  return found == forwarded_.end() ? 0 : found->second;
}

uint16_t MediaRelay::PortOf(const std::string& callid, bool ofCaller, Media media) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto call = calls_.find(callid);
  if (call == calls_.end()) return 0;
  const auto& legs = call->second.legs[ofCaller ? 0 : 1];
  auto leg = legs.find(static_cast<int>(media));
  return leg == legs.end() ? 0 : leg->second.pair.port;
}

bool MediaRelay::WaitFor(const std::function<bool()>& predicate,
                         std::chrono::milliseconds limit) const {
  return WaitForChange(lock_, changed_, generation_, predicate, limit);
}

void MediaRelay::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
}

void MediaRelay::Run() {
  std::vector<pollfd> polled;
  for (;;) {
    polled.assign(1, pollfd{wakeFd_, POLLIN, 0});
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
      for (const auto& [fd, route] : routes_) polled.push_back({fd, POLLIN, 0});
    }
    if (poll(polled.data(), polled.size(), -1) < 0) continue;
    if (polled[0].revents != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof(count));
    }
    for (size_t i = 1; i < polled.size(); ++i) {
      if ((polled[i].revents & POLLIN) != 0) Forward(polled[i].fd);
    }
  }
}

void MediaRelay::Forward(int fd) {
  std::vector<uint8_t> bytes(kMaxDatagram);
  sockaddr_in from{};
  socklen_t fromLength = sizeof(from);
  const ssize_t received = recvfrom(fd, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (received < 0) return;
  bytes.resize(static_cast<size_t>(received));

  int outFd = -1;
  sockaddr_storage to;
  socklen_t toLength = 0;
  uint16_t localPort = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = routes_.find(fd);
    if (found == routes_.end()) return;
    const Route& route = found->second;
    Call& call = calls_[route.callid];
    const int line = static_cast<int>(route.media);
    const Leg& receiver = call.legs[route.party][line];
    const Leg& sender = call.legs[1 - route.party][line];
    if (call.cut || !receiver.known) return;
    outFd = sender.pair.fds[route.rtcp ? 1 : 0];
    localPort = static_cast<uint16_t>(receiver.pair.port + (route.rtcp ? 1 : 0));
    toLength = LoopbackAddress(AF_INET, static_cast<uint16_t>(receiver.port + (route.rtcp ? 1 : 0)),
                               to);
    inet_pton(AF_INET, receiver.ip.c_str(), &reinterpret_cast<sockaddr_in&>(to).sin_addr);
    datagrams_.push_back(Datagram{route.callid, route.party == 1, route.media, route.rtcp, bytes,
                                  std::chrono::steady_clock::now()});
    if (datagrams_.size() > kKeptDatagrams) {
      datagrams_.erase(datagrams_.begin(), datagrams_.begin() + kKeptDatagrams / 2);
    }
    ++forwarded_[route.callid];
    ++generation_;
  }
  changed_.notify_all();
  // A datagram the kernel will not take is lost, as on a real path.
  (void)sendto(outFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), toLength);
  if (capture_) {
    char sender[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, sender, sizeof(sender));
    std::lock_guard<std::mutex> hold(captureLock_);
    capture_->Write(sender, ntohs(from.sin_port), kAddress, localPort, bytes.data(), bytes.size());
  }
}

void MediaRelay::Capture(uint16_t fromPort, uint16_t toPort, const uint8_t* bytes, size_t size) {
  if (!capture_) return;
  std::lock_guard<std::mutex> hold(captureLock_);
  capture_->Write(kAddress, fromPort, kAddress, toPort, bytes, size);
}

}  // namespace testbed
