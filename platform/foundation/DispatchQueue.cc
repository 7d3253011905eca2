#include "platform/foundation/DispatchQueue.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

// Linux keeps 15 characters of a thread name.
constexpr size_t kThreadNameLength = 15;

void nameThisThread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, kThreadNameLength).c_str());
}

// Queues `block` on `queue` and waits for it; rethrows what it threw.
void runAndWait(DispatchQueue& queue, DispatchQueue::Block block) {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr error;
  queue.async([&] {
    try {
      block();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    finished.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock);
  finished.wait(hold, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

// Runs blocks at dates of the current clock on one thread of its own, for `after` on queues
// other than the main queue: each block only queues the real work on its queue.
class DelayedDispatcher final : public Clock::Listener {
 public:
  static DelayedDispatcher& shared() {
    // Never destroyed: a delay may still be pending when the process ends.
    static DelayedDispatcher* const dispatcher = new DelayedDispatcher();
    return *dispatcher;
  }

  void schedule(Clock::Duration delay, DispatchQueue::Block block) {
    const Clock::TimePoint date = Clock::current().now() + std::max(delay, Clock::Duration::zero());
    std::lock_guard<std::mutex> hold(lock_);
    pending_.emplace(std::make_pair(date, nextSequence_++), std::move(block));
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    wake_.notify_all();
  }

  void dropPending() {
    std::map<std::pair<Clock::TimePoint, uint64_t>, DispatchQueue::Block> dropped;
    std::lock_guard<std::mutex> hold(lock_);
    dropped.swap(pending_);
  }

  // Clock::Listener
  void clockAdvanced() override {
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = true;
    wake_.notify_all();
  }

 private:
  void loop() {
    nameThisThread("DispatchAfter");
    for (;;) {
      // A test's clock may go between two rounds; it waits for a registered listener.
      Clock& clock = Clock::addListenerToCurrent(*this);
      const Clock::TimePoint now = clock.now();
      std::vector<DispatchQueue::Block> due;
      {
        std::unique_lock<std::mutex> hold(lock_);
        while (!pending_.empty() && pending_.begin()->first.first <= now) {
          due.push_back(std::move(pending_.begin()->second));
          pending_.erase(pending_.begin());
        }
        if (due.empty() && !woken_) {
          std::optional<Clock::TimePoint> wakeAt;
          if (!pending_.empty()) wakeAt = clock.realWakeTime(pending_.begin()->first.first);
          if (wakeAt) {
            wake_.wait_until(hold, *wakeAt);
          } else {
            wake_.wait(hold);
          }
        }
        woken_ = false;
      }
      clock.removeListener(*this);
      for (auto& block : due) block();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::map<std::pair<Clock::TimePoint, uint64_t>, DispatchQueue::Block>
      pending_;                // Guarded by lock_.
  uint64_t nextSequence_ = 0;  // Guarded by lock_.
  bool woken_ = false;         // Guarded by lock_.
  std::thread thread_;         // Guarded by lock_.
};

class MainQueue final : public DispatchQueue {
 public:
  MainQueue() : DispatchQueue("main") {}
  void async(Block block) override { RunLoop::main().post(std::move(block)); }
  void sync(Block block) override {
    if (RunLoop::isMainThread()) {
      block();
    } else {
      runAndWait(*this, std::move(block));
    }
  }
  void after(Duration delay, Block block) override {
    RunLoop::main().performAfter(delay, std::move(block));
  }
  bool isCurrent() const override { return RunLoop::isMainThread(); }
};

class SerialQueue final : public DispatchQueue, public std::enable_shared_from_this<SerialQueue> {
 public:
  explicit SerialQueue(std::string label)
      : DispatchQueue(std::move(label)), shared_(std::make_shared<Shared>()) {
    thread_ = std::thread([shared = shared_, name = this->label()] {
      nameThisThread(name);
      work(*shared);
    });
    threadId_ = thread_.get_id();
  }

  ~SerialQueue() override {
    {
      std::lock_guard<std::mutex> hold(shared_->lock);
      shared_->stopping = true;
      shared_->wake.notify_all();
    }
    if (std::this_thread::get_id() == threadId_) {
      // Dropped by one of its own blocks: the thread cannot wait for itself. It holds what it
      // uses (`Shared`) and ends once the queued blocks have run.
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  void async(Block block) override {
    if (!block) return;
    // Once queued, the block may drop this queue's last reference before we wake the worker;
    // what the wake needs is held here, not reached through `this`.
    std::shared_ptr<Shared> shared = shared_;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      shared->blocks.push_back(std::move(block));
    }
    // Woken after the lock is let go, so the worker does not wake only to wait for it.
    shared->wake.notify_one();
  }

  void sync(Block block) override {
    if (isCurrent()) {
      block();
    } else {
      runAndWait(*this, std::move(block));
    }
  }

  void after(Duration delay, Block block) override {
    DelayedDispatcher::shared().schedule(
        delay, [queue = shared_from_this(), block = std::move(block)]() mutable {
          queue->async(std::move(block));
        });
  }

  bool isCurrent() const override { return std::this_thread::get_id() == threadId_; }

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Block> blocks;  // Guarded by lock.
    bool stopping = false;     // Guarded by lock.
  };

  static void work(Shared& shared) {
    for (;;) {
      Block block;
      {
        std::unique_lock<std::mutex> hold(shared.lock);
        shared.wake.wait(hold, [&] { return !shared.blocks.empty() || shared.stopping; });
        if (shared.blocks.empty()) return;
        block = std::move(shared.blocks.front());
        shared.blocks.pop_front();
      }
      block();
    }
  }

  const std::shared_ptr<Shared> shared_;
  std::thread::id threadId_;
  std::thread thread_;
};

class GlobalQueue final : public DispatchQueue {
 public:
  GlobalQueue()
      : DispatchQueue("global"),
        maxThreads_(std::max(kMinimumThreads, std::thread::hardware_concurrency())) {}

  void async(Block block) override {
    if (!block) return;
    std::lock_guard<std::mutex> hold(lock_);
    blocks_.push_back(std::move(block));
    // A new worker counts as idle from its creation, so a burst of blocks starts enough of them.
    if (idle_ < blocks_.size() && workers_.size() < maxThreads_) {
      ++idle_;
      workers_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
  }

  // Blocks of this queue may run on any thread, so the caller's thread serves.
  void sync(Block block) override { block(); }

  void after(Duration delay, Block block) override {
    DelayedDispatcher::shared().schedule(
        delay, [this, block = std::move(block)]() mutable { async(std::move(block)); });
  }

  bool isCurrent() const override { return onGlobalWorker(); }

 private:
  static constexpr unsigned kMinimumThreads = 4;

  static bool& onGlobalWorker() {
    thread_local bool flag = false;
    return flag;
  }

  void work() {
    onGlobalWorker() = true;
    nameThisThread("GlobalQueue");
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return !blocks_.empty(); });
      --idle_;
      Block block = std::move(blocks_.front());
      blocks_.pop_front();
      hold.unlock();
      block();
      block = nullptr;  // its captures go before the lock is taken again
      hold.lock();
      ++idle_;
    }
  }

  const unsigned maxThreads_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Block> blocks_;          // Guarded by lock_.
  size_t idle_ = 0;                   // Guarded by lock_; waiting workers and those starting.
  std::vector<std::thread> workers_;  // Guarded by lock_; never joined (the queue lives forever).
};

}  // namespace

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {}
DispatchQueue::~DispatchQueue() = default;

DispatchQueue& DispatchQueue::main() {
  static MainQueue* const queue = new MainQueue();
  return *queue;
}

DispatchQueue& DispatchQueue::global() {
  // Never destroyed: its threads run until the process ends.
  static GlobalQueue* const queue = new GlobalQueue();
  return *queue;
}

void DispatchQueue::dropDelayedBlocksForTest() { DelayedDispatcher::shared().dropPending(); }

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

}  // namespace platform
