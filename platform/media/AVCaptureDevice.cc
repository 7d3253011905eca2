#include "platform/media/AVCaptureDevice.h"

#include <atomic>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

namespace {

std::atomic<AVCaptureDevice::AuthorizationStatus> g_status{AVCaptureDevice::kAuthorized};
std::atomic<bool> g_answer{true};
std::atomic<int> g_statusAsks{0};
std::atomic<int> g_accessRequests{0};

}  // namespace

AVCaptureDevice::AuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType() {
  ++g_statusAsks;
  return g_status.load();
}

void AVCaptureDevice::requestAccessForMediaType(std::function<void(bool granted)> handler) {
  ++g_accessRequests;
  AuthorizationStatus status = g_status.load();
  if (status == kNotDetermined) {
    status = g_answer.load() ? kAuthorized : kDenied;
    g_status.store(status);
  }
  if (!handler) return;
  const bool granted = status == kAuthorized;
  DispatchQueue::global().async([handler = std::move(handler), granted] { handler(granted); });
}

void AVCaptureDevice::setAuthorizationStatus(AuthorizationStatus status) { g_status.store(status); }

void AVCaptureDevice::setAccessAnswer(bool granted) { g_answer.store(granted); }

int AVCaptureDevice::statusAsks() { return g_statusAsks.load(); }

int AVCaptureDevice::accessRequests() { return g_accessRequests.load(); }

void AVCaptureDevice::resetForTest() {
  g_status.store(kAuthorized);
  g_answer.store(true);
  g_statusAsks.store(0);
  g_accessRequests.store(0);
}

}  // namespace platform
