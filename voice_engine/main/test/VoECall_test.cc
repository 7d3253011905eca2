// Two engines in a call over UDP on the loopback: this process's engine on its virtual audio
// device, and voice_peer's in a child process on its own. Tones and a speech-like signal go both
// ways in PCMU packets of 20 ms; the played signals are measured against what was captured.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common_audio/resampler/Resampler.h"
#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/interface/AudioFrame.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
#include "platform/media/AudioSession.h"
#include "platform/media/VirtualAudioDevice.h"
#include "testing/media/UdpImpairer.h"
#include "voice_engine/main/test/VoETestSupport.h"
#include "voice_engine/main/test/VoicePeerClient.h"

namespace tessaromedia {
namespace {

using platform::media::VirtualAudioDevice;
using test::VoicePeerClient;

constexpr int kDeviceRateHz = 16000;
constexpr size_t kCallSamples = 8 * kDeviceRateHz;
constexpr double kToneAmplitude = 6000;
constexpr int kWindow = kDeviceRateHz / 2;
// Tone windows are short, so that a rare stretch of the jitter buffer spoils few of them.
constexpr int kToneWindow = kDeviceRateHz / 5;
constexpr uint32_t kBlockFrames = kDeviceRateHz / 100;
constexpr auto kPatience = std::chrono::seconds(60);

// G.711 mu-law, both ways, to compute what a tone sounds like after its round trip.
uint8_t LinearToUlaw(int16_t sample) {
  int value = sample;
  const int sign = value < 0 ? 0x80 : 0;
  value = std::min(std::abs(value), 32635) + 0x84;
  int exponent = 7;
  for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (value >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

double RoundTripLevelDb(double hz) {
  std::vector<int16_t> tone = tessaromedia::test::Sine(hz, 8000, 8000, kToneAmplitude);
  for (int16_t& sample : tone) sample = test::UlawToLinear(LinearToUlaw(sample));
  return tessaromedia::test::LevelDb(tone);
}

// The played tone over its last `seconds`, half a second at a time: its pitch within 0.5 %, and,
// when `clean`, its level within 1 dB of its G.711 round trip and 30 dB above everything else.
// Without `clean` (loss concealed, a stream restarted) the level may stray 3 dB. Three windows
// in four must hold, since a shared machine may make a block late now and then. Cleanness is a
// real-time figure: under a sanitizer, or when a busy machine held the devices back, the ends
// fall behind their pace and the jitter buffers stretch and conceal, so there every tone is held
// to the form without `clean`.
void ExpectTone(const std::vector<int16_t>& played, double hz, const char* side, int seconds = 4,
                bool clean = true) {
  SCOPED_TRACE(side);
  clean = clean && platform::test::kRealTimeFiguresMeasured;
  ASSERT_GE(played.size(), static_cast<size_t>(seconds) * kDeviceRateHz);
  const double expectedLevel = RoundTripLevelDb(hz);
  int windows = 0;
  int good = 0;
  std::string misses;
  for (size_t start = played.size() - static_cast<size_t>(seconds) * kDeviceRateHz;
       start + kToneWindow <= played.size(); start += kToneWindow) {
    const tessaromedia::test::SineFit fit =
        tessaromedia::test::FitSine(played.data() + start, kToneWindow, kDeviceRateHz, hz);
    const double level = tessaromedia::test::LevelDb(played.data() + start, kToneWindow);
    const bool pitch = std::abs(fit.frequencyHz - hz) <= hz * 0.005;
    const bool ok = pitch && (clean ? fit.snrDb >= 30.0 && std::abs(level - expectedLevel) <= 1.0
                                    : std::abs(level - expectedLevel) <= 3.0);
    ++windows;
    good += ok ? 1 : 0;
    if (!ok) {
      misses += " [" + std::to_string(start) + ": " + std::to_string(fit.frequencyHz) + " Hz, " +
                std::to_string(fit.snrDb) + " dB SNR, " + std::to_string(level) + " dB]";
    }
  }
  EXPECT_GE(4 * good, 3 * windows) << "windows off:" << misses << " (level wanted "
                                   << expectedLevel << " dB)";
}

class VoECall : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::media::resetAudioForTest();
    VirtualAudioDevice::shared().resetForTest();
    // Both devices run one 10 ms block per cycle, so packets leave evenly.
    VirtualAudioDevice::shared().setFramesPerCallback(kBlockFrames);
    std::filesystem::create_directories(folder_);
    peer_ = std::make_unique<VoicePeerClient>(VOICE_PEER_PROGRAM);
    ASSERT_TRUE(peer_->ok());
    ASSERT_TRUE(peer_->Do("frames " + std::to_string(kBlockFrames)));
    ASSERT_TRUE(peer_->Do("init"));
    std::string answer;
    ASSERT_TRUE(peer_->Do("channel", &answer));
    std::istringstream(answer) >> peerChannel_ >> peerPort_;
    voe::Channel::SetRtpRandomSeedForTest(test::DrivenEngine::kRtpSeed);
    engine_ = VoiceEngine::Create();
    base_ = VoEBase::GetInterface(engine_);
    ASSERT_EQ(base_->Init(), 0);
    channel_ = base_->CreateChannel();
    ASSERT_GE(channel_, 0);
    ASSERT_TRUE(Bind(channel_));
  }

  void TearDown() override {
    if (base_ != nullptr) {
      base_->Terminate();
      base_->Release();
      VoiceEngine::Delete(engine_);
    }
    if (peer_ != nullptr) peer_->Do("terminate");
    peer_.reset();
    std::filesystem::remove_all(folder_);
    VirtualAudioDevice::shared().resetForTest();
  }

  bool Bind(int channel) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (localPort_ == 0) {
        const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
        if (ports.empty()) continue;
        if (base_->SetLocalReceiver(channel, ports[0], -1, "127.0.0.1") == 0) {
          localPort_ = ports[0];
          return true;
        }
      } else {
        return base_->SetLocalReceiver(channel, localPort_, -1, "127.0.0.1") == 0;
      }
    }
    return false;
  }

  // Each side sends to the other's ports, or to the relays' when given.
  void Connect(int toPeerRtp, int toPeerRtcp, int toLocalRtp, int toLocalRtcp) {
    ASSERT_EQ(base_->SetSendDestination(channel_, toPeerRtp, "127.0.0.1", -1, toPeerRtcp), 0);
    ASSERT_TRUE(peer_->Do("destination " + std::to_string(peerChannel_) + " " +
                          std::to_string(toLocalRtp) + " " + std::to_string(toLocalRtcp)));
  }

  void StartBoth() {
    ASSERT_EQ(base_->StartReceive(channel_), 0);
    ASSERT_EQ(base_->StartPlayout(channel_), 0);
    ASSERT_EQ(base_->StartSend(channel_), 0);
    ASSERT_TRUE(peer_->Do("start " + std::to_string(peerChannel_)));
  }

  // The peer's played samples once it has played `count` in all.
  std::vector<int16_t> PeerPlayed(size_t count) {
    EXPECT_TRUE(peer_->Do("waitplayed " + std::to_string(count) + " 60000"));
    const std::string path = (folder_ / "peer_played.pcm").string();
    EXPECT_TRUE(peer_->Do("writeplayed " + path));
    return tessaromedia::test::ReadSamples(path);
  }

  // Whether both devices kept their pace so far for `figures` to be measured, else the test is
  // reported skipped (platform::test::AudioKeptPace); a call's delay moved by up to 60 ms when
  // they did not.
  bool DevicesKeptPace(std::string_view figures) {
    std::string peerLate;
    EXPECT_TRUE(peer_->Do("late", &peerLate));
    return platform::test::AudioKeptPace(
        std::max(VirtualAudioDevice::shared().longestLateCycle(),
                 std::chrono::microseconds(std::atoll(peerLate.c_str()))),
        figures);
  }

  voe::SharedData& shared() { return *static_cast<VoiceEngineImpl*>(engine_); }
  voe::Channel* localChannel() {
    voe::ChannelScoped scoped(shared().channel_manager(), channel_);
    return scoped.Get();
  }

  std::filesystem::path folder_ =
      std::filesystem::temp_directory_path() /
      ("voe_call_" + std::to_string(::getpid()) + "_" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<VoicePeerClient> peer_;
  int peerChannel_ = -1;
  int peerPort_ = 0;
  VoiceEngine* engine_ = nullptr;
  VoEBase* base_ = nullptr;
  int channel_ = -1;
  int localPort_ = 0;
};

TEST_F(VoECall, TonesGoBothWaysAtOnce) {
  VirtualAudioDevice::shared().setSine(1000, kToneAmplitude);
  ASSERT_TRUE(peer_->Do("sine 440 " + std::to_string(kToneAmplitude)));
  Connect(peerPort_, peerPort_ + 1, localPort_, localPort_ + 1);
  StartBoth();
  ASSERT_TRUE(VirtualAudioDevice::shared().waitForPlayed(kCallSamples, kPatience));
  const std::vector<int16_t> peerPlayed = PeerPlayed(kCallSamples);
  const bool clean =
      platform::test::kRealTimeFiguresMeasured && DevicesKeptPace("the tones' cleanness");
  ExpectTone(VirtualAudioDevice::shared().played(), 440, "here", 4, clean);
  ExpectTone(peerPlayed, 1000, "at the peer", 4, clean);
}

// The lag at which `played` best matches `source` around `around` (within `range` samples), and
// the normalised correlation there, over source[from, from + length).
struct Match {
  int lag = 0;
  double correlation = 0;
};
Match BestLag(const std::vector<int16_t>& source, const std::vector<int16_t>& played, size_t from,
              size_t length, int around, int range) {
  Match best;
  double sourceEnergy = 0;
  for (size_t i = from; i < from + length; ++i) sourceEnergy += double(source[i]) * source[i];
  for (int lag = around - range; lag <= around + range; ++lag) {
    if (lag < 0 || from + length + static_cast<size_t>(lag) > played.size()) continue;
    double cross = 0;
    double playedEnergy = 0;
    for (size_t i = from; i < from + length; ++i) {
      const double p = played[i + static_cast<size_t>(lag)];
      cross += source[i] * p;
      playedEnergy += p * p;
    }
    const double correlation =
        sourceEnergy > 0 && playedEnergy > 0 ? cross / std::sqrt(sourceEnergy * playedEnergy) : 0;
    if (correlation > best.correlation) best = {lag, correlation};
  }
  return best;
}

// The source as the sending engine's capture leaves it: at the 8 kHz mixing rate through the
// high-pass filter that Init switches on, back at the device rate.
std::vector<int16_t> AsCaptured(const std::vector<int16_t>& source) {
  std::unique_ptr<AudioProcessing> filter(AudioProcessing::Create(1));
  filter->set_sample_rate_hz(8000);
  filter->set_num_channels(1, 1);
  filter->high_pass_filter()->Enable(true);
  Resampler down(kDeviceRateHz, 8000, kResamplerSynchronous);
  Resampler up(8000, kDeviceRateHz, kResamplerSynchronous);
  std::vector<int16_t> captured(source.size());
  for (size_t block = 0; (block + 1) * kBlockFrames <= source.size(); ++block) {
    AudioFrame frame;
    int32_t produced = 0;
    down.Push(source.data() + block * kBlockFrames, kBlockFrames, frame.data_,
              AudioFrame::kMaxDataSizeSamples, produced);
    frame.samples_per_channel_ = produced;
    frame.sample_rate_hz_ = 8000;
    frame.num_channels_ = 1;
    filter->ProcessStream(&frame);
    up.Push(frame.data_, produced, captured.data() + block * kBlockFrames, kBlockFrames,
            produced);
  }
  return captured;
}

// Block energies, 10 ms each, for a coarse alignment.
std::vector<double> Envelope(const std::vector<int16_t>& samples) {
  std::vector<double> envelope;
  for (size_t start = 0; start + 160 <= samples.size(); start += 160) {
    double energy = 0;
    for (size_t i = start; i < start + 160; ++i) energy += double(samples[i]) * samples[i];
    envelope.push_back(std::sqrt(energy / 160));
  }
  return envelope;
}

TEST_F(VoECall, SpeechArrivesAlignedAndItsPausesStayPauses) {
  const tessaromedia::test::SpeechLike speech =
      tessaromedia::test::MakeSpeechLike(8000, 8.0, /*seed=*/5);
  // The source at the device rate, band-limited to what PCMU carries.
  std::vector<int16_t> source(speech.samples.size() * 2);
  Resampler upsampler(8000, kDeviceRateHz, kResamplerSynchronous);
  for (size_t block = 0; block * 80 < speech.samples.size(); ++block) {
    int32_t produced = 0;
    ASSERT_EQ(upsampler.Push(speech.samples.data() + block * 80, 80, source.data() + block * 160,
                             160, produced),
              0);
  }
  VirtualAudioDevice::shared().setSine(0, 0);
  ASSERT_TRUE(peer_->Do("sine 0 0"));
  Connect(peerPort_, peerPort_ + 1, localPort_, localPort_ + 1);
  StartBoth();
  VirtualAudioDevice::shared().setSourceSamples(source);
  const std::vector<int16_t> played = PeerPlayed(kCallSamples + 3 * kDeviceRateHz);
  const std::vector<int16_t> sent = AsCaptured(source);

  // Coarse lag by 10 ms blocks, then per window of half a second at the sample level.
  const std::vector<double> sourceEnvelope = Envelope(source);
  const std::vector<double> playedEnvelope = Envelope(played);
  int blockLag = -1;
  double bestScore = -1;
  for (int lag = 0; lag < 300 && lag + sourceEnvelope.size() <= playedEnvelope.size(); ++lag) {
    double score = 0;
    for (size_t i = 0; i < sourceEnvelope.size(); ++i) score += sourceEnvelope[i] * playedEnvelope[i + lag];
    if (score > bestScore) bestScore = score, blockLag = lag;
  }
  ASSERT_GE(blockLag, 0);
  struct WindowMatch {
    size_t from;
    Match match;
  };
  std::vector<WindowMatch> matches;
  for (size_t from = kWindow; from + kWindow <= source.size() - kWindow; from += kWindow) {
    if (tessaromedia::test::LevelDb(source.data() + from, kWindow) < speech.speechLevelDb - 10) {
      continue;
    }
    matches.push_back({from, BestLag(sent, played, from, kWindow, blockLag * 160, 480)});
  }
  ASSERT_GE(matches.size(), 4u);
  std::vector<int> lags;
  int correlated = 0;
  for (const WindowMatch& window : matches) {
    lags.push_back(window.match.lag);
    correlated += window.match.correlation >= 0.9 ? 1 : 0;
  }
  std::sort(lags.begin(), lags.end());
  const int medianLag = lags[lags.size() / 2];
  int steady = 0;
  for (int lag : lags) steady += std::abs(lag - medianLag) < kBlockFrames / 2 ? 1 : 0;
  // Three windows in four: a shared machine may make a block late now and then. Alignment and a
  // steady delay are measured when both devices kept their pace; the delay is a real-time figure
  // besides: under a sanitizer the jitter buffer follows the late blocks.
  printf("%zu windows: %d correlated, %d steady (lags %d..%d)\n", matches.size(), correlated,
         steady, lags.front(), lags.back());
  if (DevicesKeptPace("the speech's alignment and steady delay")) {
    EXPECT_GE(4 * correlated, 3 * static_cast<int>(matches.size())) << "correlation under 0.9";
    if (platform::test::kRealTimeFiguresMeasured) {
      EXPECT_GE(4 * steady, 3 * static_cast<int>(matches.size()))
          << "the delay moved by a block or more (lags " << lags.front() << ".." << lags.back()
          << ")";
    }
  }

  // Each settled pause, at the delay of the nearest speech window, stays 40 dB under the speech.
  const std::vector<bool> settled = tessaromedia::test::SettledPauses(speech, 10);
  int checked = 0;
  int quiet = 0;
  for (size_t block = 0; block < settled.size(); ++block) {
    if (!settled[block]) continue;
    const WindowMatch* nearest = &matches.front();
    for (const WindowMatch& window : matches) {
      const auto distance = [&](const WindowMatch& w) {
        return std::abs(static_cast<long>(w.from) - static_cast<long>(block * kBlockFrames));
      };
      if (distance(window) < distance(*nearest)) nearest = &window;
    }
    const size_t at = block * kBlockFrames + static_cast<size_t>(nearest->match.lag);
    if (at + kBlockFrames > played.size()) break;
    ++checked;
    quiet += tessaromedia::test::LevelDb(played.data() + at, kBlockFrames) <
                     speech.speechLevelDb - 40
                 ? 1
                 : 0;
  }
  EXPECT_GE(10 * quiet, 9 * checked) << quiet << " of " << checked << " pauses stayed pauses";
  EXPECT_GT(checked, 20);
}

TEST_F(VoECall, DeviceFollowsTheChannelsAndARemadeChannelCarriesTheCallOn) {
  VirtualAudioDevice::shared().setSine(1000, kToneAmplitude);
  ASSERT_TRUE(peer_->Do("sine 440 " + std::to_string(kToneAmplitude)));
  Connect(peerPort_, peerPort_ + 1, localPort_, localPort_ + 1);
  StartBoth();
  ASSERT_TRUE(VirtualAudioDevice::shared().waitForPlayed(2 * kDeviceRateHz, kPatience));

  AudioDeviceModule* device = shared().audio_device();
  ASSERT_EQ(base_->DeleteChannel(channel_), 0);
  EXPECT_FALSE(device->Recording());
  EXPECT_TRUE(device->Playing());
  channel_ = base_->CreateChannel();
  ASSERT_TRUE(Bind(channel_));
  Connect(peerPort_, peerPort_ + 1, localPort_, localPort_ + 1);
  ASSERT_EQ(base_->StartReceive(channel_), 0);
  ASSERT_EQ(base_->StartPlayout(channel_), 0);
  ASSERT_EQ(base_->StartSend(channel_), 0);
  EXPECT_TRUE(device->Recording());

  const uint64_t resumed = VirtualAudioDevice::shared().playedCount();
  ASSERT_TRUE(VirtualAudioDevice::shared().waitForPlayed(resumed + 5 * kDeviceRateHz, kPatience));
  ExpectTone(VirtualAudioDevice::shared().played(), 440, "here after the new channel", 2,
             /*clean=*/false);
  ExpectTone(PeerPlayed(kCallSamples), 1000, "at the peer after the new channel", 2,
             /*clean=*/false);

  ASSERT_EQ(base_->StopSend(channel_), 0);
  EXPECT_FALSE(device->Recording());
  EXPECT_TRUE(device->Playing());
  device->AddRef();
  ASSERT_EQ(base_->Terminate(), 0);
  EXPECT_FALSE(device->Playing());
  device->Release();
}

// The fate of every RTP packet that crossed the relay in one direction, by sequence number.
struct PacketFates {
  int packets = 0;
  int originalsLost = 0;
  int neverArrived = 0;  // every copy (original and resends) lost
  int resends = 0;
  int recovered = 0;     // original lost, a resend forwarded
};
PacketFates FatesOf(const std::vector<testbed::UdpImpairer::Record>& records,
                    testbed::UdpImpairer::Direction direction) {
  std::map<uint16_t, std::vector<bool>> copies;  // sequence number -> lost, per copy
  for (const auto& record : records) {
    if (record.direction != direction || record.head.size() < 12) continue;
    if ((record.head[0] >> 6) != 2 || (record.head[1] & 0x7F) != 0) continue;
    const uint16_t sequenceNumber = static_cast<uint16_t>((record.head[2] << 8) | record.head[3]);
    copies[sequenceNumber].push_back(record.fate != testbed::UdpImpairer::Fate::kForwarded);
  }
  PacketFates fates;
  for (const auto& [sequenceNumber, lost] : copies) {
    fates.resends += static_cast<int>(lost.size()) - 1;
    ++fates.packets;
    fates.originalsLost += lost.front() ? 1 : 0;
    const bool arrived = std::any_of(lost.begin(), lost.end(), [](bool l) { return !l; });
    fates.neverArrived += arrived ? 0 : 1;
    fates.recovered += lost.front() && arrived ? 1 : 0;
  }
  return fates;
}

class VoECallImpaired : public VoECall {
 protected:
  // Media both ways through a relay losing 5 % and delaying 0-40 ms; RTCP through a clean one.
  void ConnectThroughRelays() {
    testbed::Impairment impaired;
    impaired.lossRate = 0.05;
    impaired.jitter = std::chrono::milliseconds(40);
    media_ = std::make_unique<testbed::UdpImpairer>(
        testbed::UdpImpairer::Endpoint{"127.0.0.1", static_cast<uint16_t>(localPort_)},
        testbed::UdpImpairer::Endpoint{"127.0.0.1", static_cast<uint16_t>(peerPort_)}, impaired,
        impaired, /*seed=*/46);
    control_ = std::make_unique<testbed::UdpImpairer>(
        testbed::UdpImpairer::Endpoint{"127.0.0.1", static_cast<uint16_t>(localPort_ + 1)},
        testbed::UdpImpairer::Endpoint{"127.0.0.1", static_cast<uint16_t>(peerPort_ + 1)},
        testbed::Impairment{}, testbed::Impairment{}, /*seed=*/47);
    ASSERT_TRUE(media_->ok());
    ASSERT_TRUE(control_->ok());
    Connect(media_->portA(), control_->portA(), media_->portB(), control_->portB());
  }

  std::unique_ptr<testbed::UdpImpairer> media_;
  std::unique_ptr<testbed::UdpImpairer> control_;
};

// The coding module's store asks for missing packets only while the recent loss is high (four
// or more numbers missing around its last 20 arrivals), so at 5 % random loss only the packets
// lost close together are asked for; those come back through the clean RTCP relay's NACKs.
TEST_F(VoECallImpaired, WithNackLostPacketsAreAskedForAndResent) {
  VirtualAudioDevice::shared().setSine(1000, kToneAmplitude);
  ASSERT_TRUE(peer_->Do("sine 440 " + std::to_string(kToneAmplitude)));
  ConnectThroughRelays();
  ASSERT_EQ(localChannel()->SetNACKStatus(true), 0);
  ASSERT_TRUE(peer_->Do("nack " + std::to_string(peerChannel_) + " 1"));
  StartBoth();
  const std::vector<int16_t> peerPlayed = PeerPlayed(kCallSamples);
  const PacketFates fates = FatesOf(media_->Records(), testbed::UdpImpairer::Direction::kAToB);
  ASSERT_GT(fates.packets, 300);
  ASSERT_GT(fates.originalsLost, 5) << "the relay lost nothing worth recovering";
  EXPECT_GT(fates.recovered, 0) << fates.originalsLost << " originals lost, " << fates.resends
                                << " resends, " << fates.neverArrived << " never arrived";
  ExpectTone(peerPlayed, 1000, "at the peer", 4, /*clean=*/false);
}

TEST_F(VoECallImpaired, WithoutNackTheLossIsConcealedAndThePitchHolds) {
  VirtualAudioDevice::shared().setSine(1000, kToneAmplitude);
  ASSERT_TRUE(peer_->Do("sine 440 " + std::to_string(kToneAmplitude)));
  ConnectThroughRelays();
  StartBoth();
  const std::vector<int16_t> peerPlayed = PeerPlayed(kCallSamples);
  const PacketFates fates = FatesOf(media_->Records(), testbed::UdpImpairer::Direction::kAToB);
  ASSERT_GT(fates.originalsLost, 5);
  EXPECT_EQ(fates.resends, 0);
  ExpectTone(peerPlayed, 1000, "at the peer", 4, /*clean=*/false);
}

}  // namespace
}  // namespace tessaromedia
