#pragma once

#include <cstdint>
#include <functional>

#include "voice_engine/main/source/ChannelManagerBase.h"

namespace tessaromedia {
namespace voe {

class Channel;

// The voice channels of one engine (ids 0 and 1). Every user reaches a channel through a
// ChannelScoped, which keeps it from being deleted while held; DeleteChannel waits until no
// ChannelScoped holds any channel. Any thread; a thread holding a ChannelScoped must not delete.
class ChannelManager : private ChannelManagerBase {
 public:
  explicit ChannelManager(uint32_t instanceId);
  ~ChannelManager() override;

  // True with the new channel's id; false (id -1) when both ids are used or the channel cannot
  // be made. `prepare` sets the channel up before any ChannelScoped can find it; false from it
  // deletes the channel and frees its id.
  bool CreateChannel(int32_t& channelId, const std::function<bool(Channel&)>& prepare = {});
  // 0, or -1 when there is no such channel.
  int32_t DeleteChannel(int32_t channelId);
  int32_t NumOfChannels() const;
  int32_t MaxNumOfChannels() const;
  void GetChannelIds(int32_t* channelsArray, int32_t& numOfChannels) const;

 private:
  friend class ChannelScoped;

  Channel* GetChannel(int32_t channelId) const;
  void GetChannels(MapWrapper& channels) const;
  void ReleaseChannel() const;

  // ChannelManagerBase
  void* NewItem(int32_t itemId) override;
  void DeleteItem(void* item) override;

  const uint32_t instanceId_;
};

// A scoped view of one channel, or a snapshot of all channels for a walk in id order; either
// keeps the channels it found alive until it ends. On the stack only.
class ChannelScoped {
 public:
  ChannelScoped(const ChannelManager& chManager, int32_t channelId);
  explicit ChannelScoped(const ChannelManager& chManager);
  ~ChannelScoped();

  Channel* Get() const { return channelPtr_; }
  Channel* First(void*& iterator) const;
  Channel* Next(void*& iterator) const;

  ChannelScoped(const ChannelScoped&) = delete;
  ChannelScoped& operator=(const ChannelScoped&) = delete;

 private:
  const ChannelManager& chManager_;
  Channel* channelPtr_ = nullptr;
  MapWrapper channels_;
};

}  // namespace voe
}  // namespace tessaromedia
