/*
 * Feeds operations to worker threads: additions enter `waiting_`, a worker moves the front one to
 * `running_`, starts it without the lock and then takes it out again. One condition variable
 * serves both workers seeking work and callers waiting for the queue to empty, hence `notify_all`
 * at each change.
 */
#include "platform/foundation/OperationQueue.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/Operation.h"

namespace platform {

OperationQueue::OperationQueue() = default;

OperationQueue::~OperationQueue() {
  // Must come before `stopping_` is set, because a worker that sees the flag returns even if
  // operations are waiting.
  waitUntilAllOperationsAreFinished();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    // Moved out so that the joins run without the lock, which each worker needs in order to see
    // `stopping_` and return.
    workers.swap(workers_);
    changed_.notify_all();
  }
  for (auto& worker : workers) worker.join();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation || !operation->markQueued()) return;
  std::lock_guard<std::mutex> hold(lock_);
  waiting_.push_back(std::move(operation));
  startWorkerIfNeededLocked();
  changed_.notify_all();
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
  addOperation(BlockOperation::blockOperationWithBlock(std::move(block)));
}

// Adds threads while waiting operations outnumber idle workers and the limit allows. With 5
// waiting, 3 idle and 4 threads of at most 8, it makes 2.
void OperationQueue::startWorkerIfNeededLocked() {
  // A new worker counts as idle from its creation, so a burst of additions starts enough of them.
  while (idleWorkers_ < waiting_.size() && workers_.size() < static_cast<size_t>(maxConcurrent_)) {
    ++idleWorkers_;
    workers_.emplace_back([this] { work(); });
  }
}

void OperationQueue::work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // The limit is tested here as well because lowering it ends no thread; surplus workers just
    // wait.
    changed_.wait(hold, [this] {
      return stopping_ ||
             (!waiting_.empty() && running_.size() < static_cast<size_t>(maxConcurrent_));
    });
    if (stopping_) return;
    --idleWorkers_;
    std::shared_ptr<Operation> operation = std::move(waiting_.front());
    waiting_.pop_front();
    running_.push_back(operation);
    hold.unlock();
    operation->start();
    hold.lock();
    running_.erase(std::find(running_.begin(), running_.end(), operation));
    ++idleWorkers_;
    changed_.notify_all();
    // The operation may be released here for good; its destructor runs outside the lock.
    hold.unlock();
    operation.reset();
    hold.lock();
  }
}

void OperationQueue::cancelAllOperations() {
  std::deque<std::shared_ptr<Operation>> dropped;
  std::vector<std::shared_ptr<Operation>> running;
  {
    std::lock_guard<std::mutex> hold(lock_);
    dropped.swap(waiting_);
    // The copies keep these operations alive while they are told, even if they finish meanwhile.
    running = running_;
    changed_.notify_all();
  }
  // Operations are told outside the lock: a cancel may call back into this queue.
  for (auto& operation : dropped) {
    operation->cancel();
    operation->start();  // finishes it without running `main`
  }
  for (auto& operation : running) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return waiting_.empty() && running_.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::shared_ptr<Operation>> all(running_.begin(), running_.end());
  all.insert(all.end(), waiting_.begin(), waiting_.end());
  return all;
}

size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return waiting_.size() + running_.size();
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  std::lock_guard<std::mutex> hold(lock_);
  // Zero and negative counts become 1. A raised limit can let waiting operations start at once,
  // hence the new workers and the wake-up.
  maxConcurrent_ = std::max(count, 1);
  startWorkerIfNeededLocked();
  changed_.notify_all();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return maxConcurrent_;
}

}  // namespace platform
