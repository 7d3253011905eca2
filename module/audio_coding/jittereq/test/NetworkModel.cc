/*
 * Turns a list of sent packets into a time-ordered list of arrivals, drawing each packet's fate
 * from a seeded generator. Transmit takes the sender's sample clock to real time, picks the
 * conditions for that moment, decides loss, then works out delay, stall, reordering and a possible
 * copy, and finally sorts. The loss flags and send times it leaves behind are indexed by sent
 * packet and are overwritten by the next call.
 */
#include "module/audio_coding/jittereq/test/NetworkModel.h"

#include <algorithm>
#include <random>

namespace testbed {

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kDuplicateLagUs = 3000;
constexpr int64_t kReorderLagUs = 1000;

}  // namespace

NetworkModel::NetworkModel(uint32_t seed, int rateHz, double clockPpm,
                           std::vector<NetworkConditions> segments)
    : state_(seed), rateHz_(rateHz), clockPpm_(clockPpm), segments_(std::move(segments)) {
  if (segments_.empty()) segments_.push_back(NetworkConditions{});
}

int64_t NetworkModel::SenderTimeUs(int64_t sample) const {
  const double seconds = static_cast<double>(sample) / rateHz_ / (1.0 + clockPpm_ * 1e-6);
  return static_cast<int64_t>(seconds * kMicrosecondsPerSecond);
}

const NetworkConditions& NetworkModel::ConditionsAt(double seconds) const {
  const NetworkConditions* current = &segments_.front();
  for (const NetworkConditions& segment : segments_) {
    // The last match wins, so segments must be listed in rising fromSeconds; a time before all of
    // them gets the first.
    if (segment.fromSeconds <= seconds) current = &segment;
  }
  return *current;
}

std::vector<Arrival> NetworkModel::Transmit(const std::vector<SentPacket>& packets) {
  std::mt19937_64 random(state_);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  lost_.assign(packets.size(), false);
  sendTimeUs_.assign(packets.size(), 0);
  std::vector<Arrival> arrivals;
  int burstLeft = 0;
  for (size_t k = 0; k < packets.size(); ++k) {
    const int64_t sent = SenderTimeUs(packets[k].sendSample);
    sendTimeUs_[k] = sent;
    const NetworkConditions& c = ConditionsAt(static_cast<double>(sent) / kMicrosecondsPerSecond);
    // Every draw happens for every packet, so that one condition does not shift another's dice.
    const double lossDraw = unit(random);
    const double burstDraw = unit(random);
    const int burstLength =
        c.burstMin + static_cast<int>(unit(random) * (c.burstMax - c.burstMin + 1));
    const double jitterDraw = unit(random);
    const double reorderDraw = unit(random);
    const double duplicateDraw = unit(random);
    // The packet that starts a burst is itself lost. With limits 2 and 6 a draw of 0.5 gives 2 +
    // int(0.5 × 5) = 4 losses.
    if (burstLeft == 0 && burstDraw < c.burstRate) burstLeft = std::min(burstLength, c.burstMax);
    if (burstLeft > 0) {
      --burstLeft;
      lost_[k] = true;
      continue;
    }
    if (lossDraw < c.lossRate) {
      lost_[k] = true;
      continue;
    }
    int64_t arrival =
        sent + int64_t{c.delayMs} * 1000 + static_cast<int64_t>(jitterDraw * c.jitterMs * 1000);
    if (c.spikeEveryMs > 0) {
      // Packets sent during a stall arrive together when it ends.
      const int64_t period = int64_t{c.spikeEveryMs} * 1000;
      const int64_t intoPeriod = sent % period;
      if (intoPeriod < int64_t{c.spikeMs} * 1000) {
        // With 200 ms stalls every 2000 ms and 20 ms delay, a packet sent at 2050 ms is held until
        // 2000 + 200 + 20 = 2220 ms.
        arrival = std::max(
            arrival, sent - intoPeriod + int64_t{c.spikeMs} * 1000 + int64_t{c.delayMs} * 1000);
      }
    }
    if (reorderDraw < c.reorderRate && k + 1 < packets.size()) {
      const int64_t nextSent = SenderTimeUs(packets[k + 1].sendSample);
      // Waiting out the next packet's full jitter plus 1 ms puts this one behind it, unless the
      // next one is itself held up.
      arrival = std::max(arrival,
                         nextSent + int64_t{c.delayMs} * 1000 + c.jitterMs * 1000 + kReorderLagUs);
    }
    arrivals.push_back({arrival, k, false});
    if (duplicateDraw < c.duplicateRate) arrivals.push_back({arrival + kDuplicateLagUs, k, true});
  }
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.timeUs < b.timeUs; });
  // Reseeds for the next call, which then draws a different but still repeatable network.
  state_ = random();
  return arrivals;
}

}  // namespace testbed
