#pragma once

#include <map>
#include <memory>

#include "system_wrappers/interface/MapItem.h"

namespace tessaromedia {

// An ordered map from an id to a pointer, ascending by id. The map owns its entries, not the
// items they point to. Not locked: owners guard it.
class MapWrapper {
 public:
  MapWrapper() = default;
  // Frees the entries left, tracing a possible leak when there are any.
  ~MapWrapper();

  // Stores `ptr` under `id`, replacing (and freeing) an entry already stored there; answers 0.
  int Insert(int id, void* ptr);
  // Frees and removes the entry stored under `item`'s id; -1 for null or an absent id.
  int Erase(MapItem* item);
  int Erase(int id);

  MapItem* Find(int id) const;
  MapItem* First() const;
  MapItem* Last() const;
  // The entry with the next higher id; null for null, for an id no longer present, or at the end.
  MapItem* Next(MapItem* item) const;
  int Size() const;

  MapWrapper(const MapWrapper&) = delete;
  MapWrapper& operator=(const MapWrapper&) = delete;

 private:
  std::map<int, std::unique_ptr<MapItem>> map_;
};

}  // namespace tessaromedia
