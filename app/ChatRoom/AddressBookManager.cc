/*
 * Turns the platform's address-book records into contacts and answers who owns a number.
 * allContacts asks for access, reads the people, filters them through contactOf and keeps the list
 * in allContactArray for the main thread and, through publish, under a lock for other threads. The
 * grouping and the number lookup both start from allContacts, so either may trigger the first,
 * blocking read. The checker chooses by thread: the main thread may read, another sees just the
 * published list.
 */
#include "app/ChatRoom/AddressBookManager.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "app/ChatRoom/AddressBook.h"
#include "app/ChatRoom/AddressBookChecker.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/net/ABAddressBook.h"
#include "platform/uikit/UIImage.h"

namespace {

constexpr const char* kDefaultHead = "chatui_head_bg";

// Waits on the calling thread for the access answer, which comes on another queue.
void waitForAccessAnswer(platform::ABAddressBook& book) {
  struct Answer {
    std::mutex lock;
    std::condition_variable arrived;
    bool done = false;  // Guarded by lock.
  };
  // Shared with the callback, because the waiter can return while the callback is still releasing
  // the lock; on the stack, the mutex could be gone by then.
  auto answer = std::make_shared<Answer>();
  book.requestAccess([answer](bool) {
    std::lock_guard<std::mutex> hold(answer->lock);
    answer->done = true;
    answer->arrived.notify_all();
  });
  std::unique_lock<std::mutex> hold(answer->lock);
  // The predicate covers an answer that came before the wait began, as well as a spurious wake-up.
  answer->arrived.wait(hold, [&] { return answer->done; });
}

std::string textOrEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

std::string composedName(const platform::ABRecord& person) {
  const std::string first = textOrEmpty(person.firstName);
  const std::string last = textOrEmpty(person.lastName);
  // Family name first, with no space between: last "Zhang" and first "Bo" give "ZhangBo". With one
  // part missing, the other stands alone.
  if (!first.empty() && !last.empty()) return last + first;
  return last.empty() ? first : last;
}

void readPhones(const platform::ABRecord& person, AddressBook& contact) {
  for (const platform::ABPhoneEntry& entry : person.phones) {
    std::string number = textOrEmpty(entry.value);
    std::erase(number, '-');
    const std::string label =
        entry.label ? platform::ABAddressBook::copyLocalizedLabel(*entry.label) : std::string();
    // Tested before the cleaning, so "+86" passes and is stored as an empty number, while "--" is
    // already empty here and is skipped.
    if (number.empty() || label.empty()) continue;
    contact.phones[label] = AddressBookManager::cleanPhoneNumber(number);
  }
}

std::shared_ptr<AddressBook> contactOf(const platform::ABRecord& person) {
  auto contact = std::make_shared<AddressBook>();
  contact->setName(composedName(person));
  // setName was given a value, so name() holds text here, and a nameless person shows as an empty
  // one.
  if (contact->name()->empty()) return nullptr;
  if (!person.imageData.empty()) contact->head = UIImage::imageWithData(person.imageData);
  // Covers both a person without image data and data that gave no picture.
  if (!contact->head) contact->head = UIImage::imageNamed(kDefaultHead);
  readPhones(person, *contact);
  if (contact->phones.empty()) return nullptr;
  return contact;
}

}  // namespace

class AddressBookManagerChecker : public AddressBookChecker {
 public:
  std::optional<std::string> checkAddressBook(const std::string& phone) override {
    AddressBookManager& manager = AddressBookManager::sharedInstance();
    std::shared_ptr<AddressBook> contact;
    if (platform::DispatchQueue::main().isCurrent()) {
      contact = manager.checkAddressBook(phone);
    } else if (std::shared_ptr<const AddressBookManager::Contacts> read = manager.published()) {
      // The local shared pointer keeps this list alive even if the main thread clears or replaces
      // it during the search.
      contact = AddressBookManager::firstOwner(*read, phone);
    }
    if (!contact) return std::nullopt;
    return contact->name();
  }
};

AddressBookManager& AddressBookManager::sharedInstance() {
  static AddressBookManager* const instance = new AddressBookManager();
  return *instance;
}

std::shared_ptr<AddressBookManager::Contacts> AddressBookManager::allContacts() {
  if (allContactArray) return allContactArray;
  std::shared_ptr<platform::ABAddressBook> book = platform::ABAddressBook::create();
  waitForAccessAnswer(*book);
  std::optional<std::vector<platform::ABRecord>> people = book->copyArrayOfAllPeople();
  if (!people) return nullptr;
  auto contacts = std::make_shared<Contacts>();
  for (const platform::ABRecord& person : *people) {
    if (std::shared_ptr<AddressBook> contact = contactOf(person)) {
      contacts->push_back(std::move(contact));
    }
  }
  allContactArray = contacts;
  // Comes after the last push_back: other threads walk the list without a lock, so it must not
  // change once published.
  publish(contacts);
  return contacts;
}

std::shared_ptr<AddressBookManager::Grouping> AddressBookManager::NewallContactsBySorted() {
  auto grouping = std::make_shared<Grouping>();
  if (std::shared_ptr<Contacts> contacts = allContacts()) {
    for (const std::shared_ptr<AddressBook>& contact : *contacts) {
      (*grouping)[contact->firstLetter().value_or("")].push_back(contact);
    }
  }
  allContactDictionary = grouping;
  return grouping;
}

std::shared_ptr<AddressBook> AddressBookManager::checkAddressBook(const std::string& phone) {
  std::shared_ptr<Contacts> contacts = allContacts();
  return contacts ? firstOwner(*contacts, phone) : nullptr;
}

std::shared_ptr<AddressBook> AddressBookManager::firstOwner(const Contacts& contacts,
                                                            const std::string& phone) {
  for (const std::shared_ptr<AddressBook>& contact : contacts) {
    for (const auto& [label, number] : contact->phones) {
      // Stored numbers are cleaned and `phone` is not, so the caller has to pass the cleaned form.
      if (number == phone) return contact;
    }
  }
  return nullptr;
}

void AddressBookManager::clearAllData() {
  allContactArray.reset();
  allContactDictionary.reset();
  publish(nullptr);
}

void AddressBookManager::publish(std::shared_ptr<const Contacts> contacts) {
  std::lock_guard<std::mutex> hold(publishedLock_);
  published_ = std::move(contacts);
}

std::shared_ptr<const AddressBookManager::Contacts> AddressBookManager::published() const {
  std::lock_guard<std::mutex> hold(publishedLock_);
  return published_;
}

std::shared_ptr<AddressBookChecker> AddressBookManager::checker() {
  return std::make_shared<AddressBookManagerChecker>();
}
