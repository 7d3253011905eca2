#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "system_wrappers/interface/MapWrapper.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class RWLockWrapper;

namespace voe {

// A registry of at most two items keyed by id 0 and 1, with its free-id table. Two locks: the
// item lock (recursive) guards the map and the free ids; the use lock is held shared by every
// user of an item and exclusive only while an item is removed, so a removal waits for every
// holder. Lock order: use lock, then item lock, so that a holder can look items up while a
// removal waits. A thread that holds an item must not remove one.
class ChannelManagerBase {
 public:
  static constexpr int32_t KMaxNumberOfItems = 2;

  virtual ~ChannelManagerBase();

  ChannelManagerBase(const ChannelManagerBase&) = delete;
  ChannelManagerBase& operator=(const ChannelManagerBase&) = delete;

 protected:
  ChannelManagerBase();

  // The new item, or null when it cannot be made.
  virtual void* NewItem(int32_t itemId) = 0;
  virtual void DeleteItem(void* item) = 0;

  // Reserves the lowest free id and makes the item; itemId -1 when no id was free. `prepare`
  // runs on the new item before any user can find it; when it fails the item is deleted and its
  // id freed.
  bool CreateItem(int32_t& itemId, const std::function<bool(void*)>& prepare = {});
  void InsertItem(int32_t itemId, void* item);
  // Removes the item once no user holds any; null when absent.
  void* RemoveItem(int32_t itemId);
  // The item with its use lock held shared (give it back with ReleaseItem), or null.
  void* GetItem(int32_t itemId) const;
  void ReleaseItem() const;
  void AddFreeItemId(int32_t itemId);
  bool GetFreeItemId(int32_t& itemId);
  void RemoveFreeItemIds();
  // Deletes every item; no id is free afterwards.
  void DestroyAllItems();
  int32_t NumOfItems() const;
  int32_t MaxNumOfItems() const;
  // Up to numOfIds ids in ascending order; numOfIds becomes the number copied.
  void GetItemIds(int32_t* channelsArray, int32_t& numOfIds) const;
  // Every (id, item) pair, with the use lock held shared once when there is at least one.
  void GetChannels(MapWrapper& channels) const;

 private:
  std::unique_ptr<CriticalSectionWrapper> itemsCritSect_;
  MapWrapper items_;                           // Guarded by itemsCritSect_.
  bool freeItemIds_[KMaxNumberOfItems];        // Guarded by itemsCritSect_.
  std::atomic<int32_t> itemCount_{0};          // changed under itemsCritSect_
  std::unique_ptr<RWLockWrapper> itemsRWLock_;
};

}  // namespace voe
}  // namespace tessaromedia
