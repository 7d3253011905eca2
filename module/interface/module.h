#pragma once

#include <cstdint>

namespace tessaromedia {

// How a module tells its process thread that work became due sooner than it last said.
class ProcessWakeUp {
 public:
  // Any thread; the thread recomputes its sleep at once.
  virtual void WakeUp() = 0;

 protected:
  ~ProcessWakeUp() = default;
};

// The base of every periodic media component. A ProcessThread calls Process on its own thread
// whenever TimeUntilNextProcess answers below 1.
class Module {
 public:
  // Modules that keep an id override this; the base stores nothing and answers 0.
  virtual int32_t ChangeUniqueId(int32_t id) {
    (void)id;
    return 0;
  }
  // Milliseconds until Process is due; below 1 means due now.
  virtual int32_t TimeUntilNextProcess() = 0;
  virtual int32_t Process() = 0;

  // What the process thread sleeps on: milliseconds until Process can next be due, without side
  // effects. By default TimeUntilNextProcess(). A module whose TimeUntilNextProcess asks to be
  // polled while nothing is due answers the real time here (a long one while only an outside
  // event can make it due) and calls the wake-up it was handed whenever work becomes due sooner.
  virtual int32_t TimeUntilWorkDue() { return TimeUntilNextProcess(); }
  // The registering thread's wake-up, or null once deregistered. Called under the thread's
  // registration lock; the module may call WakeUp from any thread until it gets null.
  virtual void SetProcessWakeUp(ProcessWakeUp* wakeUp) { (void)wakeUp; }

  virtual ~Module() = default;
};

}  // namespace tessaromedia
