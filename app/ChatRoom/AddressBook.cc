/*
 * Recomputes the index letter whenever the name is set, so the two cannot drift apart.
 */
#include "app/ChatRoom/AddressBook.h"

#include "app/ChatRoom/KCPinyinHelper.h"

AddressBook::AddressBook() = default;

void AddressBook::setName(std::optional<std::string> name) {
  name_ = std::move(name);
  firstLetter_ = KCPinyinHelper::quickConvert(name_);
}
