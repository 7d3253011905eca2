#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/AVCaptureConnection.h"
#include "platform/media/CMSampleBuffer.h"

namespace platform {

class AVCaptureSession;

inline constexpr const char* AVVideoCodecKey = "AVVideoCodecKey";
inline constexpr const char* AVVideoCodecJPEG = "jpeg";

// Takes still pictures from its session's current frame, as JPEG (libjpeg, through the
// toolkit's encoder) at full quality. Main thread only; the completion of a capture runs on the
// shared background queue, as the capture framework's thread would run it.
class AVCaptureStillImageOutput : public std::enable_shared_from_this<AVCaptureStillImageOutput> {
 public:
  using Completion = std::function<void(CMSampleBufferRef buffer, const std::string& error)>;

  std::map<std::string, std::string> outputSettings;

  // The connection for `mediaType` (AVMediaTypeVideo) once the output is in a session, else null.
  std::shared_ptr<AVCaptureConnection> connectionWithMediaType(const std::string& mediaType);
  // Encodes the session's current frame and hands it to `completion`; a null buffer with an
  // error when the connection is gone, the session does not run or has no frame.
  void captureStillImageAsynchronouslyFromConnection(
      const std::shared_ptr<AVCaptureConnection>& connection, Completion completion);
  // The JPEG bytes of a still; empty for a null buffer.
  static std::vector<uint8_t> jpegStillImageNSDataRepresentation(const CMSampleBufferRef& buffer);

  std::shared_ptr<AVCaptureSession> session() const { return session_.lock(); }
  // Called by the session that takes this output.
  void attach(std::weak_ptr<AVCaptureSession> session) { session_ = std::move(session); }

  // Fault for tests: captures yield no buffer while set.
  static void setYieldsNoBufferForTest(bool noBuffer);

 private:
  std::weak_ptr<AVCaptureSession> session_;
};

}  // namespace platform
