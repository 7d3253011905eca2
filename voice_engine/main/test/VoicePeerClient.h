#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "testing/peer/PeerProcess.h"

namespace tessaromedia::test {

// The test's side of the voice_peer program: one command at a time, each awaited.
class VoicePeerClient {
 public:
  explicit VoicePeerClient(const std::string& program)
      : process_(std::vector<std::string>{program}, {}, nullptr) {
    ready_ = process_.awaitStep("ready");
  }

  bool ok() const { return ready_; }
  pid_t pid() const { return process_.pid(); }

  // Sends the command and waits for its answer; false when it failed (`answer` then says why).
  bool Do(const std::string& line, std::string* answer = nullptr,
          std::chrono::seconds patience = std::chrono::seconds(60)) {
    const std::string prefix = std::to_string(++sequence_) + " ";
    if (!process_.command(line)) return false;
    if (!process_.awaitRecord("done", prefix, 1, patience)) return false;
    for (const std::string& text : process_.texts("done")) {
      if (text.rfind(prefix, 0) != 0) continue;
      const bool ok = text.compare(prefix.size(), 3, "ok ") == 0;
      if (answer != nullptr) *answer = text.substr(prefix.size() + (ok ? 3 : 5));
      return ok;
    }
    return false;
  }

 private:
  testbed::PeerProcess process_;
  bool ready_ = false;
  int sequence_ = 0;
};

}  // namespace tessaromedia::test
