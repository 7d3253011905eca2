/*
 * Calls the owner's function again and again on a joinable POSIX thread until it answers false or
 * the owner asks for the end. Create prepares the attributes and the start event, Start launches
 * the thread and waits for Run to report in, and Stop or the destructor clears alive_ and joins.
 * The loop and its owner share alive_ and dead_ under flagsLock_, while created_ records that a
 * join is still due. Ending is cooperative: alive_ is looked at only between two calls of the
 * function.
 */
#include "system_wrappers/source/ThreadPosix.h"

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
constexpr size_t kStackSize = 1024 * 1024;
constexpr uint32_t kStartTimeoutMs = 10000;
// The longest Stop waits for the loop to end (the thread layer's bound of 1000 polls of 10 ms).
constexpr std::chrono::seconds kStopTimeout(10);
// Linux keeps 15 characters of a system thread's name.
constexpr size_t kSystemNameLength = 15;
// The trace writer does not trace its own end.
constexpr char kTraceThreadName[] = "Trace";
}  // namespace

ThreadWrapper* ThreadWrapper::CreateThread(ThreadRunFunction func, void* obj, ThreadPriority prio,
                                           const char* threadName) {
  return ThreadPosix::Create(func, obj, prio, threadName);
}

ThreadPosix* ThreadPosix::Create(ThreadRunFunction func, void* obj, ThreadPriority prio,
                                 const char* threadName) {
  // Owned here until both checks pass, so a failed set-up is destroyed again; attributesReady_
  // tells the destructor whether there are attributes to destroy.
  std::unique_ptr<ThreadPosix> thread(new ThreadPosix(func, obj, prio, threadName));
  thread->attributesReady_ = pthread_attr_init(&thread->attributes_) == 0;
  thread->startEvent_.reset(EventWrapper::Create());
  if (!thread->attributesReady_ || !thread->startEvent_) return nullptr;
  return thread.release();
}

ThreadPosix::ThreadPosix(ThreadRunFunction func, void* obj, ThreadPriority prio,
                         const char* threadName)
    : runFunction_(func), obj_(obj), prio_(prio) {
  if (threadName != nullptr) {
    hasName_ = true;
    // strncpy writes no terminator when the name fills the space, hence the explicit one in the
    // last slot.
    std::strncpy(name_, threadName, kThreadMaxNameLength - 1);
    name_[kThreadMaxNameLength - 1] = '\0';
  }
}

ThreadPosix::~ThreadPosix() {
  if (created_) {
    if (OnOwnThread()) {
      pthread_detach(thread_);  // misuse: deleted from its own run function
    } else {
      // Unlike Stop, this waits without a time limit, because the thread uses this object's
      // members until Run has ended.
      SetNotAlive();
      Join();
    }
  }
  if (attributesReady_) pthread_attr_destroy(&attributes_);
}

// For a range of 1 to 99 the levels give 2, 50, 96, 97 and 98. Nothing is clamped, so the range
// must span at least four values for the results to stay inside it.
int ThreadPosix::SystemPriority(ThreadPriority prio, int lowest, int highest) {
  switch (prio) {
    case kPriorityLow:
      return lowest + 1;
    case kPriorityNormal:
      return (lowest + highest) / 2;
    case kPriorityHigh:
      return highest - 3;
    case kPriorityHighest:
      return highest - 2;
    case kPriorityRealtime:
      return highest - 1;
  }
  return (lowest + highest) / 2;
}

bool ThreadPosix::Start(unsigned int& /*id*/) {
  // A second start is refused until the first thread is joined. After a start that timed out, the
  // cleared function refuses further ones too.
  if (runFunction_.load() == nullptr || created_) return false;
  if (pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_JOINABLE) != 0 ||
      pthread_attr_setstacksize(&attributes_, kStackSize) != 0) {
    return false;
  }
  // A signal left from an earlier run would otherwise end the wait below before the new thread is
  // up.
  startEvent_->Reset();
  if (pthread_create(&thread_, &attributes_, StartThread, this) != 0) return false;
  // Set before the wait, so that a thread whose start timed out is still joined by the destructor.
  created_ = true;
  if (startEvent_->Wait(kStartTimeoutMs) != kWaitSignaled) {
    runFunction_.store(nullptr);  // the thread, if it ever runs, ends after its first check
    return false;
  }
  if (hasName_) {
    // Linux refuses a longer name instead of cutting it, so it is cut here; the zeroed array
    // supplies the terminator.
    char systemName[kSystemNameLength + 1] = {};
    std::memcpy(systemName, name_, strnlen(name_, kSystemNameLength));
    pthread_setname_np(thread_, systemName);
  }
  const int lowest = sched_get_priority_min(SCHED_RR);
  const int highest = sched_get_priority_max(SCHED_RR);
  // From here on a false answer still leaves the thread running, to be ended by Stop or the
  // destructor.
  if (lowest == -1 || highest == -1) return false;
  sched_param parameters{};
  parameters.sched_priority = SystemPriority(prio_, lowest, highest);
  // Without the permission for real-time scheduling the thread keeps its inherited priority.
  return pthread_setschedparam(thread_, SCHED_RR, &parameters) != EINVAL;
}

void ThreadPosix::SetNotAlive() {
  std::lock_guard<std::mutex> hold(flagsLock_);
  alive_ = false;
}

bool ThreadPosix::SetAffinity(const int* /*processorNumbers*/,
                              unsigned int /*amountOfProcessors*/) {
  return false;
}

bool ThreadPosix::Stop() {
  bool dead;
  {
    std::unique_lock<std::mutex> hold(flagsLock_);
    alive_ = false;
    // A thread that was never started has dead_ true and passes at once. Called from the run
    // function, this waits the full timeout and answers false, since the loop cannot end
    // meanwhile.
    dead = deadChanged_.wait_for(hold, kStopTimeout, [this] { return dead_; });
  }
  if (dead && created_ && !OnOwnThread()) Join();
  return dead;
}

// Cancelling a thread mid-call would leave the locks it holds taken for good, so the thread is
// asked to end after its current call instead.
bool ThreadPosix::Shutdown() {
  SetNotAlive();
  return true;
}

bool ThreadPosix::OnOwnThread() const {
  return created_ && pthread_equal(pthread_self(), thread_) != 0;
}

void ThreadPosix::Join() {
  // Clearing created_ keeps a later Stop or the destructor from joining the same thread twice,
  // which POSIX leaves undefined.
  pthread_join(thread_, nullptr);
  created_ = false;
}

void* ThreadPosix::StartThread(void* self) {
  static_cast<ThreadPosix*>(self)->Run();
  return nullptr;
}

void ThreadPosix::Run() {
  {
    std::lock_guard<std::mutex> hold(flagsLock_);
    alive_ = true;
    dead_ = false;
  }
  // Signalled only after the flags are set; otherwise a Stop right after Start could have its
  // request overwritten by alive_ = true.
  startEvent_->Set();
  if (hasName_) {
    Trace::Add(kLevelStateInfo, kModuleUtility, -1, "Thread with name:%s started ", name_);
  } else {
    Trace::Add(kLevelStateInfo, kModuleUtility, -1, "Thread without name started");
  }
  bool alive = true;
  while (alive) {
    const ThreadRunFunction run = runFunction_.load();
    // The function runs without flagsLock_, so SetNotAlive and Stop can get in during a long call.
    const bool stop = run == nullptr || !run(obj_);
    std::lock_guard<std::mutex> hold(flagsLock_);
    if (stop) alive_ = false;
    alive = alive_;
  }
  // Traced before dead_ is set, so the line is out by the time Stop answers true.
  TraceEnd();
  std::lock_guard<std::mutex> hold(flagsLock_);
  dead_ = true;
  deadChanged_.notify_all();
}

void ThreadPosix::TraceEnd() {
  if (!hasName_) {
    Trace::Add(kLevelStateInfo, kModuleUtility, -1, "Thread without name stopped");
  } else if (std::strcmp(name_, kTraceThreadName) != 0) {
    Trace::Add(kLevelStateInfo, kModuleUtility, -1, "Thread with name:%s stopped", name_);
  }
}

}  // namespace tessaromedia
