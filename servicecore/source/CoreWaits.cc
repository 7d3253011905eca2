#include "servicecore/source/CoreWaits.h"

namespace {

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

CoreWaits& CoreWaits::pipes() {
  static PipeCoreWaits waits;
  return waits;
}
