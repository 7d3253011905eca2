// Feeds arbitrary RTP and RTCP datagrams to a playing voice channel with SRTP receive on, for
// each suite, through the channel's socket entry points, pulling playout blocks between them.
// Input: a suite byte, then records of [2-byte length, 1-byte control, datagram]. Control bit 0:
// RTCP; bit 1: protect the datagram first with the suite's test-side session (so that it passes
// the check and reaches the RTP/RTCP module), with the SSRC trailer for RTP; bit 2: pull a
// playout block after it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "voice_engine/main/source/VoEEncryption.h"
#include "voice_engine/main/test/SrtpTestSupport.h"
#include "voice_engine/main/test/VoETestSupport.h"

using namespace tessaromedia;

namespace {

constexpr size_t kMaxDatagram = 2048;

struct Fixture {
  Fixture() {
    engine.Init();
    probe = engine.base->CreateChannel();
    encryption().VrlSrtpInit(probe);  // held for the process
  }
  VoEEncryption& encryption() { return *static_cast<VoiceEngineImpl*>(engine.engine); }
  test::DrivenEngine engine;
  int probe = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture& fixture = *new Fixture;
  if (size == 0) return 0;
  const std::vector<test::SrtpSuiteCase>& suites = test::SrtpSuites();
  const test::SrtpSuiteCase& suite = suites[data[0] % suites.size()];
  VoEBase& base = *fixture.engine.base;
  const int id = base.CreateChannel();
  if (id < 0) return 0;
  voe::Channel& channel = *fixture.engine.channel(id);
  const std::vector<uint8_t> key = test::SrtpKey(test::SrtpKeyBytes(suite), 9);
  const std::string keyText = test::Base64Encode(key);
  if (fixture.encryption().EnableSRTPReceive(id, suite.cipherType, 30, suite.authType,
                                             suite.receiveAuthKeyLength,
                                             suite.receiveAuthTagLength, suite.level,
                                             keyText.c_str(), true) != 0) {
    std::abort();
  }
  base.StartPlayout(id);
  auto peer = std::make_unique<test::PlainSrtpSession>(suite, key, true, 0x01020304);

  FuzzReader reader(data + 1, size - 1);
  while (!reader.Done()) {
    const size_t length = reader.Word() % (kMaxDatagram + 1);
    const uint8_t control = reader.Byte();
    std::vector<uint8_t> datagram = reader.Bytes(length);
    if (datagram.empty()) continue;
    const bool rtcp = (control & 1) != 0;
    if ((control & 2) != 0 && datagram.size() >= (rtcp ? 8u : 12u) && datagram.size() < 1400) {
      datagram[0] = static_cast<uint8_t>((datagram[0] & 0x3F) | 0x80);
      const uint32_t ssrc = 0x01020304;
      const size_t at = rtcp ? 4 : 8;
      for (int b = 0; b < 4; ++b) datagram[at + b] = static_cast<uint8_t>(ssrc >> (24 - 8 * b));
      if (!peer->Protect(datagram, rtcp)) continue;
      if (!rtcp) datagram.insert(datagram.end(), datagram.begin() + 8, datagram.begin() + 12);
    }
    const int8_t* bytes = reinterpret_cast<const int8_t*>(datagram.data());
    const int32_t bytesLength = static_cast<int32_t>(datagram.size());
    if (rtcp) {
      channel.IncomingRTCPPacket(bytes, bytesLength, "127.0.0.1", 5000);
    } else {
      channel.IncomingRTPPacket(bytes, bytesLength, "127.0.0.1", 5000);
    }
    if ((control & 4) != 0) fixture.engine.device.Tick();
  }
  peer.reset();
  base.DeleteChannel(id);
  return 0;
}
