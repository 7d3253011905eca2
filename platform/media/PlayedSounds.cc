/*
 * Keeps one process-wide list of played sounds, in the order they were added, with every access
 * under a single mutex.
 */
#include "platform/media/PlayedSounds.h"

#include <algorithm>
#include <mutex>

namespace platform::media {

namespace {

std::mutex recordLock;
std::vector<PlayedSounds::Entry> record;  // Guarded by recordLock.

}  // namespace

void PlayedSounds::add(Entry entry) {
  std::lock_guard<std::mutex> hold(recordLock);
  record.push_back(std::move(entry));
}

std::vector<PlayedSounds::Entry> PlayedSounds::entries() {
  std::lock_guard<std::mutex> hold(recordLock);
  // The copy is made before the lock is released, so callers can walk it while other threads add
  // more.
  return record;
}

size_t PlayedSounds::count(Kind kind) {
  std::lock_guard<std::mutex> hold(recordLock);
  return static_cast<size_t>(std::count_if(record.begin(), record.end(),
                                           [&](const Entry& e) { return e.kind == kind; }));
}

void PlayedSounds::resetForTest() {
  std::lock_guard<std::mutex> hold(recordLock);
  record.clear();
}

}  // namespace platform::media
