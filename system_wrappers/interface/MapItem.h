#pragma once

namespace tessaromedia {

// An entry of MapWrapper: an id and a pointer (not owned).
class MapItem {
 public:
  MapItem(int id, void* ptr) : id_(id), item_(ptr) {}
  virtual ~MapItem() = default;

  void* GetItem() const { return item_; }
  int GetId() const { return id_; }
  unsigned int GetUnsignedId() const { return static_cast<unsigned int>(id_); }

 private:
  int id_;
  void* item_;
};

}  // namespace tessaromedia
