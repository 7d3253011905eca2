#pragma once

#include <memory>

class ECMessage;

// Receives the progress of a file's upload or download (normally from 0 to 1). Held weakly by
// the request; main thread.
class ECProgressDelegate {
 public:
  virtual ~ECProgressDelegate() = default;
  virtual void setProgress(float /*progress*/, const std::shared_ptr<ECMessage>& /*message*/) {}
};
