// Feeds a video RTP/RTCP module (VP8, H.264, I420, red, ulpfec, NACK, a remote bitrate estimator)
// with packets built from the input: generic, VP8, H.264 single units, FU-A and STAP-A, RED with
// media or FEC blocks, and raw datagrams, running its periodic work on a moving clock.
// Input: records of [kind, clock step in ms, sequence step, marker and timestamp step, length,
// payload bytes].

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimatorImpl.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"
#include "testing/media/RtpPeer.h"

using namespace tessaromedia;

namespace {

class QuietObserver : public RemoteBitrateObserver {
 public:
  void UpdateBitrateEstimate(uint32_t, uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  test::ManualRtpClock clock(0xFFFFF000u);
  test::RecordingTransport transport;
  test::RecordingCallbacks callbacks;
  QuietObserver observer;
  RemoteBitrateEstimatorImpl estimator(&observer, 4);
  RtpRtcp::Configuration configuration;
  configuration.id = 1;
  configuration.audio = false;
  configuration.clock = &clock;
  configuration.outgoingTransport = &transport;
  configuration.remoteBitrateEstimator = &estimator;
  configuration.randomSeed = 7;
  callbacks.Wire(configuration);
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
  test::RegisterVideoPayloads(*module);
  module->SetRTCPStatus(kRtcpCompound);
  module->SetNACKStatus(kNackRtcp);
  module->SetREMBStatus(true);
  module->RegisterReceiveRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1);
  module->SetSendingStatus(true);

  static const uint8_t kTypes[] = {test::kVp8PayloadType, test::kH264PayloadType,
                                   test::kI420PayloadType, test::kRedPayloadType,
                                   test::kUlpfecPayloadType, 55};
  FuzzReader reader(data, size);
  uint16_t seq = 0xFFF0;
  uint32_t timestamp = 0xFFFF0000u;
  while (!reader.Done()) {
    const uint8_t kind = reader.Byte();
    clock.AdvanceMs(reader.Byte());
    seq = static_cast<uint16_t>(seq + static_cast<int8_t>(reader.Byte()));
    const uint8_t flags = reader.Byte();
    timestamp += (flags & 0x7F) * 300u;
    const std::vector<uint8_t> payload = reader.Bytes(reader.Word() % 1500);
    std::vector<uint8_t> packet;
    if (kind % 8 == 7) {
      packet = payload;  // a raw datagram
    } else {
      testbed::RtpFields fields;
      fields.marker = (flags & 0x80) != 0;
      fields.payloadType = kTypes[kind % sizeof(kTypes)];
      fields.sequenceNumber = seq;
      fields.timestamp = timestamp;
      fields.ssrc = (kind & 0x40) != 0 ? 0x1234 : 0x5678;
      fields.payload = payload;
      if ((kind & 0x80) != 0) fields.extension = {0x12, 0x00, 0x01, 0x02};
      packet = testbed::BuildRtp(fields);
    }
    module->IncomingPacket(packet.data(), static_cast<uint16_t>(packet.size()));
    module->Process();
    transport.Clear();
    callbacks.Clear();
  }
  return 0;
}
