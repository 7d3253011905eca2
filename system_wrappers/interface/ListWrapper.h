#pragma once

#include <cstdint>
#include <memory>

#include "system_wrappers/interface/ListItem.h"

namespace tessaromedia {

class CriticalSectionWrapper;

// A doubly linked list of pointers or unsigned values. The list owns its nodes, not the items
// they point to. Only the three insertions take the list's lock; erasing and walking do not, so
// an owner that shares a list between threads guards it with its own lock.
class ListWrapper {
 public:
  ListWrapper();
  // Frees the nodes left (tracing a possible leak when there are any), never their items.
  virtual ~ListWrapper();

  // Append or prepend a node; answer 0.
  int PushBack(const void* ptr);
  int PushBackU(unsigned int item);
  int PushFront(const void* ptr);

  // Unlinks and frees `item`, which must belong to this list; -1 for null.
  int Erase(ListItem* item);
  int PopFront();

  ListItem* First() const;
  // The node after `item`; null at the end or for null.
  ListItem* Next(ListItem* item) const;
  unsigned int GetSize() const;
  bool Empty() const;

  ListWrapper(const ListWrapper&) = delete;
  ListWrapper& operator=(const ListWrapper&) = delete;

 private:
  void PushBackImpl(std::unique_ptr<ListItem> item);

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  ListItem* first_ = nullptr;
  ListItem* last_ = nullptr;
  unsigned int size_ = 0;
};

}  // namespace tessaromedia
