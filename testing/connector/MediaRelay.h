#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/connector/UdpPoller.h"
#include "testing/connector/UdpPortPair.h"

class SessionDesProtocolInner;

namespace testbed {

class PcapWriter;

// The connector's media relay: the media of every relayed call passes through port pairs of its
// own on 127.0.0.1 (RTP on a port the kernel chose, RTCP on the next), so that a test sees, records
// and can cut what the engines send each other.
//
// Each party of a call gets one pair per media line (audio, video) at the call's first
// description; a party's descriptions are rewritten to name its pair and this address, and what
// arrives at a party's pair (from the other party) is sent on to the port its own description
// named, from the other party's pair (the address that party sends to). Datagrams for a party whose
// description has not come yet are dropped. Every forwarded datagram is recorded in memory and,
// with a capture file, written there as it arrived (sender to relay port). A cut call's datagrams
// are dropped from then on, unrecorded.
//
// Threads: the rewrite runs on the connector's thread under the server's lock; datagrams move on
// the relay's own thread; observation and commands from any thread. Its lock is taken last.
class MediaRelay {
 public:
  static constexpr const char* kAddress = "127.0.0.1";
  // Datagrams kept in memory for observation; older ones are forgotten.
  static constexpr size_t kKeptDatagrams = 20000;

  enum class Media { kAudio = 0, kVideo = 1 };

  // One forwarded datagram as it arrived.
  struct Datagram {
    std::string callid;
    bool fromCaller = false;
    Media media = Media::kAudio;
    bool rtcp = false;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point arrived;
  };

  // `capturePath` empty: no capture file.
  explicit MediaRelay(const std::string& capturePath);
  ~MediaRelay();
  MediaRelay(const MediaRelay&) = delete;
  MediaRelay& operator=(const MediaRelay&) = delete;

  // False when the relay's thread or its capture file could not be made.
  bool ok() const { return ok_; }

  // Rewrites the media lines of a description `fromCaller` (else from the called party) sent in
  // `callid`; lines with port 0 or an unreadable port stay as they are. False when no pair could
  // be bound for a line (that line and those after it are then left as they were).
  bool Rewrite(const std::string& callid, bool fromCaller, SessionDesProtocolInner& sdp);

  // Drops the call's media from now on, both ways.
  void Cut(const std::string& callid);

  // From now on each RTP datagram of `media` (every call, both ways; RTCP passes) is lost with
  // probability `lossRate`, drawn from a generator seeded with `seed`: a lost datagram is neither
  // forwarded, recorded nor captured, only counted. A rate of 0 loses none.
  void SetLoss(Media media, double lossRate, uint64_t seed);
  // The call's datagrams lost so far.
  size_t LostCount(const std::string& callid) const;

  // Writes a datagram that passed elsewhere on 127.0.0.1 (a room's media) to the capture file, if
  // there is one.
  void Capture(uint16_t fromPort, uint16_t toPort, const uint8_t* bytes, size_t size);

  // Observation. The forwarded datagrams of a call (every call when `callid` is empty), oldest
  // first.
  std::vector<Datagram> Datagrams(const std::string& callid = "") const;
  size_t ForwardedCount(const std::string& callid) const;
  // The relay's RTP port that faces `fromCaller`'s peer for the call's media (0: none yet).
  uint16_t PortOf(const std::string& callid, bool ofCaller, Media media = Media::kAudio) const;
  // Waits until `predicate` holds; it is evaluated without the relay's lock after every datagram.
  bool WaitFor(const std::function<bool()>& predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  using Pair = UdpPortPair;
  // One party's side of one media line of a call.
  struct Leg {
    Pair pair;  // what the other party sends to
    bool known = false;
    std::string ip;  // where this party receives, from its description
    uint16_t port = 0;
  };
  struct Call {
    std::map<int, Leg> legs[2];  // [caller, called] by media
    bool cut = false;
  };
  // Where a socket's datagrams come from and go.
  struct Route {
    std::string callid;
    int party = 0;  // the party whose pair the socket is: datagrams go on to it
    Media media = Media::kAudio;
    bool rtcp = false;
  };

  Call& CallLocked(const std::string& callid, bool* made);
  void AddLegsLocked(const std::string& callid, Call& call, Media media);
  void Forward(int fd, const std::vector<uint8_t>& bytes, const sockaddr_in& from);

  bool ok_ = false;
  std::mutex captureLock_;
  std::unique_ptr<PcapWriter> capture_;  // made at construction; written under captureLock_

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  // Guarded by lock_.
  std::map<std::string, Call> calls_;
  std::map<int, Route> routes_;
  std::vector<Datagram> datagrams_;
  std::map<std::string, size_t> forwarded_;
  uint64_t generation_ = 0;          // counts forwarded datagrams
  std::map<int, double> lossRates_;  // by media
  std::mt19937_64 lossDraws_;
  std::map<std::string, size_t> lost_;

  std::unique_ptr<UdpPoller> poller_;  // last: its thread calls into the members above
};

}  // namespace testbed
