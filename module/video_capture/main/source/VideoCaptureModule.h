#pragma once

#include <cstdint>

#include "module/interface/RefCountedModule.h"
#include "module/interface/VideoCaptureCapability.h"
#include "module/interface/VideoCaptureDataCallback.h"
#include "module/interface/VideoCaptureFeedBack.h"
#include "module/interface/VideoFrameI420.h"

namespace tessaromedia {

class CaptureEncoder;
class VideoFrame;
struct VideoCodec;

// Turns of the camera's pictures, as codes.
enum VideoCaptureRotation : int32_t {
  kCameraRotate0 = 0,
  kCameraRotate90 = 5,
  kCameraRotate180 = 10,
  kCameraRotate270 = 15,
};

// Pictures pushed into a capture module from outside its camera. Results are 0 or -1.
class VideoCaptureExternal {
 public:
  // `videoFrameLength` bytes of a picture described by `frameInfo` (its size, raw type or codec);
  // `captureTime` in ms of the module's clock, 0 for now.
  virtual int32_t IncomingFrame(uint8_t* videoFrame, int32_t videoFrameLength,
                                const VideoCaptureCapability& frameInfo,
                                int64_t captureTime = 0) = 0;
  virtual int32_t IncomingFrameI420(const VideoFrameI420& videoFrame, int64_t captureTime = 0) = 0;

 protected:
  ~VideoCaptureExternal() = default;
};

// One camera in the media engine: the pictures of the platform camera (or pushed from outside)
// become I420 frames with render times, handed to one frame callback (the video engine's
// capturer); on its process thread it reports the frame rate and a no-picture alarm, and it can
// repeat a still image until real pictures come. Made by VideoCaptureFactory, reference counted
// (the last Release deletes it). Results are 0 or -1 unless said otherwise.
//
// Threads: settings from API threads, pictures from the camera's queue or any outside thread,
// Process from a process thread. Two locks: the API lock (settings), then the callback lock
// (callbacks, frame delivery, statistics); callbacks are called with the callback lock held.
class VideoCaptureModule : public RefCountedModule {
 public:
  // The cameras of the platform and what they can do.
  class DeviceInfo {
   public:
    virtual ~DeviceInfo() = default;

    virtual uint32_t NumberOfDevices() = 0;
    // Copies the camera's name and unique id (zero-terminated UTF-8, cut to the buffers'
    // lengths) for `deviceNumber`.
    virtual int32_t GetDeviceName(uint32_t deviceNumber, char* deviceNameUTF8,
                                  uint32_t deviceNameLength, char* deviceUniqueIdUTF8,
                                  uint32_t deviceUniqueIdUTF8Length, char* productUniqueIdUTF8,
                                  uint32_t productUniqueIdUTF8Length) = 0;
    virtual int32_t NumberOfCapabilities(const char* deviceUniqueIdUTF8) = 0;
    virtual int32_t GetCapability(const char* deviceUniqueIdUTF8, uint32_t deviceCapabilityNumber,
                                  VideoCaptureCapability& capability) = 0;
    virtual int32_t GetOrientation(const char* deviceUniqueIdUTF8,
                                   VideoCaptureRotation& orientation) = 0;
    // The index of the capability nearest `requested`, or -1.
    virtual int32_t GetBestMatchedCapability(const char* deviceUniqueIdUTF8,
                                             const VideoCaptureCapability& requested,
                                             VideoCaptureCapability& resulting) = 0;
    virtual int32_t DisplayCaptureSettingsDialogBox(const char* deviceUniqueIdUTF8,
                                                    const char* dialogTitleUTF8, void* parentWindow,
                                                    uint32_t positionX, uint32_t positionY) = 0;
  };

  virtual int32_t RegisterCaptureDataCallback(VideoCaptureDataCallback& dataCallback) = 0;
  virtual int32_t DeRegisterCaptureDataCallback() = 0;
  virtual int32_t RegisterCaptureCallback(VideoCaptureFeedBack& callBack) = 0;
  virtual int32_t DeRegisterCaptureCallback() = 0;

  // The platform camera (a module fed from outside answers 0 and touches no camera).
  virtual int32_t StartCapture(const VideoCaptureCapability& capability) = 0;
  virtual int32_t StopCapture() = 0;

  // Repeats `videoFrame` at `frameRate` (1 to 60) a second from the process thread until the
  // first real picture. -1 for another rate or a frame shorter than an I420 picture of its size.
  virtual int32_t StartSendImage(const VideoFrame& videoFrame, int32_t frameRate) = 0;
  virtual int32_t StopSendImage() = 0;

  // The camera's unique id; null for a module fed from outside.
  virtual const char* CurrentDeviceName() const = 0;
  virtual bool CaptureStarted() = 0;
  virtual int32_t CaptureSettings(VideoCaptureCapability& settings) = 0;

  virtual int32_t SetCaptureDelay(int32_t delayMS) = 0;
  // The delay told with the last picture (a new SetCaptureDelay counts from the next picture).
  virtual int32_t CaptureDelay() = 0;
  // Turns the pictures handed on; codes other than the four leave the turn as it was. 0.
  virtual int32_t SetCaptureRotation(VideoCaptureRotation rotation) = 0;
  // The view (a UIView*) that shows the camera's own picture, or null.
  virtual int32_t SetLocalVideoWindow(void* window) = 0;
  // The camera's own encoder for `codec`, or null when the camera does not encode by itself.
  virtual CaptureEncoder* GetEncodeInterface(const VideoCodec& codec) = 0;

  virtual int32_t EnableFrameRateCallback(bool enable) = 0;
  virtual int32_t EnableNoPictureAlarm(bool enable) = 0;

  virtual int32_t IncomingFrame(uint8_t* videoFrame, int32_t videoFrameLength,
                                const VideoCaptureCapability& frameInfo,
                                int64_t captureTime = 0) = 0;
  virtual int32_t IncomingFrameI420(const VideoFrameI420& videoFrame, int64_t captureTime = 0) = 0;

 protected:
  ~VideoCaptureModule() override = default;
};

}  // namespace tessaromedia
