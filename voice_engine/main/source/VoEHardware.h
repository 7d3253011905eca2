#pragma once

namespace tessaromedia {

class VoiceEngine;

// Hardware: the audio devices, their selection (a running capture or playout carried over), the
// audio layer, CPU loads, device reset, the loudspeaker route and the device's echo canceller.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEHardware {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEHardware* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  virtual int GetNumOfRecordingDevices(int& devices) = 0;
  virtual int GetNumOfPlayoutDevices(int& devices) = 0;
  // 128-byte buffers; the unique-id buffer may be null.
  virtual int GetRecordingDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) = 0;
  virtual int GetPlayoutDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) = 0;
  virtual int GetRecordingDeviceStatus(bool& isAvailable) = 0;
  virtual int GetPlayoutDeviceStatus(bool& isAvailable) = 0;
  // index -1 and -2: the default devices. recordingChannel 0 left, 1 right, else both.
  virtual int SetRecordingDevice(int index, int recordingChannel = 2) = 0;
  virtual int SetPlayoutDevice(int index) = 0;
  // Before Init only: 1-4 as given, anything else the platform default 0.
  virtual int SetAudioDeviceLayer(int audioLayer) = 0;
  virtual int GetAudioDeviceLayer(int& audioLayer) = 0;
  virtual int GetCPULoad(int& loadPercent) = 0;
  virtual int GetSystemCPULoad(int& loadPercent) = 0;
  virtual int ResetAudioDevice() = 0;
  virtual int AudioDeviceControl(unsigned int par1, unsigned int par2, unsigned int par3) = 0;
  virtual int SetLoudspeakerStatus(bool enable) = 0;
  virtual int GetLoudspeakerStatus(bool& enabled) = 0;
  // The device's result, without a stored code.
  virtual int EnableBuiltInAEC(bool enable) = 0;
  virtual bool BuiltInAECIsEnabled() const = 0;

 protected:
  VoEHardware() = default;
  virtual ~VoEHardware() = default;
};

}  // namespace tessaromedia
