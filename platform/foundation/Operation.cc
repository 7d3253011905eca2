/*
 * Takes an operation through its states: `markQueued` claims it once, `start` runs `main` or skips
 * it, and setting `finished_` wakes the waiters. BlockOperation supplies a `main` that calls a
 * stored function.
 */
#include "platform/foundation/Operation.h"

#include <utility>

#include "platform/foundation/BlockOperation.h"

namespace platform {

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  cancelled_ = true;
}

bool Operation::isCancelled() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cancelled_;
}

bool Operation::isExecuting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return executing_;
}

bool Operation::isFinished() const {
  std::lock_guard<std::mutex> hold(lock_);
  return finished_;
}

void Operation::waitUntilFinished() {
  std::unique_lock<std::mutex> hold(lock_);
  finishedChanged_.wait(hold, [this] { return finished_; });
}

bool Operation::markQueued() {
  std::lock_guard<std::mutex> hold(lock_);
  if (queued_ || finished_) return false;
  queued_ = true;
  return true;
}

void Operation::start() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (finished_) return;
    executing_ = !cancelled_;
  }
  // `main` runs without `lock_`, so it can ask `isCancelled` and other threads can cancel it
  // meanwhile. After an earlier cancel `executing_` is false: `main` is skipped, but the operation
  // still becomes finished.
  if (isExecuting()) main();
  std::lock_guard<std::mutex> hold(lock_);
  executing_ = false;
  finished_ = true;
  finishedChanged_.notify_all();
}

std::shared_ptr<BlockOperation> BlockOperation::blockOperationWithBlock(
    std::function<void()> block) {
  return std::make_shared<BlockOperation>(std::move(block));
}

BlockOperation::BlockOperation(std::function<void()> block) : block_(std::move(block)) {}

void BlockOperation::main() {
  // Calling an empty std::function would throw, so an empty block counts as no work.
  if (block_) block_();
}

}  // namespace platform
