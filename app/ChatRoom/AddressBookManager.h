#pragma once

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AddressBook;
class AddressBookChecker;

// Reads the phone's address book once, keeps every person with a name and a kept phone number
// as an `AddressBook` contact for the life of the process, groups the contacts by index letter
// for the contact list and finds the contact that owns a number.
//
// Main thread only, but for `checker()`, which any thread may ask. The first read blocks the
// calling thread until the user has answered the access question; the answer arrives on the
// shared background queue, never through the main run loop, so the blocked main thread is never
// needed to deliver it.
class AddressBookManager {
 public:
  using Contacts = std::vector<std::shared_ptr<AddressBook>>;
  // First letter -> contacts in address-book order. The contact list adds its own entry (a null
  // contact under " "), so the grouping is handed out as it is kept.
  using Grouping = std::map<std::string, Contacts>;

  // The one reader of the process; never freed.
  static AddressBookManager& sharedInstance();

  // The contacts held, whatever their number; else reads the address book, keeps and returns
  // the result. Null, and nothing kept, when the platform gives no list of people (access
  // refused gives an empty list, which is kept until `clearAllData`).
  std::shared_ptr<Contacts> allContacts();
  // A new grouping of `allContacts`, kept as `allContactDictionary`.
  std::shared_ptr<Grouping> NewallContactsBySorted();
  // The first contact, in address-book order, with a number equal to `phone`; null when none.
  std::shared_ptr<AddressBook> checkAddressBook(const std::string& phone);
  // Forgets the contacts, so that the next `allContacts` reads the address book again.
  void clearAllData();

  // The shared reader as the chat module's name lookup asks it (the contact's name). On the main
  // thread it reads the address book when needed; another thread (the engine's queue, building a
  // notice text) gets only the contacts already read, so it never reads or waits for access.
  static std::shared_ptr<AddressBookChecker> checker();

  // One phone number as it is stored: signs, spaces and the "+86" prefix removed.
  static std::string cleanPhoneNumber(std::string_view number);

  std::shared_ptr<Contacts> allContactArray;
  std::shared_ptr<Grouping> allContactDictionary;

 private:
  AddressBookManager() = default;
  friend class AddressBookManagerChecker;

  static std::shared_ptr<AddressBook> firstOwner(const Contacts& contacts,
                                                 const std::string& phone);
  void publish(std::shared_ptr<const Contacts> contacts);
  std::shared_ptr<const Contacts> published() const;

  mutable std::mutex publishedLock_;
  // What `allContactArray` holds, for the other threads. Guarded by publishedLock_.
  std::shared_ptr<const Contacts> published_;
};
