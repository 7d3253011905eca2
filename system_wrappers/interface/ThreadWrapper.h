#pragma once

namespace tessaromedia {

// The work of a thread: called with the caller's object again and again while it answers true.
using ThreadRunFunction = bool (*)(void* obj);

enum ThreadPriority {
  kPriorityLow = 1,
  kPriorityNormal = 2,
  kPriorityHigh = 3,
  kPriorityHighest = 4,
  kPriorityRealtime = 5
};

// A worker thread that calls its run function until the function answers false or the owner
// stops it, scheduled round-robin at a priority derived from ThreadPriority (where the system
// refuses real-time scheduling it runs at its inherited priority). Its start and end are traced.
// Start, Stop, SetNotAlive and deletion are called by the owner; the run function runs only on
// the wrapper's thread. Deleting a running wrapper stops and joins its thread first, so the run
// function never outlives the objects its owner destroys after it; a wrapper must not be deleted
// from its own run function.
class ThreadWrapper {
 public:
  static constexpr int kThreadMaxNameLength = 64;

  // A new, not started thread; `threadName` is cut to 63 characters (null: unnamed). Null when
  // the system refuses the thread attributes.
  static ThreadWrapper* CreateThread(ThreadRunFunction func, void* obj,
                                     ThreadPriority prio = kPriorityNormal,
                                     const char* threadName = nullptr);

  virtual ~ThreadWrapper() = default;

  // Ends the loop after the current call of the run function; does not wait.
  virtual void SetNotAlive() = 0;
  // Starts the thread and waits (at most 10 s) until it runs; true when it does. `id` is left
  // unchanged. A wrapper starts once.
  virtual bool Start(unsigned int& id) = 0;
  // Affinity is not supported: false.
  virtual bool SetAffinity(const int* processorNumbers, unsigned int amountOfProcessors) {
    (void)processorNumbers;
    (void)amountOfProcessors;
    return false;
  }
  // Ends the loop and waits for the thread to end, at most about 10 s; true when it ended (at
  // once for a thread never started).
  virtual bool Stop() = 0;
  // Asks the thread to end without waiting.
  virtual bool Shutdown() { return false; }

 protected:
  ThreadWrapper() = default;
};

}  // namespace tessaromedia
