#pragma once

namespace tessaromedia {

class VideoEngine;
class VoiceEngine;

// Told of a processor load above 75 %, on the performance monitor's thread.
class ViEBaseObserver {
 public:
  virtual void PerformanceAlarm(unsigned int cpu_load) = 0;

 protected:
  virtual ~ViEBaseObserver() = default;
};

// The entry interface of the video engine: initialisation, the voice engine for lip sync,
// creation and deletion of channels, start and stop of sending and receiving, the load observer,
// the version and the last error. Every operation answers 0, or -1 with a code for LastError
// (ViEErrors.h). Any thread.
class ViEBase {
 public:
  // The engine's base interface with one more reference; null for a null engine.
  static ViEBase* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;
  virtual int Init() = 0;
  // Null is allowed: channels then lose their voice channel and no lip sync runs.
  virtual int SetVoiceEngine(VoiceEngine* voice_engine) = 0;
  // A sending channel in a new channel group; `video_channel` gets its id, -1 on failure.
  virtual int CreateChannel(int& video_channel) = 0;
  // A sending channel in `original_channel`'s group, with an encoder of its own.
  virtual int CreateChannel(int& video_channel, int original_channel) = 0;
  // A receive-only channel sharing `original_channel`'s group and encoder.
  virtual int CreateReceiveChannel(int& video_channel, int original_channel) = 0;
  // Not from the channel's own decoding thread (a frame consumer or an observer): 12012.
  virtual int DeleteChannel(int video_channel) = 0;
  virtual int ConnectAudioChannel(int video_channel, int audio_channel) = 0;
  virtual int DisconnectAudioChannel(int video_channel) = 0;
  virtual int StartSend(int video_channel) = 0;
  virtual int StopSend(int video_channel) = 0;
  virtual int StartReceive(int video_channel) = 0;
  // Not from the channel's own decoding thread: 12012.
  virtual int StopReceive(int video_channel) = 0;
  virtual int RegisterObserver(ViEBaseObserver& observer) = 0;
  virtual int DeregisterObserver() = 0;
  // `version` holds 1024 characters: "VideoEngine 3.2.0\n" and a NUL.
  virtual int GetVersion(char version[1024]) = 0;
  // The last failure's code, then 0 until the next failure.
  virtual int LastError() = 0;

 protected:
  ViEBase() = default;
  virtual ~ViEBase() = default;
};

}  // namespace tessaromedia
