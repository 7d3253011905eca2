#pragma once

#include <cstdint>
#include <vector>

#include "module/audio_coding/jittereq/test/RtpAudioSender.h"

// The network between sender and receiver, seeded: each packet gets a delay (fixed, uniform
// jitter, delay spikes), may be lost (at random or in bursts), held back behind the next one
// (reordering) or delivered twice, and the sender's clock may run fast or slow. Conditions may
// change at set times. It keeps the truth: when each packet was sent and arrived, and which were
// lost. Deterministic for its seed; one thread.
namespace testbed {

struct NetworkConditions {
  double fromSeconds = 0;  // conditions hold from this sender time on
  int delayMs = 0;
  int jitterMs = 0;      // a uniform extra delay of 0..jitterMs per packet
  int spikeEveryMs = 0;  // 0: no spikes; else a delivery stall of spikeMs this often
  int spikeMs = 0;
  double lossRate = 0;   // independent losses
  double burstRate = 0;  // chance per packet that a burst of losses starts
  int burstMin = 2;
  int burstMax = 6;
  double reorderRate = 0;    // the packet arrives after the next one
  double duplicateRate = 0;  // a second copy arrives a little later
};

struct Arrival {
  int64_t timeUs = 0;
  size_t packet = 0;  // index into the sent packets
  bool duplicate = false;
};

class NetworkModel {
 public:
  // `clockPpm` > 0: the sender's clock runs fast (its 20 ms pass in less real time).
  NetworkModel(uint32_t seed, int rateHz, double clockPpm, std::vector<NetworkConditions> segments);

  // Arrivals of every delivered packet (and copy), in arrival order.
  std::vector<Arrival> Transmit(const std::vector<SentPacket>& packets);

  // Real time (µs) at which a sample of the sender's clock is reached.
  int64_t SenderTimeUs(int64_t sample) const;

  // The truth of the last Transmit, per packet.
  const std::vector<bool>& lost() const { return lost_; }
  const std::vector<int64_t>& sendTimeUs() const { return sendTimeUs_; }

 private:
  const NetworkConditions& ConditionsAt(double seconds) const;

  uint64_t state_;
  int rateHz_;
  double clockPpm_;
  std::vector<NetworkConditions> segments_;
  std::vector<bool> lost_;
  std::vector<int64_t> sendTimeUs_;
};

}  // namespace testbed
