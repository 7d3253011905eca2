/*
 * Links the scopes alive on a thread into a list running through the objects themselves, innermost
 * first: the constructor pushes, the destructor pops and Inside walks outwards.
 */
#include "voice_engine/main/source/EngineThreadScope.h"

namespace tessaromedia::voe {

namespace {
thread_local EngineThreadScope* innermost = nullptr;
}  // namespace

EngineThreadScope::EngineThreadScope(uint32_t instanceId)
    : instanceId_(instanceId), previous_(innermost) {
  innermost = this;
}

// Scopes must end in the reverse order of their construction, or innermost would be left pointing
// at a dead one.
EngineThreadScope::~EngineThreadScope() { innermost = previous_; }

bool EngineThreadScope::Inside(uint32_t instanceId) {
  for (const EngineThreadScope* scope = innermost; scope != nullptr; scope = scope->previous_) {
    if (scope->instanceId_ == instanceId) return true;
  }
  return false;
}

}  // namespace tessaromedia::voe
