#pragma once

namespace tessaromedia {

class VoiceEngine;

// Volume: speaker and microphone volume on a 0-255 scale, the device's mutes, a channel's or
// (channel -1) the near-end input mute, speech levels, a channel's playout scaling and the pan
// of a channel or (channel -1) of the mix. Operations return 0 on success and -1 on failure,
// storing the code for VoEBase::LastError.
class VoEVolumeControl {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEVolumeControl* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  virtual int SetSpeakerVolume(unsigned int volume) = 0;
  virtual int GetSpeakerVolume(unsigned int& volume) = 0;
  virtual int SetSystemOutputMute(bool enable) = 0;
  virtual int GetSystemOutputMute(bool& enabled) = 0;
  virtual int SetMicVolume(unsigned int volume) = 0;
  virtual int GetMicVolume(unsigned int& volume) = 0;
  virtual int SetInputMute(int channel, bool enable) = 0;
  virtual int GetInputMute(int channel, bool& enabled) = 0;
  // The device's microphone mute; kept when the device's recording restarts.
  virtual int SetSystemInputMute(bool enable) = 0;
  virtual int GetSystemInputMute(bool& enabled) = 0;
  // Coarse levels 0-9, full-range levels 0-32767.
  virtual int GetSpeechInputLevel(unsigned int& level) = 0;
  virtual int GetSpeechOutputLevel(int channel, unsigned int& level) = 0;
  virtual int GetSpeechInputLevelFullRange(unsigned int& level) = 0;
  virtual int GetSpeechOutputLevelFullRange(int channel, unsigned int& level) = 0;
  // 0.0-10.0.
  virtual int SetChannelOutputVolumeScaling(int channel, float scaling) = 0;
  virtual int GetChannelOutputVolumeScaling(int channel, float& scaling) = 0;
  // 0.0-1.0 each; a channel's pan needs stereo playout.
  virtual int SetOutputVolumePan(int channel, float left, float right) = 0;
  virtual int GetOutputVolumePan(int channel, float& left, float& right) = 0;

 protected:
  VoEVolumeControl() = default;
  virtual ~VoEVolumeControl() = default;
};

}  // namespace tessaromedia
