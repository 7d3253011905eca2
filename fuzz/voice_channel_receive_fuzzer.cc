// Feeds arbitrary RTP and RTCP datagrams to a playing voice channel with a receive transform,
// payload observation, a STUN callback and NACK on, pulling playout blocks between them.
// Input: records of [2-byte length, 1-byte control, datagram]. Control bit 0: RTCP; bit 1: pull
// a playout block after it; bits 2-7: what the transform answers (its room, shorter, or longer).

#include <cstdint>
#include <cstring>

#include "fuzz/FuzzReader.h"
#include "voice_engine/main/test/VoETestSupport.h"

using namespace tessaromedia;

namespace {

constexpr size_t kMaxDatagram = 2048;

uint8_t transformControl = 0;

void Transform(int, const uint8_t* in, int inLength, uint8_t* out, int& outLength, bool) {
  const int room = outLength;
  const int copied = inLength < room ? inLength : room;
  std::memcpy(out, in, static_cast<size_t>(copied));
  switch (transformControl % 4) {
    case 0:
      outLength = copied;
      break;
    case 1:
      outLength = room;
      break;
    case 2:
      outLength = room + transformControl;
      break;
    default:
      outLength = -transformControl;
      break;
  }
}

void Stun(int, const void*, int, const char*, uint16_t, bool, bool) {}

class Observer : public PayloadProcessor {
 public:
  void ProcessOutgoingPayload(const char*, const uint8_t*, int, uint8_t*, int& outLength,
                              bool) override {
    outLength = 0;
  }
  void ProcessData(const char*, const void* data, int length, int, int, bool) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (int i = 0; i < length; ++i) sum_ += bytes[i];
  }
  void OnDtmfDigit(const char*, char digit) override { sum_ += static_cast<uint8_t>(digit); }

 private:
  uint32_t sum_ = 0;
};

struct Fixture {
  Fixture() { engine.Init(); }
  test::DrivenEngine engine;
  Observer observer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture& fixture = *new Fixture;
  VoEBase& base = *fixture.engine.base;
  const int id = base.CreateChannel();
  if (id < 0) return 0;
  voe::Channel& channel = *fixture.engine.channel(id);
  base.SetReceivePayloadCb(id, Transform);
  base.SetStunCb(id, Stun);
  base.SetPayloadProcessor(id, &fixture.observer, "fuzz", 0);
  base.setProcessData(id, false, true);
  base.SetDtmfCb(id, [](int, char) {});
  channel.SetNACKStatus(true);
  base.StartPlayout(id);

  FuzzReader reader(data, size);
  while (!reader.Done()) {
    const size_t length = reader.Word() % (kMaxDatagram + 1);
    const uint8_t control = reader.Byte();
    transformControl = static_cast<uint8_t>(control >> 2);
    const std::vector<uint8_t> datagram = reader.Bytes(length);
    if (datagram.empty()) continue;
    const int8_t* bytes = reinterpret_cast<const int8_t*>(datagram.data());
    const int32_t bytesLength = static_cast<int32_t>(datagram.size());
    if ((control & 1) != 0) {
      channel.IncomingRTCPPacket(bytes, bytesLength, "127.0.0.1", 5000);
    } else {
      channel.IncomingRTPPacket(bytes, bytesLength, "127.0.0.1", 5000);
    }
    if ((control & 2) != 0) fixture.engine.device.Tick();
  }
  base.DeleteChannel(id);
  return 0;
}
