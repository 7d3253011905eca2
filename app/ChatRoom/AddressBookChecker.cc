/*
 * Keeps one process-wide checker behind a lock; callers get a shared copy, so a checker in use
 * outlives its replacement by a later install.
 */
#include "app/ChatRoom/AddressBookChecker.h"

#include <mutex>

namespace {

std::mutex installLock;
std::shared_ptr<AddressBookChecker> current;  // Guarded by installLock.

}  // namespace

void AddressBookChecker::install(std::shared_ptr<AddressBookChecker> checker) {
  std::lock_guard<std::mutex> hold(installLock);
  current = std::move(checker);
}

std::shared_ptr<AddressBookChecker> AddressBookChecker::installed() {
  std::lock_guard<std::mutex> hold(installLock);
  return current;
}
