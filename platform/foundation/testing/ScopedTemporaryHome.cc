#include "platform/foundation/testing/ScopedTemporaryHome.h"

#include "platform/foundation/Settings.h"

namespace platform::test {

ScopedTemporaryHome::ScopedTemporaryHome() : previous_(Settings::overridden("home")) {
  Settings::set("home", folder_.path());
}

ScopedTemporaryHome::~ScopedTemporaryHome() {
  if (previous_) {
    Settings::set("home", *previous_);
  } else {
    Settings::clear("home");
  }
}

}  // namespace platform::test
