#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testbed {

// A meeting room's media end for `members` members, built from the project's coding module,
// RTP/RTCP module and conference mixer: each member has a loopback port pair (RTCP at RTP + 1)
// to which it sends PCMU, and hears back the mix of the other members (never itself) as a
// conference mixer of its own picks them (at most three, by energy among those speaking above a
// whisper), encoded as PCMU and sent with the SSRCs of the mixed members that spoke as CSRCs.
// A member can be left unheard (its audio counts as silence in every mix: an empty place, or an
// intercom member without the microphone) and its place reset for a new member.
//
// Each Tick is one 10 ms step: every member's received audio is decoded, every member's mix made,
// encoded and sent. The test ticks the room itself or lets it run at real-time pace. Packets are
// received on a thread of the room's own. Any thread may call the accessors.
class RoomMediaMixer {
 public:
  // Told of every datagram the room receives or sends (sender's and receiver's loopback ports),
  // on the room's threads.
  using Tap =
      std::function<void(uint16_t fromPort, uint16_t toPort, const uint8_t* bytes, size_t size)>;

  explicit RoomMediaMixer(int members, Tap tap = nullptr);
  ~RoomMediaMixer();

  // False when the sockets or modules could not be made.
  bool ok() const { return ok_; }
  int members() const;
  // The room's RTP port for `member` (RTCP at + 1).
  uint16_t port(int member) const;
  // Where the room sends `member`'s mix: its RTP port on 127.0.0.1.
  void SetMemberDestination(int member, uint16_t rtpPort);
  // Whether the others hear `member` (at first every member is heard).
  void SetMemberHeard(int member, bool heard);
  // Forgets what `member` sent (its received audio and its SSRC as a CSRC) and stops sending to it,
  // so that its place can take a new member.
  bool ResetMember(int member);

  void Tick();
  // Ticks once per `period` of real time (10 ms: real-time pace) until StopPacing.
  void StartPacing(std::chrono::milliseconds period = std::chrono::milliseconds(10));
  void StopPacing();

  // The SSRC the room last received from `member` (0 before its first packet).
  uint32_t MemberSsrc(int member) const;
  // The members that spoke in `listener`'s last mix.
  std::vector<int> MixedFor(int listener) const;
  // The highest absolute sample of any mix sent so far.
  int PeakSample() const;

  RoomMediaMixer(const RoomMediaMixer&) = delete;
  RoomMediaMixer& operator=(const RoomMediaMixer&) = delete;

 private:
  class Member;
  class Source;

  void ReceiveLoop();
  void PaceLoop();

  const Tap tap_;  // before the members, which refer to it
  std::vector<std::unique_ptr<Member>> members_;
  bool ok_ = false;
  mutable std::mutex tickLock_;  // one Tick at a time; guards the mix records
  std::atomic<int> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread receiver_;
  std::mutex paceLock_;
  bool pacing_ = false;  // guarded by paceLock_
  std::chrono::milliseconds pacePeriod_{10};  // guarded by paceLock_
  std::thread pacer_;
};

}  // namespace testbed
