#include "engine/client/ECMainThread.h"

#include <chrono>

#include "platform/foundation/RunLoop.h"

namespace {

constexpr auto kRefusalDelay = std::chrono::milliseconds(500);

}  // namespace

void ECMainThread::performBlockOnMainThread(Block block) {
  if (!block) return;
  if (platform::RunLoop::isMainThread()) {
    block();
    return;
  }
  platform::RunLoop::main().post(std::move(block));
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
