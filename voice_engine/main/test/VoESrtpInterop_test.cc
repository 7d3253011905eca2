// SRTP between a channel on a paced engine and a plain libsrtp session on the test side: for
// each suite the session unprotects every RTP and RTCP packet the channel sends and the channel
// plays the session's protected tone; a tampered packet is dropped and the next plays; either
// direction stays protected when the other is disabled; the key text is in no trace line.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system_wrappers/test/RecordingTraceCallback.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoEEncryption.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/test/CaptureRelay.h"
#include "voice_engine/main/test/SrtpTestSupport.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// Checks the engine's SRTP in two setups. In the first, a leg per suite joins a channel to two
// plain sessions, one that unprotects what the channel sends and one that protects a tone for it.
// The legs run side by side, then the captured packets, a tampered packet, switching one direction
// off and the trace lines are checked in turn. In the second, two engines call each other with
// crossed keys, one direction passing a relay whose capture tshark decodes. In both, SRTP is
// initialised on a channel before it is enabled, and enabled before sending starts.
constexpr int kInteropRate = 16000;
constexpr uint32_t kInteropPeerSsrc = 0x0BADCAFE;

uint8_t InteropUlaw(int16_t sample) {
  int value = sample;
  const int sign = value < 0 ? 0x80 : 0;
  // For -1000 the sign is 0x80 and the biased magnitude 1132, which gives exponent 3 and mantissa
  // 1, so the byte is ~0xB1 = 0x4E.
  value = std::min(value < 0 ? -value : value, 32635) + 0x84;
  int exponent = 7;
  for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | ((value >> (exponent + 3)) & 0x0F)));
}

// One channel with SRTP both ways against the test's sessions, and a sender of the test's
// protected 1000 Hz tone.
struct InteropLeg {
  // Keeps a reference to the suite, which must outlive the leg. Each direction gets its own key,
  // so a mix-up of the two would show as packets that fail to unprotect.
  explicit InteropLeg(const test::SrtpSuiteCase& suiteCase)
      : suite(suiteCase),
        sendKey(test::SrtpKey(test::SrtpKeyBytes(suiteCase), 11)),
        receiveKey(test::SrtpKey(test::SrtpKeyBytes(suiteCase), 12)),
        encryption(*static_cast<VoiceEngineImpl*>(driven.engine)) {}
  // The order matters: the tone thread uses `toChannel` and the peer, so it is joined first, and
  // the sessions are released before the channel's SRTP is shut down because they rely on the same
  // library. A leg that never got a channel skips the shutdown.
  ~InteropLeg() {
    StopTone();
    driven.device.StopPacing();
    fromChannel.reset();
    toChannel.reset();
    if (channel >= 0) encryption.VrlSrtpShutdown(channel);
  }
  // Stops at the first step that fails and returns false; the destructor copes with a leg that is
  // only partly started.
  bool Start() {
    if (!peer.ok() || driven.Init() != 0) return false;
    channel = driven.ReceivingChannel(port);
    std::vector<int16_t> source(kInteropRate);
    for (int i = 0; i < kInteropRate; ++i) {
      source[static_cast<size_t>(i)] = static_cast<int16_t>(
          std::lround(5000 * std::sin(2 * 3.14159265358979 * 440 * i / kInteropRate)));
    }
    driven.device.SetSource(source, true);
    // The library first: the test's sessions need it too.
    if (channel < 0 || encryption.VrlSrtpInit(channel) != 0) return false;
    // The engine takes the keys as Base64 text, while the plain sessions take the raw bytes.
    sendKeyText = test::Base64Encode(sendKey);
    receiveKeyText = test::Base64Encode(receiveKey);
    // The session names are seen from the channel: `fromChannel` unprotects with the channel's
    // send key, and `toChannel` protects with its receive key.
    fromChannel = std::make_unique<test::PlainSrtpSession>(suite, sendKey, false);
    toChannel = std::make_unique<test::PlainSrtpSession>(suite, receiveKey, true, kInteropPeerSsrc);
    // The && chain fixes the order: destination, then SRTP both ways, then playout and sending, so
    // the first packet sent is already protected.
    return fromChannel->ok() && toChannel->ok() &&
           driven.base->SetSendDestination(channel, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1",
                                           -1, peer.port(testbed::RtpPeer::kRtcp)) == 0 &&
           EnableSend() == 0 && EnableReceive() == 0 &&
           driven.base->StartPlayout(channel) == 0 && driven.base->StartSend(channel) == 0;
  }
  // Kept apart from Start because the test calls it again after disabling sending. It uses the
  // same key text, so `fromChannel` can go on unprotecting.
  int EnableSend() {
    return encryption.EnableSRTPSend(channel, suite.cipherType, 30, suite.authType,
                                     suite.sendAuthKeyLength, 10, suite.level,
                                     sendKeyText.c_str(), 0, true);
  }
  int EnableReceive() {
    return encryption.EnableSRTPReceive(channel, suite.cipherType, 30, suite.authType,
                                        suite.receiveAuthKeyLength, suite.receiveAuthTagLength,
                                        suite.level, receiveKeyText.c_str(), true);
  }
  // The tone as protected RTP with the SSRC appended, every 20 ms; `tamperNext` spoils one.
  void StartTone() {
    // The thread works on this object's members, so the leg must stay at its address until
    // StopTone has joined it.
    toneThread = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      for (uint16_t packet = 0; !stopTone; ++packet) {
        testbed::RtpFields fields;
        fields.ssrc = kInteropPeerSsrc;
        fields.sequenceNumber = packet;
        fields.timestamp = packet * 160u;
        for (int i = 0; i < 160; ++i) {
          const double t = (packet * 160 + i) / 8000.0;
          fields.payload.push_back(InteropUlaw(
              static_cast<int16_t>(std::lround(8000 * std::sin(2 * 3.14159265358979 * 1000 * t)))));
        }
        std::vector<uint8_t> bytes = testbed::BuildRtp(fields);
        // Protects `bytes` in place. If that fails, this slot sends no RTP, but the sequence
        // number and the clock still move on.
        if (toChannel->Protect(bytes)) {
          // Byte 14 lies in the payload, behind the 12-byte header, and it is flipped after
          // protection so that the authentication tag no longer matches. The exchange clears the
          // flag in the same step, so one request spoils one packet.
          if (tamperNext.exchange(false)) bytes[14] ^= 0x40;
          bytes.insert(bytes.end(), bytes.begin() + 8, bytes.begin() + 12);
          peer.SendRaw(static_cast<uint16_t>(port), bytes);
        }
        // Every 25th packet, about twice a second and starting with the first, a protected
        // receiver report goes to the port after the RTP port.
        if (packet % 25 == 0) {
          std::vector<uint8_t> report = testbed::BuildRtcpReceiverReport(kInteropPeerSsrc);
          if (toChannel->Protect(report, true)) {
            peer.SendRaw(static_cast<uint16_t>(port + 1), report, testbed::RtpPeer::kRtcp);
          }
        }
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
  }
  // May be called twice, as the test and then the destructor do. `stopTone` is not reset, so a
  // tone started again on this leg would end at once.
  void StopTone() {
    stopTone = true;
    if (toneThread.joinable()) toneThread.join();
  }
  // The 1000 Hz power of the last `blocks` played 10 ms blocks.
  double TonePower(size_t blocks) const {
    const std::vector<int16_t> played = driven.device.Played();
    // A 10 ms block is 160 samples at 16000 Hz, so 30 blocks mean 4800 samples; with less played,
    // everything there is gets measured.
    const size_t count = std::min(played.size(), blocks * kInteropRate / 100);
    return test::GoertzelPower(std::vector<int16_t>(played.end() - static_cast<long>(count), played.end()),
                               1000, kInteropRate);
  }
  // Counts from the blocks already played. Waiting for 30 more and then measuring the last 20
  // leaves only audio from after the call in the result.
  bool WaitForMorePlayout(uint64_t blocks) {
    return driven.device.WaitForPlayedBlocks(driven.device.PlayedBlocks().size() + blocks,
                                             std::chrono::seconds(10));
  }

  const test::SrtpSuiteCase& suite;
  std::vector<uint8_t> sendKey;
  std::vector<uint8_t> receiveKey;
  std::string sendKeyText;
  std::string receiveKeyText;
  testbed::RtpPeer peer;
  test::DrivenEngine driven{kInteropRate};
  // Bound to `driven.engine` in the constructor, so `driven` must stay declared before it.
  VoEEncryption& encryption;
  int channel = -1;
  int port = 0;
  std::unique_ptr<test::PlainSrtpSession> fromChannel;
  std::unique_ptr<test::PlainSrtpSession> toChannel;
  // Set by the test and cleared by the tone thread, hence atomic.
  std::atomic<bool> tamperNext{false};
  std::atomic<bool> stopTone{false};
  std::thread toneThread;
};

TEST(VoESrtpInterop, EverySuiteProtectsBothWaysAgainstAPlainSession) {
  RecordingTraceCallback traces;
  // Installed before the legs exist, so the lines traced while their keys are set are recorded
  // too.
  Trace::SetTraceCallback(&traces);
  Trace::SetLevelFilter(kLevelAll);
  // Held by pointer because a leg cannot be moved: it has atomics, and its thread keeps its
  // address.
  std::vector<std::unique_ptr<InteropLeg>> legs;
  for (const test::SrtpSuiteCase& s : test::SrtpSuites()) {
    legs.push_back(std::make_unique<InteropLeg>(s));
    ASSERT_TRUE(legs.back()->Start()) << s.name;
  }
  // All legs start before the first wait, so the suites run at the same time rather than one after
  // another.
  for (auto& leg : legs) {
    leg->StartTone();
    leg->driven.device.StartPacing();
  }
  for (auto& leg : legs) {
    SCOPED_TRACE(leg->suite.name);
    ASSERT_TRUE(leg->peer.WaitFor(
        [](const std::vector<testbed::PeerDatagram>& received) {
          int rtp = 0;
          int rtcp = 0;
          for (const auto& d : received) (d.socket == testbed::RtpPeer::kRtcp ? rtcp : rtp)++;
          return rtp >= 50 && rtcp >= 1;
        },
        std::chrono::seconds(20)));
    EXPECT_GT(leg->TonePower(30), 1e7);
  }

  for (auto& leg : legs) {
    SCOPED_TRACE(leg->suite.name);
    int rtp = 0;
    int rtcp = 0;
    uint16_t lastSequence = 0;
    for (const testbed::PeerDatagram& d : leg->peer.Received()) {
      // A copy, because Unprotect changes the packet in place.
      std::vector<uint8_t> bytes = d.bytes;
      if (d.socket == testbed::RtpPeer::kRtcp) {
        EXPECT_TRUE(leg->fromChannel->Unprotect(bytes, true)) << "RTCP " << rtcp;
        ++rtcp;
        continue;
      }
      // Header, payload, tag and the appended SSRC: with a 10-byte tag that makes 12 + 160 + 10 +
      // 4 = 186.
      ASSERT_EQ(bytes.size(), 12u + 160u + leg->suite.tagBytes + 4u);
      EXPECT_TRUE(std::equal(bytes.end() - 4, bytes.end(), bytes.begin() + 8));
      // The appended SSRC must go before unprotecting, since libsrtp expects the tag at the very
      // end of the packet.
      bytes.resize(bytes.size() - 4);
      ASSERT_TRUE(leg->fromChannel->Unprotect(bytes)) << "RTP " << rtp;
      test::SentRtp parsed;
      ASSERT_TRUE(test::ParseSentRtp(bytes, parsed));
      EXPECT_EQ(parsed.payloadType, 0);
      EXPECT_EQ(parsed.payload.size(), 160u);
      if (rtp > 0) {
        // The cast lets 65535 be followed by 0.
        EXPECT_EQ(parsed.sequenceNumber, static_cast<uint16_t>(lastSequence + 1));
      }
      lastSequence = parsed.sequenceNumber;
      ++rtp;
    }
    EXPECT_GE(rtp, 50);
    EXPECT_GE(rtcp, 1);
  }

  // A tampered packet is dropped with 9026; the tone goes on.
  for (auto& leg : legs) {
    // Without a tag a changed payload cannot be detected, so there would be no error to wait for.
    if (leg->suite.tagBytes == 0) continue;
    SCOPED_TRACE(leg->suite.name);
    // Cleared before the tampering is requested, so an earlier error cannot satisfy the wait
    // below.
    leg->driven.shared().statistics().SetLastError(0);
    leg->tamperNext = true;
    ASSERT_TRUE(test::WaitUntil([&] { return leg->driven.base->LastError() == kVeDecryptionFailed; }));
    ASSERT_TRUE(leg->WaitForMorePlayout(30));
    EXPECT_GT(leg->TonePower(20), 1e7);
  }

  // Either direction stays protected while the other is off.
  InteropLeg& leg = *legs[0];
  // The incoming tone is still protected by the session, so hearing it shows that the channel goes
  // on decrypting while its own packets leave in clear.
  ASSERT_EQ(leg.encryption.DisableSRTPSend(leg.channel), 0);
  ASSERT_TRUE(leg.WaitForMorePlayout(30));
  EXPECT_GT(leg.TonePower(20), 1e7);  // still unprotected on the way in
  ASSERT_EQ(leg.EnableSend(), 0);
  ASSERT_EQ(leg.encryption.DisableSRTPReceive(leg.channel), 0);
  // The packets sent in clear while sending was off may still be on their way: from the first
  // protected one on, every packet is protected.
  const size_t plainSize = 12 + 160;
  leg.peer.ClearReceived();
  // Protected packets are told by their size alone: even without a tag, the appended SSRC makes
  // them 4 bytes longer than the 172 of a plain one.
  ASSERT_TRUE(leg.peer.WaitFor([&](const std::vector<testbed::PeerDatagram>& received) {
    int protectedCount = 0;
    for (const auto& d : received) protectedCount += d.socket == testbed::RtpPeer::kRtp && d.bytes.size() != plainSize;
    return protectedCount >= 10;
  }));
  bool protectedSeen = false;
  for (const testbed::PeerDatagram& d : leg.peer.Received()) {
    if (d.socket != testbed::RtpPeer::kRtp) continue;
    // Plain packets are tolerated only until the first protected one; a later one would go on to
    // Unprotect and fail the test.
    if (!protectedSeen && d.bytes.size() == plainSize) continue;
    protectedSeen = true;
    std::vector<uint8_t> bytes(d.bytes.begin(), d.bytes.end() - 4);
    EXPECT_TRUE(leg.fromChannel->Unprotect(bytes));  // still protected on the way out
  }

  for (auto& l : legs) l->StopTone();
  // Detached before the lines are read, and before `traces` goes out of scope.
  Trace::SetTraceCallback(nullptr);
  for (const RecordingTraceCallback::Line& line : traces.Lines()) {
    for (auto& l : legs) {
      // Searching for the first 16 characters, which encode 12 key bytes, also catches a line that
      // holds only the start of a key.
      ASSERT_EQ(line.text.find(l->sendKeyText.substr(0, 16)), std::string::npos) << line.text;
      ASSERT_EQ(line.text.find(l->receiveKeyText.substr(0, 16)), std::string::npos) << line.text;
    }
  }
}

// One side of a protected call: an engine whose channel sends its tone with SRTP and accepts
// the other side's SRTP.
struct SrtpCallSide {
  explicit SrtpCallSide(double toneHz)
      : encryption(*static_cast<VoiceEngineImpl*>(driven.engine)),
        rtp(VoERTP_RTCP::GetInterface(driven.engine)),
        hz(toneHz) {}
  // The body runs before the members are destroyed, so the shutdown and the release still have a
  // live engine.
  ~SrtpCallSide() {
    driven.device.StopPacing();
    if (channel >= 0) encryption.VrlSrtpShutdown(channel);
    rtp->Release();
  }
  // Prepares the side without starting it: keys and destinations are set before playout and
  // sending begin. The local SSRC is kept for comparison with the capture.
  bool Open() {
    if (driven.Init() != 0) return false;
    channel = driven.ReceivingChannel(port);
    // One second holds a whole number of cycles for a whole-numbered `hz`, so the loop has no jump
    // at its seam.
    std::vector<int16_t> source(kInteropRate);
    for (int i = 0; i < kInteropRate; ++i) {
      source[static_cast<size_t>(i)] = static_cast<int16_t>(
          std::lround(5000 * std::sin(2 * 3.14159265358979 * hz * i / kInteropRate)));
    }
    driven.device.SetSource(source, true);
    return channel >= 0 && encryption.VrlSrtpInit(channel) == 0 &&
           rtp->GetLocalSSRC(channel, ssrc) == 0;
  }
  // The two sides must be given the same two keys in opposite order: what one sends with, the
  // other receives with.
  bool Protect(const test::SrtpSuiteCase& suite, const std::string& sendKey,
               const std::string& receiveKey) {
    return encryption.EnableSRTPSend(channel, suite.cipherType, 30, suite.authType,
                                     suite.sendAuthKeyLength, 10, suite.level, sendKey.c_str(), 0,
                                     true) == 0 &&
           encryption.EnableSRTPReceive(channel, suite.cipherType, 30, suite.authType,
                                        suite.receiveAuthKeyLength, suite.receiveAuthTagLength,
                                        suite.level, receiveKey.c_str(), true) == 0;
  }
  // The power of the other side's tone in the last `blocks` played blocks.
  double HeardPower(double otherHz, size_t blocks) const {
    const std::vector<int16_t> played = driven.device.Played();
    const size_t samples = std::min(played.size(), blocks * kInteropRate / 100);
    return test::GoertzelPower(std::vector<int16_t>(played.end() - static_cast<long>(samples),
                                                    played.end()),
                               otherHz, kInteropRate);
  }

  test::DrivenEngine driven;
  VoEEncryption& encryption;
  VoERTP_RTCP* rtp;
  double hz;
  int channel = -1;
  int port = 0;
  unsigned int ssrc = 0;
};

TEST(VoESrtpInterop, TwoEnginesHoldAProtectedCallThatTsharkReadsAsRtp) {
  const test::SrtpSuiteCase& suite = test::SrtpSuites()[0];
  const std::string keyAtoB = test::Base64Encode(test::SrtpKey(test::SrtpKeyBytes(suite), 21));
  const std::string keyBtoA = test::Base64Encode(test::SrtpKey(test::SrtpKeyBytes(suite), 22));
  const std::string pcapPath = (std::filesystem::temp_directory_path() /
                                ("voe_srtp_call_" + std::to_string(getpid()) + ".pcap"))
                                   .string();
  testbed::RtpPeer relayPeer;
  ASSERT_TRUE(relayPeer.ok());
  SrtpCallSide a(440);
  SrtpCallSide b(1000);
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());
  ASSERT_TRUE(a.Protect(suite, keyAtoB, keyBtoA));
  ASSERT_TRUE(b.Protect(suite, keyBtoA, keyAtoB));
  // A's packets pass the capturing relay; B's go straight to A.
  ASSERT_EQ(a.driven.base->SetSendDestination(a.channel, relayPeer.port(testbed::RtpPeer::kRtp),
                                              "127.0.0.1"),
            0);
  ASSERT_EQ(b.driven.base->SetSendDestination(b.channel, static_cast<uint16_t>(a.port),
                                              "127.0.0.1"),
            0);
  // Set up before either side sends, so the capture starts with A's first packets.
  test::CaptureRelay relay(relayPeer, static_cast<uint16_t>(b.port), pcapPath);
  ASSERT_TRUE(relay.ok());
  for (SrtpCallSide* side : {&a, &b}) {
    ASSERT_EQ(side->driven.base->StartPlayout(side->channel), 0);
    ASSERT_EQ(side->driven.base->StartSend(side->channel), 0);
    side->driven.device.StartPacing();
  }
  for (SrtpCallSide* side : {&a, &b}) {
    // 150 blocks of 10 ms are 1.5 s, about 75 packets of 20 ms.
    ASSERT_TRUE(side->driven.device.WaitForPlayedBlocks(150, std::chrono::seconds(20)));
  }
  // Stopped before tshark opens the capture.
  relay.Stop();
  a.driven.device.StopPacing();
  b.driven.device.StopPacing();
  // Each side plays the other's tone, not its own.
  EXPECT_GT(b.HeardPower(440, 50), 1e7);
  // The ratio matters as well as the level: B's own 1000 Hz microphone tone must not dominate what
  // it plays.
  EXPECT_GT(b.HeardPower(440, 50), 100 * b.HeardPower(1000, 50));
  EXPECT_GT(a.HeardPower(1000, 50), 1e7);
  EXPECT_GT(a.HeardPower(1000, 50), 100 * a.HeardPower(440, 50));

  // Skipped only here, so the audio checks above also count on a machine without tshark.
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  const std::string port = std::to_string(relayPeer.port(testbed::RtpPeer::kRtp));
  // The -d option has tshark decode the relay's port as RTP. Each packet becomes one line of
  // tab-separated columns in the order of the -e options.
  const auto fields = testbed::CommandOutput(
      "tshark -r " + pcapPath + " -d udp.port==" + port +
      ",rtp -T fields -e rtp.version -e rtp.p_type -e rtp.seq -e rtp.ssrc -e udp.length"
      " -e _ws.malformed 2>/dev/null");
  // Removed before the assertions that follow, which could end the test early.
  std::filesystem::remove(pcapPath);
  ASSERT_TRUE(fields.has_value());
  std::istringstream lines(*fields);
  std::string line;
  int packets = 0;
  long lastSequence = -1;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    SCOPED_TRACE(line);
    std::istringstream columns(line);
    std::string version, payloadType, sequence, ssrc, udpLength, malformed;
    // The reads must keep the column order of the command. An empty last column leaves `malformed`
    // empty, which is the good case.
    std::getline(columns, version, '\t');
    std::getline(columns, payloadType, '\t');
    std::getline(columns, sequence, '\t');
    std::getline(columns, ssrc, '\t');
    std::getline(columns, udpLength, '\t');
    std::getline(columns, malformed, '\t');
    EXPECT_EQ(version, "2");
    EXPECT_EQ(payloadType, "0");
    // Base 0 accepts the SSRC in hexadecimal with a 0x prefix as well as in decimal.
    EXPECT_EQ(std::stoul(ssrc, nullptr, 0), a.ssrc);
    // The UDP header, the RTP header, then 160 protected bytes, the tag and the SSRC.
    EXPECT_EQ(std::stoi(udpLength), 8 + 12 + 160 + suite.tagBytes + 4);
    EXPECT_TRUE(malformed.empty());
    const long seq = std::stol(sequence);
    // -1 marks that no packet has been seen yet; after that each number must follow the last, with
    // 65535 followed by 0.
    if (lastSequence >= 0) {
      EXPECT_EQ(seq, (lastSequence + 1) % 65536);
    }
    lastSequence = seq;
    ++packets;
  }
  EXPECT_GE(packets, 60);  // 1.5 s of 20 ms packets
}

}  // namespace
}  // namespace tessaromedia
