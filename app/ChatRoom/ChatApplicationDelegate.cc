/*
 * Keeps one process-wide delegate behind a lock; installing replaces it, null included, and
 * readers get a shared pointer that stays valid after a later replacement.
 */
#include "app/ChatRoom/ChatApplicationDelegate.h"

#include <mutex>

namespace {

std::mutex installLock;
std::shared_ptr<ChatApplicationDelegate> current;  // Guarded by installLock.

}  // namespace

void ChatApplicationDelegate::install(std::shared_ptr<ChatApplicationDelegate> delegate) {
  std::lock_guard<std::mutex> hold(installLock);
  current = std::move(delegate);
}

std::shared_ptr<ChatApplicationDelegate> ChatApplicationDelegate::installed() {
  std::lock_guard<std::mutex> hold(installLock);
  return current;
}
