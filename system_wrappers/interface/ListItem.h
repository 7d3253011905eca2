#pragma once

namespace tessaromedia {

// A node of ListWrapper holding a pointer (not owned) or an unsigned value.
class ListItem {
 public:
  explicit ListItem(const void* ptr);
  explicit ListItem(unsigned int item);
  virtual ~ListItem() = default;

  void* GetItem() const;
  unsigned int GetUnsignedItem() const;

  ListItem(const ListItem&) = delete;
  ListItem& operator=(const ListItem&) = delete;

 private:
  friend class ListWrapper;

  ListItem* next_ = nullptr;
  ListItem* prev_ = nullptr;
  const void* itemPtr_;  // null for an unsigned node
  unsigned int item_;    // 0 for a pointer node
};

}  // namespace tessaromedia
