/*
 * Keeps the item map, the free-id table and the two locks in step. Creating reserves an id, makes
 * the item, prepares it unlocked and only then publishes it in the map; removing takes the use
 * lock exclusive, unlinks the item and hands it to the caller to delete. GetItem and GetChannels
 * return with the use lock still held when they find something, and one ReleaseItem must follow.
 */
#include "voice_engine/main/source/ChannelManagerBase.h"

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/RWLockWrapper.h"

namespace tessaromedia::voe {

ChannelManagerBase::ChannelManagerBase()
    : itemsCritSect_(CriticalSectionWrapper::CreateCriticalSection()),
      itemsRWLock_(RWLockWrapper::CreateRWLock()) {
  for (bool& free : freeItemIds_) free = true;
}

ChannelManagerBase::~ChannelManagerBase() = default;

bool ChannelManagerBase::GetFreeItemId(int32_t& itemId) {
  CriticalSectionScoped lock(*itemsCritSect_);
  for (int32_t i = 0; i < KMaxNumberOfItems; ++i) {
    if (freeItemIds_[i]) {
      itemId = i;
      freeItemIds_[i] = false;
      return true;
    }
  }
  return false;
}

void ChannelManagerBase::AddFreeItemId(int32_t itemId) {
  if (itemId < 0 || itemId >= KMaxNumberOfItems) return;
  CriticalSectionScoped lock(*itemsCritSect_);
  freeItemIds_[itemId] = true;
}

void ChannelManagerBase::RemoveFreeItemIds() {
  CriticalSectionScoped lock(*itemsCritSect_);
  for (bool& free : freeItemIds_) free = false;
}

bool ChannelManagerBase::CreateItem(int32_t& itemId, const std::function<bool(void*)>& prepare) {
  itemsCritSect_->Enter();
  itemId = -1;
  if (!GetFreeItemId(itemId)) {
    itemsCritSect_->Leave();
    return false;
  }
  void* item = NewItem(itemId);
  if (item == nullptr) {
    // The id goes back, so a failed creation does not use up one of the two.
    freeItemIds_[itemId] = true;
    itemsCritSect_->Leave();
    return false;
  }
  itemsCritSect_->Leave();
  // Runs without the item lock, so a slow prepare does not block lookups. The id is already
  // reserved, so a concurrent call gets the other one or fails, and the item is not in the map
  // yet, so deleting it needs no wait for holders.
  if (prepare && !prepare(item)) {
    DeleteItem(item);
    AddFreeItemId(itemId);
    return false;
  }
  InsertItem(itemId, item);
  return true;
}

void ChannelManagerBase::InsertItem(int32_t itemId, void* item) {
  CriticalSectionScoped lock(*itemsCritSect_);
  items_.Insert(itemId, item);
  itemCount_ = items_.Size();
}

void* ChannelManagerBase::RemoveItem(int32_t itemId) {
  // The use lock first: a holder may look items up again while this waits for it.
  itemsRWLock_->AcquireLockExclusive();
  void* item = nullptr;
  {
    CriticalSectionScoped lock(*itemsCritSect_);
    if (MapItem* entry = items_.Find(itemId)) {
      item = entry->GetItem();
      items_.Erase(entry);
      itemCount_ = items_.Size();
      AddFreeItemId(itemId);
    }
  }
  itemsRWLock_->ReleaseLockExclusive();
  return item;
}

// Takes only the item lock and does not wait for holders, so no item may be in use any more. With
// both ids then marked used, a later CreateItem fails.
void ChannelManagerBase::DestroyAllItems() {
  CriticalSectionScoped lock(*itemsCritSect_);
  while (MapItem* entry = items_.First()) {
    DeleteItem(entry->GetItem());
    items_.Erase(entry);
  }
  itemCount_ = 0;
  RemoveFreeItemIds();
}

int32_t ChannelManagerBase::NumOfItems() const { return itemCount_; }

int32_t ChannelManagerBase::MaxNumOfItems() const { return KMaxNumberOfItems; }

void* ChannelManagerBase::GetItem(int32_t itemId) const {
  itemsRWLock_->AcquireLockShared();
  CriticalSectionScoped lock(*itemsCritSect_);
  MapItem* entry = items_.Find(itemId);
  // Nothing was found, so the shared lock goes back here; the caller must call ReleaseItem only
  // after a non-null result.
  if (entry == nullptr) {
    itemsRWLock_->ReleaseLockShared();
    return nullptr;
  }
  return entry->GetItem();
}

void ChannelManagerBase::ReleaseItem() const { itemsRWLock_->ReleaseLockShared(); }

void ChannelManagerBase::GetItemIds(int32_t* channelsArray, int32_t& numOfIds) const {
  CriticalSectionScoped lock(*itemsCritSect_);
  int32_t copied = 0;
  // numOfIds comes in as the capacity: with ids 0 and 1 present and a capacity of 1, only id 0 is
  // copied and numOfIds stays 1.
  for (MapItem* entry = items_.First(); entry != nullptr && copied < numOfIds;
       entry = items_.Next(entry)) {
    channelsArray[copied++] = entry->GetId();
  }
  numOfIds = copied;
}

void ChannelManagerBase::GetChannels(MapWrapper& channels) const {
  itemsRWLock_->AcquireLockShared();
  CriticalSectionScoped lock(*itemsCritSect_);
  // An empty registry leaves no lock held. ChannelScoped tells the two cases apart by the size of
  // its map, so the map must come in empty.
  if (items_.Size() == 0) {
    itemsRWLock_->ReleaseLockShared();
    return;
  }
  for (MapItem* entry = items_.First(); entry != nullptr; entry = items_.Next(entry)) {
    channels.Insert(entry->GetId(), entry->GetItem());
  }
}

}  // namespace tessaromedia::voe
