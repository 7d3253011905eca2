#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/testsupport/CallMediaOrder.h"
#include "servicecore/source/testsupport/RecordingCallOwner.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"

// One call state machine for tests: its recording owner on a manual clock of its own, its
// recording media engine, started with an account and the local address 127.0.0.1.
struct CallTestEngine {
  explicit CallTestEngine(const std::string& account, bool camera = true) {
    auto recording = std::make_unique<RecordingMediaInterface>();
    media = recording.get();
    media->setHasCamera(camera);
    machine = std::make_unique<ECCallStateMachine>(owner, std::move(recording));
    machine->setLocalIP("127.0.0.1");
    machine->setSelfAccount(account);
    machine->setSelfDisplayNumber(account);
    machine->startCallStateMachine();
  }
  ~CallTestEngine() { machine->StopCallEventThread(); }

  // Returns once the call thread has handled everything queued and sleeps.
  bool idle() { return owner.manualClock().awaitSleeping(WakeupPipe::kCall); }
  int state(const std::string& callid) { return machine->sessionStateForTest(callid); }
  // Moves the clock once the call thread sleeps; when that makes a timer due, returns after the
  // call thread has handled it.
  bool advance(std::chrono::milliseconds by) {
    ManualCoreClock& clock = owner.manualClock();
    if (!clock.awaitSleeping(WakeupPipe::kCall)) return false;
    const int begun = clock.waitsBegun(WakeupPipe::kCall);
    clock.advance(by);
    const std::optional<int64_t> next = machine->timers().nextExpiry();
    if (next && *next < clock.monotonicMilliseconds() &&
        !clock.awaitWaitsBegun(WakeupPipe::kCall, begun + 1)) {
      return false;
    }
    return idle();
  }

  // The media calls' names from the first call named `from` on, without their arguments.
  std::vector<std::string> mediaNamesFrom(const std::string& from) {
    return MediaNamesFrom(media->calls(), from);
  }

  RecordingCallOwner owner;
  RecordingMediaInterface* media = nullptr;
  std::unique_ptr<ECCallStateMachine> machine;
};
