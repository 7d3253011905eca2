// Feeds arbitrary datagrams to an audio RTP/RTCP module with RED, telephone events, header
// extensions, NACK and TMMBR on and a bitrate controller as its bandwidth observer, running the
// periodic work of both on a moving clock between packets.
// Input: records of [2-byte length, 1-byte clock step in ms, datagram].

#include <cstdint>
#include <memory>

#include "module/rtp_rtcp/source/BitrateController.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "system_wrappers/test/SettableClock.h"

using namespace tessaromedia;

namespace {

class QuietObserver : public BitrateObserver {
 public:
  void OnNetworkChanged(uint32_t, uint8_t, uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  test::ManualRtpClock clock(0xFFFFF000u);
  test::RecordingTransport transport;
  test::RecordingCallbacks callbacks;
  RtpRtcp::Configuration configuration;
  configuration.id = 1;
  configuration.audio = true;
  configuration.clock = &clock;
  configuration.outgoingTransport = &transport;
  configuration.randomSeed = 7;
  callbacks.Wire(configuration);
  test::SettableClock controllerClock(0);
  QuietObserver observer;
  std::unique_ptr<BitrateController> controller =
      BitrateController::CreateBitrateController(&controllerClock, true);
  controller->SetBitrateObserver(&observer, 300000, 30000, 2000000);
  std::unique_ptr<RtcpBandwidthObserver> bandwidth = controller->CreateRtcpBandwidthObserver();
  configuration.bandwidthCallback = bandwidth.get();
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
  for (const CodecInst& codec : {test::Codec("PCMU", 0, 8000), test::Codec("red", 127, 8000, 0),
                                 test::Codec("telephone-event", 106, 8000, 0)}) {
    module->RegisterSendPayload(codec);
    module->RegisterReceivePayload(codec);
  }
  module->SetRTCPStatus(kRtcpCompound);
  module->SetNACKStatus(kNackRtcp);
  module->SetTMMBRStatus(true);
  module->SetStorePacketsStatus(true, 100);
  module->SetTelephoneEventStatus(true, true, true);
  module->SetSendREDPayloadType(127);
  module->RegisterReceiveRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1);
  module->RegisterReceiveRtpHeaderExtension(kRtpExtensionAudioLevel, 2);
  module->SetPacketTimeout(100, 200);
  module->SetSendingStatus(true);
  const uint8_t frame[160] = {};
  module->SendOutgoingData(kAudioFrameSpeech, 0, 0, frame, sizeof(frame));

  size_t at = 0;
  while (at + 3 <= size) {
    const size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]) % 1501;
    const uint8_t step = data[at + 2];
    at += 3;
    const size_t take = length < size - at ? length : size - at;
    module->IncomingPacket(data + at, static_cast<uint16_t>(take));
    at += take;
    clock.AdvanceMs(step);
    controllerClock.nowMs += step;
    module->Process();
    controller->Process();
  }
  module.reset();  // before the observer it holds
  return 0;
}
