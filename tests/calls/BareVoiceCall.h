#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "voice_engine/main/test/VoiceCallSettings.h"
#include "voice_engine/main/test/VoicePeerClient.h"

namespace voicecall {

// The user and system CPU seconds a /proc stat file (a process's or a thread's) records; 0 when
// it cannot be read.
inline double StatCpuSeconds(const std::string& path) {
  std::string stat;
  std::getline(std::ifstream(path), stat);
  const size_t named = stat.rfind(')');
  if (named == std::string::npos) return 0;
  // After the name in parentheses, utime and stime are the 12th and 13th fields.
  std::istringstream fields(stat.substr(named + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12 || i == 13) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The voice half of a call without the application: two voice_peer processes talking over
// loopback, each a bare voice engine on its own virtual audio device, both set up as a call's
// `settings` said, or left at the engines' defaults (null). Fresh processes, so that what an
// earlier call left in this one is not counted. Talking from construction while ok(); ended on
// destruction.
class BareVoiceCall {
 public:
  BareVoiceCall(const std::string& peerProgram,
                const tessaromedia::test::VoiceCallSettings* settings)
      : a_(peerProgram), b_(peerProgram) {
    Side a, b;
    ok_ = a_.ok() && b_.ok() && open(a_, settings, a) && open(b_, settings, b) &&
          a_.Do("destination " + std::to_string(a.channel) + " " + std::to_string(b.port) + " " +
                std::to_string(b.port + 1)) &&
          b_.Do("destination " + std::to_string(b.channel) + " " + std::to_string(a.port) + " " +
                std::to_string(a.port + 1)) &&
          a_.Do("start " + std::to_string(a.channel)) &&
          b_.Do("start " + std::to_string(b.channel));
  }
  ~BareVoiceCall() {
    a_.Do("terminate");
    b_.Do("terminate");
  }
  BareVoiceCall(const BareVoiceCall&) = delete;
  BareVoiceCall& operator=(const BareVoiceCall&) = delete;

  bool ok() const { return ok_; }
  // The microphones' tones (0 Hz: silence); false when one refused.
  bool tones(double hzA, double hzB, double amplitude) {
    return a_.Do("sine " + std::to_string(hzA) + " " + std::to_string(amplitude)) &&
           b_.Do("sine " + std::to_string(hzB) + " " + std::to_string(amplitude));
  }
  // A side's CPU in % of one core over `talk` of real time, measured from a second after now
  // (past the call's start): half of both processes'.
  double sideCpuPercentOver(std::chrono::milliseconds talk) const {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(talk);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 100.0 * (cpuSeconds() - before) / 2 / wall;
  }

 private:
  struct Side {
    int channel = -1;
    int port = 0;
  };

  static bool open(tessaromedia::test::VoicePeerClient& peer,
                   const tessaromedia::test::VoiceCallSettings* settings, Side& side) {
    std::string answer;
    if (!peer.Do("init") || !peer.Do("channel", &answer)) return false;
    std::istringstream(answer) >> side.channel >> side.port;
    return side.channel >= 0 &&
           (settings == nullptr ||
            peer.Do("settings " + std::to_string(side.channel) + " " + settings->words()));
  }

  double cpuSeconds() const {
    return StatCpuSeconds("/proc/" + std::to_string(a_.pid()) + "/stat") +
           StatCpuSeconds("/proc/" + std::to_string(b_.pid()) + "/stat");
  }

  tessaromedia::test::VoicePeerClient a_;
  tessaromedia::test::VoicePeerClient b_;
  bool ok_ = false;
};

}  // namespace voicecall
