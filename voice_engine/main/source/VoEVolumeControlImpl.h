/*
 * Declares the engine part that carries out volume, mute, level, scaling and pan calls. The
 * overrides work through one pointer to the engine's shared state, helped by private methods that
 * build trace ids, record failures and ask whether playout can be stereo.
 */
#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoEVolumeControl.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's volume part: the 0-255 mapping onto the device's range, and the checks and
// lookups around the mixers' and channels' levels, mutes, scaling and pan.
class VoEVolumeControlImpl : public VoEVolumeControl {
 public:
  int SetSpeakerVolume(unsigned int volume) override;
  int GetSpeakerVolume(unsigned int& volume) override;
  int SetSystemOutputMute(bool enable) override;
  int GetSystemOutputMute(bool& enabled) override;
  int SetMicVolume(unsigned int volume) override;
  int GetMicVolume(unsigned int& volume) override;
  int SetInputMute(int channel, bool enable) override;
  int GetInputMute(int channel, bool& enabled) override;
  int SetSystemInputMute(bool enable) override;
  int GetSystemInputMute(bool& enabled) override;
  int GetSpeechInputLevel(unsigned int& level) override;
  int GetSpeechOutputLevel(int channel, unsigned int& level) override;
  int GetSpeechInputLevelFullRange(unsigned int& level) override;
  int GetSpeechOutputLevelFullRange(int channel, unsigned int& level) override;
  int SetChannelOutputVolumeScaling(int channel, float scaling) override;
  int GetChannelOutputVolumeScaling(int channel, float& scaling) override;
  int SetOutputVolumePan(int channel, float left, float right) override;
  int GetOutputVolumePan(int channel, float& left, float& right) override;

 protected:
  // Protected like the destructor, so this part exists only as a base of a larger object. The
  // constructor reads from the argument, which therefore has to be constructed already.
  explicit VoEVolumeControlImpl(voe::SharedData* shared);
  ~VoEVolumeControlImpl() override;

 private:
  int32_t TraceId() const;
  // Returns -1 whatever the error.
  int Refuse(int error, const char* text);
  bool StereoPlayout();

  // Used without a null check throughout, the constructor included.
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
