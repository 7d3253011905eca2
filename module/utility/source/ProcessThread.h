#pragma once

#include <cstdint>

namespace tessaromedia {

class Module;

// Owns the thread "ProcessThread", which calls Process on each registered module when the module
// says it is due, newest registration first, and sleeps at most 100 ms between rounds: until the
// first module's work is due (Module::TimeUntilWorkDue), or until the last of those due within
// 2 ms after it, so that modules fall due together after their first round. Start,
// Stop and the registrations: any thread. The modules are not owned; every call to them runs on
// the process thread under the registration lock, so a module cannot be deregistered while one
// of its calls runs (and must not deregister itself from within one).
class ProcessThread {
 public:
  // A new process thread, not started; null when its event cannot be made. The caller owns it.
  static ProcessThread* CreateProcessThread();
  // Deletes it (null is ignored); a running thread is stopped and joined first.
  static void DestroyProcessThread(ProcessThread* processThread);

  // 0 after starting the thread; -1 when it runs already or cannot be started.
  virtual int32_t Start() = 0;
  // 0 when no thread runs or after stopping it; -1 when it does not stop within the thread
  // layer's bound (it is then joined at destruction).
  virtual int32_t Stop() = 0;
  // 0, or -1 when `module` is registered already.
  virtual int32_t RegisterModule(Module* module) = 0;
  // 0, or -1 when `module` is not registered.
  virtual int32_t DeRegisterModule(const Module* module) = 0;

  virtual ~ProcessThread() = default;
};

}  // namespace tessaromedia
