#pragma once

#include <memory>

class ECGroupNoticeMessage;

// The application's receiver of group notices (one of the device delegate's parts). Optional:
// the default drops the notice.
class ECGroupDelegate {
 public:
  virtual ~ECGroupDelegate() = default;

  // A group event: one notice of the ECGroupNoticeMessage kinds. Main thread, in the order the
  // group command messages were received among the other messages.
  virtual void onReceiveGroupNoticeMessage(
      const std::shared_ptr<ECGroupNoticeMessage>& /*groupMsg*/) {}
};
