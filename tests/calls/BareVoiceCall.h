#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "voice_engine/main/source/VoEBase.h"
#include "voice_engine/main/source/VoiceEngine.h"
#include "voice_engine/main/test/VoiceCallSettings.h"
#include "voice_engine/main/test/VoicePeerClient.h"

namespace voicecall {

// The voice half of a call without the application: a bare voice engine here talking with
// voice_peer's over loopback, both set up as a call's `settings` said, or left at the engines'
// defaults (null). Talking from construction while ok(); ended on destruction. The process's
// virtual audio device is the one here; voice_peer has its own.
class BareVoiceCall {
 public:
  BareVoiceCall(const std::string& peerProgram,
                const tessaromedia::test::VoiceCallSettings* settings)
      : peer_(peerProgram),
        engine_(tessaromedia::VoiceEngine::Create()),
        base_(tessaromedia::VoEBase::GetInterface(engine_)) {
    std::string answer;
    int peerChannel = -1;
    int peerPort = 0;
    if (!peer_.ok() || !peer_.Do("init") || !peer_.Do("channel", &answer)) return;
    std::istringstream(answer) >> peerChannel >> peerPort;
    const int channel = base_->Init() == 0 ? base_->CreateChannel() : -1;
    const std::vector<uint16_t> ports = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    const bool setUp =
        settings == nullptr ||
        (channel >= 0 && settings->applyTo(engine_, channel) &&
         peer_.Do("settings " + std::to_string(peerChannel) + " " + settings->words()));
    ok_ = channel >= 0 && !ports.empty() && setUp &&
          base_->SetLocalReceiver(channel, ports[0], -1, "127.0.0.1") == 0 &&
          base_->SetSendDestination(channel, peerPort, "127.0.0.1", -1, peerPort + 1) == 0 &&
          peer_.Do("destination " + std::to_string(peerChannel) + " " + std::to_string(ports[0]) +
                   " " + std::to_string(ports[0] + 1)) &&
          base_->StartReceive(channel) == 0 && base_->StartPlayout(channel) == 0 &&
          base_->StartSend(channel) == 0 && peer_.Do("start " + std::to_string(peerChannel));
  }
  ~BareVoiceCall() {
    base_->Terminate();
    base_->Release();
    tessaromedia::VoiceEngine::Delete(engine_);
    peer_.Do("terminate");
  }
  BareVoiceCall(const BareVoiceCall&) = delete;
  BareVoiceCall& operator=(const BareVoiceCall&) = delete;

  bool ok() const { return ok_; }
  // voice_peer's microphone plays a tone; false when it refused.
  bool peerTone(double hz, double amplitude) {
    return peer_.Do("sine " + std::to_string(hz) + " " + std::to_string(amplitude));
  }
  pid_t peerPid() const { return peer_.pid(); }

 private:
  tessaromedia::test::VoicePeerClient peer_;
  tessaromedia::VoiceEngine* engine_;
  tessaromedia::VoEBase* base_;
  bool ok_ = false;
};

}  // namespace voicecall
