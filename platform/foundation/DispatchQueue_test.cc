#include "platform/foundation/DispatchQueue.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kGuard = seconds(20);

// Waits on the main run loop (which also serves the main queue) for work of other threads.
bool waitFor(const std::function<bool()>& condition) {
  return RunLoop::main().runUntil(condition, kGuard);
}

TEST(DispatchQueue, SerialQueueRunsBlocksFromSeveralThreadsOneAtATimeInQueuedOrder) {
  auto queue = DispatchQueue::createSerial("parseQueue_fromService_.device");
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::mutex enqueueLock;
  int nextTicket = 0;
  std::vector<int> ranTickets;  // touched only on the queue
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> onQueue{true};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        // The ticket order is the order in which blocks reach the queue.
        std::lock_guard<std::mutex> hold(enqueueLock);
        const int ticket = nextTicket++;
        queue->async([&, ticket] {
          if (++inside > 1) overlapped = true;
          if (!queue->isCurrent()) onQueue = false;
          ranTickets.push_back(ticket);
          --inside;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  queue->sync([] {});

  ASSERT_EQ(ranTickets.size(), size_t{kThreads * kPerThread});
  for (int i = 0; i < kThreads * kPerThread; ++i) ASSERT_EQ(ranTickets[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(queue->isCurrent());
}

TEST(DispatchQueue, SerialQueueThreadCarriesTheLabel) {
  auto queue = DispatchQueue::createSerial("parseQueue_fromService_.0x1234");
  std::string name;
  queue->sync([&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  });
  EXPECT_EQ(name, "parseQueue_from");
  EXPECT_EQ(queue->label(), "parseQueue_fromService_.0x1234");
}

TEST(DispatchQueue, SyncWaitsRunsInPlaceOnItsOwnQueueAndPassesExceptionsOn) {
  auto queue = DispatchQueue::createSerial("sync");
  std::vector<std::string> steps;
  queue->sync([&] {
    steps.push_back("outer");
    queue->sync([&] { steps.push_back("nested runs in place"); });
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "nested runs in place"}));
  EXPECT_THROW(queue->sync([] { throw std::runtime_error("bad"); }), std::runtime_error);
  bool stillWorks = false;
  queue->sync([&] { stillWorks = true; });
  EXPECT_TRUE(stillWorks);
}

TEST(DispatchQueue, MainQueueRunsOnTheMainThreadWhenPumped) {
  test::ScopedManualClock clock;
  std::atomic<int> delivered{0};
  bool onMain = true;
  auto background = DispatchQueue::createSerial("completions");
  background->async([&] {
    DispatchQueue::main().async([&] {
      onMain = onMain && RunLoop::isMainThread();
      ++delivered;
    });
  });
  std::thread other([&] {
    // Waits for the main thread, which pumps below.
    DispatchQueue::main().sync([&] {
      onMain = onMain && RunLoop::isMainThread();
      ++delivered;
    });
  });
  EXPECT_TRUE(waitFor([&] { return delivered == 2; }));
  other.join();
  EXPECT_TRUE(onMain);

  bool inPlace = false;
  DispatchQueue::main().sync([&] { inPlace = true; });
  EXPECT_TRUE(inPlace) << "main().sync on the main thread runs at once";
  EXPECT_TRUE(DispatchQueue::main().isCurrent());
}

TEST(DispatchQueue, AfterFollowsTheManualClock) {
  test::ScopedManualClock clock;
  std::vector<std::string> ran;
  std::mutex ranLock;
  auto record = [&](std::string what) {
    return [&, what] {
      std::lock_guard<std::mutex> hold(ranLock);
      ran.push_back(what);
    };
  };
  auto count = [&] {
    std::lock_guard<std::mutex> hold(ranLock);
    return ran.size();
  };
  auto queue = DispatchQueue::createSerial("after");
  queue->after(seconds(60), record("serial 60s"));
  queue->after(seconds(1), record("serial 1s"));
  DispatchQueue::main().after(seconds(1), record("main 1s"));
  DispatchQueue::global().after(seconds(2), record("global 2s"));

  clock.advance(seconds(1));
  EXPECT_TRUE(waitFor([&] { return count() == 2; }));
  queue->sync([] {});  // a wrongly early 60 s block would have been queued with the 1 s one
  EXPECT_EQ(count(), 2u);

  clock.advance(seconds(1));
  EXPECT_TRUE(waitFor([&] { return count() == 3; }));
  clock.advance(seconds(58));
  EXPECT_TRUE(waitFor([&] { return count() == 4; }));
  std::lock_guard<std::mutex> hold(ranLock);
  EXPECT_EQ(ran[2], "global 2s");
  EXPECT_EQ(ran[3], "serial 60s");
}

TEST(DispatchQueue, AfterOutlivesTestClocksThatComeAndGo) {
  // The delayed-dispatch thread goes back to the installed clock right after it queued a block;
  // a clock that is uninstalled and destroyed at that moment must not be touched afterwards.
  auto queue = DispatchQueue::createSerial("clocks");
  for (int round = 0; round < 200; ++round) {
    auto clock = std::make_unique<ManualClock>();
    Clock* previous = Clock::install(clock.get());
    auto ran = std::make_shared<std::atomic<bool>>(false);
    queue->after(milliseconds(1), [ran] { *ran = true; });
    clock->advance(milliseconds(1));
    // Spun on, not waited for: the clock goes the moment the block has run.
    const auto giveUp = std::chrono::steady_clock::now() + kGuard;
    while (!*ran && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    Clock::install(previous);
    clock.reset();
    ASSERT_TRUE(*ran) << "round " << round;
  }
  queue->sync([] {});
}

TEST(DispatchQueue, GlobalQueueRunsBlocksAtTheSameTime) {
  // Two blocks that wait for each other finish only when both run at once.
  struct Meeting {
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
    std::atomic<int> finished{0};
  };
  auto meeting = std::make_shared<Meeting>();  // the blocks may outlive the test by a moment
  for (int i = 0; i < 2; ++i) {
    DispatchQueue::global().async([meeting] {
      std::unique_lock<std::mutex> hold(meeting->lock);
      ++meeting->arrived;
      meeting->changed.notify_all();
      if (meeting->changed.wait_for(hold, kGuard, [&] { return meeting->arrived == 2; })) {
        ++meeting->finished;
      }
    });
  }
  EXPECT_TRUE(waitFor([&] { return meeting->finished == 2; }));
}

TEST(DispatchQueue, DroppedQueueRunsWhatWasQueuedAndMayBeDroppedByItsOwnBlock) {
  std::atomic<int> ran{0};
  {
    auto queue = DispatchQueue::createSerial("drain");
    for (int i = 0; i < 100; ++i) queue->async([&] { ++ran; });
  }
  EXPECT_EQ(ran, 100);

  std::atomic<bool> released{false};
  auto queue = DispatchQueue::createSerial("self-release");
  std::shared_ptr<DispatchQueue>* holder = new std::shared_ptr<DispatchQueue>(queue);
  queue.reset();
  (*holder)->async([&, holder] {
    delete holder;  // the last reference goes away on the queue's own thread
    released = true;
  });
  EXPECT_TRUE(waitFor([&] { return released.load(); }));
}

}  // namespace
}  // namespace platform
