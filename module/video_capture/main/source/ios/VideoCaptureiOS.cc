/*
 * Ties the capture module to one camera: Init registers the module as the owner of the holder's
 * pictures and looks the id up in the device list, StartCapture sends size and start, StopCapture
 * the stop. A 0 from these means that the request was handed on; the camera view may act on it
 * later, on the main thread. BeforeDeletion takes the registration back and has to come before
 * destruction.
 */
#include "module/video_capture/main/source/ios/VideoCaptureiOS.h"

#include <cstring>

#include "module/video_capture/main/source/ios/VideoCaptureiOSDeviceInfo.h"
#include "module/video_capture/main/source/ios/VideoCaptureiOSInfo.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia::videocapturemodule {

namespace {
// Room for a text of 1023 bytes and its terminator.
constexpr uint32_t kNameBufferLength = 1024;
}

VideoCaptureiOS::VideoCaptureiOS(int32_t id, Clock& clock) : VideoCaptureImpl(id, clock) {}

VideoCaptureiOS::~VideoCaptureiOS() {
  Trace::Add(kLevelDebug, kModuleVideoCapture, id_, "~VideoCaptureMacQTKit() called");
  // The holder's destructor queues the view's release on the main thread and does not wait for it.
  captureDevice_.reset();
  captureInfo_.reset();
}

void VideoCaptureiOS::BeforeDeletion() {
  // Waits for a picture being handed over: none reaches the module once this returns.
  if (captureDevice_) captureDevice_->RegisterOwner(nullptr);
}

int32_t VideoCaptureiOS::Init(int32_t id, const char* deviceUniqueIdUTF8) {
  // Null counts as an empty id. The length is checked before any member changes, so a refused id
  // leaves the module as it was: 1024 characters pass, 1025 do not.
  const size_t length = deviceUniqueIdUTF8 != nullptr ? std::strlen(deviceUniqueIdUTF8) : 0;
  if (length > kMaxUniqueIdLength) return -1;
  // Made before the lock is taken: on the main thread this constructor builds the camera view at
  // once, and apiCs_ would be held meanwhile.
  auto holder = std::make_unique<VideoCaptureiOSInfo>();
  CriticalSectionScoped hold(apiCs_);
  id_ = id;
  delete[] deviceUniqueId_;
  deviceUniqueId_ = new char[length + 1];
  std::memcpy(deviceUniqueId_, deviceUniqueIdUTF8 != nullptr ? deviceUniqueIdUTF8 : "", length);
  deviceUniqueId_[length] = '\0';

  // A holder from an earlier Init is destroyed here, which sends its view away.
  captureDevice_ = std::move(holder);
  if (captureDevice_->RegisterOwner(this) == -1) {
    Trace::Add(kLevelError, kModuleVideoCapture, id_,
               "Failed to register owner for _captureDevice");
    return -1;
  }
  // With an empty id the owner is registered but no camera is chosen, and that counts as success.
  if (length == 0) return 0;

  captureInfo_ = std::make_unique<VideoCaptureiOSDeviceInfo>(0);
  // Counting also reloads the list that GetDeviceName reads, so it comes before the loop. With 0
  // cameras the loop does not run and the search ends as not found.
  const int32_t count = static_cast<int32_t>(captureInfo_->NumberOfDevices());
  if (count < 0) {
    Trace::Add(kLevelError, kModuleVideoCapture, id_, "No Capture Devices Present");
    return -1;
  }
  char name[kNameBufferLength];
  char uniqueId[kNameBufferLength];
  char productId[kNameBufferLength];
  bool found = false;
  for (int32_t index = 0; index < count; ++index) {
    std::memset(name, 0, sizeof(name));
    std::memset(uniqueId, 0, sizeof(uniqueId));
    std::memset(productId, 0, sizeof(productId));
    if (captureInfo_->GetDeviceName(static_cast<uint32_t>(index), name, kNameBufferLength, uniqueId,
                                    kNameBufferLength, productId, kNameBufferLength) == -1) {
      Trace::Add(kLevelError, kModuleVideoCapture, id_, "GetDeviceName returned -1 for index %d",
                 index);
      return -1;
    }
    // The match is exact, byte for byte. Leaving the loop here keeps the matched camera's name and
    // id in the buffers for the steps below.
    if (std::strcmp(deviceUniqueIdUTF8, uniqueId) == 0) {
      found = true;
      break;
    }
  }
  if (!found) {
    Trace::Add(kLevelInfo, kModuleVideoCapture, id_, "Failed to find capture device unique ID %s",
               deviceUniqueIdUTF8);
    return -1;
  }
  // The holder copies the id into a string, so this stack buffer may go before the main thread
  // uses it.
  if (captureDevice_->SetCaptureDeviceById(uniqueId) == -1) {
    Trace::Add(kLevelError, kModuleVideoCapture, id_,
               "Failed to set capture device %s (unique ID %s) even though it was a valid return "
               "from VideoCaptureMacQTKitInfo",
               name, uniqueId);
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideoCapture, id_, "successfully Init VideoCaptureMacQTKit");
  return 0;
}

int32_t VideoCaptureiOS::StartCapture(const VideoCaptureCapability& capability) {
  int32_t width;
  int32_t height;
  int32_t frameRate;
  {
    CriticalSectionScoped hold(apiCs_);
    if (!captureDevice_) return 0;
    // Stored before it is applied, so CaptureSettings reports the request even when sizing fails.
    captureWidth_ = capability.width;
    captureHeight_ = capability.height;
    captureFrameRate_ = capability.maxFPS;
    width = captureWidth_;
    height = captureHeight_;
    frameRate = captureFrameRate_;
  }
  // Height goes first: a 640 x 480 request is passed as 480, 640. Sizing is asked before the
  // start, and the main thread runs the two in that order.
  if (captureDevice_->SetCaptureSize(height, width, frameRate) == -1) {
    Trace::Add(kLevelInfo, kModuleVideoCapture, id_,
               "Could not set width=%d height=%d frameRate=%d", width, height, frameRate);
    return -1;
  }
  captureDevice_->StartCapture();
  CriticalSectionScoped hold(apiCs_);
  isCapturing_ = true;
  return 0;
}

int32_t VideoCaptureiOS::StopCapture() {
  CriticalSectionScoped hold(apiCs_);
  if (!captureDevice_) return 0;
  captureDevice_->StopCapture();
  isCapturing_ = false;
  return 0;
}

bool VideoCaptureiOS::CaptureStarted() {
  CriticalSectionScoped hold(apiCs_);
  return isCapturing_;
}

int32_t VideoCaptureiOS::CaptureSettings(VideoCaptureCapability& settings) {
  CriticalSectionScoped hold(apiCs_);
  // These are the requested values, 352 x 288 at 30 before the first start; the view may turn its
  // output, giving 480 x 640 for 640 x 480 on an upright phone.
  settings.width = captureWidth_;
  settings.height = captureHeight_;
  settings.maxFPS = captureFrameRate_;
  return 0;
}

int32_t VideoCaptureiOS::SetLocalVideoWindow(void* window) {
  CriticalSectionScoped hold(apiCs_);
  // The holder takes a shared reference from the raw pointer during this call, so the window has
  // to be alive now, though not until the queued step runs. Null takes the view out of its parent.
  if (captureDevice_) captureDevice_->SetParentView(window);
  return 0;
}

}  // namespace tessaromedia::videocapturemodule
