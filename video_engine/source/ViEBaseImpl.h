#pragma once

#include "video_engine/source/ViEBase.h"
#include "video_engine/source/ViERefCount.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

class ViEChannel;
class ViEChannelManagerScoped;

// The base interface, first part of the engine object; it holds the engine's shared data.
class ViEBaseImpl : public ViEBase, public ViERefCount {
 public:
  ViEBaseImpl();
  ~ViEBaseImpl() override;

  ViESharedData* shared_data() { return &shared_data_; }

  // ViEBase
  int Release() override;
  int Init() override;
  int SetVoiceEngine(VoiceEngine* voice_engine) override;
  int CreateChannel(int& video_channel) override;
  int CreateChannel(int& video_channel, int original_channel) override;
  int CreateReceiveChannel(int& video_channel, int original_channel) override;
  int DeleteChannel(int video_channel) override;
  int ConnectAudioChannel(int video_channel, int audio_channel) override;
  int DisconnectAudioChannel(int video_channel) override;
  int StartSend(int video_channel) override;
  int StopSend(int video_channel) override;
  int StartReceive(int video_channel) override;
  int StopReceive(int video_channel) override;
  int RegisterObserver(ViEBaseObserver& observer) override;
  int DeregisterObserver() override;
  int GetVersion(char version[1024]) override;
  int LastError() override;

 private:
  int CreateChannel(int& video_channel, int original_channel, bool sender);
  // The channel, or null with 12003 and its trace.
  ViEChannel* ExistingChannel(const ViEChannelManagerScoped& cs, int video_channel,
                              const char* function);
  // 12000 with its trace when the engine is not initialised.
  bool CheckInitialized(const char* function);

  ViESharedData shared_data_;
};

}  // namespace tessaromedia
