/*
 * Sets a defined rotation even though it reports failure, so a caller that ignores the result
 * reads 0 degrees.
 */
#include "module/video_capture/main/source/DeviceInfoImpl.h"

namespace tessaromedia::videocapturemodule {

int32_t DeviceInfoImpl::GetOrientation(const char* /*deviceUniqueIdUTF8*/,
                                       VideoCaptureRotation& orientation) {
  orientation = kCameraRotate0;
  return -1;
}

}  // namespace tessaromedia::videocapturemodule
