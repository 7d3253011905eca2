/*
 * Checks the JSON address book end to end: the tests write a file into a temporary home, read it
 * back through copyArrayOfAllPeople and compare the records. They also cover the access answer,
 * which is shared by the whole process, and the label table. The home has to be set up before the
 * file is written, because filePath is built from the current home on each call.
 */
#include "platform/net/ABAddressBook.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace platform {
namespace {

void writeAddressBookFile(const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // reader opens it. Truncating lets one test write several files in turn.
  std::ofstream(ABAddressBook::filePath(), std::ios::binary | std::ios::trunc) << text;
}

// Restores the process-wide access answer a test changed.
struct AddressBookAccessReset {
  // A destructor does this so that the answer is restored even when an ASSERT leaves the test
  // early.
  ~AddressBookAccessReset() { ABAddressBook::setAccessGranted(true); }
};

TEST(ABAddressBook, ReadsPeopleInFileOrderWithMissingAndNullFields) {
  test::ScopedTemporaryHome home;
  writeAddressBookFile(R"([
    {"firstName": "三", "lastName": "张", "photo": "iVBORw==",
     "phones": [{"label": "_$!<Mobile>!$_", "value": "138"}, {"value": "139"}, 7,
                {"label": null, "value": 5}]},
    {"firstName": null},
    "not a person"
  ])");
  std::optional<std::vector<ABRecord>> people = ABAddressBook::create()->copyArrayOfAllPeople();
  ASSERT_TRUE(people.has_value());
  ASSERT_EQ(people->size(), 3u);
  const ABRecord& first = (*people)[0];
  EXPECT_EQ(first.firstName, "三");
  EXPECT_EQ(first.lastName, "张");
  // Eight Base64 characters with two of padding give 2 * 3 - 2 = 4 bytes.
  EXPECT_EQ(first.imageData, (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  // The bare 7 is no object but still counts, as an entry without label and value, so four entries
  // come back and not three.
  ASSERT_EQ(first.phones.size(), 4u);
  EXPECT_EQ(first.phones[0].label, kABPersonPhoneMobileLabel);
  EXPECT_EQ(first.phones[0].value, "138");
  EXPECT_EQ(first.phones[1].label, std::nullopt);
  EXPECT_EQ(first.phones[2].value, std::nullopt);
  // The 5 is a number, and only JSON strings are taken as text.
  EXPECT_EQ(first.phones[3].value, std::nullopt);
  EXPECT_EQ((*people)[1].firstName, std::nullopt);
  EXPECT_TRUE((*people)[2].phones.empty());
}

TEST(ABAddressBook, NoFileRefusalAndBrokenFile) {
  test::ScopedTemporaryHome home;
  AddressBookAccessReset reset;
  auto book = ABAddressBook::create();
  EXPECT_EQ(book->copyArrayOfAllPeople(), std::vector<ABRecord>());  // no file: nobody
  writeAddressBookFile(R"([{"firstName": "Anna"}])");
  ABAddressBook::setAccessGranted(false);
  EXPECT_EQ(book->copyArrayOfAllPeople(), std::vector<ABRecord>());
  ABAddressBook::setAccessGranted(true);
  EXPECT_EQ(book->copyArrayOfAllPeople()->size(), 1u);
  // The first text is not JSON at all; the second is valid JSON, but an object where a list is
  // needed. Both must give none and not an empty list.
  for (const char* broken : {"[{", R"({"firstName": "Anna"})"}) {
    SCOPED_TRACE(broken);
    writeAddressBookFile(broken);
    EXPECT_EQ(book->copyArrayOfAllPeople(), std::nullopt);
  }
}

TEST(ABAddressBook, AccessAnswerComesOnABackgroundThread) {
  AddressBookAccessReset reset;
  for (bool answer : {true, false}) {
    ABAddressBook::setAccessGranted(answer);
    std::mutex lock;
    std::condition_variable answered;
    std::optional<bool> granted;
    std::thread::id thread;
    ABAddressBook::create()->requestAccess([&](bool value) {
      std::lock_guard<std::mutex> hold(lock);
      granted = value;
      thread = std::this_thread::get_id();
      answered.notify_all();
    });
    // The test's thread blocks here, as the reader does: the answer must not need it.
    std::unique_lock<std::mutex> hold(lock);
    // The predicate covers an answer that came before this wait began, whose notification nobody
    // heard.
    ASSERT_TRUE(answered.wait_for(hold, std::chrono::seconds(10), [&] { return granted.has_value(); }));
    EXPECT_EQ(granted, answer);
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST(ABAddressBook, LocalizedLabels) {
  struct Case {
    const char* label;
    const char* text;
  };
  // The last case is not in the table and must come back unchanged.
  const Case cases[] = {{kABPersonPhoneMobileLabel, "手机"}, {kABHomeLabel, "住宅"},
                        {kABWorkLabel, "工作"},              {kABPersonPhoneIPhoneLabel, "iPhone"},
                        {kABPersonPhoneMainLabel, "主要"},   {"宿舍", "宿舍"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ABAddressBook::copyLocalizedLabel(c.label), c.text) << c.label;
  }
}

}  // namespace
}  // namespace platform
