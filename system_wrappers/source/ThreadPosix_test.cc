/*
 * Drives the thread wrapper through real starts, stops and deletions, watching it through recorded
 * trace lines, events and the scheduling values that the thread reads about itself. The run
 * functions either end the loop at their first call or keep it going until the owner stops it. The
 * priority mapping is also checked alone, with fixed limits.
 */
#include "system_wrappers/source/ThreadPosix.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <string>

#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

constexpr uint32_t kThreadPosixGenerousWaitMs = 10000;

// Ends the loop at its first call, so a test can stop the thread without asking for the end in
// time.
bool AnswerFalse(void*) { return false; }

std::unique_ptr<ThreadWrapper> NewThread(ThreadRunFunction run, void* obj, const char* name,
                                         ThreadPriority prio = kPriorityNormal) {
  return std::unique_ptr<ThreadWrapper>(ThreadWrapper::CreateThread(run, obj, prio, name));
}

TEST(ThreadWrapper, TracesItsStartAndEndByName) {
  // The name is longer than the wrapper's buffer, and 63 characters of it are expected to remain
  // before the terminator.
  const std::string longName(70, 'n');
  const std::string cutName = "Thread with name:" + longName.substr(0, 63);
  struct Case {
    const char* name;
    std::string started;
    std::string stopped;  // empty: the end is not traced
  };
  const Case cases[] = {
      {"Worker", "Thread with name:Worker started ", "Thread with name:Worker stopped"},
      {nullptr, "Thread without name started", "Thread without name stopped"},
      {longName.c_str(), cutName + " started ", cutName + " stopped"},
      {"Trace", "Thread with name:Trace started ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started);
    RecordingTraceCallback trace;
    // Declared before the thread and therefore destroyed after it, so the recorder outlives the
    // thread's last trace line.
    EarlyTraceCallbackScope early(trace);
    auto thread = NewThread(AnswerFalse, nullptr, c.name);
    unsigned int id = 0;
    ASSERT_TRUE(thread->Start(id));
    EXPECT_TRUE(thread->Stop());  // the run function answered false at its first call
    EXPECT_EQ(trace.CountEndingWith(c.started), 1);
    // Counts end lines under whatever name, so the zero for "Trace" also rules out one worded
    // differently.
    EXPECT_EQ(trace.CountEndingWith("stopped"), c.stopped.empty() ? 0 : 1);
    if (!c.stopped.empty()) {
      EXPECT_EQ(trace.CountEndingWith(c.stopped), 1);
    }
  }
}

TEST(ThreadWrapper, NeverStartedThread) {
  auto thread = NewThread(AnswerFalse, nullptr, "Idle");
  // No loop has run, so dead_ still has its initial true and Stop returns without waiting.
  EXPECT_TRUE(thread->Stop());
  EXPECT_TRUE(thread->Shutdown());
  int processors[] = {0};
  EXPECT_FALSE(thread->SetAffinity(processors, 1));
  auto noWork = NewThread(nullptr, nullptr, "NoWork");
  unsigned int id = 0;
  EXPECT_FALSE(noWork->Start(id));
}

// Shared by the test and the thread. Nothing sets tick, so waiting on it is a plain 5 ms pause,
// while ran tells the test that a call has been made.
struct Worker {
  std::unique_ptr<EventWrapper> tick{EventWrapper::Create()};
  std::unique_ptr<EventWrapper> ran{EventWrapper::Create()};
  std::atomic<int> calls{0};
};

bool WorkOnce(void* obj) {
  auto* worker = static_cast<Worker*>(obj);
  worker->tick->Wait(5);  // sleeps between calls, never spins
  ++worker->calls;
  worker->ran->Set();
  return true;
}

TEST(ThreadWrapper, DeletingARunningThreadStopsAndJoinsItFirst) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope early(trace);
  // Created before the thread and released after it, because the run function uses it through a
  // raw pointer.
  auto worker = std::make_unique<Worker>();
  auto thread = NewThread(WorkOnce, worker.get(), "Busy");
  unsigned int id = 0;
  ASSERT_TRUE(thread->Start(id));
  // Makes sure the loop is really at work before the deletion; without it the thread might not
  // have made its first call.
  ASSERT_EQ(worker->ran->Wait(kThreadPosixGenerousWaitMs), kWaitSignaled);
  // The destructor clears alive_ and joins, so the call in progress is completed and the end is
  // traced before this returns.
  thread.reset();
  EXPECT_EQ(trace.CountEndingWith("Thread with name:Busy stopped"), 1);
  const int calls = worker->calls.load();
  worker.reset();  // a thread still running would now touch freed memory
  EXPECT_GE(calls, 1);
}

// Fixed limits of 1 and 99 make the results independent of the machine: normal is (1 + 99) / 2 =
// 50 and high is 99 - 3 = 96.
TEST(ThreadPosix, PriorityLevelsMapOntoTheRoundRobinRange) {
  struct Case {
    ThreadPriority prio;
    int expected;
  };
  const Case cases[] = {{kPriorityLow, 2},
                        {kPriorityNormal, 50},
                        {kPriorityHigh, 96},
                        {kPriorityHighest, 97},
                        {kPriorityRealtime, 98}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prio);
    EXPECT_EQ(ThreadPosix::SystemPriority(c.prio, 1, 99), c.expected);
  }
}

// The thread fills in the plain integers and the test reads them only after Stop has joined it. A
// policy still at -1 fails the test in either branch.
struct SchedulingProbe {
  std::unique_ptr<EventWrapper> go{EventWrapper::Create()};
  int policy = -1;
  int priority = -1;
};

bool ReadScheduling(void* obj) {
  auto* probe = static_cast<SchedulingProbe*>(obj);
  // Start sets the priority after the thread runs, so the probe waits until Start returned.
  if (probe->go->Wait(kThreadPosixGenerousWaitMs) != kWaitSignaled) return false;
  sched_param parameters{};
  pthread_getschedparam(pthread_self(), &probe->policy, &parameters);
  probe->priority = parameters.sched_priority;
  return false;
}

TEST(ThreadWrapper, RunsRoundRobinWherePermittedElseAtItsInheritedPriority) {
  SchedulingProbe probe;
  auto thread = NewThread(ReadScheduling, &probe, "Probe", kPriorityRealtime);
  unsigned int id = 0;
  ASSERT_TRUE(thread->Start(id));
  // Set only after Start has returned, when the attempt to change the priority is over.
  probe.go->Set();
  ASSERT_TRUE(thread->Stop());
  // Which branch runs depends on whether the process may use real-time scheduling, so the test
  // passes with or without that permission.
  if (probe.policy == SCHED_RR) {
    EXPECT_EQ(probe.priority,
              ThreadPosix::SystemPriority(kPriorityRealtime, sched_get_priority_min(SCHED_RR),
                                          sched_get_priority_max(SCHED_RR)));
  } else {
    EXPECT_EQ(probe.policy, SCHED_OTHER);
  }
}

}  // namespace
}  // namespace tessaromedia
