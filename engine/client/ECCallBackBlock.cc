#include "engine/client/ECCallBackBlock.h"

#include "engine/client/ECMainThread.h"

ECCallBackBlock::~ECCallBackBlock() {
  argv1.reset();
  argv2.reset();
  if (!oneObjectCompletion && !twoObjectCompletion) return;
  ECMainThread::releaseOnMainThread(
      [one = std::move(oneObjectCompletion), two = std::move(twoObjectCompletion)]() mutable {
        one = nullptr;
        two = nullptr;
      });
}
