#pragma once

#include <array>
#include <list>
#include <map>
#include <memory>

#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEManagerBase.h"

namespace tessaromedia {

class ChannelGroup;
class CriticalSectionWrapper;
class ProcessThread;
class RemoteBitrateEstimator;
class RtcpBandwidthObserver;
class ViEChannel;
class ViEEncoder;
class VoEVideoSync;
class VoiceEngine;

// Every video channel of one engine with its encoder and channel group: hands out ids 0-31
// (lowest free first), creates channel, encoder and group in a fixed order and deletes them in
// the order channel, encoder, group after its locks are released, connects channels to a voice
// engine's lip sync, and switches REMB per channel.
//
// Locks: the reader/writer hold (ViEChannelManagerScoped shared, DeleteChannel and
// SetVoiceEngine exclusive) before the recursive channel id lock.
class ViEChannelManager : private ViEManagerBase {
 public:
  ViEChannelManager(int engine_id, int number_of_cores);
  ~ViEChannelManager() override;

  // Once, by the shared data.
  void SetModuleProcessThread(ProcessThread* module_process_thread);

  // A sending channel in a new group; -1 when no id is free or a part cannot be made.
  int CreateChannel(int* channel_id);
  // A channel in `original_channel`'s group: with an encoder of its own when `sender`, else
  // sharing the original's encoder.
  int CreateChannel(int* channel_id, int original_channel, bool sender);
  int DeleteChannel(int channel_id);
  int SetVoiceEngine(VoiceEngine* voice_engine);
  int ConnectVoiceChannel(int channel_id, int audio_channel_id);
  int DisconnectVoiceChannel(int channel_id);
  VoiceEngine* GetVoiceEngine();
  bool SetRembStatus(int channel_id, bool sender, bool receiver);

  ViEChannelManager(const ViEChannelManager&) = delete;
  ViEChannelManager& operator=(const ViEChannelManager&) = delete;

 private:
  friend class ViEChannelManagerScoped;

  // A channel made and initialised, not yet listed; none when its initialisation failed.
  std::unique_ptr<ViEChannel> BuildChannelObject(
      int channel_id, ViEEncoder* vie_encoder,
      std::unique_ptr<RtcpBandwidthObserver> bandwidth_observer,
      RemoteBitrateEstimator* remote_bitrate_estimator);
  // BuildChannelObject, then listed; under the lock.
  bool CreateChannelObject(int channel_id, ViEEncoder* vie_encoder,
                           std::unique_ptr<RtcpBandwidthObserver> bandwidth_observer,
                           RemoteBitrateEstimator* remote_bitrate_estimator);
  ViEChannel* ViEChannelPtr(int channel_id) const;
  ViEEncoder* ViEEncoderPtr(int video_channel_id) const;
  int FreeChannelId();
  void ReturnChannelId(int channel_id);
  ChannelGroup* FindChannelGroup(int channel_id);
  bool ChannelUsingViEEncoder(int channel_id) const;
  void ChannelsUsingViEEncoder(int channel_id, std::list<ViEChannel*>* channels) const;

  std::unique_ptr<CriticalSectionWrapper> channel_id_critsect_;
  const int engine_id_;
  const int number_of_cores_;
  std::map<int, std::unique_ptr<ViEChannel>> channel_map_;      // Guarded by channel_id_critsect_.
  std::array<bool, kViEMaxNumberOfChannels> free_channel_ids_;  // Guarded by channel_id_critsect_.
  std::list<std::unique_ptr<ChannelGroup>> channel_groups_;     // Guarded by channel_id_critsect_.
  std::map<int, ViEEncoder*> vie_encoder_map_;    // Guarded by channel_id_critsect_; owned, shared.
  VoEVideoSync* voice_sync_interface_ = nullptr;  // Guarded by channel_id_critsect_.
  VoiceEngine* voice_engine_ = nullptr;           // Guarded by channel_id_critsect_.
  ProcessThread* module_process_thread_ = nullptr;
};

// A shared hold on the channel manager for as long as the channels and encoders it finds are
// used.
class ViEChannelManagerScoped : private ViEManagerScopedBase {
 public:
  explicit ViEChannelManagerScoped(const ViEChannelManager& vie_channel_manager);

  ViEChannel* Channel(int vie_channel_id) const;
  ViEEncoder* Encoder(int vie_channel_id) const;
  bool ChannelUsingViEEncoder(int channel_id) const;
  void ChannelsUsingViEEncoder(int channel_id, std::list<ViEChannel*>* channels) const;

 private:
  const ViEChannelManager& manager() const {
    return *static_cast<const ViEChannelManager*>(vie_manager_);
  }
};

}  // namespace tessaromedia
