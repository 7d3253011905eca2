#pragma once

#include <cstdint>

#include "module/video_capture/main/source/VideoCaptureModule.h"

namespace tessaromedia {

class Clock;

// Makes capture modules and the camera list. Modules come with a reference count of 0: the
// caller adds the first reference.
class VideoCaptureFactory {
 public:
  // The module of the camera with `deviceUniqueIdUTF8` (at most 1024 characters; empty: a module
  // with no camera chosen); null when it cannot be initialised. Its times come from `clock`
  // (the process's real-time clock without one), which must outlive it.
  static VideoCaptureModule* Create(int32_t id, const char* deviceUniqueIdUTF8);
  static VideoCaptureModule* Create(int32_t id, const char* deviceUniqueIdUTF8, Clock& clock);
  // A module without a camera, fed through `externalCapture`.
  static VideoCaptureModule* Create(int32_t id, VideoCaptureExternal*& externalCapture);
  static VideoCaptureModule* Create(int32_t id, VideoCaptureExternal*& externalCapture,
                                    Clock& clock);
  // The camera list; the caller deletes it.
  static VideoCaptureModule::DeviceInfo* CreateDeviceInfo(int32_t id);
};

}  // namespace tessaromedia
