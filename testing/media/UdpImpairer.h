#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace testbed {

class PcapWriter;

// What a direction of the relay does to its datagrams. Probabilities are per datagram.
struct Impairment {
  double lossRate = 0;        // independent random loss
  double burstStartRate = 0;  // a loss burst begins (its first datagram is lost)
  double burstEndRate = 1;    // each further datagram of a burst is lost, then the burst ends
                              // with this probability (mean burst length 1 / rate)
  std::chrono::microseconds delay{0};
  std::chrono::microseconds jitter{0};  // uniform extra delay in [0, jitter]
  double reorderRate = 0;               // the datagram is held back and leaves after the next one
  double duplicateRate = 0;             // the datagram leaves twice
  uint64_t rateBitsPerSecond = 0;       // link rate; 0: no cap
  size_t queueLimitBytes = 0;           // bytes waiting for the capped link; 0: no limit
};

// A seeded relay between two UDP endpoints A and B on the loopback: A sends to portA() and its
// datagrams leave from portB() towards B, and the other way round, each direction impaired on
// its own. Its time is a platform clock: a ManualClock the test advances (nothing leaves before
// the test moves time on) or the system clock. It records every datagram's fate. Any thread;
// the relay runs on its own thread. Destroy it before the clock it was given.
class UdpImpairer {
 public:
  enum class Direction { kAToB, kBToA };
  enum class Fate { kForwarded, kLost, kQueueDropped };
  struct Record {
    Direction direction;
    uint64_t index;  // arrival order within its direction, from 0
    size_t bytes;
    Fate fate;
    bool duplicated;
    bool reordered;
    // When it reached the relay's socket: on the system clock the kernel's receive time, so that
    // a relay thread that reads late neither hides the wait nor adds it to the delay.
    platform::Clock::TimePoint arrived;
    platform::Clock::TimePoint due;   // when it leaves (forwarded only)
    platform::Clock::TimePoint left;  // when its first copy was handed to the socket
    int sent;                         // copies handed to the socket so far
    int delivered;                    // of those, copies whose send returned: on the loopback,
                                      // in the endpoint's socket ahead of anything sent later
    int failedSends;                  // of those, copies the relay's socket refused
    std::vector<uint8_t> head;        // the first kHeadBytes of the datagram (an RTP header)
  };
  static constexpr size_t kHeadBytes = 12;
  struct Endpoint {
    std::string ip;  // "127.0.0.1" or "::1"
    uint16_t port;
  };

  UdpImpairer(Endpoint a, Endpoint b, Impairment aToB, Impairment bToA, uint64_t seed,
              platform::Clock& clock = platform::Clock::system());
  ~UdpImpairer();

  bool ok() const { return ok_; }
  // Where A sends (B's datagrams come to A from here), and where B sends.
  uint16_t portA() const { return ports_[0]; }
  uint16_t portB() const { return ports_[1]; }

  // Replaces a direction's impairment for the datagrams that reach the relay from now on (a
  // capacity step, for instance); what is queued or held keeps its schedule.
  void SetImpairment(Direction direction, const Impairment& impairment);

  // From now on every datagram the relay hands to a socket is also written into a pcap file at
  // `path` (as sent from the relay's port to its endpoint), until StopPcap or the relay's end.
  // False when the file cannot be made.
  bool StartPcap(const std::string& path);
  void StopPcap();

  std::vector<Record> Records() const;
  // The records from index `first` on (a long run reads only what is new).
  std::vector<Record> RecordsFrom(size_t first) const;
  bool WaitFor(const std::function<bool(const std::vector<Record>&)>& predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  UdpImpairer(const UdpImpairer&) = delete;
  UdpImpairer& operator=(const UdpImpairer&) = delete;

 private:
  struct Pending {
    size_t record;
    Direction direction;
    std::vector<uint8_t> bytes;
    platform::Clock::TimePoint due;
    uint64_t order;  // ties leave in the order they were scheduled
    int copies;
  };
  struct DirectionState {
    Impairment impairment;
    uint64_t arrivals = 0;
    bool inBurst = false;
    platform::Clock::TimePoint linkFree{};
    size_t queuedBytes = 0;
    bool holding = false;  // a reordered datagram waits for the next one
    Pending held;
  };
  class ClockWaker;

  void Run();
  void Receive(int side);
  void Schedule(Direction direction, std::vector<uint8_t> bytes,
                platform::Clock::TimePoint arrived);
  bool Lost(DirectionState& state);
  void SendDue();
  std::optional<platform::Clock::TimePoint> NextDue() const;

  platform::Clock& clock_;
  bool ok_ = false;
  int fds_[2] = {-1, -1};
  uint16_t ports_[2] = {};
  int wakeFd_ = -1;
  std::vector<uint8_t> destinations_[2];  // sockaddr of B (for A's datagrams) and of A
  Endpoint endpoints_[2];                 // A and B

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Record> records_;                  // Guarded by lock_.
  std::optional<Impairment> newImpairments_[2];  // Guarded by lock_.
  std::unique_ptr<PcapWriter> pcap_;             // Guarded by lock_.

  // Relay thread only.
  std::mt19937_64 random_;
  DirectionState states_[2];
  std::vector<Pending> pending_;
  uint64_t scheduled_ = 0;

  std::unique_ptr<ClockWaker> waker_;
  std::thread thread_;
};

}  // namespace testbed
