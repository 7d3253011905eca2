#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

class UIImage;

// One contact of the phone's address book, as the contact list shows it. Setting the name
// derives its index letter. No locking: filled by the reader before the list gets it.
class AddressBook {
 public:
  AddressBook();

  const std::optional<std::string>& name() const { return name_; }
  // Stores the name; `firstLetter` becomes its index letter (none for an absent or empty name).
  void setName(std::optional<std::string> name);
  // "A" to "Z" or "#"; none while the name is absent or empty.
  const std::optional<std::string>& firstLetter() const { return firstLetter_; }

  std::shared_ptr<UIImage> head;
  // Phone numbers by their label; a second number under one label replaces the first.
  std::map<std::string, std::string> phones;
  std::map<std::string, std::string> others;  // no part of the program fills it

 private:
  std::optional<std::string> name_;
  std::optional<std::string> firstLetter_;
};
