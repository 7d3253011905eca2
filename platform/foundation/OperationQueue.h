#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class Operation;

// Runs operations on threads of its own, at most `maxConcurrentOperationCount` at once, starting
// them in the order they were added. Threads are made as needed and end with the queue.
// Any thread; the destructor waits until every operation has finished.
class OperationQueue {
 public:
  static constexpr int kDefaultMaxConcurrentOperationCount = 8;

  OperationQueue();
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // An operation joins one queue once; adding it again, or adding a finished one, does nothing.
  void addOperation(std::shared_ptr<Operation> operation);
  void addOperationWithBlock(std::function<void()> block);

  // Cancels every operation of the queue: those not started are dropped at once (finished,
  // `main` never runs); those running are told through `Operation::cancel`.
  void cancelAllOperations();
  void waitUntilAllOperationsAreFinished();

  // The operations waiting or running.
  std::vector<std::shared_ptr<Operation>> operations() const;
  size_t operationCount() const;

  // At least 1.
  void setMaxConcurrentOperationCount(int count);
  int maxConcurrentOperationCount() const;

 private:
  void work();
  void startWorkerIfNeededLocked();

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Operation>> waiting_;           // Guarded by lock_.
  std::vector<std::shared_ptr<Operation>> running_;          // Guarded by lock_.
  int maxConcurrent_ = kDefaultMaxConcurrentOperationCount;  // Guarded by lock_.
  size_t idleWorkers_ = 0;                                   // Guarded by lock_.
  bool stopping_ = false;                                    // Guarded by lock_.
  std::vector<std::thread> workers_;  // Guarded by lock_; joined by the destructor.
};

}  // namespace platform
