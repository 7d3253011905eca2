/*
 * Maps each wake-up pipe to its own select and wake function, so that core threads can sleep and
 * be woken through one interface. Only the call pipe waits to the millisecond; the others use the
 * base class's rounding to whole seconds.
 */
#include "servicecore/source/CoreWaits.h"

namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int64_t kMicrosecondsPerMillisecond = 1000;

class PipeCoreWaits final : public CoreWaits {
 public:
  int wait(WakeupPipe which, long seconds) override {
    switch (which) {
      case WakeupPipe::kRequest:
        return tool_select(seconds, 0);
      case WakeupPipe::kResponse:
        return tool_1_select(seconds, 0);
      case WakeupPipe::kCall:
        return tool_call_select(seconds, 0);
      case WakeupPipe::kReceive:
        break;
    }
    return -1;  // nobody but the transport sleeps on its own pipe
  }

  int waitMilliseconds(WakeupPipe which, int64_t milliseconds) override {
    if (which != WakeupPipe::kCall) return CoreWaits::waitMilliseconds(which, milliseconds);
    // Splits the time into whole seconds and remaining microseconds: 1500 ms becomes 1 and 500000.
    return tool_call_select(
        static_cast<long>(milliseconds / kMillisecondsPerSecond),
        static_cast<long>(milliseconds % kMillisecondsPerSecond * kMicrosecondsPerMillisecond));
  }

  int wake(WakeupPipe which) override {
    switch (which) {
      case WakeupPipe::kReceive:
        return _ectcp_wakeup();
      case WakeupPipe::kRequest:
        return tool_wakeup();
      case WakeupPipe::kResponse:
        return tool_1_wakeup();
      case WakeupPipe::kCall:
        return tool_call_wakeup();
    }
    return -1;
  }
};

}  // namespace

int CoreWaits::waitMilliseconds(WakeupPipe which, int64_t milliseconds) {
  // Handled first because the rounding below would turn -1 into 0 and lose the sign.
  if (milliseconds < 0) return wait(which, -1);
  // Rounds up, so 1 ms and 1000 ms both give 1 s and 1001 ms gives 2. Rounding down would make
  // waits under a second return at once.
  return wait(which, static_cast<long>((milliseconds + kMillisecondsPerSecond - 1) /
                                       kMillisecondsPerSecond));
}

CoreWaits& CoreWaits::pipes() {
  static PipeCoreWaits waits;
  return waits;
}
