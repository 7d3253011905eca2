/*
 * Checks the simulated sender and network against counts and times worked out by hand. A sine, or
 * a sine followed by quiet noise, is cut into 20 ms packets by the sender, and the network tests
 * pass such packets through Transmit and compare the outcome with the loss flags and send times
 * the model kept. Seeds are fixed, so a given build draws the same network on every run; the
 * statistical bounds leave slack around the expected counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_coding/jittereq/test/NetworkModel.h"
#include "module/audio_coding/jittereq/test/RtpAudioSender.h"

namespace testbed {
namespace {

// Gives 50 packets per second of sine at the default 160 samples, so 60 s make 3000 packets.
std::vector<SentPacket> Packets(int seconds, SenderConfig config = {}) {
  RtpAudioSender sender(config, PcmuEncoder());
  return sender.Send(tessaromedia::test::Sine(440, 8000, seconds * 8000, 3000));
}

TEST(RtpAudioSender, NumbersPacketsAcrossTheWrapAndSendsEventsInOrder) {
  SenderConfig config;
  config.firstSequenceNumber = 65534;
  config.firstTimestamp = 0xFFFFFF00u;
  RtpAudioSender sender(config, PcmuEncoder());
  sender.AddTelephoneEvent(5, 10, 800, 1000);
  const std::vector<SentPacket> packets =
      sender.Send(tessaromedia::test::Sine(440, 8000, 2400, 3000));
  ASSERT_EQ(packets.size(), 15u + 6u);  // 15 audio packets; a first packet, 2 updates, 3 ends
  EXPECT_EQ(packets[0].sequenceNumber, 65534);
  // 65534 + 2 wraps to 0 in 16 bits.
  EXPECT_EQ(packets[2].sequenceNumber, 0);
  // The sum passes 32 bits and wraps too: 0xFFFFFF00 + 320 is 64.
  EXPECT_EQ(packets[2].timestamp, 0xFFFFFF00u + 320u);
  for (size_t k = 1; k < packets.size(); ++k) {
    EXPECT_LE(packets[k - 1].sendSample, packets[k].sendSample);
  }
  std::vector<SentPacket> events;
  std::copy_if(packets.begin(), packets.end(), std::back_inserter(events),
               [](const SentPacket& p) { return p.kind == SentPacket::Kind::kTelephoneEvent; });
  ASSERT_EQ(events.size(), 6u);
  for (const SentPacket& event : events) EXPECT_EQ(event.timestamp, 0xFFFFFF00u + 800u);
  // The first event packet reports one audio packet's duration, 160 samples, as the bytes 0 and
  // 160.
  EXPECT_EQ(events.front().payload, (std::vector<uint8_t>{5, 10, 0, 160}));
  // End packets set the top bit beside volume 10 and carry the full 1000 samples as 3 and 232.
  EXPECT_EQ(events.back().payload, (std::vector<uint8_t>{5, 0x80 | 10, 1000 >> 8, 1000 & 0xFF}));
}

TEST(RtpAudioSender, PausesBecomeOccasionalComfortNoisePackets) {
  std::vector<int16_t> signal = tessaromedia::test::Sine(440, 8000, 8000, 3000);
  const std::vector<int16_t> noise = tessaromedia::test::WhiteNoise(8000, -50, 1);
  signal.insert(signal.end(), noise.begin(), noise.end());
  std::vector<bool> pause(200, false);
  // Blocks are 10 ms long: the first 100 cover the second of sine, the rest the second of noise.
  std::fill(pause.begin() + 100, pause.end(), true);
  RtpAudioSender sender(SenderConfig{}, PcmuEncoder());
  sender.EnableComfortNoise(100);
  const std::vector<SentPacket> packets = sender.Send(signal, pause);
  const auto noisePackets = std::count_if(packets.begin(), packets.end(), [](const SentPacket& p) {
    return p.kind == SentPacket::Kind::kComfortNoise;
  });
  // The sine's 8000 samples make 50 speech packets; in the pause only SID frames go out.
  EXPECT_EQ(packets.size() - noisePackets, 50u);
  EXPECT_GE(noisePackets, 9);  // one SID per 100 ms of pause
  EXPECT_LE(noisePackets, 11);
}

TEST(NetworkModel, DelaysLosesReordersAndDuplicatesAsConfigured) {
  const std::vector<SentPacket> packets = Packets(60);
  NetworkConditions c{0, 40, 20};
  c.lossRate = 0.1;
  c.reorderRate = 0.05;
  c.duplicateRate = 0.05;
  NetworkModel model(1, 8000, 0, {c});
  const std::vector<Arrival> arrivals = model.Transmit(packets);
  const double lost =
      static_cast<double>(std::count(model.lost().begin(), model.lost().end(), true));
  EXPECT_NEAR(lost / packets.size(), 0.1, 0.02);
  int duplicates = 0;
  int outOfOrder = 0;
  size_t last = 0;
  for (const Arrival& a : arrivals) {
    duplicates += a.duplicate;
    if (!a.duplicate && a.packet < last) ++outOfOrder;
    if (!a.duplicate) last = std::max(last, a.packet);
    const int64_t delay = a.timeUs - model.sendTimeUs()[a.packet];
    EXPECT_GE(delay, 40000);
    // A held-back packet waits for the next one, sent 20 ms later, plus 1 ms, which makes the 21
    // ms.
    EXPECT_LE(delay, 40000 + 20000 + 21000 + 3000);  // jitter, a reorder, a duplicate's lag
  }
  EXPECT_NEAR(duplicates, 0.05 * (packets.size() - lost), 40);
  // About 135 of some 2700 delivered packets are held back, but one whose successor is lost may
  // not show as out of order, so the bound is lower.
  EXPECT_GT(outOfOrder, 60);
  // The same seed gives the same network.
  NetworkModel again(1, 8000, 0, {c});
  const std::vector<Arrival> repeated = again.Transmit(packets);
  ASSERT_EQ(repeated.size(), arrivals.size());
  EXPECT_TRUE(std::equal(arrivals.begin(), arrivals.end(), repeated.begin(),
                         [](const Arrival& a, const Arrival& b) {
                           return a.timeUs == b.timeUs && a.packet == b.packet;
                         }));
}

TEST(NetworkModel, BurstsSpikesAndClockDrift) {
  const std::vector<SentPacket> packets = Packets(60);
  NetworkConditions bursty{0, 20};
  bursty.burstRate = 0.02;
  bursty.burstMin = 2;
  bursty.burstMax = 6;
  NetworkModel model(2, 8000, 0, {bursty});
  model.Transmit(packets);
  int run = 0;
  int longest = 0;
  int bursts = 0;
  for (bool lost : model.lost()) {
    run = lost ? run + 1 : 0;
    // Counts runs of losses, so bursts that touch count once.
    if (run == 1) ++bursts;
    longest = std::max(longest, run);
  }
  EXPECT_GT(bursts, 20);
  EXPECT_LE(longest, 12);  // two bursts back to back at most

  NetworkConditions stalls{0, 20};
  stalls.spikeEveryMs = 2000;
  stalls.spikeMs = 200;
  NetworkModel spiky(3, 8000, 0, {stalls});
  const std::vector<Arrival> arrivals = spiky.Transmit(packets);
  int together = 0;
  for (size_t i = 1; i < arrivals.size(); ++i)
    together += arrivals[i].timeUs == arrivals[i - 1].timeUs;
  // Ten packets with one arrival time make nine equal neighbouring pairs, and 60 s hold 30 stalls.
  EXPECT_GE(together, 30 * 9);  // each stall releases its ten packets at once

  NetworkModel fast(4, 8000, 10000, {NetworkConditions{}});
  EXPECT_EQ(fast.SenderTimeUs(8000 * 101), 100000000);  // 1 % fast: 101 s of audio in 100 s
}

}  // namespace
}  // namespace testbed
