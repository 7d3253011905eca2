#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum AVCaptureDevicePosition : int64_t {
  AVCaptureDevicePositionUnspecified = 0,
  AVCaptureDevicePositionBack = 1,
  AVCaptureDevicePositionFront = 2,
};

enum AVCaptureFlashMode : int64_t {
  AVCaptureFlashModeOff = 0,
  AVCaptureFlashModeOn = 1,
  AVCaptureFlashModeAuto = 2,
};

// The cameras of the phone and the camera authorisation of the program.
//
// Devices: a back (position 1) and a front (position 2) video camera, each delivering frames of
// 1280 x 720 pixels from an image file a test or the program names, else from a generated
// pattern of colour bars (each camera its own colours, see patternColours). Moving pictures
// (AVCaptureVideoDataOutput) come from a YUV4MPEG2 video file a test or the program names, else
// from the moving pattern of platform::media::VideoPatternFrame on the camera's colours. The back
// camera has a flash (off, on, auto), the front one none (off only). A device's flash mode changes
// only while it is locked for configuration. Tests remove a camera, make its input fail to open or
// make sessions refuse it, refuse the configuration lock, or take a flash mode away.
//
// Authorisation: there is no user to ask here: the status is what a test or the program set
// (authorised until then), and a request for access answers with it, turning an undecided status
// into the answer `setAccessAnswer` chose (granted by default). Every status read and request is
// counted, so a test can see that the camera was asked about. `requestAccessForMediaType`
// answers on the shared background queue, never inside the call, as a system that asks its user
// would.
//
// Any thread.
class AVCaptureDevice {
 public:
  enum AuthorizationStatus { kNotDetermined, kRestricted, kDenied, kAuthorized };

  static constexpr int64_t kFrameWidth = 1280;
  static constexpr int64_t kFrameHeight = 720;
  static constexpr int kPatternBars = 4;

  static AuthorizationStatus authorizationStatusForMediaType();
  static void requestAccessForMediaType(std::function<void(bool granted)> handler);

  // The video cameras present, back first.
  static std::vector<std::shared_ptr<AVCaptureDevice>> devices();
  // The cameras of a media type (AVMediaTypeVideo): all of them; none for another type.
  static std::vector<std::shared_ptr<AVCaptureDevice>> devicesWithMediaType(
      const std::string& mediaType);
  // The back camera when present, else the first; null without cameras or for another type.
  static std::shared_ptr<AVCaptureDevice> defaultDeviceWithMediaType(const std::string& mediaType);

  AVCaptureDevicePosition position() const { return position_; }
  const std::string& uniqueID() const { return uniqueID_; }
  const std::string& localizedName() const { return localizedName_; }
  bool hasFlash() const;
  bool isFlashModeSupported(AVCaptureFlashMode mode) const;
  AVCaptureFlashMode flashMode() const;
  // Only while locked and for a supported mode; otherwise the mode stays.
  void setFlashMode(AVCaptureFlashMode mode);
  // False, with `error` set when given, when the lock is refused.
  bool lockForConfiguration(std::string* error);
  void unlockForConfiguration();
  // The image file the frames come from; empty for the generated pattern.
  std::string frameFile() const;
  // The video file (YUV4MPEG2) moving pictures come from; empty for the moving pattern.
  std::string videoFile() const;
  // The pattern's bar colours (0xAARRGGBB), left to right, each a quarter of the frame's width:
  // the camera's own (the named pattern "back" or "front") unless set.
  std::vector<uint32_t> patternColours() const;
  // The bar colours of a named test pattern: "back" and "front" (the cameras' own), "green",
  // "violet", "blue" and "amber"; none for another name.
  static std::optional<std::vector<uint32_t>> namedPatternColours(std::string_view name);
  // Whether an input on this camera can be opened and whether sessions take it.
  bool opensInput() const;
  bool addableToSession() const;

  // For tests and the demo.
  static void setAuthorizationStatus(AuthorizationStatus status);
  static void setAccessAnswer(bool granted);
  static int statusAsks();
  static int accessRequests();
  // Takes the camera at `position` away (false: back again, as new).
  static void setDevicePresentForTest(AVCaptureDevicePosition position, bool present);
  static void setFrameFileForTest(AVCaptureDevicePosition position, const std::string& path);
  static void setVideoFileForTest(AVCaptureDevicePosition position, const std::string& path);
  // The pattern's colours from the next capture on (empty: the camera's own again).
  static void setPatternColoursForTest(AVCaptureDevicePosition position,
                                       std::vector<uint32_t> colours);
  static void setInputFailsForTest(AVCaptureDevicePosition position, bool fails);
  static void setSessionRefusesForTest(AVCaptureDevicePosition position, bool refuses);
  static void setLockRefusedForTest(AVCaptureDevicePosition position, bool refused);
  static void setFlashModeSupportedForTest(AVCaptureDevicePosition position,
                                           AVCaptureFlashMode mode, bool supported);
  // Authorised, granted, no asks counted; both cameras present as new.
  static void resetForTest();

  // Use devices(); public for make_shared.
  explicit AVCaptureDevice(AVCaptureDevicePosition position);

 private:
  const AVCaptureDevicePosition position_;
  const std::string uniqueID_;
  const std::string localizedName_;
  mutable std::mutex lock_;
  unsigned supportedFlashModes_;          // Guarded by lock_; bit per mode.
  AVCaptureFlashMode flashMode_;          // Guarded by lock_.
  bool locked_ = false;                   // Guarded by lock_.
  bool lockRefused_ = false;              // Guarded by lock_.
  bool inputFails_ = false;               // Guarded by lock_.
  bool sessionRefuses_ = false;           // Guarded by lock_.
  std::string frameFile_;                 // Guarded by lock_.
  std::string videoFile_;                 // Guarded by lock_.
  std::vector<uint32_t> patternColours_;  // Guarded by lock_; empty: the camera's own.
};

}  // namespace platform
