#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The phone's address book. A Linux machine has none: the people are read from the JSON file
// "AddressBook.json" in the application home, which the program's scripts or a test write:
//
//   [{"firstName": "三", "lastName": "张", "photo": "<Base64 of PNG or JPEG bytes>",
//     "phones": [{"label": "_$!<Mobile>!$_", "value": "+86 138-0013-8000"}]}]
//
// Any field may be missing or null. Whether the user grants access is a process-wide answer the
// program or a test sets (granted unless set). Any thread.

// The standard phone labels, as the platform spells them.
inline constexpr const char* kABPersonPhoneMobileLabel = "_$!<Mobile>!$_";
inline constexpr const char* kABPersonPhoneIPhoneLabel = "iPhone";
inline constexpr const char* kABPersonPhoneMainLabel = "_$!<Main>!$_";
inline constexpr const char* kABPersonPhoneHomeFAXLabel = "_$!<HomeFAX>!$_";
inline constexpr const char* kABPersonPhoneWorkFAXLabel = "_$!<WorkFAX>!$_";
inline constexpr const char* kABPersonPhoneOtherFAXLabel = "_$!<OtherFAX>!$_";
inline constexpr const char* kABPersonPhonePagerLabel = "_$!<Pager>!$_";
inline constexpr const char* kABHomeLabel = "_$!<Home>!$_";
inline constexpr const char* kABWorkLabel = "_$!<Work>!$_";
inline constexpr const char* kABOtherLabel = "_$!<Other>!$_";

// One entry of a person's phone list; label or value is absent where the file has none (or
// not a text).
struct ABPhoneEntry {
  std::optional<std::string> label;
  std::optional<std::string> value;
  bool operator==(const ABPhoneEntry&) const = default;
};

// One person: the record's properties the program reads.
struct ABRecord {
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::vector<uint8_t> imageData;  // empty: no photo
  std::vector<ABPhoneEntry> phones;
  bool operator==(const ABRecord&) const = default;
};

class ABAddressBook {
 public:
  using AccessCompletion = std::function<void(bool granted)>;

  // The file's path: "AddressBook.json" in the application home.
  static std::string filePath();

  // Opens the address book (ABAddressBookCreateWithOptions with no options).
  static std::shared_ptr<ABAddressBook> create();

  // Asks for access; `completion` runs once on the shared background queue (never the main
  // thread) with the answer set for the process.
  void requestAccess(AccessCompletion completion);

  // All people in the file's order: empty without access or without a file; none when the file
  // cannot be read as a list of people.
  std::optional<std::vector<ABRecord>> copyArrayOfAllPeople() const;

  // The label as the user reads it: the standard labels in Chinese, any other as it stands.
  static std::string copyLocalizedLabel(const std::string& label);

  // The user's answer to the access question, for the whole process.
  static void setAccessGranted(bool granted);
  static bool accessGranted();
};

}  // namespace platform
