// Whole-engine budgets, each measured beside its baseline in the same run.
//
// FiftyChannels: 25 engines of two channels each on driven devices at real-time pace, PCMU over
// real UDP in a ring with RTCP on, for 3 s. Budget: channels_cpu_pct (process CPU, % of one
// core) <= 10, and vs_modules (against 50 bare pairs of coding module, RTP/RTCP module and UDP
// transport on the same audio) <= 2.
//
// MouthToEar: a click train from one engine's device to the other's over 127.0.0.1, found again
// by cross-correlation. Budget: m2e_vs_budget <= 1.5, the budget being the packet length, the
// preferred jitter-buffer size a bare module pair over a plain socket settles on in the same run,
// and one capture and one playout block.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common_audio/test/AudioMeasures.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/source/AudioPacketizationCallback.h"
#include "module/audio_coding/main/source/NetworkStatisticsReport.h"
#include "module/audio_coding/main/test/PreferredJitterBuffer.h"
#include "module/interface/AudioFrame.h"
#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/test/UdpBenchmarkSupport.h"
#include "module/utility/source/ProcessThread.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

using Clock = std::chrono::steady_clock;
using test::DrivenEngine;

constexpr int kDeviceRateHz = 16000;
// 16000 / 100 = 160 samples, one 10 ms device block.
constexpr int kBlock = kDeviceRateHz / 100;
constexpr auto kBlockPeriod = std::chrono::milliseconds(10);

// User plus system time of all threads in the process since it started, so the work of device,
// socket and process threads counts too. Only the difference of two readings is meaningful.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& value) { return value.tv_sec + value.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `tick` every 10 ms of real time for `length`.
void Paced(std::chrono::milliseconds length, const std::function<void()>& tick) {
  const Clock::time_point end = Clock::now() + length;
  Clock::time_point due = Clock::now();
  while (due < end) {
    tick();
    // The due time advances by a fixed step and not from the current time, so a late tick is made
    // up by shorter sleeps. A run of 3000 ms therefore gets 300 ticks, even if some of them start
    // late.
    due += kBlockPeriod;
    std::this_thread::sleep_until(due);
  }
}

// Binds a channel to a free loopback port pair and starts receiving; the RTP port or 0.
int Listen(DrivenEngine& engine, int id) {
  int port = 0;
  return engine.Listen(id, port) ? port : 0;
}

// ---- 50 bare module pairs ---------------------------------------------------------------------

// One direction of a call without an engine: coding module, RTP/RTCP module and UDP transport
// at each end.
class ModulePair : public AudioPacketizationCallback,
                   public RtpData,
                   public RtpFeedback,
                   public UdpTransportData {
 public:
  // Each pair takes two module ids, 2 * id for the sending end and 2 * id + 1 for the receiving
  // end, so pairs with different ids never collide: id 1 uses 2 and 3, id 2 uses 4 and 5.
  ModulePair(int id, ProcessThread& processThread) : processThread_(processThread) {
    uint8_t threads = 1;
    senderUdp_ = UdpTransport::Create(2 * id, threads);
    receiverUdp_ = UdpTransport::Create(2 * id + 1, threads);
    sender_ = AudioCodingModule::Create(2 * id);
    receiver_ = AudioCodingModule::Create(2 * id + 1);
    RtpRtcp::Configuration send;
    send.id = 2 * id;
    send.audio = true;
    send.outgoingTransport = senderUdp_;
    send.randomSeed = static_cast<uint64_t>(id) + 1;
    senderRtp_.reset(RtpRtcp::CreateRtpRtcp(send));
    RtpRtcp::Configuration receive;
    receive.id = 2 * id + 1;
    receive.audio = true;
    receive.outgoingTransport = receiverUdp_;
    // Only the receiving module gets the data and feedback callbacks; the sending one has no
    // payload to deliver.
    receive.incomingData = this;
    receive.incomingMessages = this;
    receive.randomSeed = static_cast<uint64_t>(id) + 100;
    receiverRtp_.reset(RtpRtcp::CreateRtpRtcp(receive));

    CodecInst pcmu;
    AudioCodingModule::Codec("PCMU", pcmu, 8000, 1);
    sender_->InitializeSender();
    receiver_->InitializeReceiver();
    sender_->RegisterSendCodec(pcmu);
    sender_->RegisterTransportCallback(this);
    senderRtp_->RegisterSendPayload(pcmu);
    // At 8 kHz 160 samples are 20 ms, so one packet carries the audio of two ticks.
    senderRtp_->SetAudioPacketSize(160);
    // This prepares only the RTP side for PCMU. The receiving coding module gets its decoder
    // later, in OnInitializeDecoder.
    receiverRtp_->RegisterReceivePayload(pcmu);
    for (RtpRtcp* rtp : {senderRtp_.get(), receiverRtp_.get()}) rtp->SetRTCPStatus(kRtcpCompound);

    // Both port sets are chosen before any socket is set up, because each end needs the other's
    // port as its destination.
    const std::vector<uint16_t> senderPorts = test::FreePorts(2, true);
    const std::vector<uint16_t> receiverPorts = test::FreePorts(2, true);
    senderUdp_->InitializeReceiveSockets(this, senderPorts[0], "127.0.0.1");
    receiverUdp_->InitializeReceiveSockets(this, receiverPorts[0], "127.0.0.1");
    senderUdp_->InitializeSendSockets("127.0.0.1", receiverPorts[0]);
    receiverUdp_->InitializeSendSockets("127.0.0.1", senderPorts[0]);
    senderUdp_->StartReceiving(8);
    receiverUdp_->StartReceiving(8);
    senderRtp_->SetSendingStatus(true);
    // Registration comes last, so the process thread, which is already running, never meets a
    // module that is still being configured.
    for (Module* module : Modules()) processThread_.RegisterModule(module);
  }

  ~ModulePair() override {
    // The process thread holds plain pointers to these modules, so they must leave it before any
    // of them is destroyed. The receive callback is then replaced by null, because it points to
    // this object.
    for (Module* module : Modules()) processThread_.DeRegisterModule(module);
    senderUdp_->InitializeReceiveSockets(nullptr, 0);
    receiverUdp_->InitializeReceiveSockets(nullptr, 0);
    UdpTransport::Destroy(senderUdp_);
    UdpTransport::Destroy(receiverUdp_);
    senderRtp_.reset();
    receiverRtp_.reset();
    AudioCodingModule::Destroy(sender_);
    AudioCodingModule::Destroy(receiver_);
  }

  void Tick(const AudioFrame& frame) {
    // The frame is shared by all pairs, so each pair stamps a copy with its own timestamp. The
    // timestamp counts samples and grows by 80 per tick at 8 kHz.
    AudioFrame send = frame;
    send.timestamp_ = timestamp_;
    timestamp_ += static_cast<uint32_t>(frame.samples_per_channel_);
    sender_->Add10MsData(send);
    // When a packet is complete, encoding leads to SendData and from there through the sending RTP
    // module to the socket.
    sender_->ProcessEncode();
    AudioFrame played;
    // The decoded audio is thrown away; it is pulled so that the cost of jitter buffer and decoder
    // is part of the baseline.
    receiver_->PlayoutData10Ms(8000, played);
  }

  // AudioPacketizationCallback
  int32_t SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payloadData, uint16_t payloadSize,
                   const RTPFragmentationHeader* fragmentation) override {
    // An empty payload counts as success but puts nothing on the wire.
    if (payloadSize == 0) return 0;
    return senderRtp_->SendOutgoingData(static_cast<PayloadFrameType>(frameType),
                                        static_cast<int8_t>(payloadType), timeStamp, payloadData,
                                        payloadSize, fragmentation);
  }
  // RtpData
  int32_t OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                const ParsedRtpHeader* rtpHeader) override {
    // Fills the buffer that Tick empties with PlayoutData10Ms, closing the path from sender to
    // receiver.
    return receiver_->IncomingPacket(payloadData, payloadSize, *rtpHeader, 0);
  }
  // RtpFeedback
  int32_t OnInitializeDecoder(int32_t, int8_t payloadType, const char payloadName[32],
                              int32_t frequency, uint8_t channels, uint32_t) override {
    CodecInst codec;
    // The lookup supplies the codec's remaining settings; the payload type is then overwritten
    // with the one announced for this stream, so that decoder and packets agree.
    AudioCodingModule::Codec(payloadName, codec, frequency, channels);
    codec.pltype = payloadType;
    return receiver_->RegisterReceiveCodec(codec);
  }
  // The other feedback is ignored, since the pair only needs to learn which decoder to set up.
  void OnPacketTimeout(int32_t) override {}
  void OnReceivedPacket(int32_t, RtpRtcpPacketType) override {}
  void OnPeriodicDeadOrAlive(int32_t, RTPAliveType) override {}
  void OnIncomingSSRCChanged(int32_t, uint32_t) override {}
  void OnIncomingCSRCChanged(int32_t, uint32_t, bool) override {}
  // UdpTransportData: both ends deliver here; RTP goes to the receiver, RTCP to either module.
  void IncomingRTPPacket(const int8_t* packet, int32_t length, const char*, uint16_t) override {
    // Only the sending module is ever given media to send, so RTP has just one possible target.
    receiverRtp_->IncomingPacket(reinterpret_cast<const uint8_t*>(packet),
                                 static_cast<uint16_t>(length));
  }
  void IncomingRTCPPacket(const int8_t* packet, int32_t length, const char*, uint16_t) override {
    // The second byte of an RTCP packet is its type. Only the first packet of a compound is looked
    // at: 200 goes to the receiving module, and anything else, such as 201 for a receiver report,
    // to the sending one.
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet);
    // A sender report comes from the sender; receiver reports go back to it.
    (bytes[1] == 200 ? receiverRtp_ : senderRtp_)->IncomingPacket(bytes,
                                                                   static_cast<uint16_t>(length));
  }

 private:
  // One list serves both registering and deregistering, so a module added here is covered by both.
  std::vector<Module*> Modules() {
    return {senderRtp_.get(), receiverRtp_.get(), sender_, receiver_, senderUdp_, receiverUdp_};
  }

  ProcessThread& processThread_;
  // These four come from Create functions and must go back through the matching Destroy, which the
  // destructor calls; hence plain pointers beside the two owned RTP modules.
  UdpTransport* senderUdp_;
  UdpTransport* receiverUdp_;
  AudioCodingModule* sender_;
  AudioCodingModule* receiver_;
  std::unique_ptr<RtpRtcp> senderRtp_;
  std::unique_ptr<RtpRtcp> receiverRtp_;
  uint32_t timestamp_ = 0;
};

// 10 ms frames of 8 kHz audio, looped.
std::vector<AudioFrame> Frames8kHz(const std::vector<int16_t>& samples) {
  // A tail shorter than 80 samples is dropped: 200 samples give two frames. Fewer than 80 give
  // none, which would break the modulo in the caller.
  std::vector<AudioFrame> frames(samples.size() / 80);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].UpdateFrame(0, 0, samples.data() + i * 80, 80, 8000, AudioFrame::kNormalSpeech,
                          AudioFrame::kVadUnknown);
  }
  return frames;
}

double ModulePairsCpuPercent(int pairs, std::chrono::milliseconds length) {
  std::unique_ptr<ProcessThread> processThread(ProcessThread::CreateProcessThread());
  processThread->Start();
  std::vector<std::unique_ptr<ModulePair>> modulePairs;
  for (int i = 0; i < pairs; ++i) {
    // Ids start at 1, which also shifts the module ids and seeds derived from them.
    modulePairs.push_back(std::make_unique<ModulePair>(i + 1, *processThread));
  }
  const std::vector<AudioFrame> frames =
      Frames8kHz(tessaromedia::test::MakeSpeechLike(8000, 3.0, 9).samples);
  size_t next = 0;
  // Read after the pairs are built and again before they are torn down, so that only the steady
  // run is counted.
  const double cpuBefore = ProcessCpuSeconds();
  Paced(length, [&] {
    const AudioFrame& frame = frames[next++ % frames.size()];
    for (auto& pair : modulePairs) pair->Tick(frame);
  });
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  // The pairs deregister from the process thread in their destructors, so they must go while it
  // still exists.
  modulePairs.clear();
  processThread->Stop();
  // CPU seconds over elapsed seconds: 0.3 s of CPU in a 3 s run is 10 % of one core. With several
  // busy threads the value can pass 100.
  return 100.0 * cpu / std::chrono::duration<double>(length).count();
}

void BM_FiftyChannels(benchmark::State& state) {
  constexpr int kEngines = 25;
  constexpr auto kRun = std::chrono::milliseconds(3000);
  const tessaromedia::test::SpeechLike speech =
      tessaromedia::test::MakeSpeechLike(kDeviceRateHz, 3.0, 9);
  for (auto _ : state) {
    std::vector<std::unique_ptr<DrivenEngine>> engines;
    std::vector<std::array<int, 2>> ports(kEngines);
    for (int i = 0; i < kEngines; ++i) {
      engines.push_back(std::make_unique<DrivenEngine>(kDeviceRateHz));
      DrivenEngine& engine = *engines.back();
      if (engine.Init() != 0) {
        state.SkipWithError("Init failed");
        return;
      }
      // The later loops address the channels as 0 and 1, so this relies on a new engine numbering
      // its first two channels that way. All ports are collected before any destination is set, as
      // the ring also points back to the first engine.
      for (int c = 0; c < 2; ++c) ports[i][c] = Listen(engine, engine.base->CreateChannel());
      engine.device.SetSource(speech.samples, /*loop=*/true);
    }
    // Channel 1 of each engine talks with channel 0 of the next.
    for (int i = 0; i < kEngines; ++i) {
      // The modulo closes the ring: engine 24 is joined to engine 0.
      const int next = (i + 1) % kEngines;
      engines[i]->base->SetSendDestination(1, ports[next][0], "127.0.0.1");
      engines[next]->base->SetSendDestination(0, ports[i][1], "127.0.0.1");
    }
    for (auto& engine : engines) {
      for (int c = 0; c < 2; ++c) {
        engine->base->StartPlayout(c);
        engine->base->StartSend(c);
      }
    }
    // Setup is finished by now, so engine creation and socket binding stay out of the measurement.
    const double cpuBefore = ProcessCpuSeconds();
    for (auto& engine : engines) engine->device.StartPacing();
    std::this_thread::sleep_for(kRun);
    for (auto& engine : engines) engine->device.StopPacing();
    const double channelsPct =
        100.0 * (ProcessCpuSeconds() - cpuBefore) / std::chrono::duration<double>(kRun).count();
    // The engines must be gone before the baseline starts, or their threads would add to its CPU
    // time.
    engines.clear();

    // Each of the 50 channels sends one stream and receives one, which makes 50 streams in total.
    // A pair carries one stream, so 2 * 25 = 50 pairs do comparable work.
    const double modulesPct = ModulePairsCpuPercent(2 * kEngines, kRun);
    state.counters["channels_cpu_pct"] = channelsPct;
    state.counters["modules_cpu_pct"] = modulesPct;
    state.counters["vs_modules"] = channelsPct / modulesPct;
  }
}
// The result lies in the counters, not in the measured time; one iteration already takes two paced
// runs of 3 s.
BENCHMARK(BM_FiftyChannels)->Name("FiftyChannels")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- mouth to ear -----------------------------------------------------------------------------

void BM_MouthToEar(benchmark::State& state) {
  constexpr int kClicks = 8;
  // 8000 samples, a click every half second; eight of them make a source of 64000 samples or 4 s.
  constexpr size_t kClickPeriod = kDeviceRateHz / 2;
  const std::vector<int16_t> click = testbed::Click();
  std::vector<int16_t> source(kClicks * kClickPeriod, 0);
  for (int k = 0; k < kClicks; ++k) {
    // Each click sits 400 samples, 25 ms, into its period. The search below uses the same offset,
    // so the two must change together.
    std::copy(click.begin(), click.end(), source.begin() + static_cast<long>(k * kClickPeriod + 400));
  }
  for (auto _ : state) {
    DrivenEngine mouth(kDeviceRateHz);
    DrivenEngine ear(kDeviceRateHz);
    if (mouth.Init() != 0 || ear.Init() != 0) {
      state.SkipWithError("Init failed");
      return;
    }
    const int mouthChannel = mouth.base->CreateChannel();
    const int earChannel = ear.base->CreateChannel();
    const int mouthPort = Listen(mouth, mouthChannel);
    const int earPort = Listen(ear, earChannel);
    mouth.base->SetSendDestination(mouthChannel, earPort, "127.0.0.1");
    ear.base->SetSendDestination(earChannel, mouthPort, "127.0.0.1");
    ear.base->StartPlayout(earChannel);
    mouth.device.SetSource(source, /*loop=*/false);
    mouth.base->StartSend(mouthChannel);
    // The ear starts first, so its playout is already running when the first packet arrives.
    ear.device.StartPacing();
    mouth.device.StartPacing();
    // 64000 / 160 = 400 blocks of source plus 100 more, one extra second for the last click to get
    // through network and jitter buffer.
    const uint64_t blocks = source.size() / kBlock + 100;
    ear.device.WaitForPlayedBlocks(blocks, std::chrono::seconds(60));
    mouth.device.StopPacing();
    ear.device.StopPacing();

    // The records are read only after both devices have stopped pacing. Sample n of the played
    // audio belongs to block n / kBlock, which links a position to a tick time.
    const auto captured = mouth.device.CapturedBlocks();
    const auto playedBlocks = ear.device.PlayedBlocks();
    const std::vector<int16_t> played = ear.device.Played();
    std::vector<double> delaysMs;
    // The first click is the first loud sample after silence; each next one is looked for a
    // click period after the one before.
    size_t expected = 0;
    while (expected < played.size() && std::abs(int{played[expected]}) < 4000) ++expected;
    // 1600 samples, so a click may be up to 100 ms off its expected place. That is well below the
    // click period, which keeps a neighbouring click out of the window.
    constexpr size_t kSearch = kDeviceRateHz / 10;
    for (int k = 0; k < kClicks; ++k) {
      // For k = 1 this is sample 8400: block 52, 80 samples in, so it was spoken 5 ms after that
      // block began.
      const size_t at = k * kClickPeriod + 400;
      // The block that carried the click ends at its tick; the sample left the mouth earlier.
      const Clock::time_point spoken =
          captured[at / kBlock].tickedAt - kBlockPeriod +
          std::chrono::microseconds((at % kBlock) * 1000000 / kDeviceRateHz);
      // The positions are unsigned, so an early click would wrap below zero without this check.
      const size_t from = expected > kSearch ? expected - kSearch : 0;
      const size_t found = testbed::FindClick(played, click, from, expected + kSearch);
      // The next search starts from where this click was found, so small shifts in the playout do
      // not add up. The first click serves as this anchor although its delay is not recorded.
      expected = found + kClickPeriod;
      // A position beyond the last played block has no tick time, so the search ends there.
      if (found / kBlock >= playedBlocks.size()) break;
      if (k == 0) continue;  // the first click meets a jitter buffer still settling
      // A played block is taken to begin at its tick, unlike a captured one, so no block period is
      // subtracted.
      const Clock::time_point heard =
          playedBlocks[found / kBlock].tickedAt +
          std::chrono::microseconds((found % kBlock) * 1000000 / kDeviceRateHz);
      delaysMs.push_back(std::chrono::duration<double, std::milli>(heard - spoken).count());
    }
    if (delaysMs.empty()) {
      state.SkipWithError("no click arrived");
      return;
    }
    std::sort(delaysMs.begin(), delaysMs.end());
    // The median keeps one badly delayed click from deciding the result; of seven delays it is the
    // fourth smallest. For an even number it is the upper of the middle two.
    const double mouthToEarMs = delaysMs[delaysMs.size() / 2];
    const int jitterBufferMs = testbed::PreferredJitterBufferMs(std::chrono::milliseconds(4000));
    // In ms: 20 for the packet, then 10 each for the capture and playout blocks. With a jitter
    // buffer of 40 the budget is 80, and a delay of 100 gives a ratio of 1.25.
    const double budgetMs = 20 + jitterBufferMs + 20;
    state.counters["m2e_ms"] = mouthToEarMs;
    state.counters["budget_ms"] = budgetMs;
    state.counters["m2e_vs_budget"] = mouthToEarMs / budgetMs;
  }
}
BENCHMARK(BM_MouthToEar)->Name("MouthToEar")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaromedia
