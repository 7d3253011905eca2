#pragma once

namespace tessaromedia {

class VideoEngine;
class ViEExternalCapture;
class ViEFrameCallback;
class VideoCaptureModule;
struct CaptureCapability;

// Reports of a capture device, from the engine's threads: the brightness on the capture thread,
// the frame rate and the no-picture alarm on the module process thread.
class ViECaptureObserver {
 public:
  // `brightness` 0 normal, 1 too bright, 2 too dark; told on each change.
  virtual void BrightnessAlarm(int capture_id, int brightness) = 0;
  virtual void CapturedFrameRate(int capture_id, unsigned char frame_rate) = 0;
  // `alarm` 0 raised, 1 cleared; `capture_id` here is the capture module's id (engine id ×
  // 65536 + capture id).
  virtual void NoPictureAlarm(int capture_id, int alarm) = 0;

 protected:
  virtual ~ViECaptureObserver() = default;
};

// The capture sub-interface of the video engine: cameras and their capabilities, capture devices
// (a camera, a given capture module, or pictures pushed from outside), their connection to
// channels, start and stop, rotation, delay, preview view, brightness alarm, observers and extra
// frame consumers. Operations return 0 or -1 with a last error (ViEErrors.h) unless said
// otherwise; any thread.
class ViECapture {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViECapture* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 when none was held.
  virtual int Release() = 0;

  // The number of cameras (no last error beyond 12000).
  virtual int NumberOfCaptureDevices() = 0;
  virtual int GetCaptureDevice(unsigned int list_number, char* device_nameUTF8,
                               unsigned int device_nameUTF8Length, char* unique_idUTF8,
                               unsigned int unique_idUTF8Length) = 0;
  virtual int AllocateCaptureDevice(const char* unique_idUTF8, unsigned int unique_idUTF8Length,
                                    int& capture_id) = 0;
  virtual int AllocateExternalCaptureDevice(int& capture_id,
                                            ViEExternalCapture*& external_capture) = 0;
  virtual int AllocateCaptureDevice(VideoCaptureModule& capture_module, int& capture_id) = 0;
  virtual int ReleaseCaptureDevice(int capture_id) = 0;
  virtual int ConnectCaptureDevice(int capture_id, int video_channel) = 0;
  virtual int DisconnectCaptureDevice(int video_channel) = 0;
  virtual int StartCapture(int capture_id, const CaptureCapability& capture_capability) = 0;
  virtual int StopCapture(int capture_id) = 0;
  // `rotation` in degrees: 0, 90, 180 or 270 (another value turns nothing).
  virtual int SetRotateCapturedFrames(int capture_id, int rotation) = 0;
  virtual int SetCaptureDelay(int capture_id, unsigned int capture_delay_ms) = 0;
  // `window` is the preview view (a UIView*), or null.
  virtual int SetLocalVideoWindow(int capture_id, void* window) = 0;
  virtual int NumberOfCapabilities(const char* unique_idUTF8,
                                   unsigned int unique_idUTF8Length) = 0;
  virtual int GetCaptureCapability(const char* unique_idUTF8, unsigned int unique_idUTF8Length,
                                   unsigned int capability_number,
                                   CaptureCapability& capability) = 0;
  virtual int ShowCaptureSettingsDialogBox(const char* unique_idUTF8,
                                           unsigned int unique_idUTF8Length,
                                           const char* dialog_title, void* parent_window,
                                           unsigned int x, unsigned int y) = 0;
  // The camera's mounting in degrees.
  virtual int GetOrientation(const char* unique_idUTF8, int& orientation) = 0;
  virtual int EnableBrightnessAlarm(int capture_id, bool enable) = 0;
  virtual int RegisterObserver(int capture_id, ViECaptureObserver& observer) = 0;
  virtual int DeregisterObserver(int capture_id) = 0;
  // An extra consumer of the device's frames, beside the channel encoders.
  virtual int RegisterFrameCallback(int capture_id, ViEFrameCallback* callback) = 0;
  virtual int DeregisterFrameCallback(int capture_id, ViEFrameCallback* callback) = 0;

 protected:
  ViECapture() = default;
  virtual ~ViECapture() = default;
};

}  // namespace tessaromedia
