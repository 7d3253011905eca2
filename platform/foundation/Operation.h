#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

// A unit of work for an OperationQueue: a subclass puts the work in `main`. The queue runs `main`
// once on one of its threads, unless the operation was cancelled before it started; a running
// operation learns of a cancellation through `isCancelled` and decides itself what to stop.
// Any thread.
class Operation {
 public:
  Operation();
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // The work. Runs on a queue thread.
  virtual void main() = 0;

  // Marks the operation cancelled. A subclass that can end its work early (a transfer) overrides
  // it, stops the work, and calls this one.
  virtual void cancel();
  bool isCancelled() const;
  bool isExecuting() const;
  bool isFinished() const;
  // Blocks until the operation has finished (or was dropped cancelled before it started).
  void waitUntilFinished();

 private:
  friend class OperationQueue;
  // For OperationQueue: false when the operation was given to a queue before.
  bool markQueued();
  // For OperationQueue: runs `main` unless cancelled, then marks the operation finished.
  void start();

  mutable std::mutex lock_;
  std::condition_variable finishedChanged_;
  bool queued_ = false;     // Guarded by lock_.
  bool cancelled_ = false;  // Guarded by lock_.
  bool executing_ = false;  // Guarded by lock_.
  bool finished_ = false;   // Guarded by lock_.
};

}  // namespace platform
