#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/source/SSRCDatabase.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"

namespace tessaromedia::test {

// Two audio modules, A and B, on one manual clock, each sending into its own recording transport;
// Pump hands what each sent to the other, never inside a send. PCMU (0) and telephone-event (106)
// are registered both ways, RTCP is compound and the random generators are seeded. `configure`
// may change each module's configuration (module id 1 is A, 2 is B) before it is made.
struct ModulePair {
  using Configure = std::function<void(int32_t id, RtpRtcp::Configuration& configuration)>;

  explicit ModulePair(bool audio = true, uint32_t startMs = 1000000,
                      const Configure& configure = nullptr)
      : clock(startMs) {
    a = Make(1, audio, transportA, callbacksA, 11, configure);
    b = Make(2, audio, transportB, callbacksB, 22, configure);
  }
  ~ModulePair() {
    a.reset();
    b.reset();
  }

  std::unique_ptr<RtpRtcp> Make(int32_t id, bool audio, RecordingTransport& transport,
                                RecordingCallbacks& callbacks, uint64_t seed,
                                const Configure& configure = nullptr) {
    RtpRtcp::Configuration configuration;
    configuration.id = id;
    configuration.audio = audio;
    configuration.clock = &clock;
    configuration.outgoingTransport = &transport;
    configuration.randomSeed = seed;
    callbacks.Wire(configuration);
    if (configure) configure(id, configuration);
    std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
    if (audio) {
      for (const CodecInst& codec : {Codec("PCMU", 0, 8000), Codec("telephone-event", 106, 8000, 0),
                                     Codec("CN", 13, 8000, 0)}) {
        module->RegisterSendPayload(codec);
        module->RegisterReceivePayload(codec);
      }
    }
    module->SetRTCPStatus(kRtcpCompound);
    return module;
  }

  // Delivers both ways until nothing is left in flight.
  void Pump() {
    while (transportA.DeliverTo(*b) + transportB.DeliverTo(*a) > 0) {
    }
  }
  // Advances the clock in 5 ms steps, running both modules' periodic work and pumping.
  void Run(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 5) {
      clock.AdvanceMs(5);
      a->Process();
      b->Process();
      Pump();
    }
  }
  // One 20 ms PCMU frame from A with RTP time `timestamp` (160 bytes of `fill`).
  int32_t SendFrameA(uint32_t timestamp, uint8_t fill = 0x55) {
    const std::vector<uint8_t> payload(160, fill);
    return a->SendOutgoingData(kAudioFrameSpeech, 0, timestamp, payload.data(),
                               static_cast<uint32_t>(payload.size()));
  }

  ManualRtpClock clock;
  RecordingTransport transportA;
  RecordingTransport transportB;
  RecordingCallbacks callbacksA;
  RecordingCallbacks callbacksB;
  std::unique_ptr<RtpRtcp> a;
  std::unique_ptr<RtpRtcp> b;
};

}  // namespace tessaromedia::test
