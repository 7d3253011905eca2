/*
 * Relays UDP datagrams between two endpoints and loses, delays, reorders, duplicates or
 * rate-limits them on the way. One thread polls both sockets and a wake descriptor. Each datagram
 * it reads gets its fate and due time in Schedule, waits in pending_ or as its direction's held
 * datagram, and goes out in SendDue once the clock has reached its time. Records, the capture and
 * new impairments are shared with callers under lock_, while the scheduling state belongs to the
 * relay thread and has no lock.
 */
#include "testing/media/UdpImpairer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

#include "testing/media/LoopbackSocket.h"
#include "testing/media/PcapWriter.h"

namespace testbed {

namespace {

// Larger than any UDP payload, whose length field has 16 bits, so a read does not cut a datagram
// short.
constexpr size_t kMaxDatagram = 65536;
// A held-back datagram that no later one overtakes leaves this long after it was due.
constexpr std::chrono::seconds kReorderHoldLimit(1);

// Gives the raw sockaddr bytes, trying IPv4 before IPv6, and an empty vector when the text is
// neither. The constructor tells the family by the size of the result.
std::vector<uint8_t> SocketAddressOf(const std::string& ip, uint16_t port) {
  std::vector<uint8_t> bytes;
  sockaddr_in in{};
  sockaddr_in6 in6{};
  if (inet_pton(AF_INET, ip.c_str(), &in.sin_addr) == 1) {
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    const auto* raw = reinterpret_cast<const uint8_t*>(&in);
    bytes.assign(raw, raw + sizeof(in));
  } else if (inet_pton(AF_INET6, ip.c_str(), &in6.sin6_addr) == 1) {
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    const auto* raw = reinterpret_cast<const uint8_t*>(&in6);
    bytes.assign(raw, raw + sizeof(in6));
  }
  return bytes;
}

// How long the datagram `message` received waited in its socket: now less the kernel's receive
// time stamp (SO_TIMESTAMPNS, on the wall clock). Zero without a stamp, and when the wall clock
// was set in between.
std::chrono::nanoseconds WaitedInSocket(msghdr& message) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp{};
    // Copied out, as the control data need not be aligned for a timespec.
    std::memcpy(&stamp, CMSG_DATA(header), sizeof(stamp));
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond part may be negative and the sum still holds: from 4.9 s to 5.1 s is 1 s less
    // 800 ms, so 200 ms.
    const std::chrono::nanoseconds waited = std::chrono::seconds(now.tv_sec - stamp.tv_sec) +
                                            std::chrono::nanoseconds(now.tv_nsec - stamp.tv_nsec);
    return waited < std::chrono::nanoseconds(0) || waited > std::chrono::seconds(1)
               ? std::chrono::nanoseconds(0)
               : waited;
  }
  return std::chrono::nanoseconds(0);
}

// Adds one to the eventfd's counter, which makes it readable and ends the relay's poll. Wakes that
// come before the relay reads add up, and one read clears them all. A failed write needs no
// handling: the counter is then full, so the descriptor is readable anyway.
void Wake(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof(one));
}

}  // namespace

// Wakes the relay thread when a manual clock moves, so that datagrams due by then leave.
class UdpImpairer::ClockWaker final : public platform::Clock::Listener {
 public:
  explicit ClockWaker(int wakeFd) : wakeFd_(wakeFd) {}
  void clockAdvanced() override { Wake(wakeFd_); }
  // Atomic because the destructor sets it on the caller's thread while the relay thread tests it.
  std::atomic<bool> stopping{false};

 private:
  const int wakeFd_;
};

// Each early return leaves ok_ false and no thread running; the destructor then closes whatever
// was opened by that point.
UdpImpairer::UdpImpairer(Endpoint a, Endpoint b, Impairment aToB, Impairment bToA, uint64_t seed,
                         platform::Clock& clock)
    : clock_(clock), endpoints_{a, b}, random_(seed) {
  // Index 0 stands for A's side and 1 for B's: fds_[0] takes in what A sends, and destinations_[0]
  // is where that has to go, B's address.
  destinations_[0] = SocketAddressOf(b.ip, b.port);
  destinations_[1] = SocketAddressOf(a.ip, a.port);
  // Both sockets are opened for one family, so an IPv4 endpoint cannot be paired with an IPv6 one.
  if (destinations_[0].empty() || destinations_[0].size() != destinations_[1].size()) return;
  for (int side = 0; side < 2; ++side) {
    const int family = destinations_[0].size() == sizeof(sockaddr_in) ? AF_INET : AF_INET6;
    fds_[side] = OpenLoopbackSocket(family, ports_[side]);
    if (fds_[side] == -1) return;
    // The kernel stamps each datagram as it takes it in: the relay's delay runs from there.
    const int on = 1;
    setsockopt(fds_[side], SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ == -1) return;
  states_[0].impairment = aToB;
  states_[1].impairment = bToA;
  waker_ = std::make_unique<ClockWaker>(wakeFd_);
  clock_.addListener(*waker_);
  ok_ = true;
  // Started last, as Run uses the descriptors, the waker and the impairments without a lock.
  thread_ = std::thread([this] { Run(); });
}

UdpImpairer::~UdpImpairer() {
  if (thread_.joinable()) {
    // Set before the wake: the thread tests the flag after poll returns, and if it missed it there
    // it could go back to waiting without a timeout, and the join would hang.
    waker_->stopping = true;
    Wake(wakeFd_);
    thread_.join();
  }
  // Unregistered before wakeFd_ is closed, so that a later clock advance does not write to a
  // closed or reused descriptor.
  if (waker_) clock_.removeListener(*waker_);
  for (int fd : fds_) {
    if (fd != -1) close(fd);
  }
  if (wakeFd_ != -1) close(wakeFd_);
}

bool UdpImpairer::StartPcap(const std::string& path) {
  // Opened before the lock is taken, so the relay does not wait for the file system. If it fails,
  // a capture already running goes on.
  auto pcap = std::make_unique<PcapWriter>(path);
  if (!pcap->ok()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  pcap_ = std::move(pcap);
  return true;
}

void UdpImpairer::StopPcap() {
  std::lock_guard<std::mutex> hold(lock_);
  pcap_.reset();
}

std::vector<UdpImpairer::Record> UdpImpairer::RecordsFrom(size_t first) const {
  std::lock_guard<std::mutex> hold(lock_);
  // A start at or past the end gives nothing, so a caller can keep passing the count it has read
  // so far.
  if (first >= records_.size()) return {};
  return std::vector<Record>(records_.begin() + static_cast<std::ptrdiff_t>(first), records_.end());
}

std::vector<UdpImpairer::Record> UdpImpairer::Records() const {
  std::lock_guard<std::mutex> hold(lock_);
  return records_;
}

// The predicate runs with lock_ held, so it must not call back into methods that take the lock,
// such as Records or SetImpairment. The limit is real time even when the relay runs on a manual
// clock; false means that the predicate still failed when it ran out.
bool UdpImpairer::WaitFor(const std::function<bool(const std::vector<Record>&)>& predicate,
                          std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, limit, [&] { return predicate(records_); });
}

void UdpImpairer::Run() {
  // Named, so that a benchmark can leave the relay out of what it measures.
  pthread_setname_np(pthread_self(), "UdpImpairer");
  pollfd polled[3] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!waker_->stopping) {
    // Waits without limit when nothing is scheduled, and also when the clock names no real time
    // for the next due point; then a datagram or a wake ends the poll.
    int timeoutMs = -1;
    if (const auto next = NextDue()) {
      if (const auto wake = clock_.realWakeTime(*next)) {
        const auto left = *wake - std::chrono::steady_clock::now();
        // Rounded up: with 0.3 ms left, truncation would give 0 and the loop would spin until the
        // datagram is due. An overdue one gives 0.
        timeoutMs = static_cast<int>(
            std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
      }
    }
    if (poll(polled, 3, timeoutMs) < 0) continue;
    if (polled[2].revents != 0) {
      // Reading resets the counter; left set, it would make every later poll return at once.
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof(count));
    }
    // Sockets are read before anything is sent, so a datagram without delay leaves in the same
    // pass.
    for (int side = 0; side < 2; ++side) {
      if ((polled[side].revents & POLLIN) != 0) Receive(side);
    }
    SendDue();
  }
}

void UdpImpairer::Receive(int side) {
  std::vector<uint8_t> buffer(kMaxDatagram);
  const bool systemClock = &clock_ == &platform::Clock::system();
  // Drains the socket until recvmsg has nothing more to give.
  while (true) {
    // Built anew for each datagram, because recvmsg overwrites the control length with what it
    // filled in.
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t received = recvmsg(fds_[side], &message, MSG_DONTWAIT);
    if (received < 0) return;
    // A manual clock's time does not pass while the datagram waits.
    platform::Clock::TimePoint arrived = clock_.now();
    if (systemClock) {
      // Read 30 ms late, a datagram counts as arrived 30 ms ago, so a delay of 100 ms has 70 ms
      // left to run.
      arrived -= std::chrono::duration_cast<platform::Clock::Duration>(WaitedInSocket(message));
    }
    Schedule(side == 0 ? Direction::kAToB : Direction::kBToA,
             std::vector<uint8_t>(buffer.begin(), buffer.begin() + received), arrived);
  }
}

// Decides one datagram's loss, bursts first and independent loss only outside them. Rates of 0 for
// burst start and loss draw no random number. Both directions draw from the same generator, so a
// seed replays the same fates only when the datagrams are read in the same order.
bool UdpImpairer::Lost(DirectionState& state) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const Impairment& impairment = state.impairment;
  if (!state.inBurst && impairment.burstStartRate > 0 &&
      uniform(random_) < impairment.burstStartRate) {
    state.inBurst = true;
  }
  if (state.inBurst) {
    // Drawn on a datagram that is itself lost, so a burst has at least one; a rate of 0.25 gives
    // four on average.
    if (uniform(random_) < impairment.burstEndRate) state.inBurst = false;
    return true;
  }
  return impairment.lossRate > 0 && uniform(random_) < impairment.lossRate;
}

void UdpImpairer::SetImpairment(Direction direction, const Impairment& impairment) {
  std::lock_guard<std::mutex> hold(lock_);
  // Only parked here; Schedule takes it over at the direction's next datagram, so states_ stays
  // with the relay thread. A second call before then replaces the first.
  newImpairments_[direction == Direction::kAToB ? 0 : 1] = impairment;
}

// Applies loss, then the link rate, then delay and jitter, and last duplication and reordering. A
// lost datagram takes no time on the link.
void UdpImpairer::Schedule(Direction direction, std::vector<uint8_t> bytes,
                           platform::Clock::TimePoint arrived) {
  const int side = direction == Direction::kAToB ? 0 : 1;
  DirectionState& state = states_[side];
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (newImpairments_[side].has_value()) {
      state.impairment = *newImpairments_[side];
      newImpairments_[side].reset();
    }
  }
  const Impairment& impairment = state.impairment;
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const platform::Clock::TimePoint now = arrived;
  Record record{
      direction, state.arrivals++, bytes.size(), Fate::kForwarded, false, false, now, now, now, 0,
      0, 0, {}};
  record.head.assign(bytes.begin(),
                     bytes.begin() + static_cast<long>(std::min(bytes.size(), kHeadBytes)));

  platform::Clock::TimePoint due = now;
  bool dropped = Lost(state);
  if (!dropped && impairment.rateBitsPerSecond > 0) {
    // A datagram starts when the link is free. At 80000 bit/s, 1000 bytes take 100 ms, so of two
    // arriving together the first is due after 100 ms and the second after 200 ms.
    const auto start = std::max(now, state.linkFree);
    // The time the link stays busy, turned into bytes: 200 ms at 80000 bit/s is 2000 bytes.
    // Another 1000 would make 3000, so a limit of 2500 drops it and linkFree stays as it was.
    const double backlogBytes =
        std::chrono::duration<double>(start - now).count() * impairment.rateBitsPerSecond / 8;
    if (impairment.queueLimitBytes > 0 &&
        backlogBytes + bytes.size() > impairment.queueLimitBytes) {
      record.fate = Fate::kQueueDropped;
    } else {
      const auto transmission = std::chrono::duration_cast<platform::Clock::Duration>(
          std::chrono::duration<double>(bytes.size() * 8.0 / impairment.rateBitsPerSecond));
      state.linkFree = start + transmission;
      due = state.linkFree;
    }
  } else if (dropped) {
    record.fate = Fate::kLost;
  }
  if (record.fate == Fate::kForwarded) {
    // Added after linkFree is set, so a delayed datagram does not keep the link busy.
    due += impairment.delay;
    // Drawn for each datagram on its own, so a later one may fall due first and overtake.
    if (impairment.jitter.count() > 0) {
      std::uniform_int_distribution<int64_t> extra(0, impairment.jitter.count());
      due += std::chrono::microseconds(extra(random_));
    }
    record.due = due;
    record.duplicated = impairment.duplicateRate > 0 && uniform(random_) < impairment.duplicateRate;
    // A direction has one slot for a held datagram, so none is held back while it is taken.
    record.reordered =
        !state.holding && impairment.reorderRate > 0 && uniform(random_) < impairment.reorderRate;
  }

  size_t index = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Pending keeps an index, since growing records_ can move its elements.
    index = records_.size();
    records_.push_back(record);
    changed_.notify_all();
  }
  if (record.fate != Fate::kForwarded) return;
  Pending pending{index, direction, std::move(bytes), due, 0, record.duplicated ? 2 : 1};
  if (record.reordered) {
    state.held = std::move(pending);
    state.holding = true;
    return;
  }
  pending.order = scheduled_++;
  pending_.push_back(std::move(pending));
  // Reached only by a forwarded datagram that was not held itself; a dropped one leaves the held
  // one waiting. Held for 50 ms with this one due at 55, it moves to 55 and the higher order
  // number puts it behind; already due at 60, it stays there.
  if (state.holding) {
    // The held datagram leaves right behind this one.
    state.held.due = std::max(state.held.due, due);
    state.held.order = scheduled_++;
    pending_.push_back(std::move(state.held));
    state.holding = false;
  }
}

// Scans everything, as pending_ is sorted only in SendDue. Empty when nothing waits.
std::optional<platform::Clock::TimePoint> UdpImpairer::NextDue() const {
  std::optional<platform::Clock::TimePoint> next;
  for (const Pending& pending : pending_) {
    if (!next || pending.due < *next) next = pending.due;
  }
  for (const DirectionState& state : states_) {
    if (!state.holding) continue;
    const auto release = state.held.due + kReorderHoldLimit;
    if (!next || release < *next) next = release;
  }
  return next;
}

void UdpImpairer::SendDue() {
  const platform::Clock::TimePoint now = clock_.now();
  for (DirectionState& state : states_) {
    // Nothing overtook it in time, so it is released by itself, on the relay's clock.
    if (state.holding && state.held.due + kReorderHoldLimit <= now) {
      state.held.order = scheduled_++;
      pending_.push_back(std::move(state.held));
      state.holding = false;
    }
  }
  std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  size_t sentCount = 0;
  for (; sentCount < pending_.size() && pending_[sentCount].due <= now; ++sentCount) {
    Pending& pending = pending_[sentCount];
    // A's datagrams leave by the socket facing B, fds_[1], for destinations_[0], which is B's
    // address.
    const int side = pending.direction == Direction::kAToB ? 1 : 0;
    const std::vector<uint8_t>& destination = destinations_[1 - side];
    {
      // Written before the send: on the loopback the send delivers at once and wakes the
      // receiver, which may act on the datagram before this thread runs again. Once an endpoint
      // has a datagram, the records and the capture hold it as sent.
      std::lock_guard<std::mutex> hold(lock_);
      Record& record = records_[pending.record];
      if (record.sent == 0) record.left = clock_.now();
      record.sent += pending.copies;
      changed_.notify_all();
      if (pcap_ != nullptr) {
        // The relay binds the loopback of the endpoints' family. A's datagrams leave through the
        // B-facing socket (side 1) to B, B's through the A-facing one to A.
        const Endpoint& to = endpoints_[side];
        for (int copy = 0; copy < pending.copies; ++copy) {
          pcap_->Write(to.ip, ports_[side], to.ip, to.port, pending.bytes.data(),
                       pending.bytes.size());
        }
      }
    }
    int failed = 0;
    for (int copy = 0; copy < pending.copies; ++copy) {
      if (sendto(fds_[side], pending.bytes.data(), pending.bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(destination.data()),
                 static_cast<socklen_t>(destination.size())) < 0) {
        ++failed;
      }
    }
    // The lock is released during the sends and taken again to count the results. delivered
    // includes the refused copies, which failedSends counts separately.
    std::lock_guard<std::mutex> hold(lock_);
    records_[pending.record].delivered += pending.copies;
    records_[pending.record].failedSends += failed;
    changed_.notify_all();
  }
  // Erased only after the loop, which holds references into the vector; sorting has put what was
  // sent at the front.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sentCount));
}

}  // namespace testbed
