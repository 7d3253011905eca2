// The second engine of the two-process call tests: one voice engine on the process's virtual
// audio device, driven by line commands on standard input (testbed::PeerRecords). Every command
// is answered by a "done" record "<sequence> ok <answer>" or "<sequence> fail <what>", the
// sequence counting commands from 1.
//
//   init                        the engine on the virtual device (default audio layer)
//   channel                     a channel receiving on a free loopback port: "<id> <rtp port>"
//   destination <id> <rtp> <rtcp>
//   start <id> / stop <id>      receive, playout and send together
//   delete <id> / terminate
//   nack <id> <0|1>
//   settings <id> <words>       a call's codec and processing (VoiceCallSettings::words)
//   frames <n>                  the virtual device's frames per cycle (0: the session's choice)
//   sine <hz> <amplitude>       the microphone's signal
//   source <path>               the microphone plays a raw 16 kHz file, then silence
//   waitplayed <samples> <ms>   until the device played that many samples: "<played>"
//   writeplayed <path>          the played samples as a raw 16 kHz file: "<count>"
//   stats <id>                  "<lossQ14> <expandQ14> <discarded> <received packets>"
//   late                        the longest a device cycle ran behind its time: "<microseconds>"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/source/NetworkStatisticsReport.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "platform/media/VirtualAudioDevice.h"
#include "testing/peer/PeerProcess.h"
#include "voice_engine/main/test/VoETestSupport.h"
#include "voice_engine/main/test/VoiceCallSettings.h"

namespace {

using platform::media::VirtualAudioDevice;
using tessaromedia::VoEBase;
using tessaromedia::VoiceEngine;
using testbed::PeerRecords::readCommand;
using testbed::PeerRecords::write;

class VoicePeer {
 public:
  ~VoicePeer() { Terminate(); }

  // The answer, or false with `answer` naming the failure.
  bool Run(const std::string& line, std::string& answer) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "init") return Init(answer);
    if (command == "frames") {
      uint32_t frames = 0;
      words >> frames;
      VirtualAudioDevice::shared().setFramesPerCallback(frames);
      return true;
    }
    if (base_ == nullptr) return Fail(answer, "no engine");
    if (command == "channel") return Channel(answer);
    int id = -1;
    if (command == "destination") {
      int rtp = 0;
      int rtcp = 0;
      words >> id >> rtp >> rtcp;
      return Check(base_->SetSendDestination(id, rtp, "127.0.0.1", -1, rtcp), answer);
    }
    if (command == "start") {
      words >> id;
      return Check(base_->StartReceive(id) | base_->StartPlayout(id) | base_->StartSend(id),
                   answer);
    }
    if (command == "stop") {
      words >> id;
      return Check(base_->StopSend(id) | base_->StopPlayout(id) | base_->StopListen(id), answer);
    }
    if (command == "delete") {
      words >> id;
      return Check(base_->DeleteChannel(id), answer);
    }
    if (command == "terminate") return Check(Terminate(), answer);
    if (command == "nack") {
      int on = 0;
      words >> id >> on;
      tessaromedia::voe::Channel* channel = ChannelOf(id);
      return channel != nullptr && Check(channel->SetNACKStatus(on != 0), answer);
    }
    if (command == "settings") {
      tessaromedia::test::VoiceCallSettings settings;
      words >> id;
      if (!settings.readWords(words)) return Fail(answer, "unreadable settings");
      return Check(settings.applyTo(engine_, id) ? 0 : -1, answer);
    }
    if (command == "sine") {
      double hz = 0;
      double amplitude = 0;
      words >> hz >> amplitude;
      VirtualAudioDevice::shared().setSine(hz, amplitude);
      return true;
    }
    if (command == "source") {
      std::string path;
      words >> path;
      VirtualAudioDevice::shared().setSourceSamples(tessaromedia::test::ReadSamples(path));
      return true;
    }
    if (command == "waitplayed") {
      size_t samples = 0;
      int limitMs = 0;
      words >> samples >> limitMs;
      VirtualAudioDevice::shared().waitForPlayed(samples, std::chrono::milliseconds(limitMs));
      answer = std::to_string(VirtualAudioDevice::shared().playedCount());
      return true;
    }
    if (command == "writeplayed") {
      std::string path;
      words >> path;
      const std::vector<int16_t> played = VirtualAudioDevice::shared().played();
      tessaromedia::test::WriteSamples(path, played);
      answer = std::to_string(played.size());
      return true;
    }
    if (command == "late") {
      answer = std::to_string(VirtualAudioDevice::shared().longestLateCycle().count());
      return true;
    }
    if (command == "stats") {
      words >> id;
      return Stats(id, answer);
    }
    return Fail(answer, "unknown command");
  }

 private:
  bool Fail(std::string& answer, const std::string& what) {
    answer = what;
    return false;
  }

  bool Check(int result, std::string& answer) {
    if (result == 0) return true;
    answer = "error " + std::to_string(base_->LastError());
    return false;
  }

  bool Init(std::string& answer) {
    tessaromedia::voe::Channel::SetRtpRandomSeedForTest(tessaromedia::test::DrivenEngine::kRtpSeed +
                                                        1000);
    if (engine_ == nullptr) {
      engine_ = VoiceEngine::Create();
      base_ = VoEBase::GetInterface(engine_);
    }
    return Check(base_->Init(), answer);
  }

  bool Channel(std::string& answer) {
    const int id = base_->CreateChannel();
    if (id < 0) return Check(-1, answer);
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::vector<uint16_t> ports = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
      if (ports.empty() || base_->SetLocalReceiver(id, ports[0], -1, "127.0.0.1") != 0) continue;
      answer = std::to_string(id) + " " + std::to_string(ports[0]);
      return true;
    }
    return Fail(answer, "no free port");
  }

  tessaromedia::voe::Channel* ChannelOf(int id) {
    auto& shared = *static_cast<tessaromedia::VoiceEngineImpl*>(engine_);
    tessaromedia::voe::ChannelScoped scoped(shared.channel_manager(), id);
    return scoped.Get();
  }

  bool Stats(int id, std::string& answer) {
    tessaromedia::voe::Channel* channel = ChannelOf(id);
    if (channel == nullptr) return Fail(answer, "no channel");
    tessaromedia::NetworkStatisticsReport report;
    channel->AudioCodingModuleForTest()->NetworkStatistics(report);
    uint32_t bytesSent = 0, packetsSent = 0, bytesReceived = 0, packetsReceived = 0;
    channel->RtpRtcpModuleForTest()->DataCountersRTP(&bytesSent, &packetsSent, &bytesReceived,
                                                     &packetsReceived);
    answer = std::to_string(report.lossRate) + " " + std::to_string(report.expandRate) + " " +
             std::to_string(report.discardRate) + " " + std::to_string(packetsReceived);
    return true;
  }

  int Terminate() {
    if (base_ == nullptr) return 0;
    const int result = base_->Terminate();
    base_->Release();
    VoiceEngine::Delete(engine_);
    base_ = nullptr;
    engine_ = nullptr;
    return result;
  }

  VoiceEngine* engine_ = nullptr;
  VoEBase* base_ = nullptr;
};

}  // namespace

int main() {
  VoicePeer peer;
  write("ready");
  int sequence = 0;
  for (std::string line = readCommand(); !line.empty(); line = readCommand()) {
    ++sequence;
    std::string answer;
    const bool ok = peer.Run(line, answer);
    write("done", std::to_string(sequence) + (ok ? " ok " : " fail ") + answer);
  }
  return 0;
}
