/*
 * Brings up the parts that one voice engine's interfaces share and takes them down in dependency
 * order. The constructor makes both mixers and gives them the error store, and the transmit mixer
 * also the process thread and the channel registry, so those must outlive it. The device and the
 * processing module arrive later through the setters; the rest counts channels, repeats the mute
 * or forwards errors.
 */
#include "voice_engine/main/source/SharedData.h"

#include <atomic>

#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/utility/source/ProcessThread.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/TransmitMixer.h"

namespace tessaromedia::voe {

namespace {
// Engine instance ids are never reused: 1 for the first engine of the process, then 2, ...
std::atomic<uint32_t> instanceCounter{0};
}  // namespace

// _instanceId is declared first and is therefore ready when the registry and the error store are
// built with it.
SharedData::SharedData()
    : _instanceId(++instanceCounter),
      _apiCritPtr(CriticalSectionWrapper::CreateCriticalSection()),
      _channelManager(_instanceId),
      _engineStatistics(_instanceId),
      _moduleProcessThreadPtr(ProcessThread::CreateProcessThread()) {
  if (OutputMixer::Create(_outputMixerPtr, _instanceId) == 0) {
    _outputMixerPtr->SetEngineInformation(_engineStatistics);
  }
  if (TransmitMixer::Create(_transmitMixerPtr, _instanceId) == 0) {
    _transmitMixerPtr->SetEngineInformation(*_moduleProcessThreadPtr, _engineStatistics,
                                            _channelManager);
  }
}

// The mixers go first, since they were given the error store and, for the transmit mixer, the
// process thread that is deleted last here.
SharedData::~SharedData() {
  OutputMixer::Destroy(_outputMixerPtr);
  TransmitMixer::Destroy(_transmitMixerPtr);
  if (_audioDevicePtr != nullptr) _audioDevicePtr->Release();
  _audioProcessingModulePtr.reset();
  _moduleProcessThreadPtr.reset();
}

void SharedData::set_audio_device(AudioDeviceModule* audioDevice) {
  // AddRef comes before Release so that setting the device already held cannot drop its last
  // reference: a count of 1 goes to 2 and back to 1.
  if (audioDevice != nullptr) audioDevice->AddRef();
  if (_audioDevicePtr != nullptr) _audioDevicePtr->Release();
  _audioDevicePtr = audioDevice;
}

void SharedData::set_audio_processing(AudioProcessing* audioProcessing) {
  _audioProcessingModulePtr.reset(audioProcessing);
}

uint16_t SharedData::NumOfSendingChannels() {
  ChannelScoped channels(_channelManager);
  uint16_t sending = 0;
  void* iterator = nullptr;
  for (Channel* channel = channels.First(iterator); channel != nullptr;
       channel = channels.Next(iterator)) {
    if (channel->Sending()) ++sending;
  }
  return sending;
}

void SharedData::ReapplySystemInputMute() const {
  if (_systemInputMute && _audioDevicePtr != nullptr) (void)_audioDevicePtr->SetMicrophoneMute(true);
}

void SharedData::SetLastError(int32_t error) const { _engineStatistics.SetLastError(error); }

void SharedData::SetLastError(int32_t error, TraceLevel level) const {
  _engineStatistics.SetLastError(error, level);
}

void SharedData::SetLastError(int32_t error, TraceLevel level, const char* msg) const {
  _engineStatistics.SetLastError(error, level, msg);
}

}  // namespace tessaromedia::voe
