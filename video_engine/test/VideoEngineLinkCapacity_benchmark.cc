// The send rate following the link's capacity down and up (./run bench): two engines in one
// process, 640x480 VP8 at 30 frames a second with NACK, A's media through a relay of 2 Mbit/s
// (40 kB queue, 20 ms), narrowed to 300 kbit/s (6 kB queue) for 10 s, then widened again.
// Rates are read on the relay's arrival clock over the last second (the sender's own count lags:
// it read 965 kbit/s once while 180 kbit/s reached the relay).
//
// down_s: the narrowing to 330 kbit/s or less at the relay (at most 5 s counted; -1: not within).
// narrow_kbit: what reaches the relay 5 s after that; narrow_frames: the pictures delivered in
// those 5 s (at 10 a second or more, 50).
// up_s: the widening to over 600 kbit/s at the relay (at most 30 s counted; -1: not within).
//
// What the climb is made of, read from the REMB values in an RTCP capture at a load of 25: the
// narrowed link's queue overflows, the sender's loss-based control cuts at every report of over
// 10 % loss, to 8-310 kbit/s at the relay after 5 s (under 215 in 6 of 8 runs), and the
// receiver's estimate settles at 0.9 times that; after the widening the drained queue reads as
// under-use and holds the estimate (13 s in one run), then it grows 1-3 % a second, its increase
// factor falling towards 1.005 a second as the detector's noise variance grows (at best, with no
// noise and reports a second apart, about 1.05). The noise comes mostly from the sender: a frame
// leaves after its encoding, which a loaded host stretches. On a quiet host: 290 kbit/s within
// 5 s, 135 frames in 5 s of the narrow link, back above 600 kbit/s 13 s after the widening.

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "video_engine/test/VideoEngineLink.h"

namespace vietest {
namespace {

using CapacityClock = std::chrono::steady_clock;

constexpr uint64_t kNarrowBits = 300000;
constexpr uint64_t kDownBits = 330000;
constexpr uint64_t kUpBits = 600000;

// A's media as the relay receives it, on the relay's own arrival clock: bits per second over
// the last second. Reads only the records that are new since the last reading.
class RelayRate {
 public:
  explicit RelayRate(testbed::UdpImpairer& relay) : relay_(relay) {}
  uint64_t BitsPerSecond() {
    const std::vector<testbed::UdpImpairer::Record> fresh = relay_.RecordsFrom(seen_);
    seen_ += fresh.size();
    for (const testbed::UdpImpairer::Record& record : fresh) {
      if (record.direction != testbed::UdpImpairer::Direction::kAToB) continue;
      window_.emplace_back(record.arrived, record.bytes);
      bytes_ += record.bytes;
    }
    const auto now = CapacityClock::now();
    while (!window_.empty() && now - window_.front().first > std::chrono::seconds(1)) {
      bytes_ -= window_.front().second;
      window_.pop_front();
    }
    return bytes_ * 8;
  }
  // Seconds until the rate satisfies `holds`, polled every 100 ms; -1 when `limit` passed first.
  double SecondsUntil(const std::function<bool(uint64_t)>& holds, std::chrono::seconds limit) {
    const auto start = CapacityClock::now();
    while (!holds(BitsPerSecond())) {
      if (CapacityClock::now() - start > limit) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::chrono::duration<double>(CapacityClock::now() - start).count();
  }

 private:
  testbed::UdpImpairer& relay_;
  size_t seen_ = 0;
  std::deque<std::pair<CapacityClock::time_point, size_t>> window_;
  uint64_t bytes_ = 0;  // in the window
};

void SendRateFollowsTheLinkCapacity(benchmark::State& state) {
  for (auto _ : state) {
    LinkConfig config;
    config.width = 640;
    config.height = 480;
    config.startKbit = 1500;
    config.maxKbit = 2000;
    config.protection = LinkProtection::kNack;
    config.aToB.rateBitsPerSecond = 2000000;
    config.aToB.queueLimitBytes = 40000;
    config.aToB.delay = std::chrono::milliseconds(20);
    VideoEngineLink link(config);
    if (!link.ok()) {
      state.SkipWithError(("the link did not start: " + link.setUpError()).c_str());
      return;
    }
    link.Start();
    std::this_thread::sleep_for(std::chrono::seconds(9));  // the stream settles in real time

    RelayRate relayRate(link.rtp());
    testbed::Impairment narrow = config.aToB;
    narrow.rateBitsPerSecond = kNarrowBits;
    narrow.queueLimitBytes = 6000;
    link.rtp().SetImpairment(testbed::UdpImpairer::Direction::kAToB, narrow);
    const double downSeconds = relayRate.SecondsUntil(
        [](uint64_t rate) { return rate <= kDownBits; }, std::chrono::seconds(5));
    const size_t framesBefore = link.consumerB().Count();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const size_t narrowFrames = link.consumerB().Count() - framesBefore;
    const uint64_t narrowBits = relayRate.BitsPerSecond();

    link.rtp().SetImpairment(testbed::UdpImpairer::Direction::kAToB, config.aToB);
    const double upSeconds = relayRate.SecondsUntil([](uint64_t rate) { return rate > kUpBits; },
                                                    std::chrono::seconds(30));
    link.Stop();

    state.counters["down_s"] = downSeconds;
    state.counters["narrow_kbit"] = static_cast<double>(narrowBits) / 1000;
    state.counters["narrow_frames"] = static_cast<double>(narrowFrames);
    state.counters["up_s"] = upSeconds;
  }
}
BENCHMARK(SendRateFollowsTheLinkCapacity)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vietest
