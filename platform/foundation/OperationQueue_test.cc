/*
 * Checks cancellation, order, concurrency and single membership of OperationQueue. Operations
 * report through atomics or locked flags, and the tests wait for them to start or finish instead
 * of sleeping.
 */
#include "platform/foundation/OperationQueue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/Operation.h"

namespace platform {
namespace {

// Bounds the tests' own condition waits, so that a missing signal shows as a failed expectation
// and not as a hang there.
constexpr auto kOperationQueueGuard = std::chrono::seconds(20);

// Runs until it is cancelled, like a transfer that a cancel aborts.
class TransferOperation final : public Operation {
 public:
  void main() override {
    std::unique_lock<std::mutex> hold(lock_);
    started_ = true;
    changed_.notify_all();
    // `wait_for` returns the predicate's value: true once `cancel` has set `aborted_`, false if
    // the time ran out first. It releases the lock while waiting, which lets `cancel` in.
    sawCancel_ = changed_.wait_for(hold, kOperationQueueGuard, [this] { return aborted_; });
  }
  void cancel() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      aborted_ = true;
      changed_.notify_all();
    }
    // This lock is the class's own, separate from the base's private one of the same name, and is
    // released before the base marks the operation cancelled.
    Operation::cancel();
  }
  bool waitUntilStarted() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kOperationQueueGuard, [this] { return started_; });
  }
  bool sawCancel() {
    std::lock_guard<std::mutex> hold(lock_);
    return sawCancel_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool started_ = false;
  bool aborted_ = false;
  bool sawCancel_ = false;
};

TEST(OperationQueue, CancelAllDropsWaitingOperationsAndTellsRunningOnes) {
  OperationQueue queue;
  // With one slot, the transfer holds it and the three blocks behind it are sure to be still
  // waiting.
  queue.setMaxConcurrentOperationCount(1);
  auto transfer = std::make_shared<TransferOperation>();
  std::atomic<int> ranLater{0};
  queue.addOperation(transfer);
  std::vector<std::shared_ptr<BlockOperation>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(BlockOperation::blockOperationWithBlock([&] { ++ranLater; }));
    queue.addOperation(waiting.back());
  }
  // Without this wait the transfer might not have started yet and would be dropped with the
  // others, so `main` would never see the cancel.
  ASSERT_TRUE(transfer->waitUntilStarted());
  EXPECT_TRUE(transfer->isExecuting());
  // One running and three waiting.
  EXPECT_EQ(queue.operationCount(), 4u);

  queue.cancelAllOperations();
  queue.waitUntilAllOperationsAreFinished();

  EXPECT_TRUE(transfer->sawCancel());
  EXPECT_TRUE(transfer->isFinished());
  EXPECT_EQ(ranLater, 0);
  for (auto& operation : waiting) {
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_TRUE(operation->isFinished());
  }
  EXPECT_EQ(queue.operationCount(), 0u);

  // The queue goes on with operations added afterwards.
  auto next = BlockOperation::blockOperationWithBlock([&] { ++ranLater; });
  queue.addOperation(next);
  next->waitUntilFinished();
  EXPECT_EQ(ranLater, 1);
}

TEST(OperationQueue, OneAtATimeRunsInAdditionOrder) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  std::vector<int> order;  // one operation at a time touches it
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 50; ++i) {
    queue.addOperationWithBlock([&, i] {
      // The increment yields the new count, so a value above 1 means another block is inside at
      // the same time.
      if (++inside > 1) overlapped = true;
      order.push_back(i);
      --inside;
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
}

TEST(OperationQueue, RunsOperationsConcurrentlyByDefault) {
  OperationQueue queue;
  std::mutex lock;
  std::condition_variable changed;
  int arrived = 0;
  std::atomic<int> met{0};
  for (int i = 0; i < 3; ++i) {
    queue.addOperationWithBlock([&] {
      std::unique_lock<std::mutex> hold(lock);
      ++arrived;
      changed.notify_all();
      // Each block waits until all three have arrived. Run one after another, the first two would
      // time out and just the third would see 3, leaving `met` at 1.
      if (changed.wait_for(hold, kOperationQueueGuard, [&] { return arrived == 3; })) ++met;
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(met, 3);
}

TEST(OperationQueue, AnOperationJoinsOneQueueOnce) {
  OperationQueue first;
  OperationQueue second;
  std::atomic<int> runs{0};
  auto operation = BlockOperation::blockOperationWithBlock([&] { ++runs; });
  first.addOperation(operation);
  // `first` has already claimed the operation, so this addition and the repeated one below are
  // ignored and it runs once.
  second.addOperation(operation);
  first.addOperation(operation);
  operation->waitUntilFinished();
  first.waitUntilAllOperationsAreFinished();
  second.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace platform
