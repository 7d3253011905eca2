/*
 * Builds capture modules and the camera list from the iOS classes. The overloads without a clock
 * forward to those that take one, so each kind of module is constructed in one place. Camera
 * modules must pass Init, while externally fed ones are handed out without it.
 */
#include "module/video_capture/main/source/VideoCaptureFactory.h"

#include "module/interface/RefCountImpl.h"
#include "module/video_capture/main/source/ios/VideoCaptureiOS.h"
#include "module/video_capture/main/source/ios/VideoCaptureiOSDeviceInfo.h"
#include "system_wrappers/interface/Clock.h"

namespace tessaromedia {

using videocapturemodule::VideoCaptureiOS;

VideoCaptureModule* VideoCaptureFactory::Create(int32_t id, const char* deviceUniqueIdUTF8) {
  return Create(id, deviceUniqueIdUTF8, *Clock::GetRealTimeClock());
}

VideoCaptureModule* VideoCaptureFactory::Create(int32_t id, const char* deviceUniqueIdUTF8,
                                                Clock& clock) {
  auto* module = new RefCountImpl<VideoCaptureiOS>(id, clock);
  if (module->Init(id, deviceUniqueIdUTF8) != 0) {
    // No reference has been added yet, so the module is deleted directly.
    delete module;
    return nullptr;
  }
  return module;
}

VideoCaptureModule* VideoCaptureFactory::Create(int32_t id,
                                                VideoCaptureExternal*& externalCapture) {
  return Create(id, externalCapture, *Clock::GetRealTimeClock());
}

VideoCaptureModule* VideoCaptureFactory::Create(int32_t id, VideoCaptureExternal*& externalCapture,
                                                Clock& clock) {
  auto* module = new RefCountImpl<VideoCaptureiOS>(id, clock);
  // The same object seen through a second interface: it adds no reference and is valid only while
  // the module lives.
  externalCapture = module;
  return module;
}

VideoCaptureModule::DeviceInfo* VideoCaptureFactory::CreateDeviceInfo(int32_t id) {
  return new videocapturemodule::VideoCaptureiOSDeviceInfo(id);
}

}  // namespace tessaromedia
