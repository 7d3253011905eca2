#pragma once

namespace tessaromedia {

class VideoEngine;
class VoiceEngine;

// The video engine's base: initialising it, its voice engine for lip sync, channels and their
// sending and receiving. Every operation returns 0 on success and -1 on failure, keeping the
// reason for LastError; channel operations fail for a channel that does not exist.
class ViEBase {
 public:
  // Adds a reference to the engine; null for a null engine.
  static ViEBase* GetInterface(VideoEngine* videoEngine);
  // Gives back one reference; the new count.
  virtual int Release() = 0;

  // Fails when called twice.
  virtual int Init() = 0;
  virtual int LastError() = 0;
  // Null: no voice engine, audio and video not synchronised.
  virtual int SetVoiceEngine(VoiceEngine* voiceEngine) = 0;
  virtual int CreateChannel(int& videoChannel) = 0;
  virtual int DeleteChannel(int videoChannel) = 0;
  virtual int StartSend(int videoChannel) = 0;
  virtual int StopSend(int videoChannel) = 0;
  // Fails when the channel already receives.
  virtual int StartReceive(int videoChannel) = 0;
  virtual int StopReceive(int videoChannel) = 0;

 protected:
  virtual ~ViEBase() = default;
};

}  // namespace tessaromedia
