// DTMF between two engines on paced driven devices, the packets relayed through a plain-socket
// peer that also writes them to a pcap file for tshark: an out-of-band key reaches the far end's
// callback once and sounds there, its local feedback sounds in step and 80 ms shorter, and an
// in-band key replaces the far end's audio for its length, also from a muted channel.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/testing/RealTimeChecks.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/PcapWriter.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoEDtmf.h"
#include "voice_engine/main/test/CaptureRelay.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

constexpr int kDtmfCallRate = 16000;
constexpr int kDtmfCallBlock = kDtmfCallRate / 100;

std::atomic<int> dtmfCallDigits{0};
std::atomic<char> dtmfCallLastDigit{0};

void DtmfCallDigit(int, char digit) {
  dtmfCallLastDigit = digit;
  ++dtmfCallDigits;
}

// 10 ms blocks of `samples` in which both frequencies are loud, as runs of blocks.
struct ToneRun {
  int first;
  int blocks;
};
std::vector<ToneRun> ToneRuns(const std::vector<int16_t>& samples, double lowHz, double highHz,
                              int rate = kDtmfCallRate) {
  std::vector<ToneRun> runs;
  const int blockSize = rate / 100;
  const double threshold = 1e6 * blockSize / kDtmfCallBlock;
  const int count = static_cast<int>(samples.size()) / blockSize;
  for (int b = 0; b < count; ++b) {
    const std::vector<int16_t> block(samples.begin() + b * blockSize,
                                     samples.begin() + (b + 1) * blockSize);
    const bool loud = test::GoertzelPower(block, lowHz, rate) > threshold &&
                      test::GoertzelPower(block, highHz, rate) > threshold;
    if (!loud) continue;
    if (!runs.empty() && runs.back().first + runs.back().blocks == b) {
      ++runs.back().blocks;
    } else {
      runs.push_back({b, 1});
    }
  }
  return runs;
}

std::vector<int16_t> DtmfCallSine(double hz, int samples, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    out[static_cast<size_t>(i)] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * 3.14159265358979 * hz * i / kDtmfCallRate)));
  }
  return out;
}

// Engine A sends through the relay to engine B, which plays what it receives.
struct DtmfCallPair {
  DtmfCallPair() : dtmfA(VoEDtmf::GetInterface(a.engine)), dtmfB(VoEDtmf::GetInterface(b.engine)) {}
  ~DtmfCallPair() {
    a.device.StopPacing();
    b.device.StopPacing();
    dtmfA->Release();
    dtmfB->Release();
  }
  // Both channels up; the devices run at real-time pace.
  bool Start() {
    if (!peer.ok() || a.Init() != 0 || b.Init() != 0) return false;
    int portA = 0;
    channelA = a.ReceivingChannel(portA);
    channelB = b.ReceivingChannel(portB);
    if (channelA < 0 || channelB < 0) return false;
    a.device.SetSource(DtmfCallSine(440, kDtmfCallRate, 6000), /*loop=*/true);
    return a.base->SetSendDestination(channelA, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1") ==
               0 &&
           b.base->SetDtmfCb(channelB, &DtmfCallDigit) == 0 &&
           dtmfB->SetDtmfPlayoutStatus(channelB, true) == 0 &&
           b.base->StartPlayout(channelB) == 0 && a.base->StartPlayout(channelA) == 0 &&
           a.base->StartSend(channelA) == 0;
  }
  void Pace() {
    a.device.StartPacing();
    b.device.StartPacing();
  }

  testbed::RtpPeer peer;
  test::DrivenEngine a;
  test::DrivenEngine b;
  VoEDtmf* dtmfA;
  VoEDtmf* dtmfB;
  int channelA = -1;
  int channelB = -1;
  int portB = 0;
};

TEST(VoEDtmfCall, OutOfBandKeyReachesTheFarEndAndSoundsOnBothEnds) {
  const std::string pcapPath = (std::filesystem::temp_directory_path() /
                                ("voe_dtmf_" + std::to_string(getpid()) + ".pcap"))
                                   .string();
  DtmfCallPair pair;
  ASSERT_TRUE(pair.Start());
  test::CaptureRelay relay(pair.peer, static_cast<uint16_t>(pair.portB), pcapPath);
  ASSERT_TRUE(relay.ok());
  dtmfCallDigits = 0;
  pair.Pace();
  ASSERT_TRUE(pair.b.device.WaitForPlayedBlocks(50, std::chrono::seconds(10)));
  const size_t playedBeforeA = pair.a.device.Played().size();
  ASSERT_EQ(pair.dtmfA->SendTelephoneEvent(pair.channelA, 5, true, 160, 10), 0);
  ASSERT_TRUE(test::WaitUntil([&] { return dtmfCallDigits > 0; }));
  const uint64_t heardFrom = pair.b.device.PlayedBlocks().size();
  ASSERT_TRUE(pair.b.device.WaitForPlayedBlocks(heardFrom + 60, std::chrono::seconds(10)));
  relay.Stop();
  pair.a.device.StopPacing();
  pair.b.device.StopPacing();

  EXPECT_EQ(dtmfCallDigits, 1);
  EXPECT_EQ(dtmfCallLastDigit, '5');

  // The far end plays 770 + 1336 Hz; the near end's feedback lasts 80 ms (160 - 80).
  // The far end's jitter buffer plays the event as its packets come (its length follows their
  // timing, so its upper bound is a real-time figure; the event's own duration is read from the
  // packets below).
  int farBlocks = 0;
  for (const ToneRun& run : ToneRuns(pair.b.device.Played(), 770, 1336)) {
    farBlocks = std::max(farBlocks, run.blocks);
  }
  EXPECT_GE(farBlocks, 12);
  if (platform::test::kRealTimeFiguresMeasured) {
    EXPECT_LE(farBlocks, 30);
  }
  const std::vector<int16_t> playedA = pair.a.device.Played();
  const std::vector<ToneRun> local =
      ToneRuns(std::vector<int16_t>(playedA.begin() + static_cast<long>(playedBeforeA), playedA.end()),
               770, 1336);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_NEAR(local[0].blocks, 8, 1);
  // In step: it starts within 60 ms of the send.
  EXPECT_LE(local[0].first, 6);

  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  const std::string port = std::to_string(pair.peer.port(testbed::RtpPeer::kRtp));
  const auto events = testbed::CommandOutput(
      "tshark -r " + pcapPath + " -d udp.port==" + port + ",rtp -d rtp.pt==106,rtpevent" +
      " -Y rtpevent -T fields -e rtpevent.event_id -e rtpevent.volume -e rtpevent.duration" +
      " -e rtpevent.end_of_event 2>/dev/null");
  std::filesystem::remove(pcapPath);
  ASSERT_TRUE(events.has_value());
  std::istringstream lines(*events);
  std::string line;
  std::string last;
  int count = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    SCOPED_TRACE(line);
    std::istringstream fields(line);
    int event = -1, volume = -1, duration = -1;
    fields >> event >> volume >> duration;
    EXPECT_EQ(event, 5);
    EXPECT_EQ(volume, 10);
    ++count;
    last = line;
  }
  ASSERT_GT(count, 0) << *events;
  std::istringstream fields(last);
  int event = -1, volume = -1, duration = -1;
  std::string end;
  fields >> event >> volume >> duration >> end;
  EXPECT_EQ(duration, 1280);
  EXPECT_TRUE(end == "1" || end == "True") << last;
}

TEST(VoEDtmfCall, InBandKeyReplacesTheFarEndsAudioAlsoWhenMuted) {
  DtmfCallPair pair;
  ASSERT_TRUE(pair.Start());
  test::CaptureRelay relay(pair.peer, static_cast<uint16_t>(pair.portB),
                      (std::filesystem::temp_directory_path() /
                       ("voe_dtmf_inband_" + std::to_string(getpid()) + ".pcap"))
                          .string());
  pair.Pace();
  ASSERT_TRUE(pair.b.device.WaitForPlayedBlocks(50, std::chrono::seconds(10)));
  for (bool muted : {false, true}) {
    SCOPED_TRACE(muted ? "muted" : "speaking");
    pair.a.channel(pair.channelA)->SetMuteForTest(muted);
    const uint64_t from = pair.b.device.PlayedBlocks().size();
    ASSERT_TRUE(pair.b.device.WaitForPlayedBlocks(from + 20, std::chrono::seconds(10)));
    const size_t firstDatagram = pair.peer.Received().size();
    ASSERT_EQ(pair.dtmfA->SendTelephoneEvent(pair.channelA, 11, false, 300, 10), 0);
    ASSERT_TRUE(pair.b.device.WaitForPlayedBlocks(from + 100, std::chrono::seconds(10)));
    const std::vector<int16_t> played = pair.b.device.Played();
    const std::vector<int16_t> window(played.begin() + static_cast<long>(from * kDtmfCallBlock),
                                      played.begin() + static_cast<long>((from + 100) * kDtmfCallBlock));
    // Its length, in the stream that reaches the far end (the far end's jitter buffer may stretch
    // or shorten what it plays when the machine is busy).
    std::vector<int16_t> sent;
    const std::vector<testbed::PeerDatagram> received = pair.peer.Received();
    for (size_t i = firstDatagram; i < received.size(); ++i) {
      const testbed::PeerDatagram& d = received[i];
      test::SentRtp rtp;
      if (d.socket != testbed::RtpPeer::kRtp || !test::ParseSentRtp(d.bytes, rtp) ||
          rtp.payloadType != 0) {
        continue;
      }
      for (uint8_t byte : rtp.payload) sent.push_back(test::UlawToLinear(byte));
    }
    const std::vector<ToneRun> sentRuns = ToneRuns(sent, 941, 1477, 8000);
    ASSERT_EQ(sentRuns.size(), 1u);
    EXPECT_NEAR(sentRuns[0].blocks, 30, 2);
    // The far end plays it.
    ToneRun heard{0, 0};
    for (const ToneRun& run : ToneRuns(window, 941, 1477)) {
      if (run.blocks > heard.blocks) heard = run;
    }
    ASSERT_GE(heard.blocks, 20);
    ASSERT_GE(heard.first, 4);
    // The tone replaces the speech while it lasts.
    const std::vector<int16_t> middle(
        window.begin() + (heard.first + 5) * kDtmfCallBlock,
        window.begin() + (heard.first + heard.blocks - 5) * kDtmfCallBlock);
    // (The tone itself leaks some 1e5 into the 440 Hz bin; the speech is above 1e9.)
    EXPECT_LT(test::GoertzelPower(middle, 440, kDtmfCallRate), 2e6);
    if (!muted) {
      const std::vector<int16_t> before(window.begin(),
                                        window.begin() + (heard.first - 2) * kDtmfCallBlock);
      EXPECT_GT(test::GoertzelPower(before, 440, kDtmfCallRate), 1e8);
    }
  }
}

}  // namespace
}  // namespace tessaromedia
