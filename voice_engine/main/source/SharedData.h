#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "voice_engine/main/source/ChannelManager.h"
#include "voice_engine/main/source/Statistics.h"

namespace tessaromedia {

class AudioProcessing;
class CriticalSectionWrapper;
class ProcessThread;

namespace voe {

class OutputMixer;
class TransmitMixer;

// The state every part of one voice engine reaches: its instance id, the API lock, the channel
// registry, the last-error store, the audio device and audio processing modules (from Init to
// Terminate), the two mixers and the module process thread. The accessors take no lock: the
// members change only at construction and, under the API lock, in Init and Terminate.
class SharedData {
 public:
  uint32_t instance_id() const { return _instanceId; }
  CriticalSectionWrapper* crit_sec() const { return _apiCritPtr.get(); }
  ChannelManager& channel_manager() { return _channelManager; }
  Statistics& statistics() { return _engineStatistics; }
  AudioDeviceModule* audio_device() const { return _audioDevicePtr; }
  // Takes a reference on `audioDevice` (null allowed) and gives back the one held before.
  void set_audio_device(AudioDeviceModule* audioDevice);
  AudioProcessing* audio_processing() const { return _audioProcessingModulePtr.get(); }
  // Deletes the module held before.
  void set_audio_processing(AudioProcessing* audioProcessing);
  TransmitMixer* transmit_mixer() const { return _transmitMixerPtr; }
  OutputMixer* output_mixer() const { return _outputMixerPtr; }
  ProcessThread* process_thread() const { return _moduleProcessThreadPtr.get(); }
  AudioDeviceModule::AudioLayer audio_device_layer() const { return _audioDeviceLayer; }
  void set_audio_device_layer(AudioDeviceModule::AudioLayer layer) { _audioDeviceLayer = layer; }
  bool ext_recording() const { return _externalRecording; }
  bool ext_playout() const { return _externalPlayout; }

  // The device's microphone mute as last set through the engine. The device clears its own when
  // its recording restarts; the engine sets it again after each restart it makes.
  bool system_input_mute() const { return _systemInputMute; }
  void set_system_input_mute(bool mute) { _systemInputMute = mute; }
  // Mutes the device's microphone again when the engine's mute is on.
  void ReapplySystemInputMute() const;

  // Channels whose Sending() is true.
  uint16_t NumOfSendingChannels();

  void SetLastError(int32_t error) const;
  void SetLastError(int32_t error, TraceLevel level) const;
  void SetLastError(int32_t error, TraceLevel level, const char* msg) const;

  SharedData(const SharedData&) = delete;
  SharedData& operator=(const SharedData&) = delete;

 protected:
  SharedData();
  virtual ~SharedData();

  const uint32_t _instanceId;
  std::unique_ptr<CriticalSectionWrapper> _apiCritPtr;
  ChannelManager _channelManager;
  Statistics _engineStatistics;
  AudioDeviceModule* _audioDevicePtr = nullptr;  // one reference held
  OutputMixer* _outputMixerPtr = nullptr;        // owned
  TransmitMixer* _transmitMixerPtr = nullptr;    // owned
  std::unique_ptr<AudioProcessing> _audioProcessingModulePtr;
  std::unique_ptr<ProcessThread> _moduleProcessThreadPtr;
  std::atomic<bool> _externalRecording{false};
  std::atomic<bool> _externalPlayout{false};
  std::atomic<bool> _systemInputMute{false};
  std::atomic<AudioDeviceModule::AudioLayer> _audioDeviceLayer{
      AudioDeviceModule::kPlatformDefaultAudio};
};

}  // namespace voe
}  // namespace tessaromedia
