#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "module/audio_coding/jittereq/test/NetworkModel.h"
#include "module/audio_coding/jittereq/test/RtpAudioSender.h"

// The receiving end of the simulated network on virtual time: every 10 ms it first hands over
// each packet that has arrived by then, in arrival order, and then asks for one output block. No
// real time passes. One thread.
namespace testbed {

class VirtualTimeReceiver {
 public:
  using Insert = std::function<void(const SentPacket& packet, const Arrival& arrival)>;
  using Output = std::function<void(int block, int64_t nowUs)>;

  static constexpr int64_t kBlockUs = 10000;

  // Runs `blocks` output cycles, the first at time 0.
  static void Run(const std::vector<SentPacket>& packets, const std::vector<Arrival>& arrivals,
                  int blocks, const Insert& insert, const Output& output);
};

}  // namespace testbed
