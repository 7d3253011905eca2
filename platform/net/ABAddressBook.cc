/*
 * Reads the address book from a JSON file and turns it into ABRecord values, leniently for single
 * fields and strictly for the file as a whole. copyArrayOfAllPeople checks the process-wide access
 * flag, reads and parses the file afresh on each call, and passes the elements to recordOf, which
 * takes text through textField. Nothing is cached, so a changed file shows at the next call.
 */
#include "platform/net/ABAddressBook.h"

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

namespace platform {
namespace {

constexpr const char* kFileName = "AddressBook.json";
constexpr const char* kLogSubject = "ABAddressBook";

// Atomic because requestAccess and the readers may run on other threads than the one that sets it.
std::atomic<bool> granted{true};

std::optional<std::string> textField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

ABRecord recordOf(const nlohmann::json& person) {
  ABRecord record;
  // An element that is no object still gives a blank record, so people keep their positions in the
  // list.
  if (!person.is_object()) return record;
  record.firstName = textField(person, "firstName");
  record.lastName = textField(person, "lastName");
  if (std::optional<std::string> photo = textField(person, "photo")) {
    // A photo that does not decode leaves imageData empty, just like a missing one.
    if (std::optional<std::string> bytes = Base64::decode(*photo)) {
      record.imageData.assign(bytes->begin(), bytes->end());
    }
  }
  auto phones = person.find("phones");
  if (phones != person.end() && phones->is_array()) {
    for (const nlohmann::json& entry : *phones) {
      if (!entry.is_object()) {
        record.phones.push_back({});
        continue;
      }
      record.phones.push_back({textField(entry, "label"), textField(entry, "value")});
    }
  }
  return record;
}

}  // namespace

std::string ABAddressBook::filePath() { return Folders::home() + "/" + kFileName; }

std::shared_ptr<ABAddressBook> ABAddressBook::create() {
  return std::make_shared<ABAddressBook>();
}

void ABAddressBook::requestAccess(AccessCompletion completion) {
  // Calling an empty std::function throws, so nothing is queued without a completion.
  if (!completion) return;
  // The answer is fixed here: a setAccessGranted that comes before the block runs does not change
  // it.
  const bool answer = accessGranted();
  DispatchQueue::global().async([completion = std::move(completion), answer] { completion(answer); });
}

std::optional<std::vector<ABRecord>> ABAddressBook::copyArrayOfAllPeople() const {
  if (!accessGranted()) return std::vector<ABRecord>();
  std::ifstream file(filePath(), std::ios::binary);
  if (!file) return std::vector<ABRecord>();
  std::stringstream text;
  text << file.rdbuf();
  // With exceptions off, a syntax error gives a discarded value. An empty file ends that way too
  // and returns none, while a missing file returned an empty list above.
  nlohmann::json people = nlohmann::json::parse(text.str(), nullptr, false);
  if (people.is_discarded() || !people.is_array()) {
    Log::warning(kLogSubject, "the address-book file is not a list of people");
    return std::nullopt;
  }
  std::vector<ABRecord> records;
  records.reserve(people.size());
  for (const nlohmann::json& person : people) records.push_back(recordOf(person));
  return records;
}

std::string ABAddressBook::copyLocalizedLabel(const std::string& label) {
  static const std::map<std::string, std::string> kChinese = {
      {kABPersonPhoneMobileLabel, "手机"},       {kABPersonPhoneIPhoneLabel, "iPhone"},
      {kABPersonPhoneMainLabel, "主要"},         {kABPersonPhoneHomeFAXLabel, "住宅传真"},
      {kABPersonPhoneWorkFAXLabel, "工作传真"},  {kABPersonPhoneOtherFAXLabel, "其他传真"},
      {kABPersonPhonePagerLabel, "传呼"},        {kABHomeLabel, "住宅"},
      {kABWorkLabel, "工作"},                    {kABOtherLabel, "其他"},
  };
  auto it = kChinese.find(label);
  return it == kChinese.end() ? label : it->second;
}

void ABAddressBook::setAccessGranted(bool answer) { granted.store(answer); }

bool ABAddressBook::accessGranted() { return granted.load(); }

}  // namespace platform
