#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"

namespace platform {

// Queues that run blocks on other threads, or on the main thread.
//
// - `main()`: blocks run on the main run loop (RunLoop::main()), so only while it is pumped.
// - `createSerial(label)`: a thread of its own (named after the label) that runs the queue's
//   blocks one at a time, in the order they were queued, whatever thread queued them.
// - `global()`: the shared background queue: blocks run on a small pool of threads, several at
//   once, in no promised order.
//
// `async`, `sync` and `after` may be called from any thread.
class DispatchQueue {
 public:
  using Block = std::function<void()>;
  using Duration = Clock::Duration;

  virtual ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  static DispatchQueue& main();
  static DispatchQueue& global();
  // A new serial queue. Its thread ends when the last reference is dropped, after the blocks
  // still queued have run.
  static std::shared_ptr<DispatchQueue> createSerial(std::string label);

  // Queues `block` and returns at once.
  virtual void async(Block block) = 0;
  // Runs `block` on the queue and returns once it has run (an exception it throws is thrown
  // here). Called on the queue itself it runs at once, in place, instead of waiting for itself;
  // on the global queue it runs on the calling thread. `main().sync` from another thread waits
  // for the main run loop to be pumped.
  virtual void sync(Block block) = 0;
  // Queues `block` `delay` from now, on the current clock. The queue stays alive until then.
  virtual void after(Duration delay, Block block) = 0;
  // True when the calling thread is running this queue's blocks (for the main queue: the main
  // thread).
  virtual bool isCurrent() const = 0;

  const std::string& label() const { return label_; }

  // Drops the blocks that `after` holds for queues other than the main queue. For test fixtures
  // (with RunLoop::resetForTest for the main queue).
  static void dropDelayedBlocksForTest();

 protected:
  explicit DispatchQueue(std::string label);

 private:
  const std::string label_;
};

}  // namespace platform
