#pragma once

#include <memory>
#include <vector>

#include "module/interface/module.h"
#include "module/utility/source/ProcessThread.h"
#include "system_wrappers/interface/ListWrapper.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;

// The process thread over a ThreadWrapper and an event it sleeps on. Lock: critSectModules_ guards
// the module list and the thread field and is held during every call to a module. It is each
// module's wake-up: WakeUp sets the event.
class ProcessThreadImpl final : public ProcessThread, public ProcessWakeUp {
 public:
  // `timeEvent` is the event the thread sleeps on between rounds.
  explicit ProcessThreadImpl(std::unique_ptr<EventWrapper> timeEvent);
  ~ProcessThreadImpl() override;

  int32_t Start() override;
  int32_t Stop() override;
  int32_t RegisterModule(Module* module) override;
  int32_t DeRegisterModule(const Module* module) override;
  void WakeUp() override;

  ProcessThreadImpl(const ProcessThreadImpl&) = delete;
  ProcessThreadImpl& operator=(const ProcessThreadImpl&) = delete;

 private:
  static bool Run(void* obj);
  // One round: sleep until the first module is due (at most 100 ms), or until the last of those
  // due within 2 ms after it, then process the due ones.
  bool Process();
  ListItem* Find(const Module* module) const;  // under critSectModules_

  std::unique_ptr<EventWrapper> timeEvent_;
  std::unique_ptr<CriticalSectionWrapper> critSectModules_;
  ListWrapper modules_;                            // Guarded by critSectModules_; newest first.
  std::vector<int32_t> dues_;                      // Guarded by critSectModules_; a round's scratch.
  std::unique_ptr<ThreadWrapper> stoppingThread_;  // one that did not stop in time
  std::unique_ptr<ThreadWrapper> thread_;          // Guarded by critSectModules_.
};

}  // namespace tessaromedia
