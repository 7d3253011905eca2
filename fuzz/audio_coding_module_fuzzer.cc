// Received packets from outside into the audio coding module: random payloads, payload types
// (every registered one and others), sizes up to past the module's packet size, sequence numbers,
// timestamps and channel counts, between playout at every device rate, with the retransmission
// store switched on and off and its process pass run on a clock the input advances.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/source/NetworkStatisticsReport.h"
#include "module/audio_coding/main/test/AudioCodingModuleTestSupport.h"
#include "module/audio_coding/main/test/ModuleLink.h"

namespace {

using namespace tessaromedia;

// The elements are single bytes, so sizeof gives their count, 14. The unregister branch below
// writes that 14 out and has to change with the table.
constexpr uint8_t kPayloadTypes[] = {0, 8, 110, 118, 105, 18, 13, 98, 99, 106, 97, 111, 127, 55};
constexpr int32_t kPlayoutRates[] = {-1, 8000, 16000, 32000, 44000, 48000};
// Each step uses up at least one byte, so the loop ends anyway; this bounds the time a long input
// can take.
constexpr int kMaxSteps = 3000;

// Also called in the middle of a run, to bring back codecs that an earlier step unregistered.
void RegisterReceiveCodecs(AudioCodingModule& module) {
  const uint8_t count = AudioCodingModule::NumberOfCodecs();
  for (uint8_t i = 0; i < count; ++i) {
    CodecInst codec;
    AudioCodingModule::Codec(i, codec);
    module.RegisterReceiveCodec(codec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in(data, size);
  // Declared before the module, which is given its address, so that it is destroyed after it.
  testbed::SimulatedClock clock;
  acm_test::ModulePtr module = acm_test::NewModule(1, &clock);
  RegisterReceiveCodecs(*module);
  // Seven bytes set the starting state: one here, two for the sequence number, four for the
  // timestamp. An input no longer than that runs no steps.
  module->EnableLostRetrans(in.Byte() & 1);
  uint16_t sequenceNumber = in.Word();
  uint32_t timestamp = in.Long();
  AudioFrame frame;
  for (int step = 0; !in.Done() && step < kMaxSteps; ++step) {
    // The low three bits pick the action, the high ones modify a packet: 0xA1 gives case 1, a
    // packet with a two-byte length (0x80) and a declared size of -1 (0x20).
    const uint8_t op = in.Byte();
    switch (op % 8) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const uint8_t payloadType = kPayloadTypes[in.Byte() % sizeof(kPayloadTypes)];
        // The step is signed, so numbers repeat, go back or wrap: byte 0 gives a duplicate, 0xFF
        // one less, and 0 less one becomes 65535.
        sequenceNumber = static_cast<uint16_t>(sequenceNumber + static_cast<int8_t>(in.Byte()));
        timestamp += static_cast<uint32_t>(static_cast<int16_t>(in.Word()));
        const size_t length = (op & 0x80) ? in.Word() % 2700 : in.Byte();
        const std::vector<uint8_t> payload = in.Bytes(length);
        ParsedRtpHeader header = acm_test::RtpHeader(payloadType, sequenceNumber, timestamp,
                                                     static_cast<uint8_t>(in.Byte() % 3));
        if (op & 0x40) header.ssrc ^= 0x77;
        // Taken from the payload, not from `length`, because Bytes returns fewer when the input
        // runs out.
        const int32_t declared = (op & 0x20) ? -1 : static_cast<int32_t>(payload.size());
        module->IncomingPacket(payload.data(), declared, header, in.Word() % 3000);
        break;
      }
      case 4:
      case 5: {
        const int blocks = 1 + in.Byte() % 8;
        const int32_t rate = kPlayoutRates[in.Byte() % 6];
        for (int b = 0; b < blocks; ++b) module->PlayoutData10Ms(rate, frame);
        break;
      }
      case 6:
        // The added 1 keeps time moving even on a zero byte; a step is 1 to 256 ms.
        clock.nowMs += in.Byte() + 1;
        if (module->TimeUntilNextProcess() <= 0) module->Process();
        break;
      default: {
        // One byte both picks the action (its low two bits) and supplies its argument: 5
        // unregisters entry 5, type 18, while 0x10 switches retransmission on and 0 switches it
        // off.
        const uint8_t choice = in.Byte();
        if (choice % 4 == 0) module->EnableLostRetrans(choice & 0x10);
        if (choice % 4 == 1) module->UnregisterReceiveCodec(kPayloadTypes[choice % 14]);
        if (choice % 4 == 2) RegisterReceiveCodecs(*module);
        if (choice % 4 == 3) {
          const std::vector<uint8_t> payload = in.Bytes(in.Byte());
          module->IncomingPayload(payload.data(), static_cast<int32_t>(payload.size()),
                                  kPayloadTypes[in.Byte() % sizeof(kPayloadTypes)], in.Long());
        }
        break;
      }
    }
  }
  NetworkStatisticsReport statistics;
  module->NetworkStatistics(statistics);
  return 0;
}
