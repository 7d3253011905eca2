/*
 * Runs the address-book reader against a JSON file in a temporary home: which people are kept, how
 * numbers are cleaned, how contacts are grouped, what a refusal or a broken file leaves behind,
 * and what other threads may see. The manager is a single shared instance whose contacts would
 * carry over from test to test, so the fixture clears it before and after each one. For the same
 * reason, a test that rewrites the file sees the new people only after clearAllData, unless the
 * earlier read kept nothing.
 */
#include "app/ChatRoom/AddressBookManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/ChatRoom/AddressBook.h"
#include "app/ChatRoom/AddressBookChecker.h"
#include "app/ChatRoom/testing/AddressBookFixture.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/ABAddressBook.h"
#include "platform/uikit/UIImage.h"

namespace {

// A home of its own holding the fixture's address book, and a reader that has forgotten what
// an earlier test read.
class AddressBookManagerTest : public ::testing::Test {
 protected:
  AddressBookManagerTest() {
    std::filesystem::copy_file(chatroom::test::addressBookFixture("people.json"),
                               platform::ABAddressBook::filePath());
    manager.clearAllData();
  }
  ~AddressBookManagerTest() override {
    manager.clearAllData();
    // The setting is static, so a refusal left by a test that ended early would otherwise reach
    // the next one.
    platform::ABAddressBook::setAccessGranted(true);
  }

  // Replaces the whole book on disk. Contacts the manager already holds do not change until it is
  // cleared and reads again.
  void writeBook(const std::string& text) {
    std::ofstream(platform::ABAddressBook::filePath(), std::ios::trunc) << text;
  }

  // A member, so it is constructed before the constructor body copies the fixture into place.
  platform::test::ScopedTemporaryHome home;
  AddressBookManager& manager = AddressBookManager::sharedInstance();
};

TEST_F(AddressBookManagerTest, KeepsNamedPeopleWithCleanedNumbersInBookOrder) {
  std::shared_ptr<AddressBookManager::Contacts> contacts = manager.allContacts();
  ASSERT_TRUE(contacts);
  struct Expected {
    const char* name;
    const char* letter;
    std::map<std::string, std::string> phones;
  };
  const Expected expected[] = {
      {"林伟", "L", {{"手机", "13800138000"}}},
      {"Anna", "A", {{"住宅", "01065523344"}}},
      {"ZhangBo", "Z", {{"手机", "2001"}}},  // the second number under one label wins
      {"7号", "#", {{"工作", ""}}},          // "+86" alone stays, empty
      {"Cy", "C", {{"工作", "1002"}, {"宿舍", "2001"}}},
  };
  // Ends the test on a mismatch, because the loop below indexes `expected` by the size of
  // `contacts`.
  ASSERT_EQ(contacts->size(), std::size(expected));  // unlabelled-only and nameless left out
  for (size_t i = 0; i < contacts->size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const AddressBook& contact = *(*contacts)[i];
    EXPECT_EQ(contact.name(), expected[i].name);
    EXPECT_EQ(contact.firstLetter(), expected[i].letter);
    EXPECT_EQ(contact.phones, expected[i].phones);
    // Ends the test on a null picture, which the next line would dereference.
    ASSERT_TRUE(contact.head);
    EXPECT_EQ(contact.head->name(), "chatui_head_bg");
  }
  // Compares the pointers, so a second read with equal contents would fail here.
  EXPECT_EQ(manager.allContacts(), contacts);  // held, not read again
}

TEST_F(AddressBookManagerTest, CleansPhoneNumbers) {
  struct Case {
    const char* number;
    const char* cleaned;
  };
  const Case cases[] = {
      {"+86 138 0013 8000", "13800138000"},
      {"+086-138-0013-8000", "13800138000"},
      {"(010)6552*3344", "01065523344"},
      {"\t138\t", "138"},
      {"\u3000138\u00A0", "138"},
      {"1+862", "12"},
      {"1\u00A02", "12"},
      {"（1）＜2＞[3]{4}$%^&_|~\\=;,", "1234"},
      {"+86", ""},
      {"电话 12", "电话12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressBookManager::cleanPhoneNumber(c.number), c.cleaned) << c.number;
  }
}

TEST_F(AddressBookManagerTest, GroupsByLetterAndReadsAgainOnlyAfterClearing) {
  std::shared_ptr<AddressBookManager::Grouping> grouping = manager.NewallContactsBySorted();
  ASSERT_TRUE(grouping);
  EXPECT_EQ(manager.allContactDictionary, grouping);
  std::vector<std::string> keys;
  for (const auto& [key, contacts] : *grouping) keys.push_back(key);
  // The map sorts its keys as text, which puts "#" ahead of the letters.
  EXPECT_EQ(keys, (std::vector<std::string>{"#", "A", "C", "L", "Z"}));

  writeBook(R"([{"firstName": "Zoe", "phones": [{"label": "x", "value": "1"}]},
                {"firstName": "Zed", "phones": [{"label": "x", "value": "2"}]}])");
  // Five groups, since each of the five held contacts has a letter of its own; the two people now
  // in the file would share "Z".
  EXPECT_EQ(manager.NewallContactsBySorted()->size(), 5u);  // the held contacts
  manager.clearAllData();
  EXPECT_FALSE(manager.allContactArray);
  EXPECT_FALSE(manager.allContactDictionary);
  grouping = manager.NewallContactsBySorted();
  ASSERT_EQ(grouping->size(), 1u);
  const AddressBookManager::Contacts& z = grouping->at("Z");
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0]->name(), "Zoe");  // address-book order inside a group
  EXPECT_EQ(z[1]->name(), "Zed");
}

TEST_F(AddressBookManagerTest, RefusalKeepsTheEmptyListUntilClearing) {
  platform::ABAddressBook::setAccessGranted(false);
  std::shared_ptr<AddressBookManager::Contacts> contacts = manager.allContacts();
  ASSERT_TRUE(contacts);
  EXPECT_TRUE(contacts->empty());
  platform::ABAddressBook::setAccessGranted(true);
  // Granting access does not bring a new read by itself: the empty list counts as held.
  EXPECT_TRUE(manager.allContacts()->empty());
  EXPECT_EQ(manager.checkAddressBook("2001"), nullptr);
  manager.clearAllData();
  EXPECT_EQ(manager.allContacts()->size(), 5u);
}

TEST_F(AddressBookManagerTest, NoListOfPeopleIsNotKept) {
  writeBook("{broken");
  EXPECT_EQ(manager.allContacts(), nullptr);
  EXPECT_TRUE(manager.NewallContactsBySorted()->empty());
  std::filesystem::copy_file(chatroom::test::addressBookFixture("people.json"),
                             platform::ABAddressBook::filePath(),
                             std::filesystem::copy_options::overwrite_existing);
  // No clearAllData is needed here, because the failed read gave null and left nothing held.
  EXPECT_EQ(manager.allContacts()->size(), 5u);
}

TEST_F(AddressBookManagerTest, CheckerOffTheMainThreadUsesOnlyWhatWasRead) {
  std::shared_ptr<AddressBookChecker> checker = AddressBookManager::checker();
  auto askElsewhere = [&](const std::string& phone) {
    std::optional<std::string> name;
    // Joined at once, so the name is written before it is returned and the captured references
    // stay valid.
    std::thread([&] { name = checker->checkAddressBook(phone); }).join();
    return name;
  };
  EXPECT_EQ(askElsewhere("1002"), std::nullopt);
  EXPECT_FALSE(manager.allContactArray);  // it did not read
  manager.allContacts();
  EXPECT_EQ(askElsewhere("1002"), "Cy");
  manager.clearAllData();
  // Clearing withdraws the published list too, not just the main thread's copy.
  EXPECT_EQ(askElsewhere("1002"), std::nullopt);
}

// The main thread reads again and again, each time blocked on an access answer that a background
// worker gives, while other threads look names up in what was read: every lookup sees either
// nothing or the whole list.
TEST_F(AddressBookManagerTest, ReadsWaitingForAccessBesideLookupsOnOtherThreads) {
  std::shared_ptr<AddressBookChecker> checker = AddressBookManager::checker();
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> lookups;
  for (int i = 0; i < 3; ++i) {
    lookups.emplace_back([&] {
      while (!stop.load()) {
        std::optional<std::string> name = checker->checkAddressBook("1002");
        if (name == "Cy") {
          found.fetch_add(1);
        } else if (name) {
          // A missing name is neither found nor wrong: lookups may fall between a clear and the
          // next read, or on a refused round.
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    platform::ABAddressBook::setAccessGranted(round % 5 != 4);  // now and then a refusal
    manager.clearAllData();
    std::shared_ptr<AddressBookManager::Contacts> contacts = manager.allContacts();
    ASSERT_TRUE(contacts);
    // Rounds 4, 9, 14 and 19 are refused and give no contacts; the other sixteen give five.
    EXPECT_EQ(contacts->size(), round % 5 != 4 ? 5u : 0u) << round;
  }
  // The last round was refused, so the book is read once more with access before waiting for a
  // hit.
  platform::ABAddressBook::setAccessGranted(true);
  manager.clearAllData();
  manager.allContacts();
  // Taken after the final read. The list now stays published, so further lookups should raise the
  // count; the deadline keeps a failure from hanging the test.
  const int before = found.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (found.load() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& lookup : lookups) lookup.join();
  EXPECT_GT(found.load(), before);
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(AddressBookManagerTest, FindsTheFirstContactOwningANumber) {
  std::shared_ptr<AddressBook> owner = manager.checkAddressBook("2001");
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->name(), "ZhangBo");  // Cy shares it further down the book
  // Shows that the search goes past earlier contacts, and that each number of a contact counts: Cy
  // has two.
  EXPECT_EQ(manager.checkAddressBook("1002")->name(), "Cy");
  EXPECT_EQ(manager.checkAddressBook("+86 2001"), nullptr);  // equal text only
  std::shared_ptr<AddressBookChecker> checker = AddressBookManager::checker();
  EXPECT_EQ(checker->checkAddressBook("13800138000"), "林伟");
  EXPECT_EQ(checker->checkAddressBook("5555"), std::nullopt);
}

}  // namespace
