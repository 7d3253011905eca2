/*
 * Decides where a block runs: the list of a gathering thread comes first, then an immediate run on
 * the main thread, else the queue of the main run loop. The gathering state is kept per thread, so
 * beginGathering and endGathering must be paired on the same thread.
 */
#include "engine/client/ECMainThread.h"

#include <chrono>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace {

constexpr auto kRefusalDelay = std::chrono::milliseconds(500);

struct Gathering {
  int depth = 0;
  std::vector<ECMainThread::Block> blocks;
};

Gathering& gathering() {
  thread_local Gathering onThisThread;
  return onThisThread;
}

}  // namespace

void ECMainThread::performBlockOnMainThread(Block block) {
  if (!block) return;
  if (Gathering& gathered = gathering(); gathered.depth > 0) {
    gathered.blocks.push_back(std::move(block));
    return;
  }
  if (platform::RunLoop::isMainThread()) {
    block();
    return;
  }
  platform::RunLoop::main().post(std::move(block));
}

void ECMainThread::beginGathering() { ++gathering().depth; }

void ECMainThread::endGathering() {
  Gathering& gathered = gathering();
  if (--gathered.depth > 0 || gathered.blocks.empty()) return;
  // The list is emptied before the hand-over, because the blocks may run right here and start a
  // new gathering, which must find an empty list.
  std::vector<Block> blocks;
  blocks.swap(gathered.blocks);
  performBlockOnMainThread([blocks = std::move(blocks)] {
    for (const Block& block : blocks) block();
  });
}

void ECMainThread::performBolockDelayOnCurThread(Block block) {
  if (!block) return;
  platform::RunLoop::current().performAfter(kRefusalDelay, std::move(block));
}

void ECMainThread::releaseOnMainThread(Block releaser) {
  if (platform::RunLoop::isMainThread()) {
    releaser = nullptr;
    return;
  }
  platform::RunLoop::main().post(
      [releaser = std::move(releaser)]() mutable { releaser = nullptr; });
}
