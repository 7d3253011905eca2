/*
 * Keeps a doubly linked list that owns its nodes, while the pointers stored in them stay the
 * caller's. New nodes are linked at either end, and removal goes through Erase, which joins the
 * neighbours, frees the node and lowers the size.
 */
#include "system_wrappers/interface/ListWrapper.h"

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

ListItem::ListItem(const void* ptr) : itemPtr_(ptr), item_(0) {}

ListItem::ListItem(unsigned int item) : itemPtr_(nullptr), item_(item) {}

// Drops the const that the constructor accepted, so an object that is really const must not be
// written through the result.
void* ListItem::GetItem() const { return const_cast<void*>(itemPtr_); }

unsigned int ListItem::GetUnsignedItem() const { return item_; }

ListWrapper::ListWrapper() : critSect_(CriticalSectionWrapper::CreateCriticalSection()) {}

ListWrapper::~ListWrapper() {
  if (!Empty()) {
    // One trace covers the whole list, however many nodes remain. The loop then frees the nodes
    // but not what their pointers refer to.
    Trace::Add(kLevelMemory, kModuleUtility, -1, "Potential memory leak in ListWrapper");
    while (!Empty()) PopFront();
  }
}

int ListWrapper::PushBack(const void* ptr) {
  PushBackImpl(std::make_unique<ListItem>(ptr));
  return 0;
}

int ListWrapper::PushBackU(unsigned int item) {
  PushBackImpl(std::make_unique<ListItem>(item));
  return 0;
}

void ListWrapper::PushBackImpl(std::unique_ptr<ListItem> item) {
  CriticalSectionScoped hold(critSect_.get());
  ListItem* node = item.release();  // owned by the list until Erase
  node->prev_ = last_;
  if (last_ != nullptr) last_->next_ = node;
  last_ = node;
  // In an empty list both ends are null, so the new node becomes first and last at once.
  if (first_ == nullptr) first_ = node;
  ++size_;
}

int ListWrapper::PushFront(const void* ptr) {
  CriticalSectionScoped hold(critSect_.get());
  ListItem* node = std::make_unique<ListItem>(ptr).release();  // owned by the list until Erase
  node->next_ = first_;
  if (first_ != nullptr) first_->prev_ = node;
  first_ = node;
  if (last_ == nullptr) last_ = node;
  ++size_;
  return 0;
}

// The item must be a node of this list, since no search confirms it. It is deleted on return, so a
// walk that erases has to fetch Next beforehand.
int ListWrapper::Erase(ListItem* item) {
  if (item == nullptr) return -1;
  std::unique_ptr<ListItem> node(item);
  if (node->prev_ != nullptr) {
    node->prev_->next_ = node->next_;
  } else {
    first_ = node->next_;
  }
  if (node->next_ != nullptr) {
    node->next_->prev_ = node->prev_;
  } else {
    last_ = node->prev_;
  }
  --size_;
  return 0;
}

// On an empty list first_ is null, and Erase answers -1.
int ListWrapper::PopFront() { return Erase(first_); }

ListItem* ListWrapper::First() const { return first_; }

ListItem* ListWrapper::Next(ListItem* item) const {
  return item == nullptr ? nullptr : item->next_;
}

unsigned int ListWrapper::GetSize() const { return size_; }

bool ListWrapper::Empty() const { return first_ == nullptr && last_ == nullptr; }

}  // namespace tessaromedia
