/*
 * Keeps the recording permission and the sound category in process-wide atomics, which the one
 * shared session reads and writes. Requests are answered from the stored permission through the
 * global dispatch queue.
 */
#include "platform/media/AVAudioSession.h"

#include <atomic>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

namespace {

std::atomic<AVAudioSession::RecordPermission> g_permission{AVAudioSession::kGranted};
std::atomic<AVAudioSession::Category> g_category{AVAudioSession::kCategorySoloAmbient};
std::atomic<unsigned> g_categoryOptions{0};

}  // namespace

AVAudioSession& AVAudioSession::sharedInstance() {
  static AVAudioSession session;
  return session;
}

AVAudioSession::RecordPermission AVAudioSession::recordPermission() const {
  return g_permission.load();
}

void AVAudioSession::requestRecordPermission(std::function<void(bool granted)> response) {
  // Read at the time of the request, so a later setRecordPermission does not change an answer
  // already queued. kUndetermined counts as not granted.
  const bool granted = g_permission.load() == kGranted;
  if (!response) return;
  DispatchQueue::global().async([response = std::move(response), granted] { response(granted); });
}

void AVAudioSession::setRecordPermission(RecordPermission permission) {
  g_permission.store(permission);
}

bool AVAudioSession::setCategory(Category category, unsigned options) {
  // Two separate stores: a reader on another thread may briefly see the new category with the old
  // options.
  g_category.store(category);
  g_categoryOptions.store(options);
  return true;
}

AVAudioSession::Category AVAudioSession::category() const { return g_category.load(); }

unsigned AVAudioSession::categoryOptions() const { return g_categoryOptions.load(); }

}  // namespace platform
