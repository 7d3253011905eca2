#include "engine/client/ECCallBackBlock.h"

#include "engine/client/ECMainThread.h"
#include "platform/foundation/RunLoop.h"

ECCallBackBlock::~ECCallBackBlock() {
  argv1.reset();
  argv2.reset();
  // On the main thread the members go in place, without a releaser to carry them.
  if ((!oneObjectCompletion && !twoObjectCompletion) || platform::RunLoop::isMainThread()) return;
  ECMainThread::releaseOnMainThread(
      [one = std::move(oneObjectCompletion), two = std::move(twoObjectCompletion)]() mutable {
        one = nullptr;
        two = nullptr;
      });
}
