/*
 * Gives the untyped registry of ChannelManagerBase a Channel type: creation, removal and lookup
 * pass to the base, which calls back into NewItem and DeleteItem to make and destroy the objects.
 * ChannelScoped pairs a lookup, which takes the base's use lock shared, with the matching release
 * in its destructor.
 */
#include "voice_engine/main/source/ChannelManager.h"

#include "voice_engine/main/source/Channel.h"

namespace tessaromedia::voe {

ChannelManager::ChannelManager(uint32_t instanceId) : instanceId_(instanceId) {}

// The items go here rather than in the base destructor, because DeleteItem is virtual and this
// override is gone by the time the base destructor runs.
ChannelManager::~ChannelManager() { DestroyAllItems(); }

bool ChannelManager::CreateChannel(int32_t& channelId,
                                   const std::function<bool(Channel&)>& prepare) {
  if (!prepare) return CreateItem(channelId);
  return CreateItem(channelId, [&](void* item) { return prepare(*static_cast<Channel*>(item)); });
}

int32_t ChannelManager::DeleteChannel(int32_t channelId) {
  Channel* channel = static_cast<Channel*>(RemoveItem(channelId));
  if (channel == nullptr) return -1;
  // RemoveItem has waited for the holders and unlinked the channel, so no lookup can reach it and
  // it is deleted outside both locks.
  delete channel;
  return 0;
}

int32_t ChannelManager::NumOfChannels() const { return NumOfItems(); }

int32_t ChannelManager::MaxNumOfChannels() const { return MaxNumOfItems(); }

void ChannelManager::GetChannelIds(int32_t* channelsArray, int32_t& numOfChannels) const {
  GetItemIds(channelsArray, numOfChannels);
}

Channel* ChannelManager::GetChannel(int32_t channelId) const {
  return static_cast<Channel*>(GetItem(channelId));
}

void ChannelManager::GetChannels(MapWrapper& channels) const {
  ChannelManagerBase::GetChannels(channels);
}

void ChannelManager::ReleaseChannel() const { ReleaseItem(); }

void* ChannelManager::NewItem(int32_t itemId) {
  Channel* channel = nullptr;
  if (Channel::CreateChannel(channel, itemId, instanceId_) == -1) return nullptr;
  return channel;
}

void ChannelManager::DeleteItem(void* item) { delete static_cast<Channel*>(item); }

ChannelScoped::ChannelScoped(const ChannelManager& chManager, int32_t channelId)
    : chManager_(chManager), channelPtr_(chManager.GetChannel(channelId)) {}

ChannelScoped::ChannelScoped(const ChannelManager& chManager) : chManager_(chManager) {
  chManager_.GetChannels(channels_);
}

ChannelScoped::~ChannelScoped() {
  // The use lock is held once for a found channel or a non-empty snapshot, however many channels
  // that has, and not at all otherwise, so one release under this test matches it.
  if (channelPtr_ != nullptr || channels_.Size() > 0) chManager_.ReleaseChannel();
  while (MapItem* entry = channels_.First()) channels_.Erase(entry);
}

Channel* ChannelScoped::First(void*& iterator) const {
  MapItem* entry = channels_.First();
  iterator = entry;
  return entry != nullptr ? static_cast<Channel*>(entry->GetItem()) : nullptr;
}

Channel* ChannelScoped::Next(void*& iterator) const {
  MapItem* entry = static_cast<MapItem*>(iterator);
  entry = channels_.Next(entry);
  iterator = entry;
  return entry != nullptr ? static_cast<Channel*>(entry->GetItem()) : nullptr;
}

}  // namespace tessaromedia::voe
