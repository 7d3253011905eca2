/*
 * Hands out one process-wide pasteboard, created on the first call.
 */
#include "platform/uikit/UIPasteboard.h"

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
  static std::shared_ptr<UIPasteboard> pasteboard = std::make_shared<UIPasteboard>();
  return pasteboard;
}
