#pragma once

#include <memory>
#include <optional>
#include <string>

// The one question the chat module's name lookup asks of the address-book reader: the name of
// the contact that owns a phone number. The reader lives in this folder once it is built; until a
// program installs one, no contact matches (and the lookup says so in the log once). Tests
// install recorders.
//
// Any thread.
class AddressBookChecker {
 public:
  virtual ~AddressBookChecker() = default;

  // The name of the contact that owns `phone`; none when no contact does or its name is absent.
  virtual std::optional<std::string> checkAddressBook(const std::string& phone) = 0;

  // The reader the program (or a test) installed; null when none.
  static void install(std::shared_ptr<AddressBookChecker> checker);
  static std::shared_ptr<AddressBookChecker> installed();
};
