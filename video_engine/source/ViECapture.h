#pragma once

#include "module/interface/CaptureCapability.h"

namespace tessaromedia {

class VideoEngine;

// Capture devices: listing them and their capabilities, allocating one, connecting it to a
// channel, starting and stopping it, its rotation and its local preview window. Operations
// return 0 (or the count) on success and -1 on failure.
class ViECapture {
 public:
  // Adds a reference to the engine; null for a null engine.
  static ViECapture* GetInterface(VideoEngine* videoEngine);
  virtual int Release() = 0;

  virtual int NumberOfCaptureDevices() = 0;
  virtual int GetCaptureDevice(unsigned int listNumber, char* deviceNameUTF8,
                               unsigned int deviceNameUTF8Length, char* uniqueIdUTF8,
                               unsigned int uniqueIdUTF8Length) = 0;
  virtual int NumberOfCapabilities(const char* uniqueIdUTF8, unsigned int uniqueIdUTF8Length) = 0;
  virtual int GetCaptureCapability(const char* uniqueIdUTF8, unsigned int uniqueIdUTF8Length,
                                   unsigned int capabilityNumber,
                                   CaptureCapability& capability) = 0;
  // The device's mounting, in degrees.
  virtual int GetOrientation(const char* uniqueIdUTF8, int& orientation) = 0;
  virtual int AllocateCaptureDevice(const char* uniqueIdUTF8, unsigned int uniqueIdUTF8Length,
                                    int& captureId) = 0;
  virtual int ReleaseCaptureDevice(int captureId) = 0;
  // Fails when the channel already has a capture device.
  virtual int ConnectCaptureDevice(int captureId, int videoChannel) = 0;
  virtual int StartCapture(int captureId, const CaptureCapability& capability) = 0;
  virtual int StopCapture(int captureId) = 0;
  virtual int SetRotateCapturedFrames(int captureId, int rotation) = 0;
  virtual int SetLocalVideoWindow(int captureId, void* window) = 0;

 protected:
  virtual ~ViECapture() = default;
};

}  // namespace tessaromedia
