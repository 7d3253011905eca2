// Feeds arbitrary datagrams into both sockets' intake of a receiving video channel with the STUN
// and conference callbacks set and NACK on, while its decoding thread decodes.
// Input: records of [2-byte length, 1-byte control, datagram]. Control bit 0: RTCP port; bit 1:
// from a host other than the send destination.

#include <cstdint>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "module/interface/VideoCodec.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "video_engine/test/ViETestSupport.h"

using namespace tessaromedia;

namespace {

constexpr size_t kMaxDatagram = 2048;

void Stun(int, const void*, int, const char*, uint16_t, bool, bool) {}
int Conference(int, int, int) { return 0; }

struct Fixture {
  Fixture() {
    const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
    engine.base().CreateChannel(id);
    engine.WithChannel(id, [&](ViEChannel& channel, ViEEncoder&) {
      for (uint8_t codec = 0; codec < VideoCodingModule::NumberOfCodecs(); ++codec) {
        VideoCodec settings{};
        VideoCodingModule::Codec(codec, &settings);
        channel.SetReceiveCodec(settings);
      }
      if (ports.size() == 2) {
        channel.SetLocalReceiver(ports[0], ports[1], "127.0.0.1");
        channel.SetSendDestination("127.0.0.1", ports[0], ports[1], 0, 0);
      }
      channel.setStunCb(Stun);
      channel.setVideoConfCb(Conference);
      channel.SetNACKStatus(true);
    });
    engine.base().StartReceive(id);
  }
  vietest::Engine engine;
  int id = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture& fixture = *new Fixture;
  FuzzReader reader(data, size);
  fixture.engine.WithChannel(fixture.id, [&](ViEChannel& channel, ViEEncoder&) {
    while (!reader.Done()) {
      size_t length = reader.Word() % kMaxDatagram;
      const uint8_t control = reader.Byte();
      std::vector<uint8_t> datagram = reader.Bytes(length);
      if (datagram.empty()) break;
      const char* from = (control & 2) != 0 ? "10.0.0.9" : "127.0.0.1";
      const int8_t* bytes = reinterpret_cast<const int8_t*>(datagram.data());
      const int32_t count = static_cast<int32_t>(datagram.size());
      if ((control & 1) != 0) {
        channel.IncomingRTCPPacket(bytes, count, from, 9);
      } else {
        channel.IncomingRTPPacket(bytes, count, from, 9);
      }
    }
  });
  return 0;
}
