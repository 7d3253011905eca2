/*
 * Declares the hardware operations as a base for the engine object to inherit. The constructor and
 * destructor are protected, so the object is created and destroyed through a derived class. That
 * class must also supply Release, which stays pure virtual here.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "voice_engine/main/source/VoEHardware.h"

namespace tessaromedia {

class CpuWrapper;

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's hardware part: relays to the audio device module, with the system CPU
// meter of its own.
class VoEHardwareImpl : public VoEHardware {
 public:
  int GetNumOfRecordingDevices(int& devices) override;
  int GetNumOfPlayoutDevices(int& devices) override;
  int GetRecordingDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) override;
  int GetPlayoutDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) override;
  int GetRecordingDeviceStatus(bool& isAvailable) override;
  int GetPlayoutDeviceStatus(bool& isAvailable) override;
  int SetRecordingDevice(int index, int recordingChannel) override;
  int SetPlayoutDevice(int index) override;
  int SetAudioDeviceLayer(int audioLayer) override;
  int GetAudioDeviceLayer(int& audioLayer) override;
  int GetCPULoad(int& loadPercent) override;
  int GetSystemCPULoad(int& loadPercent) override;
  int ResetAudioDevice() override;
  int AudioDeviceControl(unsigned int par1, unsigned int par2, unsigned int par3) override;
  int SetLoudspeakerStatus(bool enable) override;
  int GetLoudspeakerStatus(bool& enabled) override;
  int EnableBuiltInAEC(bool enable) override;
  bool BuiltInAECIsEnabled() const override;

 protected:
  explicit VoEHardwareImpl(voe::SharedData* shared);
  ~VoEHardwareImpl() override;

 private:
  int32_t TraceId() const;
  int Refuse(int error, const char* text);
  int DeviceName(bool recording, int index, char* strNameUTF8, char* strGuidUTF8);

  // Owned by this object; null where no CPU meter could be created, so it is tested before use.
  std::unique_ptr<CpuWrapper> _cpuWrapper;
  // Borrowed and not deleted here; it must stay valid until the destructor has run, and it
  // supplies the module, the lock and the last error.
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
