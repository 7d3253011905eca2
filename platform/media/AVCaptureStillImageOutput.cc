/*
 * Encodes the session's current frame as a JPEG on the calling thread, then reports the outcome on
 * the shared background queue. A connection handed out here holds only a weak link to its output,
 * and a capture accepts it only while that link leads back to this same output and the session is
 * alive. The checks run in a fixed order, so the first failing one decides the error text.
 */
#include "platform/media/AVCaptureStillImageOutput.h"

#include <atomic>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AVCaptureSession.h"
#include "platform/uikit/UIImage.h"

namespace platform {

namespace {

constexpr double kStillQuality = 1.0;
std::atomic<bool> g_noBuffer{false};

}  // namespace

std::shared_ptr<AVCaptureConnection> AVCaptureStillImageOutput::connectionWithMediaType(
    const std::string& mediaType) {
  if (mediaType != AVMediaTypeVideo || !session()) return nullptr;
  auto connection = std::make_shared<AVCaptureConnection>();
  connection->output = weak_from_this();
  return connection;
}

void AVCaptureStillImageOutput::captureStillImageAsynchronouslyFromConnection(
    const std::shared_ptr<AVCaptureConnection>& connection, Completion completion) {
  std::string error;
  CMSampleBufferRef buffer;
  std::shared_ptr<AVCaptureSession> running = session();
  // An output that is gone locks to null, which differs from `this`, so one comparison covers both
  // expired and foreign connections.
  if (!connection || connection->output.lock().get() != this || !running) {
    error = "no active video connection";
  } else if (!running->isRunning()) {
    error = "the session is not running";
  } else if (auto frame = running->currentFrame(); !frame || g_noBuffer.load()) {
    error = "no frame was captured";
  } else {
    auto still = std::make_shared<CMSampleBuffer>();
    still->jpeg = UIImageJPEGRepresentation(frame, kStillQuality);
    still->width = frame->pixelWidth();
    still->height = frame->pixelHeight();
    buffer = std::move(still);
  }
  if (!completion) return;
  // Buffer and error are captured by value, so the callback needs nothing from this output when it
  // runs.
  DispatchQueue::global().async(
      [completion = std::move(completion), buffer, error] { completion(buffer, error); });
}

std::vector<uint8_t> AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(
    const CMSampleBufferRef& buffer) {
  return buffer ? buffer->jpeg : std::vector<uint8_t>{};
}

void AVCaptureStillImageOutput::setYieldsNoBufferForTest(bool noBuffer) {
  g_noBuffer.store(noBuffer);
}

}  // namespace platform
