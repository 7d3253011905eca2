#include "module/utility/source/ProcessThreadImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/module.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/TickTime.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

constexpr auto kGenerousLimit = std::chrono::seconds(10);
constexpr int32_t kNotDue = 1000000;

// What the process thread did, in order: module processes and the limits of its sleeps.
class Journal {
 public:
  void Processed(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    processed_.push_back(name);
    changed_.notify_all();
  }
  void Waited(uint32_t limit) {
    std::lock_guard<std::mutex> hold(lock_);
    waits_.push_back(limit);
    changed_.notify_all();
  }
  bool WaitUntil(const std::function<bool()>& predicate) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kGenerousLimit, predicate);
  }
  // Reads under the lock; only for use inside WaitUntil's predicate or after the thread ended.
  const std::vector<std::string>& processed() const { return processed_; }
  const std::vector<uint32_t>& waits() const { return waits_; }
  std::vector<uint32_t> WaitsSnapshot() {
    std::lock_guard<std::mutex> hold(lock_);
    return waits_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> processed_;  // Guarded by lock_.
  std::vector<uint32_t> waits_;         // Guarded by lock_.
};

// An event that notes each wait's limit in the journal, then waits like a real one.
class JournalingEvent : public EventWrapper {
 public:
  explicit JournalingEvent(Journal& journal) : journal_(journal), event_(EventWrapper::Create()) {}
  bool Set() override { return event_->Set(); }
  bool Reset() override { return event_->Reset(); }
  EventWaitResult Wait(uint32_t maxTime) override {
    journal_.Waited(maxTime);
    return event_->Wait(maxTime);
  }
  bool StartTimer(bool periodic, uint32_t time) override {
    return event_->StartTimer(periodic, time);
  }
  bool StopTimer() override { return event_->StopTimer(); }

 private:
  Journal& journal_;
  std::unique_ptr<EventWrapper> event_;
};

// Due once at first (or every `periodMs` when set); each Process is noted in the journal.
class FakeModule : public Module {
 public:
  FakeModule(std::string name, Journal& journal, int32_t periodMs = 0)
      : name_(std::move(name)), journal_(journal), periodMs_(periodMs) {}

  int32_t TimeUntilNextProcess() override {
    if (nextProcessMs_ < 0) return 0;
    return static_cast<int32_t>(nextProcessMs_ - TickTime::MillisecondTimestamp());
  }
  int32_t Process() override {
    nextProcessMs_ = TickTime::MillisecondTimestamp() + (periodMs_ > 0 ? periodMs_ : kNotDue);
    journal_.Processed(name_);
    return 0;
  }

 private:
  const std::string name_;
  Journal& journal_;
  const int32_t periodMs_;
  int64_t nextProcessMs_ = -1;  // process thread only, once started
};

int Count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

TEST(ProcessThread, ProcessesDueModulesNewestRegistrationFirst) {
  Journal journal;
  FakeModule x("X", journal), y("Y", journal), z("Z", journal);
  ProcessThreadImpl thread(std::make_unique<JournalingEvent>(journal));
  ASSERT_EQ(thread.RegisterModule(&x), 0);
  ASSERT_EQ(thread.RegisterModule(&y), 0);
  ASSERT_EQ(thread.RegisterModule(&z), 0);
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_TRUE(journal.WaitUntil([&] { return journal.processed().size() >= 3; }));
  EXPECT_EQ(thread.Stop(), 0);
  EXPECT_EQ(journal.processed(), (std::vector<std::string>{"Z", "Y", "X"}));
  EXPECT_EQ(thread.DeRegisterModule(&x), 0);
  EXPECT_EQ(thread.DeRegisterModule(&y), 0);
  EXPECT_EQ(thread.DeRegisterModule(&z), 0);
}

TEST(ProcessThread, SleepsAtMost100MsAndUntilTheNextModuleIsDue) {
  Journal journal;
  FakeModule periodic("periodic", journal, /*periodMs=*/10);
  ProcessThreadImpl thread(std::make_unique<JournalingEvent>(journal));
  ASSERT_EQ(thread.Start(), 0);
  // Without modules every sleep is the longest one.
  ASSERT_TRUE(journal.WaitUntil([&] { return journal.waits().size() >= 2; }));
  for (uint32_t limit : journal.WaitsSnapshot()) EXPECT_EQ(limit, 100u);

  ASSERT_EQ(thread.RegisterModule(&periodic), 0);
  ASSERT_TRUE(journal.WaitUntil([&] { return Count(journal.processed(), "periodic") >= 5; }));
  EXPECT_EQ(thread.Stop(), 0);
  for (uint32_t limit : journal.waits()) {
    EXPECT_GE(limit, 1u);
    EXPECT_LE(limit, 100u);
  }
  // Between its processes the module is due within 10 ms, so the thread sleeps no longer.
  EXPECT_NE(std::find_if(journal.waits().begin(), journal.waits().end(),
                         [](uint32_t limit) { return limit <= 10; }),
            journal.waits().end());
  EXPECT_EQ(thread.DeRegisterModule(&periodic), 0);
}

TEST(ProcessThread, RefusesDuplicatesAndUnknownModules) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope early(trace);
  Journal journal;
  FakeModule module("module", journal);
  std::unique_ptr<ProcessThread> thread(ProcessThread::CreateProcessThread());
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->Stop(), 0);  // never started
  EXPECT_EQ(thread->DeRegisterModule(&module), -1);
  EXPECT_EQ(thread->RegisterModule(&module), 0);
  EXPECT_EQ(thread->RegisterModule(&module), -1);
  EXPECT_EQ(trace.CountEndingWith("number of registered modules has increased to 1"), 1);
  EXPECT_EQ(thread->Start(), 0);
  EXPECT_EQ(thread->Start(), -1);
  EXPECT_EQ(thread->Stop(), 0);
  EXPECT_EQ(trace.CountEndingWith("Thread with name:ProcessThread stopped"), 1);
  EXPECT_EQ(thread->Start(), 0);  // a stopped thread starts again
  EXPECT_EQ(thread->Stop(), 0);
  EXPECT_EQ(thread->DeRegisterModule(&module), 0);
  EXPECT_EQ(trace.CountEndingWith("number of registered modules has decreased to 0"), 1);
}

TEST(ProcessThread, DestroyingARunningThreadStopsItFirst) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope early(trace);
  Journal journal;
  auto module = std::make_unique<FakeModule>("module", journal, /*periodMs=*/5);
  ProcessThread* thread = ProcessThread::CreateProcessThread();
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_EQ(thread->RegisterModule(module.get()), 0);
  ASSERT_TRUE(journal.WaitUntil([&] { return Count(journal.processed(), "module") >= 1; }));
  ProcessThread::DestroyProcessThread(thread);
  EXPECT_EQ(trace.CountEndingWith("Thread with name:ProcessThread stopped"), 1);
  EXPECT_EQ(trace.CountEndingWith("Potential memory leak in ListWrapper"), 1);
  module.reset();  // a thread still running would now call freed memory
  ProcessThread::DestroyProcessThread(nullptr);
}

// A clock that only the event moves: each wait that runs out advances it by the wait's limit at
// once, until the clock reaches `endMs`; from there waits block until the event is set. Each wait
// is counted in `waits`.
class SteppedClockEvent : public EventWrapper {
 public:
  SteppedClockEvent(std::atomic<int64_t>& nowMs, int64_t endMs, std::atomic<int>& waits)
      : nowMs_(nowMs), endMs_(endMs), waits_(waits), event_(EventWrapper::Create()) {}
  bool Set() override { return event_->Set(); }
  bool Reset() override { return event_->Reset(); }
  EventWaitResult Wait(uint32_t maxTime) override {
    waits_.fetch_add(1);
    if (nowMs_.load() >= endMs_) return event_->Wait(maxTime);
    if (event_->Wait(0) == kWaitSignaled) return kWaitSignaled;
    nowMs_.fetch_add(maxTime);
    return kWaitTimeout;
  }
  bool StartTimer(bool, uint32_t) override { return false; }
  bool StopTimer() override { return true; }

 private:
  std::atomic<int64_t>& nowMs_;
  const int64_t endMs_;
  std::atomic<int>& waits_;
  std::unique_ptr<EventWrapper> event_;
};

// Due every `periodMs` from its last process on, first at `firstDueMs`; notes each process time
// of the stepped clock and any process before its due time.
class SteppedPeriodicModule : public Module {
 public:
  SteppedPeriodicModule(std::atomic<int64_t>& nowMs, int32_t periodMs, int64_t firstDueMs)
      : nowMs_(nowMs), periodMs_(periodMs), dueMs_(firstDueMs) {}
  int32_t TimeUntilNextProcess() override { return static_cast<int32_t>(dueMs_ - nowMs_.load()); }
  int32_t Process() override {
    const int64_t now = nowMs_.load();
    if (now < dueMs_) early = true;
    times.push_back(now);
    dueMs_ = now + periodMs_;
    return 0;
  }
  bool early = false;          // process thread only until it stops
  std::vector<int64_t> times;  // process thread only until it stops

 private:
  std::atomic<int64_t>& nowMs_;
  const int32_t periodMs_;
  int64_t dueMs_;
};

TEST(ProcessThread, ModulesDueWithinTwoMsShareAWakeUpAndKeepTheirPeriods) {
  constexpr int64_t kEndMs = 1000;
  std::atomic<int64_t> nowMs{0};
  std::atomic<int> waits{0};
  // Two 5 ms modules 2 ms apart, one 3 ms after them, and a 10 ms one in between.
  SteppedPeriodicModule a(nowMs, 5, 1), b(nowMs, 5, 3), c(nowMs, 5, 6), d(nowMs, 10, 2);
  {
    ProcessThreadImpl thread(std::make_unique<SteppedClockEvent>(nowMs, kEndMs, waits));
    for (Module* module : std::initializer_list<Module*>{&a, &b, &c, &d}) {
      ASSERT_EQ(thread.RegisterModule(module), 0);
    }
    ASSERT_EQ(thread.Start(), 0);
    const auto limit = std::chrono::steady_clock::now() + kGenerousLimit;
    while (nowMs.load() < kEndMs && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(thread.Stop(), 0);
    for (Module* module : std::initializer_list<Module*>{&a, &b, &c, &d}) {
      EXPECT_EQ(thread.DeRegisterModule(module), 0);
    }
  }
  ASSERT_GE(nowMs.load(), kEndMs);
  // One wake-up per 5 ms period, not one per module (four modules apart would need about 500).
  EXPECT_LE(waits.load(), 215);
  const struct {
    const char* name;
    const SteppedPeriodicModule& module;
    int32_t periodMs;
  } cases[] = {{"a", a, 5}, {"b", b, 5}, {"c", c, 5}, {"d", d, 10}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_FALSE(item.module.early);
    ASSERT_GE(item.module.times.size(), static_cast<size_t>(kEndMs / item.periodMs - 3));
    // Late by at most 2 ms while the phases fall together, then exactly on period.
    for (size_t i = 1; i < item.module.times.size(); ++i) {
      const int64_t gap = item.module.times[i] - item.module.times[i - 1];
      EXPECT_GE(gap, item.periodMs);
      EXPECT_LE(gap, item.periodMs + (i < 3 ? 2 : 0)) << "process " << i;
    }
  }
}

// Asks to be polled every millisecond (like a store waiting for packets) but tells the thread it
// has no work until Arrive, which wakes the thread.
class WakingModule : public Module {
 public:
  explicit WakingModule(Journal& journal) : journal_(journal) {}
  int32_t TimeUntilNextProcess() override { return pending_.load() ? 0 : 1; }
  int32_t TimeUntilWorkDue() override { return pending_.load() ? 0 : kNotDue; }
  int32_t Process() override {
    pending_.store(false);
    journal_.Processed("waking");
    return 0;
  }
  void SetProcessWakeUp(ProcessWakeUp* wakeUp) override {
    std::lock_guard<std::mutex> hold(lock_);
    wakeUp_ = wakeUp;
  }
  void Arrive() {
    pending_.store(true);
    std::lock_guard<std::mutex> hold(lock_);
    if (wakeUp_ != nullptr) wakeUp_->WakeUp();
  }
  bool HasWakeUp() {
    std::lock_guard<std::mutex> hold(lock_);
    return wakeUp_ != nullptr;
  }

 private:
  Journal& journal_;
  std::atomic<bool> pending_{false};
  std::mutex lock_;
  ProcessWakeUp* wakeUp_ = nullptr;  // Guarded by lock_.
};

TEST(ProcessThread, AModuleWithNothingDueLetsTheThreadSleepUntilItWakesIt) {
  Journal journal;
  WakingModule module(journal);
  ProcessThreadImpl thread(std::make_unique<JournalingEvent>(journal));
  ASSERT_EQ(thread.RegisterModule(&module), 0);
  EXPECT_TRUE(module.HasWakeUp());
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_TRUE(journal.WaitUntil([&] { return journal.waits().size() >= 2; }));
  // No millisecond polling: every sleep is the longest one.
  for (uint32_t limit : journal.WaitsSnapshot()) EXPECT_EQ(limit, 100u);
  for (int round = 1; round <= 3; ++round) {
    module.Arrive();
    ASSERT_TRUE(journal.WaitUntil([&] { return Count(journal.processed(), "waking") == round; }));
  }
  EXPECT_EQ(thread.Stop(), 0);
  EXPECT_EQ(thread.DeRegisterModule(&module), 0);
  EXPECT_FALSE(module.HasWakeUp());
}

}  // namespace
}  // namespace tessaromedia
