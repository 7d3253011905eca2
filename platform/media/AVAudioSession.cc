#include "platform/media/AVAudioSession.h"

#include <atomic>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

namespace {

std::atomic<AVAudioSession::RecordPermission> g_permission{AVAudioSession::kGranted};

}  // namespace

AVAudioSession& AVAudioSession::sharedInstance() {
  static AVAudioSession session;
  return session;
}

AVAudioSession::RecordPermission AVAudioSession::recordPermission() const {
  return g_permission.load();
}

void AVAudioSession::requestRecordPermission(std::function<void(bool granted)> response) {
  const bool granted = g_permission.load() == kGranted;
  if (!response) return;
  DispatchQueue::global().async([response = std::move(response), granted] { response(granted); });
}

void AVAudioSession::setRecordPermission(RecordPermission permission) {
  g_permission.store(permission);
}

}  // namespace platform
