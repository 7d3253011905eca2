// A VP8 video call of the cameras' 640x480 preset between two cores (./run bench), beside two
// bare video engines calling each other in the same run on the same frames. The device here
// (1001) and call_peer --media (1002) each run the whole program's call: the core over the real
// voice and video engines, the virtual cameras (a phone held upright films the preset as 480x640)
// and views the pictures are drawn in; the call goes through the loopback connector and its media
// relay. The bare engines film with the same cameras here, at the codec the call layer chose.
//
// first_picture_vs_engine: the peer's answer to the first picture of its camera drawn in the
// remote view here (median of kCalls calls), beside the bare engines' StartSend to the first
// frame at the far sink (median of kCalls calls): at most 2.
// cpu_vs_engine: each side's CPU in % of one core over kTalk of a call (the whole program: both
// engines, the core and the views drawn; the cameras' own picture making left out, and here the
// relay, the call's network, printed apart), beside one side of the same call without the
// application, engine_call_cpu_pct: the bare video engines' call with the codec the call layer
// chose (engine_video_cpu_pct) and, over kTalk of its own, two voice_peer processes' call set up
// as the call layer set up the call's voice (engine_voice_cpu_pct): at most 2.
// cpu_vs_video_engine sets the whole call beside the bare video engines' call alone.
//
// The first picture's road, in ms from the peer's acceptCall (uprobes on both processes, one run
// on the shared machine at a load of 11; the three calls of the run):
//
//   step                                              call 1  call 2  call 3
//   callee's VP8 encoder made, its StartSend           674      23      20
//   caller's VP8 encoder made, its StartSend           791      25      16
//   callee's first camera picture into its encoder     144      98      94
//   first video packet sent / at the caller            759/799 102/106  99/99
//   first decode and into the view's store             992     106     100
//   first draw of it                                  1036     119     107
//   the benchmark's look finds the pattern            1078     142     119
//
// From calls 2 and 3 on, the engines are up within 25 ms of the answer; the rest is the camera's
// first picture (15 a second, the same wait the bare engines have: their StartSend to the first
// frame at the far sink took 97-111 ms in this run), then 5-13 ms to the decode and under 20 ms
// to the draw (a display link's first call comes at the next refresh). The first call of a run
// makes each side's encoder 500-800 ms after the answer; it is not in the median.
//
// The road before (calls 2 and 3 of a run at a load of 24-27, before the display link's first
// call came at the next refresh and freed large blocks were kept for the next allocations):
// encoders made at 32-211 ms, first video packet at the caller at 236-306, first draw at
// 288-369, pattern found at 346-407. Each side's media start made its VP8 encoder before it
// started receiving: a key frame the callee sent before the caller listened was lost, and the
// caller asked for another. That request (the 8-byte FIR of the older feedback) counts at once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/interface/VideoCodec.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/VideoPatternLook.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "tests/calls/BareVoiceCall.h"
#include "tests/calls/VideoCallViews.h"
#include "tests/calls/VoiceCallEndToEnd.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/test/CallBenchmarkSide.h"
#include "video_engine/test/CallBenchmarkSupport.h"
#include "voice_engine/main/test/VoiceCallSettings.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using PatternLook = platform::media::VideoPatternLook;

constexpr int kCalls = 3;
constexpr auto kTalk = std::chrono::seconds(10);
constexpr auto kPatience = std::chrono::seconds(10);
constexpr int64_t kVideo = 1;
constexpr int64_t kCapability = 2;  // the cameras' 640x480 preset
constexpr int64_t kFrameRate = 15;
constexpr uint64_t kNotRotated = 1;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

// "a, b, c ms".
std::string MsList(const std::vector<double>& values) {
  std::string text;
  for (double value : values) {
    text += (text.empty() ? "" : ", ") + std::to_string(static_cast<int>(value + 0.5));
  }
  return text + " ms";
}

double MsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// CPU seconds of a process's threads between two readings; by thread name on one line.
struct CpuSpan {
  std::map<int, double> before;
  std::map<int, double> after;
  double seconds() const { return vietest::CallCpuSince(before, after); }
};

// What the calls between the two cores showed.
struct ClientFigures {
  std::vector<double> firstPictureMs;
  double hereCpuPct = -1;
  double thereCpuPct = -1;
  double relayCpuPct = -1;
  double framesEncodedHere = -1;  // in kTalk
  std::string byThreadHere;
  std::string byThreadThere;
  vietest::CallBenchmarkFormat format;  // what the call layer chose
  bool formatRead = false;
  tessaromedia::test::VoiceCallSettings voice;  // what the call layer set up for the voice
  bool voiceRead = false;
};

// The video call fixture driven by hand: the device here and the peer, cameras and views chosen;
// torn down on destruction.
class BenchVideoCall final : public voicecall::VoiceCallEndToEnd {
 public:
  BenchVideoCall() {
    SetUp();
    platform::AVCaptureDevice::resetForTest();
    views_ = std::make_unique<videocall::VideoCallViews>();
    start({"--media"});
    ok_ = !HasFailure() &&
          ask("camera 1 " + std::to_string(kCapability) + " " + std::to_string(kFrameRate)) &&
          ask("videoviews") && calls_->selectCamera(0, kCapability, kFrameRate, kNotRotated) == 0 &&
          calls_->setVideoView(views_->remote.get(), views_->local.get()) == 0;
  }
  // The views go after the engines, which draw into them.
  ~BenchVideoCall() override {
    TearDown();
    views_.reset();
  }
  void TestBody() override {}
  bool ok() const { return ok_ && !HasFailure(); }
  void HangUp(const std::string& callid) { hangUp(callid); }

  // A video call from here that the peer answers: from the answer to the first picture of the
  // peer's camera drawn in the remote view here, in ms; -1 when none was. The call stays up.
  double answerToFirstPictureMs(std::string& callid) {
    callid = calls_->makeCallWithType(kVideo, "1002");
    if (callid.empty() || !peerEvent("incoming " + callid + " 1001 ")) return -1;
    const PatternLook::Means wanted = *PatternLook::patternMeans("front");
    const SteadyClock::time_point answered = SteadyClock::now();
    if (!ask("accept " + callid + " " + std::to_string(kVideo))) return -1;
    std::optional<SteadyClock::time_point> drawn;
    SteadyClock::time_point looked{};
    pumpUntil(
        [&] {
          const SteadyClock::time_point now = SteadyClock::now();
          if (now - looked < std::chrono::milliseconds(5)) return false;
          looked = now;
          const std::optional<PatternLook::Look> look =
              videocall::VideoCallViews::look(*views_->remote);
          if (look && PatternLook::near(look->means, wanted)) drawn = now;
          return drawn.has_value();
        },
        kPatience);
    if (!drawn || !heard("event " + callid + " 4 0")) return -1;
    return MsBetween(answered, *drawn);
  }

  // Each side's CPU over kTalk of the call, the codec it sends here and the frames encoded.
  void talk(ClientFigures& figures) {
    pumpUntil([] { return false; }, std::chrono::seconds(1));  // past the call's start
    const unsigned startFrames = framesEncodedHere();
    CpuSpan here, relay, there;
    here.before = vietest::CallThreadCpu({"VirtualCamera", "UdpPoller"});
    relay.before = vietest::CallThreadCpu({"VirtualCamera"});
    there.before = vietest::CallThreadCpu({"VirtualCamera"}, peer_->pid());
    const SteadyClock::time_point started = SteadyClock::now();
    pumpUntil([&] { return SteadyClock::now() - started >= kTalk; }, kTalk + kPatience);
    const double wall = std::chrono::duration<double>(SteadyClock::now() - started).count();
    here.after = vietest::CallThreadCpu({"VirtualCamera", "UdpPoller"});
    relay.after = vietest::CallThreadCpu({"VirtualCamera"});
    there.after = vietest::CallThreadCpu({"VirtualCamera"}, peer_->pid());
    figures.framesEncodedHere = static_cast<double>(framesEncodedHere() - startFrames);
    figures.hereCpuPct = 100 * here.seconds() / wall;
    figures.relayCpuPct = 100 * (relay.seconds() - here.seconds()) / wall;
    figures.thereCpuPct = 100 * there.seconds() / wall;
    figures.byThreadHere = vietest::CallCpuByThreadName(here.before, here.after);
    figures.byThreadThere = vietest::CallCpuByThreadName(there.before, there.after, peer_->pid());
    tessaromedia::VideoCodec codec{};
    figures.formatRead = sendCodecHere(&codec);
    figures.voiceRead = figures.voice.readFrom(ECMediaVoiceEngineForTest());
    figures.format = {codec.width,        codec.height,     codec.maxFramerate,
                      codec.startBitrate, codec.minBitrate, codec.maxBitrate};
  }

 private:
  // The send codec of the video channel here, and the frames it encoded so far.
  bool sendCodecHere(tessaromedia::VideoCodec* codec, unsigned* encoded = nullptr) {
    tessaromedia::VideoEngine* engine = ECMediaVideoEngineForTest();
    if (engine == nullptr) return false;
    vietest::Held<tessaromedia::ViECodec> codecs(engine);
    for (int channel = tessaromedia::kViEChannelIdBase;
         channel < tessaromedia::kViEChannelIdBase + tessaromedia::kViEMaxNumberOfChannels;
         ++channel) {
      if (codecs->GetSendCodec(channel, *codec) != 0) continue;
      unsigned key = 0, delta = 0;
      codecs->GetSendCodecStastistics(channel, key, delta);
      if (encoded != nullptr) *encoded = key + delta;
      return true;
    }
    return false;
  }
  unsigned framesEncodedHere() {
    tessaromedia::VideoCodec codec{};
    unsigned encoded = 0;
    sendCodecHere(&codec, &encoded);
    return encoded;
  }

  std::unique_ptr<videocall::VideoCallViews> views_;
  bool ok_ = false;
};

// kCalls calls between the cores; the last one talks for kTalk. False when one failed.
bool ClientCalls(ClientFigures& figures) {
  BenchVideoCall call;
  if (!call.ok()) return false;
  for (int i = 0; i < kCalls; ++i) {
    std::string callid;
    const double ms = call.answerToFirstPictureMs(callid);
    if (ms >= 0 && i == kCalls - 1) call.talk(figures);
    call.HangUp(callid);
    if (ms < 0) return false;
    figures.firstPictureMs.push_back(ms);
  }
  return figures.formatRead && figures.voiceRead;
}

// What the bare engines' calls showed, per side.
struct EngineFigures {
  std::vector<double> firstFrameMs;
  double cpuPct = -1;
  double framesEncoded = -1;  // in kTalk
  std::string byThread;
};

// kCalls calls between two bare engines here sending `format` with the cameras of the calls
// (the sender measured with the front camera, as the peer); the last one talks for kTalk.
bool EngineCalls(const vietest::CallBenchmarkFormat& format, EngineFigures& figures) {
  platform::AVCaptureDevice::resetForTest();
  platform::RunLoop& main = platform::RunLoop::main();
  for (int i = 0; i < kCalls; ++i) {
    // The back camera is first in the list, the front one second.
    vietest::CallBenchmarkSide far(format, nullptr, 0);
    vietest::CallBenchmarkSide sender(format, nullptr, 1);
    const std::vector<uint16_t> farPorts = tessaromedia::test::FreePorts(2, true);
    const std::vector<uint16_t> senderPorts = tessaromedia::test::FreePorts(2, true);
    if (farPorts.size() != 2 || senderPorts.size() != 2 ||
        !far.Call(farPorts[0], senderPorts[0], true) ||
        !sender.Call(senderPorts[0], farPorts[0], true)) {
      return false;
    }
    // The cameras run on the main run loop.
    const bool shown = main.runUntil([&] { return far.sink.first_at.load() != 0; }, kPatience);
    if (shown) {
      figures.firstFrameMs.push_back(
          MsBetween(sender.send_started_at,
                    SteadyClock::time_point(SteadyClock::duration(far.sink.first_at.load()))));
    }
    if (shown && i == kCalls - 1) {
      main.runUntil([] { return false; }, std::chrono::seconds(1));
      const unsigned startFrames = far.FramesEncoded() + sender.FramesEncoded();
      CpuSpan both;
      both.before = vietest::CallThreadCpu({"VirtualCamera"});
      const SteadyClock::time_point started = SteadyClock::now();
      main.runUntil([&] { return SteadyClock::now() - started >= kTalk; }, kTalk + kPatience);
      const double wall = std::chrono::duration<double>(SteadyClock::now() - started).count();
      both.after = vietest::CallThreadCpu({"VirtualCamera"});
      figures.framesEncoded = (far.FramesEncoded() + sender.FramesEncoded() - startFrames) / 2.0;
      figures.cpuPct = 100 * both.seconds() / 2 / wall;
      figures.byThread = vietest::CallCpuByThreadName(both.before, both.after);
    }
    sender.HangUp();
    far.HangUp();
    main.runUntil([] { return false; }, std::chrono::milliseconds(200));
    if (!shown) return false;
  }
  platform::AVCaptureDevice::resetForTest();
  return figures.cpuPct > 0;
}

// One side of the call's voice without the application over kTalk, in % of one core: two
// voice_peer processes talking, set up as `settings` say; -1 when they did not talk.
double BareVoiceCpuPct(const tessaromedia::test::VoiceCallSettings& settings) {
  voicecall::BareVoiceCall call(VOICE_PEER_PROGRAM, &settings);
  return call.ok() ? call.sideCpuPercentOver(kTalk) : -1;
}

void ClientVideoCall(benchmark::State& state) {
  for (auto _ : state) {
    ClientFigures client;
    if (!ClientCalls(client)) {
      state.SkipWithError("the calls between the cores failed");
      return;
    }
    EngineFigures engine;
    if (!EngineCalls(client.format, engine)) {
      state.SkipWithError("the bare engines' calls failed");
      return;
    }
    const double voiceCpuPct = BareVoiceCpuPct(client.voice);
    if (voiceCpuPct <= 0) {
      state.SkipWithError("the bare voice engines' call failed");
      return;
    }
    const double engineCpuPct = engine.cpuPct + voiceCpuPct;
    const double firstPictureMs = Median(client.firstPictureMs);
    const double firstFrameMs = Median(engine.firstFrameMs);
    const double callCpuPct = (client.hereCpuPct + client.thereCpuPct) / 2;
    const vietest::CallBenchmarkFormat& format = client.format;
    printf(
        "the call layer's codec: %ux%u at %u a second, %u kbit/s (%u to %u); its voice: %s\n"
        "answer to the first picture drawn: %s; StartSend to the first frame at the far sink: "
        "%s\n"
        "per side in %d s: the cores' call %.1f pictures encoded here, the bare engines %.1f\n"
        "here by thread: %s\nthere by thread: %s\nthe bare engines (both) by thread: %s\n",
        format.width, format.height, format.fps, format.startKbit, format.minKbit, format.maxKbit,
        client.voice.words().c_str(), MsList(client.firstPictureMs).c_str(),
        MsList(engine.firstFrameMs).c_str(), static_cast<int>(kTalk.count()),
        client.framesEncodedHere, engine.framesEncoded, client.byThreadHere.c_str(),
        client.byThreadThere.c_str(), engine.byThread.c_str());
    state.counters["first_picture_ms"] = firstPictureMs;
    state.counters["engine_first_frame_ms"] = firstFrameMs;
    state.counters["first_picture_vs_engine"] = firstPictureMs / firstFrameMs;
    state.counters["call_cpu_pct"] = callCpuPct;
    state.counters["here_cpu_pct"] = client.hereCpuPct;
    state.counters["there_cpu_pct"] = client.thereCpuPct;
    state.counters["relay_cpu_pct"] = client.relayCpuPct;
    state.counters["engine_video_cpu_pct"] = engine.cpuPct;
    state.counters["engine_voice_cpu_pct"] = voiceCpuPct;
    state.counters["engine_call_cpu_pct"] = engineCpuPct;
    state.counters["cpu_vs_engine"] = callCpuPct / engineCpuPct;
    state.counters["cpu_vs_video_engine"] = callCpuPct / engine.cpuPct;
  }
}
BENCHMARK(ClientVideoCall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
