/*
 * Keeps one process-wide maker of call screens, null until install sets it; a later install
 * replaces it.
 */
#include "app/ChatRoom/IncomingCallScreens.h"

namespace {

std::shared_ptr<IncomingCallScreens> current;  // main thread

}  // namespace

void IncomingCallScreens::install(std::shared_ptr<IncomingCallScreens> screens) {
  current = std::move(screens);
}

std::shared_ptr<IncomingCallScreens> IncomingCallScreens::installed() { return current; }
