// The address-book read: 2,000 people without photos through `allContacts` and
// `NewallContactsBySorted`, beside the bare JSON parse of the same file in the same run.
// Each iteration times both; budget: vs_parse (the read's time over the parse's) <= 3.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/ChatRoom/AddressBookManager.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/ABAddressBook.h"

namespace {

constexpr int kPeople = 2000;

// The surname changes with each person and the given name after every eight; the index keeps the
// names distinct, so person 9 is "王芳9". Both numbers carry characters that the cleaning removes:
// the mobile number of person 0, "+86 138-10000000", is stored as "13810000000".
void writeAddressBookOfPeople(int people) {
  const char* surnames[] = {"张", "王", "李", "陈", "Smith", "赵", "刘", "Lee"};
  const char* givenNames[] = {"伟", "芳", "Anna", "强", "静", "Bob", "磊", "敏"};
  nlohmann::json book = nlohmann::json::array();
  for (int i = 0; i < people; ++i) {
    book.push_back({{"lastName", surnames[i % 8]},
                    {"firstName", std::string(givenNames[(i / 8) % 8]) + std::to_string(i)},
                    {"phones",
                     {{{"label", platform::kABPersonPhoneMobileLabel},
                       {"value", "+86 138-" + std::to_string(10000000 + i)}},
                      {{"label", platform::kABHomeLabel}, {"value", "(010) 6552*" + std::to_string(i)}}}}});
  }
  std::ofstream(platform::ABAddressBook::filePath(), std::ios::trunc) << book.dump();
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void AddressBookRead(benchmark::State& state) {
  platform::test::ScopedTemporaryHome home;
  writeAddressBookOfPeople(kPeople);
  AddressBookManager& manager = AddressBookManager::sharedInstance();
  double readSeconds = 0;
  double parseSeconds = 0;
  for (auto _ : state) {
    readSeconds += secondsOf([&] {
      // Without this, each iteration after the first would get the held contacts and time no read
      // at all.
      manager.clearAllData();
      benchmark::DoNotOptimize(manager.allContacts());
      // Groups the contacts just read, so the timed work holds one read of the file, not two.
      benchmark::DoNotOptimize(manager.NewallContactsBySorted());
    });
    // Timed in the same iteration as the read, so that a busy machine weighs on both sums. The
    // last parse argument turns exceptions off.
    parseSeconds += secondsOf([] {
      std::ifstream file(platform::ABAddressBook::filePath(), std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      benchmark::DoNotOptimize(nlohmann::json::parse(text.str(), nullptr, false));
    });
  }
  // The manager outlives this benchmark, so its contacts are dropped here.
  manager.clearAllData();
  // A ratio of the totals: 30 ms of reads against 12 ms of parses gives 2.5, within the budget.
  state.counters["vs_parse"] = readSeconds / parseSeconds;
  state.SetItemsProcessed(state.iterations() * kPeople);
}
BENCHMARK(AddressBookRead)->Unit(benchmark::kMillisecond);

}  // namespace
