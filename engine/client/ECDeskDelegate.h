#pragma once

#include <memory>

class ECMessage;

// The application's receiver of customer-desk messages (part of ECDeviceDelegate); optional.
class ECDeskDelegate {
 public:
  virtual ~ECDeskDelegate() = default;

  // A message from the desk. Main thread, in version order with the chat messages.
  virtual void onReceiveDeskMessage(const std::shared_ptr<ECMessage>& /*message*/) {}
};
