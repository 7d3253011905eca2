/*
 * Relays UDP media between the two parties of a call. Rewrite binds a socket pair per party and
 * media line, remembers where the party really receives, and puts the relay's address and port
 * into its session description. The poller then hands each arriving datagram to Forward, which
 * finds the call and line by the socket and sends the bytes on. Calls, routes and counters are
 * guarded by lock_; the capture file has its own captureLock_, so writing it does not hold up the
 * rest.
 */
#include "testing/connector/MediaRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "testing/connector/ChangeWait.h"
#include "testing/media/LoopbackSocket.h"
#include "testing/media/PcapWriter.h"

namespace testbed {
namespace {

// The port a media line names; 0 for none or an unreadable one.
uint16_t LinePort(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number in range: "5004" gives 5004, while "", "5004x" and "70000"
  // give 0.
  if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return 0;
  return static_cast<uint16_t>(value);
}

// Where a party receives a media line: the line's own address, else the session's, else the
// loopback (the only address a party of these tests has).
std::string ReceiveAddress(const ConnInfoInner* line, const SessionDesProtocolInner& sdp) {
  in_addr parsed{};
  for (const ConnInfoInner* info : {line, sdp.has_conninfo() ? &sdp.conninfo() : nullptr}) {
    // inet_pton with AF_INET takes only dotted IPv4, so an empty address or a host name falls
    // through to the next candidate. Forward relies on this when it parses the stored address
    // again.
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
    // Leaves without a poller when the capture cannot be opened, which is why Rewrite tests
    // poller_.
    if (!capture_->ok()) return;
  }
  // The poller's callbacks take lock_ themselves and use capture_, so the capture is set up before
  // it.
  poller_ = std::make_unique<UdpPoller>(
      [this] {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<int> fds;
        for (const auto& [fd, route] : routes_) fds.push_back(fd);
        return fds;
      },
      [this](int fd, std::vector<uint8_t> bytes, const sockaddr_in& from) {
        Forward(fd, bytes, from);
      });
  ok_ = poller_->ok();
}

MediaRelay::~MediaRelay() {
  // The poller goes first, since its callbacks use routes_ and the sockets closed below. routes_
  // lists both sockets of each pair.
  poller_.reset();
  for (const auto& [fd, route] : routes_) close(fd);
}

// The caller holds lock_. The first description of a line creates the legs of both parties,
// because forwarding to one sends from the other's socket. Existing legs are kept, so a later
// description gets the same ports. A failed bind leaves a leg absent, which Rewrite checks for.
void MediaRelay::AddLegsLocked(const std::string& callid, Call& call, Media media) {
  const int line = static_cast<int>(media);
  for (int party = 0; party < 2; ++party) {
    if (call.legs[party].count(line) != 0) continue;
    Leg leg;
    if (!leg.pair.Bind()) return;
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
      // A line without a usable port is left as it stands and gets no legs.
      if (port == 0) continue;
      AddLegsLocked(callid, call, line.media);
      auto leg = call.legs[party].find(static_cast<int>(line.media));
      if (leg == call.legs[party].end() ||
          call.legs[1 - party].count(static_cast<int>(line.media)) == 0) {
        return false;
      }
      // From here on Forward delivers to this party; datagrams for it that came earlier were
      // dropped.
      leg->second.known = true;
      // Must come before set_connaddr below, which overwrites the address read here.
      leg->second.ip = ReceiveAddress(line.connection, sdp);
      leg->second.port = port;
      line.name->set_mediaport(std::to_string(leg->second.pair.port));
      if (line.connection != nullptr) line.connection->set_connaddr(kAddress);
      rewritten = true;
    }
  }
  // Done after the loop because several lines may fall back on the session's address; changed
  // earlier, it would make the next line record the relay's own address as the party's.
  if (rewritten && sdp.has_conninfo()) sdp.mutable_conninfo()->set_connaddr(kAddress);
  // Has the poller take up the new sockets; called after lock_ is released, since listing them
  // takes it.
  if (poller_) poller_->Wake();
  return true;
}

void MediaRelay::Cut(const std::string& callid) {
  std::lock_guard<std::mutex> hold(lock_);
  // Creates the entry if need be, so a call can be cut before its first description; Rewrite
  // leaves the flag alone.
  calls_[callid].cut = true;
}

// The rate holds for that media in all calls. Both media draw from one generator, so seeding
// restarts the sequence for both; the same seed and order of datagrams lose the same ones.
void MediaRelay::SetLoss(Media media, double lossRate, uint64_t seed) {
  std::lock_guard<std::mutex> hold(lock_);
  lossRates_[static_cast<int>(media)] = lossRate;
  lossDraws_.seed(seed);
}

size_t MediaRelay::LostCount(const std::string& callid) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = lost_.find(callid);
  return found == lost_.end() ? 0 : found->second;
}

std::vector<MediaRelay::Datagram> MediaRelay::Datagrams(const std::string& callid) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Datagram> found;
  for (const Datagram& datagram : datagrams_) {
    // An empty callid selects the datagrams of all calls.
    if (callid.empty() || datagram.callid == callid) found.push_back(datagram);
  }
  return found;
}

// Goes on counting when old datagrams are discarded, so it can exceed what Datagrams returns.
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
  // Forward raises generation_ and notifies changed_ for a datagram it passes on; a lost one does
  // neither.
  return WaitForChange(lock_, changed_, generation_, predicate, limit);
}

// The socket belongs to the leg of the party the datagram is meant for. Say the caller receives on
// 5000 and the legs have ports 40000 (caller) and 40002 (callee): what arrives at 40000 goes to
// 5000 from the callee's socket, so the caller sees it come from the port it was told. RTCP uses
// the second socket and goes to 5001.
void MediaRelay::Forward(int fd, const std::vector<uint8_t>& bytes, const sockaddr_in& from) {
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
    // Only RTP is subject to loss, and a number is drawn only for a rate above 0, so lines without
    // loss do not shift the sequence.
    if (!route.rtcp) {
      auto loss = lossRates_.find(line);
      if (loss != lossRates_.end() && loss->second > 0 &&
          std::uniform_real_distribution<double>(0, 1)(lossDraws_) < loss->second) {
        ++lost_[route.callid];
        return;
      }
    }
    outFd = sender.pair.fds[route.rtcp ? 1 : 0];
    localPort = static_cast<uint16_t>(receiver.pair.port + (route.rtcp ? 1 : 0));
    toLength = LoopbackAddress(AF_INET, static_cast<uint16_t>(receiver.port + (route.rtcp ? 1 : 0)),
                               to);
    // Replaces the loopback address filled in above with the party's own.
    inet_pton(AF_INET, receiver.ip.c_str(), &reinterpret_cast<sockaddr_in&>(to).sin_addr);
    datagrams_.push_back(Datagram{route.callid, route.party == 1, route.media, route.rtcp, bytes,
                                  std::chrono::steady_clock::now()});
    if (datagrams_.size() > kKeptDatagrams) {
      // Drops the older half in one go instead of shifting the list for each datagram: with a
      // limit of 1000, the 1001st removes 500 and leaves 501.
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
    // Records the arriving side: the sender's real address and the relay port it sent to.
    capture_->Write(sender, ntohs(from.sin_port), kAddress, localPort, bytes.data(), bytes.size());
  }
}

void MediaRelay::Capture(uint16_t fromPort, uint16_t toPort, const uint8_t* bytes, size_t size) {
  if (!capture_) return;
  std::lock_guard<std::mutex> hold(captureLock_);
  capture_->Write(kAddress, fromPort, kAddress, toPort, bytes, size);
}

}  // namespace testbed
