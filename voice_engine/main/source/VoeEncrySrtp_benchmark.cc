// SrtpCall: a channel's protected send and receive paths beside bare libsrtp and the modules.
//
// Send: a 20 ms PCMU packet through the channel's transport step (SRTP protection, SSRC trailer,
// UDP transport) beside bare srtp_protect and sendto of the same packet to the same sink.
// Budget: srtp_send_vs_bare <= 1.5.
// Receive: a protected packet through the channel's socket entry (trailer, srtp_unprotect, the
// RTP/RTCP module, the coding module) beside bare srtp_unprotect and the module's IncomingPacket
// on a second channel's module. Budget: srtp_receive_vs_bare <= 1.5.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoEEncryption.h"
#include "voice_engine/main/source/VoEIds.h"
#include "voice_engine/main/test/SrtpTestSupport.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

using BenchClock = std::chrono::steady_clock;

// 4000 packets in 5 rounds use sequence numbers 1 to 20000 on each path, which fits 16 bits
// without wrapping. Raising either constant has to keep the product below 65536.
constexpr int kPacketsPerRound = 4000;
constexpr int kRounds = 5;

// A UDP socket on the loopback that nobody reads: the kernel drops what does not fit.
struct SrtpBenchSink {
  SrtpBenchSink() {
    // Binding to port 0 lets the kernel pick a free port, and getsockname then reads back which
    // one it was.
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    to = address;
  }
  ~SrtpBenchSink() { close(fd); }
  int fd = -1;
  // In host byte order, as the engine's SetSendDestination takes it, while `to` holds the same
  // address in network order for sendto.
  uint16_t port = 0;
  sockaddr_in to{};
};

// The timestamp advances by 160 samples per packet, 20 ms at 8 kHz: sequence 3 has timestamp 480.
std::vector<uint8_t> SrtpBenchPacket(uint16_t sequence, uint32_t ssrc) {
  testbed::RtpFields fields;
  fields.sequenceNumber = sequence;
  fields.timestamp = sequence * 160u;
  fields.ssrc = ssrc;
  fields.payload.assign(160, 0x55);
  return testbed::BuildRtp(fields);
}

// Patches the sequence number in place, high byte first: 0x1234 is stored as 0x12, 0x34. The
// packet must have at least 4 bytes. The timestamp stays as built, so reusing one packet costs the
// timed loops very little.
void SetSequence(std::vector<uint8_t>& packet, uint16_t sequence) {
  packet[2] = static_cast<uint8_t>(sequence >> 8);
  packet[3] = static_cast<uint8_t>(sequence);
}

double Seconds(BenchClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times the channel and the bare path in turn within each round and keeps the fastest round of
// each, which damps disturbances from the rest of the machine. Engine, channels and keys are set
// up once, outside the measured loop.
void BM_SrtpCall(benchmark::State& state) {
  const test::SrtpSuiteCase& suite = test::SrtpSuites()[0];
  // 30 bytes are a 16-byte AES-128 key and a 14-byte salt. The suite taken above has to agree with
  // the numbers passed to the enable calls below, or the bare sessions would do different work.
  const std::vector<uint8_t> key = test::SrtpKey(30, 1);
  const std::string keyText = test::Base64Encode(key);
  SrtpBenchSink sink;
  test::DrivenEngine engine;
  VoEEncryption& encryption = *static_cast<VoiceEngineImpl*>(engine.engine);
  int port = 0;
  int barePort = 0;
  const bool initialised = engine.Init() == 0;
  // Stays -1 when Init failed, so the check below ends in the error branch without touching a
  // channel.
  const int sending = initialised ? engine.ReceivingChannel(port) : -1;
  const int bare = initialised ? engine.ReceivingChannel(barePort) : -1;
  // The order counts: the library is initialised before the enable calls that create sessions. The
  // 80-bit tag is selected by authKeyLength 0 when sending but by authTagLength 0 when receiving,
  // which is why the two argument lists differ.
  if (sending < 0 || bare < 0 || encryption.VrlSrtpInit(sending) != 0 ||
      engine.base->SetSendDestination(sending, sink.port, "127.0.0.1") != 0 ||
      encryption.EnableSRTPSend(sending, 1, 30, 3, 0, 10, 3, keyText.c_str(), 0, true) != 0 ||
      encryption.EnableSRTPReceive(sending, 1, 30, 3, 0, 0, 3, keyText.c_str(), true) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  voe::Channel& channel = *engine.channel(sending);
  RtpRtcp& bareModule = *engine.channel(bare)->RtpRtcpModuleForTest();
  // Packets of both send paths carry the channel module's own SSRC, and the bare session is made
  // for the same one because an outbound stream is tied to its SSRC.
  const uint32_t ssrc = channel.RtpRtcpModuleForTest()->SSRC();
  const int32_t moduleId = VoEModuleId(static_cast<int32_t>(engine.shared().instance_id()), sending);

  for (auto _ : state) {
    // Send: fresh sequence numbers for every protection (the library refuses repeats).
    test::PlainSrtpSession bareOut(suite, key, true, ssrc);
    std::vector<uint8_t> packet = SrtpBenchPacket(0, ssrc);
    // Larger than the packet, since protecting in place appends the tag.
    std::vector<uint8_t> work(Encryption::kMaxPacketSize);
    // Each path counts for itself because each has its own session; both run over the same
    // numbers.
    uint16_t channelSequence = 1;
    uint16_t bareSequence = 1;
    // Starts above any real round time, so the first round replaces it.
    double channelSend = 1e9;
    double bareSend = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      BenchClock::time_point start = BenchClock::now();
      for (int i = 0; i < kPacketsPerRound; ++i) {
        SetSequence(packet, channelSequence++);
        channel.SendPacket(moduleId, packet.data(), static_cast<int32_t>(packet.size()));
      }
      channelSend = std::min(channelSend, Seconds(BenchClock::now() - start));
      start = BenchClock::now();
      for (int i = 0; i < kPacketsPerRound; ++i) {
        SetSequence(packet, bareSequence++);
        // Protecting overwrites its buffer, so the plain packet is copied afresh each time.
        // VoeEncrySrtp::encrypt makes the same kind of copy, which keeps the comparison even.
        std::copy(packet.begin(), packet.end(), work.begin());
        const int length = bareOut.ProtectInPlace(work.data(), static_cast<int>(packet.size()));
        sendto(sink.fd, work.data(), static_cast<size_t>(length), 0,
               reinterpret_cast<const sockaddr*>(&sink.to), sizeof(sink.to));
      }
      bareSend = std::min(bareSend, Seconds(BenchClock::now() - start));
    }

    // Receive: protected packets made beforehand, one set for each path's own session.
    test::PlainSrtpSession peer(suite, key, true, 0x0A0B0C0D);
    // A receive session refuses a sequence number it has already accepted. The bare path therefore
    // has a session apart from the channel's, and both can take the same packets.
    test::PlainSrtpSession bareIn(suite, key, false);
    std::vector<std::vector<uint8_t>> wire;
    for (int i = 0; i < kPacketsPerRound * kRounds; ++i) {
      std::vector<uint8_t> p = SrtpBenchPacket(static_cast<uint16_t>(i + 1), 0x0A0B0C0D);
      peer.Protect(p);
      wire.push_back(p);
    }
    double channelReceive = 1e9;
    double bareReceive = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      // Built before the clock starts, so the copies and trailers are not part of the receive
      // time.
      std::vector<std::vector<uint8_t>> withTrailer;
      for (int i = 0; i < kPacketsPerRound; ++i) {
        // Round 2, for example, takes packets 8000 to 11999; the bare loop below uses the same
        // slice without the trailer.
        std::vector<uint8_t> p = wire[static_cast<size_t>(round * kPacketsPerRound + i)];
        p.insert(p.end(), p.begin() + 8, p.begin() + 12);
        withTrailer.push_back(std::move(p));
      }
      BenchClock::time_point start = BenchClock::now();
      for (const std::vector<uint8_t>& p : withTrailer) {
        channel.IncomingRTPPacket(reinterpret_cast<const int8_t*>(p.data()),
                                  static_cast<int32_t>(p.size()), "127.0.0.1", 5000);
      }
      channelReceive = std::min(channelReceive, Seconds(BenchClock::now() - start));
      start = BenchClock::now();
      for (int i = 0; i < kPacketsPerRound; ++i) {
        const std::vector<uint8_t>& p = wire[static_cast<size_t>(round * kPacketsPerRound + i)];
        std::copy(p.begin(), p.end(), work.begin());
        const int length = bareIn.UnprotectInPlace(work.data(), static_cast<int>(p.size()));
        // A packet that failed to unprotect is not passed on.
        if (length > 0) bareModule.IncomingPacket(work.data(), static_cast<uint16_t>(length));
      }
      bareReceive = std::min(bareReceive, Seconds(BenchClock::now() - start));
    }
    // Seconds of the fastest round to microseconds per packet: a round of 0.02 s gives 5.
    state.counters["channel_send_us"] = channelSend / kPacketsPerRound * 1e6;
    state.counters["bare_send_us"] = bareSend / kPacketsPerRound * 1e6;
    // Both times cover the same number of packets, so the count cancels out. The budgets are
    // reported through these counters and not enforced here.
    state.counters["srtp_send_vs_bare"] = channelSend / bareSend;
    state.counters["channel_receive_us"] = channelReceive / kPacketsPerRound * 1e6;
    state.counters["bare_receive_us"] = bareReceive / kPacketsPerRound * 1e6;
    state.counters["srtp_receive_vs_bare"] = channelReceive / bareReceive;
  }
  // Pairs with the VrlSrtpInit of the set-up.
  encryption.VrlSrtpShutdown(sending);
}
// One iteration is a requirement: a second would start again at sequence number 1, which the
// channel's sessions, living outside the loop, would refuse as repeats.
BENCHMARK(BM_SrtpCall)->Name("SrtpCall")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaromedia
