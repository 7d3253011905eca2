// Each external processing type on a paced engine with two channels: a processor that zeroes its
// samples silences only the signal it is registered on.

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoEExternalMedia.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// Runs one scenario per processing type. Two channels each receive a tone of their own from a peer
// and send the looped microphone tone back to that peer, while a processor that zeroes samples is
// registered with the first channel. After enough blocks and packets, pacing stops, and the test
// takes the level of the PCMU each peer received and the power of each tone at the end of the
// playout. The table of cases says which of these four signals must stay audible.
constexpr int kSignalRate = 16000;

class SignalZeroingProcessor : public ExternalMediaProcess {
 public:
  void Process(int, ProcessingTypes, int16_t audio10ms[], int length, int, bool isStereo) override {
    // A stereo block is taken as `length` samples per channel, so a length of 160 clears 320
    // values.
    for (int i = 0; i < length * (isStereo ? 2 : 1); ++i) audio10ms[i] = 0;
  }
};

// G.711 mu-law of a linear sample.
uint8_t SignalLinearToUlaw(int16_t sample) {
  constexpr int kBias = 0x84;
  constexpr int kClip = 32635;
  int value = sample;
  const int sign = value < 0 ? 0x80 : 0;
  if (value < 0) value = -value;
  // The clip keeps the biased value within 15 bits: 32635 + 132 = 32767.
  if (value > kClip) value = kClip;
  value += kBias;
  int exponent = 7;
  // The bias guarantees that bit 7 or a higher one is set, so the search ends on a set bit. A
  // sample of 1000 becomes 1132, whose top bit is 0x400: exponent 3, mantissa (1132 >> 6) & 15 =
  // 1, and the inverted byte is 0xCE.
  for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (value >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// Sends 20 ms PCMU packets of a tone to `port` every 20 ms until stopped.
class SignalToneSender {
 public:
  SignalToneSender(testbed::RtpPeer& peer, uint16_t port, double hz, uint32_t ssrc)
      : thread_([this, &peer, port, hz, ssrc] {
          testbed::RtpFields fields;
          fields.ssrc = ssrc;
          auto next = std::chrono::steady_clock::now();
          for (int packet = 0; !stop_; ++packet) {
            fields.sequenceNumber = static_cast<uint16_t>(packet);
            fields.timestamp = static_cast<uint32_t>(packet * 160);
            fields.payload.resize(160);
            for (int i = 0; i < 160; ++i) {
              // Counting samples from the first packet keeps the phase continuous across packet
              // borders.
              const double t = (packet * 160 + i) / 8000.0;
              fields.payload[static_cast<size_t>(i)] = SignalLinearToUlaw(
                  static_cast<int16_t>(std::lround(8000 * std::sin(2 * 3.14159265358979 * hz * t))));
            }
            peer.SendRtp(port, fields);
            // Each deadline follows from the previous one, not from the wake-up time, so delays do
            // not add up.
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~SignalToneSender() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before `thread_`, so it is initialised before the thread starts to read it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The level of the PCMU payloads the peer received lately.
double SignalSentLevel(const testbed::RtpPeer& peer, size_t lastPackets) {
  std::vector<int16_t> samples;
  const std::vector<testbed::PeerDatagram> received = peer.Received();
  size_t taken = 0;
  // Walks back from the newest datagram; those of another socket or that do not parse are not
  // counted in `taken`.
  for (auto it = received.rbegin(); it != received.rend() && taken < lastPackets; ++it) {
    test::SentRtp rtp;
    if (it->socket != testbed::RtpPeer::kRtp || !test::ParseSentRtp(it->bytes, rtp)) continue;
    for (uint8_t byte : rtp.payload) samples.push_back(test::UlawToLinear(byte));
    ++taken;
  }
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(VoEExternalMedia, EachTypeSilencesOnlyItsSignal) {
  struct Case {
    int type;
    bool sent0, sent1, played0, played1;  // which signals stay audible
  };
  const Case cases[] = {
      {kPlaybackPerChannel, true, true, false, true},
      {kPlaybackAllChannelsMixed, true, true, false, false},
      {kRecordingPerChannel, false, true, true, true},
      {kRecordingAllChannelsMixed, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Declared ahead of the tone senders, whose threads refer to them, so the threads are joined
    // before the peers go.
    testbed::RtpPeer peers[2];
    test::DrivenEngine driven(kSignalRate);
    ASSERT_EQ(driven.Init(), 0);
    std::vector<int16_t> source(kSignalRate);
    for (int i = 0; i < kSignalRate; ++i) {
      source[static_cast<size_t>(i)] =
          static_cast<int16_t>(std::lround(6000 * std::sin(2 * 3.14159265358979 * 400 * i / kSignalRate)));
    }
    driven.device.SetSource(source, true);
    int ports[2] = {};
    int channels[2] = {};
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(peers[k].ok());
      channels[k] = driven.ReceivingChannel(ports[k]);
      ASSERT_GE(channels[k], 0);
      ASSERT_EQ(driven.base->SetSendDestination(channels[k], peers[k].port(testbed::RtpPeer::kRtp),
                                                "127.0.0.1"),
                0);
      ASSERT_EQ(driven.base->StartPlayout(channels[k]), 0);
      ASSERT_EQ(driven.base->StartSend(channels[k]), 0);
    }
    SignalToneSender tone0(peers[0], static_cast<uint16_t>(ports[0]), 1000, 11);
    SignalToneSender tone1(peers[1], static_cast<uint16_t>(ports[1]), 1500, 22);
    SignalZeroingProcessor zeroing;
    VoEExternalMedia& media = *static_cast<VoiceEngineImpl*>(driven.engine);
    ASSERT_EQ(media.RegisterExternalMediaProcessing(channels[0], c.type, zeroing), 0);
    driven.device.StartPacing();
    ASSERT_TRUE(driven.device.WaitForPlayedBlocks(80, std::chrono::seconds(10)));
    ASSERT_TRUE(test::WaitUntil([&] { return peers[1].Received().size() >= 40; }));
    driven.device.StopPacing();

    const std::vector<int16_t> played = driven.device.Played();
    // The last 200 ms, 3200 samples, hold 200 whole cycles of 1000 Hz and 300 of 1500 Hz, which
    // keeps the two tones apart.
    const std::vector<int16_t> tail(played.end() - kSignalRate / 5, played.end());
    const double played0 = test::GoertzelPower(tail, 1000, kSignalRate);
    const double played1 = test::GoertzelPower(tail, 1500, kSignalRate);
    const double sent0 = SignalSentLevel(peers[0], 10);
    const double sent1 = SignalSentLevel(peers[1], 10);
    // Comparing booleans checks both directions, audible and silent. A sine of amplitude 6000 has
    // an RMS near 4243, well above the limit of 1000.
    EXPECT_EQ(sent0 > 1000, c.sent0) << sent0;
    EXPECT_EQ(sent1 > 1000, c.sent1) << sent1;
    EXPECT_EQ(played0 > 1e6, c.played0) << played0;
    EXPECT_EQ(played1 > 1e6, c.played1) << played1;
    EXPECT_LT(sent0, c.sent0 ? 1e9 : 50.0);
    EXPECT_LT(played0, c.played0 ? 1e12 : 1e3);
  }
}

}  // namespace
}  // namespace tessaromedia
