#include "module/utility/source/ProcessThreadImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

}  // namespace
}  // namespace tessaromedia
