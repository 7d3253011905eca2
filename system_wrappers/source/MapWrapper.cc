/*
 * Maps integer ids to entries it owns, while the stored pointers stay the caller's. Lookups hand
 * out raw MapItem pointers that last only as long as their entry.
 */
#include "system_wrappers/interface/MapWrapper.h"

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

MapWrapper::~MapWrapper() {
  if (!map_.empty()) {
    Trace::Add(kLevelMemory, kModuleUtility, -1, "Potential memory leak in MapWrapper");
    map_.clear();
  }
}

int MapWrapper::Insert(int id, void* ptr) {
  // A taken id gets a new MapItem and the old one is deleted, so pointers from an earlier Find
  // become invalid.
  map_[id] = std::make_unique<MapItem>(id, ptr);
  return 0;
}

int MapWrapper::Erase(MapItem* item) { return item == nullptr ? -1 : Erase(item->GetId()); }

int MapWrapper::Erase(int id) { return map_.erase(id) == 1 ? 0 : -1; }

MapItem* MapWrapper::Find(int id) const {
  auto it = map_.find(id);
  return it == map_.end() ? nullptr : it->second.get();
}

MapItem* MapWrapper::First() const { return map_.empty() ? nullptr : map_.begin()->second.get(); }

MapItem* MapWrapper::Last() const { return map_.empty() ? nullptr : map_.rbegin()->second.get(); }

MapItem* MapWrapper::Next(MapItem* item) const {
  if (item == nullptr) return nullptr;
  // The search goes by id, so an item whose id is absent ends the walk even when larger ids exist.
  auto it = map_.find(item->GetId());
  if (it == map_.end() || ++it == map_.end()) return nullptr;
  return it->second.get();
}

int MapWrapper::Size() const { return static_cast<int>(map_.size()); }

}  // namespace tessaromedia
