#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testing/connector/UdpPoller.h"
#include "testing/connector/UdpPortPair.h"

namespace testbed {

// The rooms' video server: each video conference room gets a port pair of its own on 127.0.0.1
// (RTP on a port the kernel chose, RTCP on the next), whose "127.0.0.1:<RTP port>" is the
// `videoSource` of a member who publishes there. Members send their video to the room's pair
// (each from the RTP port its call's offer named, RTCP from the next); a member asks for another
// member's video with a text request:
//
//   kalvendropyt[client_id:<viewer>,conf_id:<room>,member_id:<member>,conf_pass:<pw>,req_type:N]
//
// Type 1 to the room's RTP port asks for the video: it is answered to the requesting socket with
// 12 header bytes and "[result:0,video:<payload type>]", the member's RTP and RTCP go on to the
// requester's ports from then on (RTP to the type 1's sender, RTCP to the type 3's, or the next
// port until one came), and the publisher is asked for a key frame (an RTCP receiver report with a
// picture loss indication) for each new viewer, whose first picture needs one.
// Type 3 to the RTCP port names the requester's RTCP port. Type 0 stops the forwarding. A request
// for a member who is not publishing in the room is refused ("[result:1,video:0]"). A member is
// known by its account, or by the text after the last "$" of the request's member_id.
//
// A viewer's feedback about the video it gets goes on to the publisher: a full intra request
// (RTCP type 192) on the RTP port as it came, and the picture loss indications, full intra
// requests and generic NACKs of its RTCP in a compound of the server's own (an empty receiver
// report first); its reports themselves stay here. A share of a publisher's RTP can be lost on
// arrival (SetLoss), as on a lossy path between the member and the server.
//
// Threads: the server's own thread moves datagrams; the room and member calls and observation
// from any thread. Its lock is taken last.
class RoomVideoServer {
 public:
  static constexpr const char* kAddress = "127.0.0.1";
  static constexpr int kVideoPayloadType = 120;  // VP8, as the rooms' answers name it
  static constexpr int kRefused = 1;
  static constexpr size_t kAnswerHeaderBytes = 12;

  // One request as it arrived, with the result it got (none for type 3 and 0).
  struct Request {
    std::string roomId;
    std::string viewer;  // client_id
    std::string member;  // member_id
    char type = 0;
    std::optional<int> result;
  };
  // One key-frame request or NACK passed from a viewer to a publisher.
  struct Feedback {
    enum class Kind { kFullIntraRequest, kPictureLoss, kNack };
    std::string roomId;
    std::string publisher;
    std::string viewer;
    Kind kind = Kind::kNack;
    std::chrono::steady_clock::time_point passed;
  };
  // One RTP datagram of a publisher lost on arrival.
  struct Lost {
    std::string roomId;
    std::string publisher;
    uint16_t sequenceNumber = 0;
    std::chrono::steady_clock::time_point arrived;
  };
  // One datagram forwarded from a publisher to a viewer.
  struct Forwarded {
    std::string roomId;
    std::string publisher;
    std::string viewer;
    bool rtcp = false;
    size_t bytes = 0;
  };

  RoomVideoServer();
  ~RoomVideoServer();
  RoomVideoServer(const RoomVideoServer&) = delete;
  RoomVideoServer& operator=(const RoomVideoServer&) = delete;

  // False when the server's thread could not be started.
  bool ok() const { return ok_; }

  // The room's RTP port, its pair bound at the first call; 0 when no pair could be bound.
  uint16_t RoomPort(const std::string& roomId);
  // "127.0.0.1:<RoomPort>"; empty when the room has no pair.
  std::string VideoSource(const std::string& roomId);
  // `account` sends its video to the room from 127.0.0.1:`rtpPort` (RTCP from `rtpPort` + 1).
  void AddMember(const std::string& roomId, const std::string& account, uint16_t rtpPort);
  // Starts or stops forwarding `account`'s video; a stop also ends its viewers.
  void Publish(const std::string& roomId, const std::string& account, bool published);
  // The member left: its video and what it watched end.
  void RemoveMember(const std::string& roomId, const std::string& account);
  // From now on `share` (0 to 1) of `account`'s RTP is lost on arrival, each datagram drawn from a
  // generator seeded with `seed`; a share of 0 ends the loss.
  void SetLoss(const std::string& roomId, const std::string& account, double share, uint64_t seed);
  // From now on each RTP datagram of `account` that `lose` picks (called on the server's thread,
  // before the share above is drawn) is lost on arrival too; an empty rule picks none.
  void SetLossRule(const std::string& roomId, const std::string& account,
                   std::function<bool(const std::vector<uint8_t>& rtp)> lose);
  // From now on what is sent to `account`'s ports (the viewers' feedback, the server's key-frame
  // requests) leaves `delay` after it came: the round trip of a far member.
  void SetFeedbackDelay(const std::string& roomId, const std::string& account,
                        std::chrono::milliseconds delay);

  // Observation.
  std::vector<Request> Requests() const;
  std::vector<Forwarded> ForwardedDatagrams() const;
  // The RTP datagrams forwarded in all from `publisher` to `viewer`, a viewer's client_id or the
  // text after its last "$" (the list above keeps the recent ones only).
  size_t ForwardedRtp(const std::string& roomId, const std::string& publisher,
                      const std::string& viewer) const;
  // Key-frame requests sent to `account` in the room by the server itself.
  size_t KeyFrameRequests(const std::string& roomId, const std::string& account) const;
  // The viewers' feedback passed on, and the publishers' RTP lost on arrival, in order (the recent
  // ones only).
  std::vector<Feedback> PassedFeedback() const;
  std::vector<Lost> LostRtp() const;
  // Every request with its result, the RTP forwarded by publisher and viewer and the key-frame
  // requests by member, a line each (for a failed run's output).
  std::string Summary() const;
  // Waits until `predicate` holds; it is evaluated without the lock after every datagram.
  bool WaitFor(const std::function<bool()>& predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  struct Viewer {
    uint16_t rtpPort = 0;
    uint16_t rtcpPort = 0;
  };
  struct Member {
    uint16_t rtpPort = 0;
    bool publishing = false;
    uint32_t ssrc = 0;                      // from its RTP, for the key-frame requests
    std::map<std::string, Viewer> viewers;  // by client_id
    size_t keyFrameRequests = 0;
    double lossShare = 0;
    std::mt19937_64 lossDraws;
    std::function<bool(const std::vector<uint8_t>&)> lossRule;
    std::chrono::milliseconds feedbackDelay{0};
  };
  struct Room {
    UdpPortPair pair;
    std::map<std::string, Member> members;  // by account
  };
  struct Socket {
    std::string roomId;
    bool rtcp = false;
  };
  struct Send {
    int fd = -1;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point due{};  // the epoch: at once
  };

  void Receive(int fd, const std::vector<uint8_t>& bytes, const sockaddr_in& from);
  static void SendNow(const Send& send);
  // When what goes to `member` leaves: the epoch (at once) without a delay.
  static std::chrono::steady_clock::time_point DueFor(const Member& member);
  // Sends the delayed datagrams as they fall due, until the server ends.
  void RunDelayed();
  // A request's replies and forwarding changes; the datagrams to send.
  void HandleRequestLocked(const Socket& socket, const std::string& text, uint16_t fromPort,
                           std::vector<Send>& sends);
  void ForwardLocked(const Socket& socket, const std::vector<uint8_t>& bytes, uint16_t fromPort,
                     std::vector<Send>& sends);
  // A viewer's datagram (from no viewer's port: nothing): its feedback passed to the publisher it
  // watches.
  void PassFeedbackLocked(const Socket& socket, const std::vector<uint8_t>& bytes,
                          uint16_t fromPort, std::vector<Send>& sends);
  Member* FindMemberLocked(Room& room, const std::string& memberId);
  static std::vector<uint8_t> KeyFrameRequest(uint32_t ssrc);

  bool ok_ = false;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  // Guarded by lock_.
  std::map<std::string, Room> rooms_;
  std::map<int, Socket> sockets_;
  std::vector<Request> requests_;
  std::vector<Forwarded> forwarded_;
  std::vector<Feedback> feedback_;
  std::vector<Lost> lost_;
  // RTP forwarded by room, publisher and viewer (client_id after its last "$").
  std::map<std::tuple<std::string, std::string, std::string>, size_t> forwardedRtp_;
  uint64_t generation_ = 0;
  std::multimap<std::chrono::steady_clock::time_point, Send> delayed_;
  bool stopping_ = false;

  std::thread delayThread_;
  std::unique_ptr<UdpPoller> poller_;  // last: its thread calls into the members above
};

}  // namespace testbed
