/*
 * Creates, looks up and deletes the video channels of one engine. Each listed channel id has an
 * entry in two maps: the channel map owns the channel, while the encoder map holds plain pointers,
 * because several ids may share one encoder. Creation reserves an id, builds the objects, lists
 * them and then adds the id to a channel group; deletion unlinks all of that under the locks and
 * destroys the objects afterwards. Lookups return raw pointers, so outside users go through
 * ViEChannelManagerScoped, whose shared hold keeps DeleteChannel out. SetModuleProcessThread must
 * be called before the first CreateChannel, since both forms dereference the thread.
 */
#include "video_engine/source/ViEChannelManager.h"

#include <cassert>

#include "module/rtp_rtcp/source/BitrateController.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ChannelGroup.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEEncoder.h"
#include "voice_engine/main/source/VoEVideoSync.h"

namespace tessaromedia {

ViEChannelManager::ViEChannelManager(int engine_id, int number_of_cores)
    : channel_id_critsect_(CriticalSectionWrapper::CreateCriticalSection()),
      engine_id_(engine_id),
      number_of_cores_(number_of_cores) {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id),
             "ViEChannelManager::ViEChannelManager(engine_id: %d)", engine_id);
  // Marks every id as free; the array has no initializer of its own, and FreeChannelId reads it on
  // the first creation.
  free_channel_ids_.fill(true);
}

// Deletes the remaining channels one at a time through DeleteChannel, taking the first map key
// each time, so they go in ascending id order.
ViEChannelManager::~ViEChannelManager() {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_),
             "ViEChannelManager Destructor, engine_id: %d", engine_id_);
  while (true) {
    int channel_id = -1;
    {
      // The id lock covers only the peek at the map. DeleteChannel takes the exclusive hold before
      // this lock, so calling it from inside this scope would reverse the lock order.
      CriticalSectionScoped lock(channel_id_critsect_.get());
      if (channel_map_.empty()) break;
      channel_id = channel_map_.begin()->first;
    }
    DeleteChannel(channel_id);
  }
  // Released after the loop because channels may have been given this pointer through
  // SetVoiceChannel.
  if (voice_sync_interface_ != nullptr) voice_sync_interface_->Release();
  // DeleteChannel drops a group with its last channel and erases one encoder entry per channel, so
  // both containers are empty once the channel map is.
  assert(channel_groups_.empty());
  assert(vie_encoder_map_.empty());
}

void ViEChannelManager::SetModuleProcessThread(ProcessThread* module_process_thread) {
  assert(module_process_thread_ == nullptr);
  module_process_thread_ = module_process_thread;
}

// Works in three steps: reserve an id under the lock, build group, encoder and channel without it,
// then list everything under the lock again. `*channel_id` is written only on success.
int ViEChannelManager::CreateChannel(int* channel_id) {
  int new_channel_id = -1;
  {
    CriticalSectionScoped lock(channel_id_critsect_.get());
    // The id is marked as taken right away, so a second creation running during the unlocked build
    // gets a different one.
    new_channel_id = FreeChannelId();
  }
  if (new_channel_id == -1) return -1;

  // The channel is built outside the lock: its modules register with the process thread, whose
  // round may be waiting on a decoder that is delivering a picture, and the picture's callbacks
  // look channels up here.
  auto group = std::make_unique<ChannelGroup>(module_process_thread_);
  auto vie_encoder =
      std::make_unique<ViEEncoder>(engine_id_, new_channel_id, number_of_cores_,
                                   *module_process_thread_, group->GetBitrateController());
  std::unique_ptr<RtcpBandwidthObserver> bandwidth_observer =
      group->GetBitrateController()->CreateRtcpBandwidthObserver();
  RemoteBitrateEstimator* remote_bitrate_estimator = group->GetRemoteBitrateEstimator();
  std::unique_ptr<ViEChannel> vie_channel;
  // A failed encoder Init leaves `vie_channel` empty, just as a failed channel Init does, so both
  // cases reach the single cleanup branch below.
  if (vie_encoder->Init()) {
    vie_channel = BuildChannelObject(new_channel_id, vie_encoder.get(),
                                     std::move(bandwidth_observer), remote_bitrate_estimator);
  }
  CriticalSectionScoped lock(channel_id_critsect_.get());
  // Nothing has been listed yet, so undoing means handing back the id and destroying the parts.
  // The encoder goes before the group because it was built with the group's bitrate controller.
  if (!vie_channel) {
    vie_encoder.reset();
    ReturnChannelId(new_channel_id);
    bandwidth_observer.reset();  // made by the group's controller, it goes first
    group.reset();
    return -1;
  }
  channel_map_[new_channel_id] = std::move(vie_channel);
  vie_encoder_map_[new_channel_id] = vie_encoder.release();  // now held by the encoder map
  *channel_id = new_channel_id;
  // The group must know the id and be in the list before SetRembStatus runs, which finds the group
  // by asking each one for the id. That call takes the id lock again, which works because the lock
  // is recursive.
  group->AddChannel(*channel_id);
  channel_groups_.push_back(std::move(group));
  // A refusal is only logged; the channel stays listed and the creation still succeeds.
  if (!SetRembStatus(*channel_id, true, true)) {
    Trace::Add(kLevelWarning, kModuleVideo, ViEId(engine_id_), "%s SetRembStatus() Failure => %d",
               "CreateChannel", *channel_id);
  }
  Trace::Add(kLevelStateInfo, kModuleVideo, ViEId(engine_id_), "CreateChannel() =>%d", *channel_id);
  return 0;
}

// Adds a channel to the group that holds `original_channel`, so both use that group's bitrate
// controller and bandwidth estimator. The group is looked up before an id is taken, so an unknown
// original costs no id.
int ViEChannelManager::CreateChannel(int* channel_id, int original_channel, bool sender) {
  CriticalSectionScoped lock(channel_id_critsect_.get());
  ChannelGroup* channel_group = FindChannelGroup(original_channel);
  if (channel_group == nullptr) return -1;
  const int new_channel_id = FreeChannelId();
  if (new_channel_id == -1) return -1;

  std::unique_ptr<RtcpBandwidthObserver> bandwidth_observer =
      channel_group->GetBitrateController()->CreateRtcpBandwidthObserver();
  RemoteBitrateEstimator* remote_bitrate_estimator = channel_group->GetRemoteBitrateEstimator();
  bool created = false;
  if (sender) {
    auto vie_encoder = std::make_unique<ViEEncoder>(engine_id_, new_channel_id, number_of_cores_,
                                                    *module_process_thread_,
                                                    channel_group->GetBitrateController());
    created = vie_encoder->Init() &&
              CreateChannelObject(new_channel_id, vie_encoder.get(), std::move(bandwidth_observer),
                                  remote_bitrate_estimator);
    // Ownership is given up only after the encoder has been listed. On failure the unique_ptr
    // keeps it and deletes it at the end of this branch.
    if (created) vie_encoder.release();  // now held by the encoder map
  } else {
    // The original's encoder is entered again under the new id. That second entry is what
    // ChannelUsingViEEncoder later finds, keeping the encoder alive until its last channel is
    // deleted.
    ViEEncoder* vie_encoder = ViEEncoderPtr(original_channel);
    assert(vie_encoder != nullptr);
    created = CreateChannelObject(new_channel_id, vie_encoder, std::move(bandwidth_observer),
                                  remote_bitrate_estimator);
  }
  // CreateChannelObject lists a channel only when it succeeds, so the reserved id is the only
  // thing to give back here.
  if (!created) {
    ReturnChannelId(new_channel_id);
    return -1;
  }
  *channel_id = new_channel_id;
  channel_group->AddChannel(*channel_id);
  return 0;
}

// Unlinks the channel, and its encoder and group where no other channel needs them, while holding
// both locks, then destroys them after the locks are released. An unknown id returns -1 and
// changes nothing.
int ViEChannelManager::DeleteChannel(int channel_id) {
  std::unique_ptr<ViEChannel> vie_channel;
  ViEEncoder* vie_encoder = nullptr;
  std::unique_ptr<ChannelGroup> group;
  bool delete_encoder = true;
  {
    // The exclusive hold waits until no ViEChannelManagerScoped is alive, so nobody still uses a
    // pointer to this channel when it is taken out.
    ViEManagerWriteScoped write_lock(*this);
    CriticalSectionScoped lock(channel_id_critsect_.get());
    auto c_it = channel_map_.find(channel_id);
    if (c_it == channel_map_.end()) {
      Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_), "%s Channel doesn't exist: %d",
                 "DeleteChannel", channel_id);
      return -1;
    }
    // Moved out before the map entry is erased; erasing it first would destroy the channel here,
    // under the locks.
    vie_channel = std::move(c_it->second);
    channel_map_.erase(c_it);
    ReturnChannelId(channel_id);

    auto e_it = vie_encoder_map_.find(channel_id);
    assert(e_it != vie_encoder_map_.end());
    vie_encoder = e_it->second;

    ChannelGroup* channel_group = FindChannelGroup(channel_id);
    assert(channel_group != nullptr);
    // REMB is switched off while channel and encoder still exist. The pointers are passed directly
    // because the channel has already left the map, where SetRembStatus would look for it.
    channel_group->SetChannelRembStatus(channel_id, false, false, vie_channel.get(), vie_encoder);
    unsigned int remote_ssrc = 0;
    uint32_t ssrc = 0;
    // Read before the channel is destroyed, since the group needs the remote SSRC when it removes
    // the channel.
    vie_channel->GetRemoteSSRC(ssrc);
    remote_ssrc = ssrc;
    channel_group->RemoveChannel(channel_id, remote_ssrc);

    // Must come before the erase below, because the check starts from this id's own entry and
    // returns false without it. With channels 0 and 1 on one encoder, deleting 1 finds 0 and keeps
    // the encoder; deleting 0 afterwards finds no other user and lets it go.
    if (ChannelUsingViEEncoder(channel_id)) delete_encoder = false;
    vie_encoder_map_.erase(e_it);

    // An empty group is moved out of the list so that it outlives the locks. The loop stops at
    // once because the erase invalidates the iterator.
    if (channel_group->Empty()) {
      for (auto g_it = channel_groups_.begin(); g_it != channel_groups_.end(); ++g_it) {
        if (g_it->get() == channel_group) {
          group = std::move(*g_it);
          channel_groups_.erase(g_it);
          break;
        }
      }
    }
  }
  // Their destruction stops threads and modules, so it runs without the manager's locks.
  vie_channel.reset();
  // The channel is already gone, which matters because it was built with a pointer to this
  // encoder. The group comes last, as the encoder was built with its bitrate controller.
  if (delete_encoder) {
    Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s ViEEncoder deleted for channel %d",
               "DeleteChannel", channel_id);
    delete vie_encoder;
  }
  if (group != nullptr) {
    Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_),
               "%s ChannelGroup deleted for channel %d", "DeleteChannel", channel_id);
    group.reset();
  }
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s Channel %d deleted", "DeleteChannel",
             channel_id);
  return 0;
}

// Replaces the voice engine, or detaches it when null is passed. The new interface is fetched
// before anything changes, so a failure leaves the previous engine and its connections in place.
int ViEChannelManager::SetVoiceEngine(VoiceEngine* voice_engine) {
  ViEManagerWriteScoped write_lock(*this);
  CriticalSectionScoped lock(channel_id_critsect_.get());
  VoEVideoSync* sync_interface = nullptr;
  if (voice_engine != nullptr) {
    sync_interface = VoEVideoSync::GetInterface(voice_engine);
    if (sync_interface == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
                 "%s Can't get audio sync interface from VoiceEngine.", "SetVoiceEngine");
      return -1;
    }
  }
  // Channels are moved to the new interface before the old one is released, so none is left with a
  // released pointer. The -1 drops each audio pairing, so ConnectVoiceChannel has to be called
  // again.
  for (auto& [id, channel] : channel_map_) channel->SetVoiceChannel(-1, sync_interface);
  if (voice_sync_interface_ != nullptr) voice_sync_interface_->Release();
  voice_engine_ = voice_engine;
  voice_sync_interface_ = sync_interface;
  return 0;
}

// Needs an earlier successful SetVoiceEngine with a non-null engine; otherwise, or for an unknown
// channel, it returns -1.
int ViEChannelManager::ConnectVoiceChannel(int channel_id, int audio_channel_id) {
  CriticalSectionScoped lock(channel_id_critsect_.get());
  if (voice_sync_interface_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, channel_id), "No VoE set");
    return -1;
  }
  ViEChannel* channel = ViEChannelPtr(channel_id);
  if (channel == nullptr) return -1;
  return channel->SetVoiceChannel(audio_channel_id, voice_sync_interface_);
}

int ViEChannelManager::DisconnectVoiceChannel(int channel_id) {
  CriticalSectionScoped lock(channel_id_critsect_.get());
  ViEChannel* channel = ViEChannelPtr(channel_id);
  if (channel == nullptr) return -1;
  channel->SetVoiceChannel(-1, nullptr);
  return 0;
}

VoiceEngine* ViEChannelManager::GetVoiceEngine() {
  CriticalSectionScoped lock(channel_id_critsect_.get());
  return voice_engine_;
}

// Returns false for an id in no group. Past that check both lookups must succeed, because an id
// joins a group only after it is in both maps and leaves all three under the same lock.
bool ViEChannelManager::SetRembStatus(int channel_id, bool sender, bool receiver) {
  CriticalSectionScoped lock(channel_id_critsect_.get());
  ChannelGroup* group = FindChannelGroup(channel_id);
  if (group == nullptr) return false;
  ViEChannel* channel = ViEChannelPtr(channel_id);
  assert(channel != nullptr);
  ViEEncoder* encoder = ViEEncoderPtr(channel_id);
  assert(encoder != nullptr);
  return group->SetChannelRembStatus(channel_id, sender, receiver, channel, encoder);
}

// Touches neither map nor id table, so CreateChannel can run it without the id lock. The encoder
// must already be initialised, as its send module is handed to the new channel.
std::unique_ptr<ViEChannel> ViEChannelManager::BuildChannelObject(
    int channel_id, ViEEncoder* vie_encoder,
    std::unique_ptr<RtcpBandwidthObserver> bandwidth_observer,
    RemoteBitrateEstimator* remote_bitrate_estimator) {
  RtpRtcp* send_rtp_rtcp_module = vie_encoder->SendRtpRtcpModule();
  auto vie_channel = std::make_unique<ViEChannel>(
      channel_id, engine_id_, number_of_cores_, *module_process_thread_, vie_encoder,
      std::move(bandwidth_observer), remote_bitrate_estimator, send_rtp_rtcp_module);
  if (vie_channel->Init() != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_), "%s could not init channel",
               "CreateChannelObject");
    return nullptr;
  }
  return vie_channel;
}

// Enters the id in both maps or in neither; on failure the encoder still belongs to the caller.
bool ViEChannelManager::CreateChannelObject(
    int channel_id, ViEEncoder* vie_encoder,
    std::unique_ptr<RtcpBandwidthObserver> bandwidth_observer,
    RemoteBitrateEstimator* remote_bitrate_estimator) {
  std::unique_ptr<ViEChannel> vie_channel = BuildChannelObject(
      channel_id, vie_encoder, std::move(bandwidth_observer), remote_bitrate_estimator);
  if (!vie_channel) return false;
  channel_map_[channel_id] = std::move(vie_channel);
  vie_encoder_map_[channel_id] = vie_encoder;
  return true;
}

// Takes the recursive id lock itself, so methods already holding it may call this. The returned
// pointer stays valid only while the caller holds that lock or the shared hold.
ViEChannel* ViEChannelManager::ViEChannelPtr(int channel_id) const {
  CriticalSectionScoped lock(channel_id_critsect_.get());
  auto it = channel_map_.find(channel_id);
  if (it == channel_map_.end()) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_), "%s Channel doesn't exist: %d",
               "ViEChannelPtr", channel_id);
    return nullptr;
  }
  return it->second.get();
}

ViEEncoder* ViEChannelManager::ViEEncoderPtr(int video_channel_id) const {
  CriticalSectionScoped lock(channel_id_critsect_.get());
  auto it = vie_encoder_map_.find(video_channel_id);
  return it != vie_encoder_map_.end() ? it->second : nullptr;
}

// Scans from index 0 and reserves the first free slot before returning its id. It takes no lock,
// so the caller must hold the id lock, or two creations could get the same id.
int ViEChannelManager::FreeChannelId() {
  for (int index = 0; index < kViEMaxNumberOfChannels; ++index) {
    if (free_channel_ids_[index]) {
      free_channel_ids_[index] = false;
      return index + kViEChannelIdBase;
    }
  }
  Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_), "Max number of channels reached: %d",
             static_cast<int>(channel_map_.size()));
  return -1;
}

// Undoes FreeChannelId by subtracting the id base to get the table index. The caller holds the
// lock, and an id outside the range would index past the table.
void ViEChannelManager::ReturnChannelId(int channel_id) {
  assert(channel_id >= kViEChannelIdBase &&
         channel_id < kViEMaxNumberOfChannels + kViEChannelIdBase);
  free_channel_ids_[channel_id - kViEChannelIdBase] = true;
}

ChannelGroup* ViEChannelManager::FindChannelGroup(int channel_id) {
  for (auto& group : channel_groups_) {
    if (group->HasChannel(channel_id)) return group.get();
  }
  return nullptr;
}

// Tells whether another id points at the same encoder; the channel's own entry does not count, and
// an unknown id gives false.
bool ViEChannelManager::ChannelUsingViEEncoder(int channel_id) const {
  CriticalSectionScoped lock(channel_id_critsect_.get());
  auto orig_it = vie_encoder_map_.find(channel_id);
  if (orig_it == vie_encoder_map_.end()) return false;
  for (const auto& [id, encoder] : vie_encoder_map_) {
    if (id != channel_id && encoder == orig_it->second) return true;
  }
  return false;
}

// Appends the channels that share this channel's encoder, the channel itself included. The list is
// not cleared first, so earlier contents stay.
void ViEChannelManager::ChannelsUsingViEEncoder(int channel_id,
                                                std::list<ViEChannel*>* channels) const {
  CriticalSectionScoped lock(channel_id_critsect_.get());
  auto orig_it = vie_encoder_map_.find(channel_id);
  assert(orig_it != vie_encoder_map_.end());
  if (orig_it == vie_encoder_map_.end()) return;
  for (const auto& [id, encoder] : vie_encoder_map_) {
    if (encoder != orig_it->second) continue;
    auto c_it = channel_map_.find(id);
    if (c_it != channel_map_.end()) channels->push_back(c_it->second.get());
  }
}

ViEChannelManagerScoped::ViEChannelManagerScoped(const ViEChannelManager& vie_channel_manager)
    : ViEManagerScopedBase(vie_channel_manager) {}

// The pointer is good for as long as this scoped object lives, since its shared hold blocks
// DeleteChannel. Null when the id is not listed.
ViEChannel* ViEChannelManagerScoped::Channel(int vie_channel_id) const {
  return manager().ViEChannelPtr(vie_channel_id);
}

ViEEncoder* ViEChannelManagerScoped::Encoder(int vie_channel_id) const {
  return manager().ViEEncoderPtr(vie_channel_id);
}

bool ViEChannelManagerScoped::ChannelUsingViEEncoder(int channel_id) const {
  return manager().ChannelUsingViEEncoder(channel_id);
}

void ViEChannelManagerScoped::ChannelsUsingViEEncoder(int channel_id,
                                                      std::list<ViEChannel*>* channels) const {
  manager().ChannelsUsingViEEncoder(channel_id, channels);
}

}  // namespace tessaromedia
