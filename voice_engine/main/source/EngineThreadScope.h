#pragma once

#include <cstdint>

namespace tessaromedia::voe {

// Marks the current thread as running inside one of an engine's own callbacks (capture, playout,
// socket deliveries, process-thread work) for a scope. Operations that wait for those threads
// (deleting a channel, terminating) ask Inside first and refuse instead of waiting for
// themselves. Scopes nest; each thread keeps its own stack. On the stack only.
class EngineThreadScope {
 public:
  explicit EngineThreadScope(uint32_t instanceId);
  ~EngineThreadScope();

  // Whether the calling thread is inside a scope of that engine.
  static bool Inside(uint32_t instanceId);

  EngineThreadScope(const EngineThreadScope&) = delete;
  EngineThreadScope& operator=(const EngineThreadScope&) = delete;

 private:
  const uint32_t instanceId_;
  EngineThreadScope* const previous_;
};

}  // namespace tessaromedia::voe
