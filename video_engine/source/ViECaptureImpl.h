#pragma once

#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

class ViECapturer;
class ViEInputManagerScoped;

// The ViECapture part of the engine object. It keeps no state of its own: capture devices live
// in the input manager, connections in the capturers' consumer lists.
class ViECaptureImpl : public ViEPartImpl<ViECapture> {
 public:
  explicit ViECaptureImpl(ViESharedData* shared_data);
  ~ViECaptureImpl() override;

  // ViECapture
  int NumberOfCaptureDevices() override;
  int GetCaptureDevice(unsigned int list_number, char* device_nameUTF8,
                       unsigned int device_nameUTF8Length, char* unique_idUTF8,
                       unsigned int unique_idUTF8Length) override;
  int AllocateCaptureDevice(const char* unique_idUTF8, unsigned int unique_idUTF8Length,
                            int& capture_id) override;
  int AllocateExternalCaptureDevice(int& capture_id,
                                    ViEExternalCapture*& external_capture) override;
  int AllocateCaptureDevice(VideoCaptureModule& capture_module, int& capture_id) override;
  int ReleaseCaptureDevice(int capture_id) override;
  int ConnectCaptureDevice(int capture_id, int video_channel) override;
  int DisconnectCaptureDevice(int video_channel) override;
  int StartCapture(int capture_id, const CaptureCapability& capture_capability) override;
  int StopCapture(int capture_id) override;
  int SetRotateCapturedFrames(int capture_id, int rotation) override;
  int SetCaptureDelay(int capture_id, unsigned int capture_delay_ms) override;
  int SetLocalVideoWindow(int capture_id, void* window) override;
  int NumberOfCapabilities(const char* unique_idUTF8, unsigned int unique_idUTF8Length) override;
  int GetCaptureCapability(const char* unique_idUTF8, unsigned int unique_idUTF8Length,
                           unsigned int capability_number,
                           CaptureCapability& capability) override;
  int ShowCaptureSettingsDialogBox(const char* unique_idUTF8, unsigned int unique_idUTF8Length,
                                   const char* dialog_title, void* parent_window, unsigned int x,
                                   unsigned int y) override;
  int GetOrientation(const char* unique_idUTF8, int& orientation) override;
  int EnableBrightnessAlarm(int capture_id, bool enable) override;
  int RegisterObserver(int capture_id, ViECaptureObserver& observer) override;
  int DeregisterObserver(int capture_id) override;
  int RegisterFrameCallback(int capture_id, ViEFrameCallback* callback) override;
  int DeregisterFrameCallback(int capture_id, ViEFrameCallback* callback) override;

 private:
  // The capture lookup of every device operation, under `is`: the capturer, or null with 12301.
  ViECapturer* FindCapturer(const ViEInputManagerScoped& is, int capture_id,
                            const char* function) const;
  // The lookup, then `use`(capturer) under the hold, whose value is the result.
  template <class Use>
  int OnCapturer(int capture_id, const char* function, Use use);
  // -1 with `code` for a nonzero `result`, else 0.
  int Refused(int result, int code) const;
};

}  // namespace tessaromedia
