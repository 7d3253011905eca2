// Two paced engines in one process run the call layer's order of interface calls over UDP on the
// loopback, for each codec the call layer offers: tones cross with their pitch, the local DTMF
// tone plays, muting silences the far end, and the traffic and call figures agree.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "voice_engine/main/source/VoEAudioProcessing.h"
#include "voice_engine/main/source/VoECodec.h"
#include "voice_engine/main/source/VoEDtmf.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEHardware.h"
#include "voice_engine/main/source/VoENetwork.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/source/VoEVolumeControl.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

constexpr int kLayerRateHz = 16000;
constexpr double kLayerPi = 3.14159265358979323846;

std::vector<int16_t> LayerTone(double hz, double amplitude) {
  // A whole number of periods in one second, so that the looped source stays continuous.
  std::vector<int16_t> out(kLayerRateHz);
  for (int i = 0; i < kLayerRateHz; ++i) {
    out[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kLayerPi * hz * i / kLayerRateHz)));
  }
  return out;
}

std::vector<int16_t> LayerTail(const std::vector<int16_t>& samples, size_t count) {
  if (samples.size() <= count) return samples;
  return std::vector<int16_t>(samples.end() - static_cast<long>(count), samples.end());
}

// The frequency of the strongest component within ±3 % of `hz`, in 0.25 Hz steps: the median
// over 100 ms windows, so that a window the jitter buffer stretched does not move it.
double LayerPeakHz(const std::vector<int16_t>& samples, double hz) {
  constexpr size_t kWindow = kLayerRateHz / 10;
  std::vector<double> peaks;
  for (size_t begin = 0; begin + kWindow <= samples.size(); begin += kWindow) {
    const std::vector<int16_t> window(samples.begin() + static_cast<long>(begin),
                                      samples.begin() + static_cast<long>(begin + kWindow));
    double best = 0;
    double bestHz = 0;
    for (double f = hz * 0.97; f <= hz * 1.03; f += 0.25) {
      const double power = test::GoertzelPower(window, f, kLayerRateHz);
      if (power > best) {
        best = power;
        bestHz = f;
      }
    }
    peaks.push_back(bestHz);
  }
  if (peaks.empty()) return 0;
  std::nth_element(peaks.begin(), peaks.begin() + static_cast<long>(peaks.size() / 2), peaks.end());
  return peaks[peaks.size() / 2];
}

double LayerRms(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (const int16_t s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// One side of the call: an engine and the interfaces the call layer takes, in its order.
struct LayerSide {
  LayerSide()
      : engine(kLayerRateHz),
        apm(VoEAudioProcessing::GetInterface(engine.engine)),
        codec(VoECodec::GetInterface(engine.engine)),
        dtmf(VoEDtmf::GetInterface(engine.engine)),
        hardware(VoEHardware::GetInterface(engine.engine)),
        network(VoENetwork::GetInterface(engine.engine)),
        rtp(VoERTP_RTCP::GetInterface(engine.engine)),
        volume(VoEVolumeControl::GetInterface(engine.engine)) {}
  ~LayerSide() {
    engine.device.StopPacing();
    volume->Release();
    rtp->Release();
    network->Release();
    hardware->Release();
    dtmf->Release();
    codec->Release();
    apm->Release();
  }

  // Init and the settings the call layer makes before any call.
  void Start() {
    ASSERT_EQ(engine.Init(), 0);
    EXPECT_EQ(volume->SetMicVolume(255), -1);
    EXPECT_EQ(engine.base->LastError(), kVeMicVolumeError);
    ASSERT_EQ(apm->SetEcStatus(true, kEcAecm), 0);
    ASSERT_EQ(apm->SetNsStatus(true, kNsVeryHighSuppression), 0);
    ASSERT_EQ(apm->SetAgcStatus(false, kAgcAdaptiveDigital), 0);
  }
  CodecInst ListedCodec(const char* name) {
    CodecInst found;
    const int count = codec->NumOfCodecs();
    for (int i = 0; i < count; ++i) {
      CodecInst listed;
      EXPECT_EQ(codec->GetCodec(i, listed), 0);
      if (strcasecmp(listed.plname, name) == 0 && listed.channels == 1) found = listed;
    }
    EXPECT_GE(found.pltype, 0) << name;
    return found;
  }
  // The channel with its time-out notice and its ports (RTCP at RTP + 1).
  void OpenChannel(uint16_t localPort) {
    channel = engine.base->CreateChannel();
    ASSERT_GE(channel, 0);
    ASSERT_EQ(network->SetPacketTimeoutNotification(channel, true, 20), 0);
    ASSERT_EQ(engine.base->SetLocalReceiver(channel, localPort, localPort + 1, "127.0.0.1"), 0);
  }
  void Connect(uint16_t farPort, const CodecInst& sendCodec) {
    ASSERT_EQ(engine.base->SetSendDestination(channel, farPort, "127.0.0.1", -1, farPort + 1), 0);
    ASSERT_EQ(codec->SetSendCodec(channel, sendCodec), 0);
    ASSERT_EQ(codec->SetRecPayloadType(channel, sendCodec), 0);
    ASSERT_EQ(engine.base->StartReceive(channel), 0);
    ASSERT_EQ(engine.base->StartPlayout(channel), 0);
    ASSERT_EQ(engine.base->StartSend(channel), 0);
    ASSERT_EQ(rtp->SetNACKStatus(channel, true), 0);
    ASSERT_EQ(rtp->SetRTCPStatus(channel, true), 0);
  }
  void Stop() {
    EXPECT_EQ(engine.base->StopSend(channel), 0);
    EXPECT_EQ(engine.base->StopPlayout(channel), 0);
    EXPECT_EQ(engine.base->StopListen(channel), 0);
    EXPECT_EQ(engine.base->DeleteChannel(channel), 0);
    EXPECT_EQ(engine.base->Terminate(), 0);
  }
  std::vector<int16_t> PlayedTail(size_t samples) { return LayerTail(engine.device.Played(), samples); }

  test::DrivenEngine engine;
  VoEAudioProcessing* apm;
  VoECodec* codec;
  VoEDtmf* dtmf;
  VoEHardware* hardware;
  VoENetwork* network;
  VoERTP_RTCP* rtp;
  VoEVolumeControl* volume;
  int channel = -1;
};

bool LayerWaitForPlayed(LayerSide& side, size_t samples) {
  return test::WaitUntil([&] { return side.engine.device.Played().size() >= samples; },
                         std::chrono::seconds(20));
}

class VoECallLayerSequence : public testing::TestWithParam<const char*> {};

TEST_P(VoECallLayerSequence, CallRunsInTheCallLayersOrder) {
  constexpr double kToneA = 700;
  constexpr double kToneB = 1100;
  const std::vector<uint16_t> ports = test::FreePorts(4, true);
  ASSERT_EQ(ports.size(), 4u);
  LayerSide a;
  LayerSide b;
  a.Start();
  b.Start();
  const CodecInst sendCodec = a.ListedCodec(GetParam());
  a.OpenChannel(ports[0]);
  b.OpenChannel(ports[2]);
  a.Connect(ports[2], sendCodec);
  b.Connect(ports[0], sendCodec);
  a.engine.device.SetSource(LayerTone(kToneA, 8000), true);
  b.engine.device.SetSource(LayerTone(kToneB, 8000), true);
  a.engine.device.StartPacing();
  b.engine.device.StartPacing();

  // Two seconds of call: each side plays the other's tone at its pitch.
  ASSERT_TRUE(LayerWaitForPlayed(a, 2 * kLayerRateHz));
  ASSERT_TRUE(LayerWaitForPlayed(b, 2 * kLayerRateHz));
  const double heardAtB = LayerPeakHz(b.PlayedTail(kLayerRateHz), kToneA);
  const double heardAtA = LayerPeakHz(a.PlayedTail(kLayerRateHz), kToneB);
  EXPECT_NEAR(heardAtB, kToneA, kToneA * 0.005) << GetParam();
  EXPECT_NEAR(heardAtA, kToneB, kToneB * 0.005) << GetParam();

  // DTMF: the key goes out and a 200 ms local tone plays at the sender.
  ASSERT_EQ(a.dtmf->SendTelephoneEvent(a.channel, 5, true, 160, 10), 0);
  const size_t beforeTone = a.engine.device.Played().size();
  ASSERT_EQ(a.dtmf->PlayDtmfTone(5, 200, 10), 0);
  ASSERT_TRUE(LayerWaitForPlayed(a, beforeTone + kLayerRateHz / 2));
  {
    const std::vector<int16_t> played = a.engine.device.Played();
    const std::vector<int16_t> window(played.begin() + static_cast<long>(beforeTone),
                                      played.begin() + static_cast<long>(beforeTone) +
                                          kLayerRateHz / 2);
    const double row = test::GoertzelPower(window, 770, kLayerRateHz);
    const double column = test::GoertzelPower(window, 1336, kLayerRateHz);
    const double off = test::GoertzelPower(window, 1000, kLayerRateHz);
    EXPECT_GT(row, 20 * off);
    EXPECT_GT(column, 20 * off);
  }

  // Mute: the far end hears silence.
  ASSERT_EQ(a.volume->SetInputMute(a.channel, true), 0);
  const size_t beforeMute = b.engine.device.Played().size();
  ASSERT_TRUE(LayerWaitForPlayed(b, beforeMute + kLayerRateHz));
  EXPECT_LT(LayerRms(b.PlayedTail(kLayerRateHz / 2)), 100.0);
  ASSERT_EQ(a.volume->SetInputMute(a.channel, false), 0);

  // The loudspeaker is the device's to route; the driven device refuses it.
  EXPECT_EQ(a.hardware->SetLoudspeakerStatus(true), -1);
  EXPECT_EQ(a.engine.base->LastError(), kVeIgnoredFunction);

  a.engine.device.StopPacing();
  b.engine.device.StopPacing();
  int64_t start = 0, mobileSent = 0, mobileReceived = 0, wifiSent = 0, wifiReceived = 0;
  ASSERT_EQ(a.network->getNetworkStatistic(a.channel, start, mobileSent, mobileReceived, wifiSent,
                                           wifiReceived),
            0);
  CallStatistics sentStats;
  CallStatistics receivedStats;
  // The far end has all that was sent once its count stops moving.
  uint32_t lastCount = 0;
  ASSERT_TRUE(test::WaitUntil([&] {
    a.rtp->GetRTPStatistics(a.channel, sentStats);
    b.rtp->GetRTPStatistics(b.channel, receivedStats);
    const bool settled = receivedStats.packetsReceived == lastCount;
    lastCount = receivedStats.packetsReceived;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return settled;
  }));
  EXPECT_GT(start, 0);
  EXPECT_EQ(wifiSent, 0);
  EXPECT_GT(sentStats.packetsSent, 100u);
  // The far end's count starts again with the first packet of the new SSRC.
  EXPECT_NEAR(receivedStats.packetsReceived, sentStats.packetsSent, 1);
  EXPECT_EQ(receivedStats.bytesReceived, sentStats.bytesSent);
  EXPECT_EQ(receivedStats.cumulativeLost, 0u);
  // Each payload handed to the module counts its bytes (160 at most) and 54 of headers; the
  // telephone events go out in place of some of them.
  EXPECT_GE(mobileSent, int64_t{54} * (sentStats.packetsSent - 20));
  EXPECT_LE(mobileSent, int64_t{160 + 54} * (sentStats.packetsSent + 20));
  EXPECT_GE(mobileReceived, int64_t{42} * receivedStats.packetsReceived);

  a.Stop();
  b.Stop();
}

INSTANTIATE_TEST_SUITE_P(Codecs, VoECallLayerSequence, testing::Values("PCMU", "G729", "AMR"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace tessaromedia
