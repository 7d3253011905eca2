/*
 * Relays video between loopback UDP ports for conference rooms, each with its own RTP and RTCP
 * socket pair. A datagram enters at Receive on the poller's thread: one with the request marker
 * edits the viewer lists, another is matched by source port, first as a publisher's media to fan
 * out, then as a viewer's feedback to hand back. These handlers run under lock_ and only collect
 * sends, which leave after it is released, at once or through delayed_ and the delay thread. What
 * happened is recorded for the observers, and generation_ with changed_ tells WaitFor that there
 * is something new.
 */
#include "testing/connector/RoomVideoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "testing/connector/ChangeWait.h"
#include "testing/media/LoopbackSocket.h"

namespace testbed {
namespace {

// Bounds forwarded_, lost_ and feedback_ alike. Dropping the oldest 10000 entries in one go keeps
// the costly shift of a vector's front rare.
constexpr size_t kKeptDatagrams = 20000;
constexpr const char* kMarker = "kalvendropyt[";
constexpr char kTypeRequest = '1';
constexpr char kTypeRequestRtcp = '3';
constexpr char kTypeCancel = '0';
constexpr uint8_t kRtcpFullIntraRequest = 192;  // the old form, sent alone on the RTP port
constexpr uint8_t kRtcpReceiverReport = 201;
constexpr uint8_t kRtcpTransportFeedback = 205;
constexpr uint8_t kRtcpPayloadFeedback = 206;
constexpr uint8_t kPictureLossFormat = 1;
constexpr uint8_t kFullIntraFormat = 4;
constexpr uint8_t kGenericNackFormat = 1;
constexpr size_t kFullIntraRequestBytes = 8;
constexpr size_t kRtcpHeaderBytes = 4;
constexpr uint32_t kServerSsrc = 0x56494400;  // "VID"
constexpr size_t kRtpSsrcOffset = 8;
constexpr size_t kRtpHeaderBytes = 12;

// The value of `name` in a request's "name:value,..." list; none when absent.
std::optional<std::string> Field(const std::string& fields, const std::string& name) {
  // The bound includes at == size(), where substr still gives an empty field; after the last field
  // at becomes size() + 1 and the loop ends. In "a:1,b:2", looking for b, the second pass starts
  // at 4 and returns "2".
  size_t at = 0;
  while (at <= fields.size()) {
    size_t end = fields.find(',', at);
    if (end == std::string::npos) end = fields.size();
    const std::string field = fields.substr(at, end - at);
    const size_t colon = field.find(':');
    if (colon != std::string::npos && field.compare(0, colon, name) == 0) {
      return field.substr(colon + 1);
    }
    at = end + 1;
  }
  return std::nullopt;
}

// An account given as "<prefix>$<account>": the text after the last "$" (the whole text without).
std::string AfterLastDollar(const std::string& id) {
  const size_t dollar = id.rfind('$');
  return dollar == std::string::npos ? id : id.substr(dollar + 1);
}

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

// An empty receiver report of the server's: the head of every compound it sends.
std::vector<uint8_t> ServerReceiverReport() {
  // 0x80 is version 2 with a report count of zero. The length field counts 32-bit words less one,
  // so 1 stands for these 8 bytes: the header and the SSRC.
  std::vector<uint8_t> bytes = {0x80, kRtcpReceiverReport, 0x00, 0x01};
  Put32(bytes, kServerSsrc);
  return bytes;
}

std::vector<uint8_t> Answer(int result, int payloadType) {
  std::vector<uint8_t> bytes(RoomVideoServer::kAnswerHeaderBytes, 0);
  const std::string text =
      "[result:" + std::to_string(result) + ",video:" + std::to_string(payloadType) + "]";
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

}  // namespace

RoomVideoServer::RoomVideoServer() {
  poller_ = std::make_unique<UdpPoller>(
      [this] {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<int> fds;
        for (const auto& [fd, socket] : sockets_) fds.push_back(fd);
        return fds;
      },
      [this](int fd, std::vector<uint8_t> bytes, const sockaddr_in& from) {
        Receive(fd, bytes, from);
      });
  ok_ = poller_->ok();
  delayThread_ = std::thread([this] { RunDelayed(); });
}

RoomVideoServer::~RoomVideoServer() {
  // The order matters: the poller goes first because its callbacks use the rooms and may still
  // queue sends for the delay thread.
  poller_.reset();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock, so RunDelayed cannot check the flag, miss the notification and then
    // sleep on. Datagrams not yet due are dropped.
    stopping_ = true;
  }
  changed_.notify_all();
  delayThread_.join();
  // The delay thread sends on these descriptors, so they close only once it has been joined.
  for (auto& [id, room] : rooms_) room.pair.Close();
}

uint16_t RoomVideoServer::RoomPort(const std::string& roomId) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // AddMember and the setters may have created the room already, without sockets; port 0 tells
    // that its pair is still to be bound.
    Room& room = rooms_[roomId];
    if (room.pair.port != 0) return room.pair.port;
    if (!room.pair.Bind()) return 0;
    sockets_[room.pair.fds[0]] = Socket{roomId, false};
    sockets_[room.pair.fds[1]] = Socket{roomId, true};
  }
  // The set of descriptors has grown, and the poller has to learn of it. The lock is free here
  // because the callback that lists them takes it.
  poller_->Wake();
  std::lock_guard<std::mutex> hold(lock_);
  return rooms_[roomId].pair.port;
}

std::string RoomVideoServer::VideoSource(const std::string& roomId) {
  const uint16_t port = RoomPort(roomId);
  return port == 0 ? "" : std::string(kAddress) + ":" + std::to_string(port);
}

void RoomVideoServer::AddMember(const std::string& roomId, const std::string& account,
                                uint16_t rtpPort) {
  std::lock_guard<std::mutex> hold(lock_);
  rooms_[roomId].members[account].rtpPort = rtpPort;
}

void RoomVideoServer::Publish(const std::string& roomId, const std::string& account,
                              bool published) {
  std::lock_guard<std::mutex> hold(lock_);
  Member& member = rooms_[roomId].members[account];
  member.publishing = published;
  // Viewers have to ask again after a new start, and each then counts as new, with a key-frame
  // request of its own.
  if (!published) member.viewers.clear();
}

void RoomVideoServer::SetLoss(const std::string& roomId, const std::string& account, double share,
                              uint64_t seed) {
  std::lock_guard<std::mutex> hold(lock_);
  Member& member = rooms_[roomId].members[account];
  member.lossShare = share;
  member.lossDraws.seed(seed);
}

void RoomVideoServer::SetLossRule(const std::string& roomId, const std::string& account,
                                  std::function<bool(const std::vector<uint8_t>& rtp)> lose) {
  std::lock_guard<std::mutex> hold(lock_);
  // ForwardLocked calls the rule with lock_ held, so a rule must not call back into the server:
  // the mutex is not recursive.
  rooms_[roomId].members[account].lossRule = std::move(lose);
}

void RoomVideoServer::SetFeedbackDelay(const std::string& roomId, const std::string& account,
                                       std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> hold(lock_);
  rooms_[roomId].members[account].feedbackDelay = delay;
}

void RoomVideoServer::RemoveMember(const std::string& roomId, const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  auto room = rooms_.find(roomId);
  if (room == rooms_.end()) return;
  room->second.members.erase(account);
  for (auto& [id, member] : room->second.members) {
    // Viewers are keyed by client_id, with or without a prefix. The "$" in the compared suffix
    // keeps account 1001 from ending the viewer "x$21001".
    std::erase_if(member.viewers, [&](const auto& viewer) {
      const std::string& client = viewer.first;
      return client == account || client.ends_with("$" + account);
    });
  }
}

std::vector<RoomVideoServer::Request> RoomVideoServer::Requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

std::vector<RoomVideoServer::Forwarded> RoomVideoServer::ForwardedDatagrams() const {
  std::lock_guard<std::mutex> hold(lock_);
  return forwarded_;
}

size_t RoomVideoServer::ForwardedRtp(const std::string& roomId, const std::string& publisher,
                                     const std::string& viewer) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = forwardedRtp_.find({roomId, publisher, AfterLastDollar(viewer)});
  return found == forwardedRtp_.end() ? 0 : found->second;
}

size_t RoomVideoServer::KeyFrameRequests(const std::string& roomId,
                                         const std::string& account) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto room = rooms_.find(roomId);
  if (room == rooms_.end()) return 0;
  auto member = room->second.members.find(account);
  return member == room->second.members.end() ? 0 : member->second.keyFrameRequests;
}

std::vector<RoomVideoServer::Feedback> RoomVideoServer::PassedFeedback() const {
  std::lock_guard<std::mutex> hold(lock_);
  return feedback_;
}

std::vector<RoomVideoServer::Lost> RoomVideoServer::LostRtp() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lost_;
}

std::string RoomVideoServer::Summary() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::string text;
  for (const Request& request : requests_) {
    text += "request room " + request.roomId + " viewer " + request.viewer + " member " +
            request.member + " type " + request.type + " result " +
            (request.result ? std::to_string(*request.result) : "none") + "\n";
  }
  for (const auto& [key, count] : forwardedRtp_) {
    const auto& [roomId, publisher, viewer] = key;
    text += "forwarded room " + roomId + " from " + publisher + " to " + viewer + ": " +
            std::to_string(count) + " RTP\n";
  }
  for (const auto& [roomId, room] : rooms_) {
    for (const auto& [account, member] : room.members) {
      text += "member room " + roomId + " " + account + (member.publishing ? " publishing" : "") +
              ": " + std::to_string(member.keyFrameRequests) + " key-frame requests\n";
    }
  }
  // The feedback and loss tallies are built from the trimmed lists, so in a long run they cover
  // the recent entries, unlike the running totals of forwardedRtp_.
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<size_t, size_t>> passed;
  for (const Feedback& feedback : feedback_) {
    auto& [requests, nacks] = passed[{feedback.roomId, feedback.viewer, feedback.publisher}];
    ++(feedback.kind == Feedback::Kind::kNack ? nacks : requests);
  }
  for (const auto& [key, counts] : passed) {
    const auto& [roomId, viewer, publisher] = key;
    text += "feedback room " + roomId + " from " + viewer + " to " + publisher + ": " +
            std::to_string(counts.first) + " key-frame requests, " + std::to_string(counts.second) +
            " NACKs\n";
  }
  std::map<std::pair<std::string, std::string>, size_t> lost;
  for (const Lost& one : lost_) ++lost[{one.roomId, one.publisher}];
  for (const auto& [key, count] : lost) {
    text +=
        "lost room " + key.first + " from " + key.second + ": " + std::to_string(count) + " RTP\n";
  }
  return text;
}

bool RoomVideoServer::WaitFor(const std::function<bool()>& predicate,
                              std::chrono::milliseconds limit) const {
  return WaitForChange(lock_, changed_, generation_, predicate, limit);
}

void RoomVideoServer::Receive(int fd, const std::vector<uint8_t>& bytes, const sockaddr_in& from) {
  const uint16_t fromPort = ntohs(from.sin_port);
  std::vector<Send> sends;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = sockets_.find(fd);
    if (found == sockets_.end()) return;
    const Socket socket = found->second;
    const std::string text(bytes.begin(), bytes.end());
    // Media and requests share the ports, so the leading text alone tells them apart. RTP and RTCP
    // of version 2 start with a byte of 0x80 or more, which the marker's 'k' cannot match.
    if (text.starts_with(kMarker)) {
      HandleRequestLocked(socket, text, fromPort, sends);
    } else {
      ForwardLocked(socket, bytes, fromPort, sends);
    }
    ++generation_;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Send& send : sends) {
      if (send.due != std::chrono::steady_clock::time_point{}) delayed_.emplace(send.due, send);
    }
  }
  // Wakes both the waiters and the delay thread. The immediate sends come after it, so a forward
  // can be on record shortly before its datagram leaves.
  changed_.notify_all();
  for (const Send& send : sends) {
    if (send.due == std::chrono::steady_clock::time_point{}) SendNow(send);
  }
}

void RoomVideoServer::SendNow(const Send& send) {
  sockaddr_storage to;
  const socklen_t toLength = LoopbackAddress(AF_INET, send.port, to);
  // A datagram the kernel will not take is lost, as on a real path.
  (void)sendto(send.fd, send.bytes.data(), send.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
               toLength);
}

void RoomVideoServer::RunDelayed() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    if (delayed_.empty()) {
      changed_.wait(hold);
      continue;
    }
    const auto due = delayed_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      // Waiting gives up the lock, and a send with an earlier due time may be queued meanwhile.
      // With the first due in 300 ms and a new one in 50 ms, the new one is begin() on the next
      // pass.
      changed_.wait_until(hold, due);
      continue;
    }
    const Send send = delayed_.begin()->second;
    delayed_.erase(delayed_.begin());
    hold.unlock();
    SendNow(send);
    hold.lock();
  }
}

std::chrono::steady_clock::time_point RoomVideoServer::DueFor(const Member& member) {
  if (member.feedbackDelay.count() == 0) return {};
  return std::chrono::steady_clock::now() + member.feedbackDelay;
}

RoomVideoServer::Member* RoomVideoServer::FindMemberLocked(Room& room,
                                                           const std::string& memberId) {
  // The whole id is tried first, so an account that itself holds a "$" is found; only then is
  // "123456$1002" looked up as "1002".
  auto exact = room.members.find(memberId);
  if (exact != room.members.end()) return &exact->second;
  if (memberId.rfind('$') == std::string::npos) return nullptr;
  auto plain = room.members.find(AfterLastDollar(memberId));
  return plain == room.members.end() ? nullptr : &plain->second;
}

void RoomVideoServer::HandleRequestLocked(const Socket& socket, const std::string& text,
                                          uint16_t fromPort, std::vector<Send>& sends) {
  // The marker includes the opening bracket, so the fields start right behind it. A request
  // without a closing bracket or a one-character type is dropped and not recorded.
  const size_t open = std::string(kMarker).size();
  const size_t close = text.find(']', open);
  if (close == std::string::npos) return;
  const std::string fields = text.substr(open, close - open);
  const std::optional<std::string> type = Field(fields, "req_type");
  if (!type || type->size() != 1) return;
  // The room is the one whose socket the request reached; conf_id and conf_pass are not read.
  // Missing ids become empty strings and stay on record.
  Request request{socket.roomId, Field(fields, "client_id").value_or(""),
                  Field(fields, "member_id").value_or(""), (*type)[0], std::nullopt};
  Room& room = rooms_[socket.roomId];
  Member* member = FindMemberLocked(room, request.member);
  const bool known = member && member->publishing;
  if (request.type == kTypeRequest && !socket.rtcp) {
    request.result = known ? 0 : kRefused;
    sends.push_back(
        {room.pair.fds[0], fromPort, Answer(*request.result, known ? kVideoPayloadType : 0)});
    if (known) {
      Viewer& viewer = member->viewers[request.viewer];
      const bool added = viewer.rtpPort == 0;  // a type 3 may have come first
      viewer.rtpPort = fromPort;
      // Until a type 3 names a port, the next one is assumed: a type 1 from 40000 sets 40001. A
      // port that is already set stays.
      if (viewer.rtcpPort == 0) viewer.rtcpPort = static_cast<uint16_t>(fromPort + 1);
      // A repeated type 1 updates the port but asks for no second key frame. The SSRC is the last
      // one seen in the publisher's RTP, 0 before any came.
      if (added) {
        ++member->keyFrameRequests;
        sends.push_back({room.pair.fds[1], static_cast<uint16_t>(member->rtpPort + 1),
                         KeyFrameRequest(member->ssrc), DueFor(*member)});
      }
    }
  } else if (request.type == kTypeRequestRtcp && socket.rtcp) {
    // May create a viewer whose rtpPort is still 0; ForwardLocked passes over it, for RTCP too,
    // until its type 1 comes.
    if (known) member->viewers[request.viewer].rtcpPort = fromPort;
  } else if (request.type == kTypeCancel) {
    // Accepted on either socket, and also for a member who is not publishing. Erasing the whole
    // entry makes a later type 1 count as a new viewer.
    if (member) member->viewers.erase(request.viewer);
  }
  requests_.push_back(std::move(request));
}

void RoomVideoServer::ForwardLocked(const Socket& socket, const std::vector<uint8_t>& bytes,
                                    uint16_t fromPort, std::vector<Send>& sends) {
  Room& room = rooms_[socket.roomId];
  for (auto& [account, member] : room.members) {
    // Senders are known by source port alone: a member added with 40000 sends RTCP from 40001. A
    // member still at port 0 matches nothing.
    const uint16_t senderPort = static_cast<uint16_t>(member.rtpPort + (socket.rtcp ? 1 : 0));
    if (member.rtpPort == 0 || senderPort != fromPort) continue;
    // The port belongs to this member, so the search ends here; PassFeedbackLocked sees only
    // datagrams that match no member's port.
    if (!member.publishing) return;
    if (!socket.rtcp && bytes.size() >= kRtpHeaderBytes) {
      member.ssrc = uint32_t(bytes[kRtpSsrcOffset]) << 24 |
                    uint32_t(bytes[kRtpSsrcOffset + 1]) << 16 |
                    uint32_t(bytes[kRtpSsrcOffset + 2]) << 8 | bytes[kRtpSsrcOffset + 3];
      const bool ruled = member.lossRule && member.lossRule(bytes);
      // The rule comes first, and a datagram it picks uses up no draw. Draws lie in [0, 1), so a
      // share of 1 loses everything and a share of 0 skips drawing.
      if (ruled || (member.lossShare > 0 && std::uniform_real_distribution<double>(
                                                0, 1)(member.lossDraws) < member.lossShare)) {
        lost_.push_back({socket.roomId, account, static_cast<uint16_t>(bytes[2] << 8 | bytes[3]),
                         std::chrono::steady_clock::now()});
        if (lost_.size() > kKeptDatagrams) {
          lost_.erase(lost_.begin(), lost_.begin() + kKeptDatagrams / 2);
        }
        return;
      }
    }
    for (const auto& [client, viewer] : member.viewers) {
      const uint16_t port = socket.rtcp ? viewer.rtcpPort : viewer.rtpPort;
      if (viewer.rtpPort == 0 || port == 0) continue;
      // No due time is given, so media leaves at once; feedbackDelay holds back only what goes to
      // a publisher.
      sends.push_back({room.pair.fds[socket.rtcp ? 1 : 0], port, bytes});
      forwarded_.push_back({socket.roomId, account, client, socket.rtcp, bytes.size()});
      if (!socket.rtcp) ++forwardedRtp_[{socket.roomId, account, AfterLastDollar(client)}];
    }
    if (forwarded_.size() > kKeptDatagrams) {
      forwarded_.erase(forwarded_.begin(), forwarded_.begin() + kKeptDatagrams / 2);
    }
    return;
  }
  PassFeedbackLocked(socket, bytes, fromPort, sends);
}

void RoomVideoServer::PassFeedbackLocked(const Socket& socket, const std::vector<uint8_t>& bytes,
                                         uint16_t fromPort, std::vector<Send>& sends) {
  Room& room = rooms_[socket.roomId];
  for (auto& [account, member] : room.members) {
    for (const auto& [client, viewer] : member.viewers) {
      const uint16_t viewerPort = socket.rtcp ? viewer.rtcpPort : viewer.rtpPort;
      // The first publisher, in account order, with a viewer at this port gets the feedback, and
      // the search ends there.
      if (viewerPort == 0 || viewerPort != fromPort) continue;
      // Captured by name: clang before 16 refuses structured bindings in a lambda's capture.
      const auto passed = [&, &account = account, &client = client](Feedback::Kind kind) {
        feedback_.push_back(
            {socket.roomId, account, client, kind, std::chrono::steady_clock::now()});
      };
      if (!socket.rtcp) {
        // Sent alone on the RTP port, it is recognised by exact size and type; other datagrams
        // from a viewer's RTP port are dropped.
        if (bytes.size() == kFullIntraRequestBytes && bytes[1] == kRtcpFullIntraRequest) {
          sends.push_back({room.pair.fds[0], member.rtpPort, bytes, DueFor(member)});
          passed(Feedback::Kind::kFullIntraRequest);
        }
        return;
      }
      std::vector<uint8_t> compound = ServerReceiverReport();
      const size_t head = compound.size();
      for (size_t at = 0; at + kRtcpHeaderBytes <= bytes.size();) {
        // The length field counts words less one: a 3 gives 4 * (1 + 3) = 16 bytes. The result
        // cannot be below 4, so the loop moves on at each step.
        const size_t length = 4 * (1 + (size_t(bytes[at + 2]) << 8 | bytes[at + 3]));
        // A packet that claims more than is left ends the walk; feedback found before it is still
        // passed on.
        if (at + length > bytes.size()) break;
        const uint8_t type = bytes[at + 1];
        const uint8_t format = bytes[at] & 0x1F;
        std::optional<Feedback::Kind> kind;
        // The format has a meaning only together with the type: format 1 is a picture loss in type
        // 206 and a generic NACK in type 205.
        if (type == kRtcpPayloadFeedback && format == kPictureLossFormat) {
          kind = Feedback::Kind::kPictureLoss;
        } else if (type == kRtcpPayloadFeedback && format == kFullIntraFormat) {
          kind = Feedback::Kind::kFullIntraRequest;
        } else if (type == kRtcpTransportFeedback && format == kGenericNackFormat) {
          kind = Feedback::Kind::kNack;
        }
        if (kind) {
          compound.insert(compound.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
          passed(*kind);
        }
        at += length;
      }
      if (compound.size() > head) {
        sends.push_back({room.pair.fds[1], static_cast<uint16_t>(member.rtpPort + 1), compound,
                         DueFor(member)});
      }
      if (feedback_.size() > kKeptDatagrams) {
        feedback_.erase(feedback_.begin(), feedback_.begin() + kKeptDatagrams / 2);
      }
      return;
    }
  }
}

std::vector<uint8_t> RoomVideoServer::KeyFrameRequest(uint32_t ssrc) {
  // A compound packet: an empty receiver report, then the picture loss indication.
  std::vector<uint8_t> bytes = ServerReceiverReport();
  // Length 2 gives 12 bytes, header, sender SSRC and media SSRC, so with the report the whole
  // compound has 20.
  bytes.insert(bytes.end(), {uint8_t(0x80 | kPictureLossFormat), kRtcpPayloadFeedback, 0x00, 0x02});
  Put32(bytes, kServerSsrc);
  Put32(bytes, ssrc);
  return bytes;
}

}  // namespace testbed
