/*
 * Checks the store both in memory and through its file, each test working in a temporary home of
 * its own. The usual path is to set values, write them with synchronize or by destroying the
 * instance, then open a second instance on the same path, which loads the file in its constructor.
 * A second instance sees only what has been written by then, so that order matters. The later
 * tests cover broken files, failed writes, changes of home and concurrent use.
 */
#include "platform/foundation/UserDefaults.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/Folders.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace platform {
namespace {

using nlohmann::json;

TEST(UserDefaults, ValuesWrittenByOneInstanceAreReadByANewOne) {
  test::ScopedTemporaryHome home;
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.setObject(json(12345), "userId");
  defaults.setObject(json("小明"), "nickName");
  defaults.setInteger(1, "shake");
  defaults.setBool(true, "burnt");
  defaults.setDouble(0.25, "volume");
  // The nested braces make an object whose key "77" holds the array ["Tom", " "], because a list
  // of two-element lists that start with a text is read as key and value pairs.
  defaults.setObject(json{{"77", {"Tom", " "}}}, "pbDict");
  defaults.setObject(json::array({1, "two"}), "recent");
  ASSERT_TRUE(defaults.synchronize());

  // The standard instance is still alive and keeps its own copy in memory, so only a separate
  // instance proves what reached the file.
  UserDefaults reopened(UserDefaults::standardPath());
  EXPECT_TRUE(reopened.objectForKey("userId").is_number_integer());
  EXPECT_EQ(reopened.integerForKey("userId"), 12345);
  EXPECT_EQ(reopened.stringForKey("userId"), "12345") << "readers write it with %@";
  EXPECT_EQ(reopened.stringForKey("nickName"), "小明");
  EXPECT_EQ(reopened.integerForKey("shake"), 1);
  EXPECT_TRUE(reopened.objectForKey("burnt").is_boolean());
  EXPECT_TRUE(reopened.boolForKey("burnt"));
  // 0.25 has an exact binary form, so the comparison can be exact after the trip through text.
  EXPECT_EQ(reopened.doubleForKey("volume"), 0.25);
  EXPECT_EQ(reopened.dictionaryForKey("pbDict"), (json{{"77", {"Tom", " "}}}));
  EXPECT_EQ(reopened.arrayForKey("recent"), json::array({1, "two"}));
  EXPECT_EQ(reopened.dictionaryRepresentation().size(), 7u);
}

TEST(UserDefaults, TypedReadingsOfOtherTypesAndMissingKeys) {
  // Declared before the store and so destroyed after it: the store's destructor still writes its
  // unsaved changes, and they belong in this home.
  test::ScopedTemporaryHome home;
  UserDefaults defaults(Folders::preferences() + "/typed.json");
  defaults.setObject(json("0"), "messCount");
  defaults.setObject(json("12"), "paperCount");
  defaults.setObject(json("YES"), "flag");
  defaults.setObject(json{{"a", 1}}, "dict");

  // Texts are converted when read as numbers or booleans, but a dictionary is not turned into an
  // array or a text; those readings are empty.
  EXPECT_EQ(defaults.integerForKey("messCount"), 0);
  EXPECT_EQ(defaults.integerForKey("paperCount"), 12);
  EXPECT_TRUE(defaults.boolForKey("flag"));
  EXPECT_FALSE(defaults.arrayForKey("dict").has_value());
  EXPECT_FALSE(defaults.stringForKey("dict").has_value());

  EXPECT_TRUE(defaults.objectForKey("missing").is_null());
  EXPECT_EQ(defaults.integerForKey("missing"), 0);
  EXPECT_EQ(defaults.doubleForKey("missing"), 0);
  EXPECT_FALSE(defaults.boolForKey("missing"));
  EXPECT_FALSE(defaults.stringForKey("missing").has_value());
}

TEST(UserDefaults, RemovalsPersistAndNullRemoves) {
  test::ScopedTemporaryHome home;
  const std::string path = Folders::preferences() + "/remove.json";
  {
    UserDefaults defaults(path);
    defaults.setObject(json(7), "userId");
    defaults.setObject(json("1"), "havePB");
    defaults.setObject(json(3), "messCount");
    // The first write puts all three keys in the file, so the removals below have to take them out
    // of a file that already holds them.
    ASSERT_TRUE(defaults.synchronize());
    defaults.removeObjectForKey("userId");
    // A null value goes through removeObjectForKey, so no null entry is stored.
    defaults.setObject(json(), "havePB");
    ASSERT_TRUE(defaults.synchronize());
  }
  UserDefaults reopened(path);
  EXPECT_TRUE(reopened.objectForKey("userId").is_null());
  EXPECT_TRUE(reopened.objectForKey("havePB").is_null());
  EXPECT_EQ(reopened.integerForKey("messCount"), 3);
}

// The store keeps an index of views into its own keys and pointers to its own values. Overwriting,
// removing and adding again must each leave that index matching the object, or a read would return
// an old value or touch a freed one.
TEST(UserDefaults, ReadsFollowEveryChangeOfTheSameInstance) {
  test::ScopedTemporaryHome home;
  UserDefaults defaults(Folders::preferences() + "/changes.json");
  // Keys too long for a short string, and enough of them for the store to grow a few times.
  auto key = [](int i) { return "a key longer than a short text, number " + std::to_string(i); };
  constexpr int kKeys = 40;
  for (int i = 0; i < kKeys; ++i) defaults.setObject(json(i), key(i));
  // Overwriting reuses the existing entry, so its index pointer stays good and shows the new
  // value.
  defaults.setObject(json("five"), key(5));
  defaults.removeObjectForKey(key(6));
  // The second removal finds no entry and returns without marking the store as changed.
  defaults.removeObjectForKey(key(6));
  defaults.setObject(json(), key(7));
  defaults.removeObjectForKey(key(8));
  // Key 8 gets a new entry after its removal, and the index has to point at that one.
  defaults.setObject(json::array({8}), key(8));

  const json all = defaults.dictionaryRepresentation();
  // Of 40 keys, 6 and 7 are gone and 8 came back, which leaves 38.
  EXPECT_EQ(all.size(), size_t(kKeys - 2));
  // What a test read in place is compared with (a test captures nothing).
  static const json* wanted = nullptr;
  auto isWanted = [](const json& value) { return value == *wanted; };
  for (int i = 0; i < kKeys; ++i) {
    const json expected = i == 5             ? json("five")
                          : i == 6 || i == 7 ? json()
                          : i == 8           ? json::array({8})
                                             : json(i);
    EXPECT_EQ(defaults.objectForKey(key(i)), expected) << key(i);
    EXPECT_EQ(all.contains(key(i)), !expected.is_null()) << key(i);
    // Points at this turn's local value, so it is set again on each turn and must not be used
    // after the loop.
    wanted = &expected;
    // For the removed keys the test is handed a null value, which equals the empty json() expected
    // for them.
    EXPECT_TRUE(defaults.testObjectForKey(key(i), isWanted)) << key(i);
  }
  EXPECT_TRUE(defaults.objectForKey(key(kKeys)).is_null());
}

TEST(UserDefaults, UnsavedChangesOfAnOwnedInstanceAreWrittenWhenItGoes) {
  test::ScopedTemporaryHome home;
  const std::string path = Folders::preferences() + "/owned.json";
  {
    UserDefaults defaults(path);
    defaults.setObject(json("v"), "key");
  }
  // This temporary instance is destroyed too, but it has no changes, so its own synchronize
  // returns without writing.
  EXPECT_EQ(UserDefaults(path).stringForKey("key"), "v");
}

TEST(UserDefaults, WritesAtomicallyAndLeavesNoTemporaryFiles) {
  test::ScopedTemporaryHome home;
  const std::string path = Folders::preferences() + "/atomic.json";
  UserDefaults defaults(path);
  for (int i = 0; i < 5; ++i) {
    defaults.setInteger(i, "count");
    ASSERT_TRUE(defaults.synchronize());
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folders::preferences())) {
    files.push_back(entry.path().filename().string());
  }
  // Each write goes to a temporary file named after the target with a random suffix, then is
  // renamed over it. A leftover would show up here as a second name.
  EXPECT_EQ(files, std::vector<std::string>{"atomic.json"});
  const auto permissions = std::filesystem::status(path).permissions();
  // mkstemp creates its file readable and writable by the owner alone, and the rename carries
  // those permissions over to the final name.
  EXPECT_EQ(permissions & std::filesystem::perms::others_read, std::filesystem::perms::none);
}

TEST(UserDefaults, AnUnreadableFileReadsEmptyAndIsReplaced) {
  test::ScopedTemporaryHome home;
  const std::string path = Folders::preferences() + "/broken.json";
  // The stream is a temporary that closes at the end of this statement, so the text is in the file
  // before the store loads it.
  std::ofstream(path) << "{\"userId\": 12";  // cut short
  UserDefaults defaults(path);
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
  defaults.setObject(json(5), "userId");
  ASSERT_TRUE(defaults.synchronize());
  EXPECT_EQ(UserDefaults(path).integerForKey("userId"), 5);
}

TEST(UserDefaults, AFailedWriteIsReportedAndKeepsTheChange) {
  test::ScopedTemporaryHome home;
  // A regular file stands where the store needs a folder, so neither the folder nor the temporary
  // file in it can be made, and the write fails before any rename.
  const std::string blocker = home.path() + "/not-a-folder";
  std::ofstream(blocker) << "x";
  UserDefaults defaults(blocker + "/defaults.json");
  defaults.setObject(json(1), "key");
  EXPECT_FALSE(defaults.synchronize());
  // The value stays in memory and the store is marked as changed again, so a later synchronize,
  // including the destructor's, tries once more.
  EXPECT_EQ(defaults.integerForKey("key"), 1);
}

TEST(UserDefaults, StandardDefaultsFollowTheApplicationHome) {
  std::string firstPath;
  {
    test::ScopedTemporaryHome first;
    UserDefaults::standardUserDefaults().setObject(json("first"), "who");
    firstPath = UserDefaults::standardUserDefaults().path();
    EXPECT_EQ(firstPath, first.path() + "/Library/Preferences/UserDefaults.json");
    {
      // A different home means a different path, and instances are kept by path, so this one
      // starts empty.
      test::ScopedTemporaryHome inner;
      EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey("who").is_null());
    }
    // Back in the first home, its store answers again.
    EXPECT_EQ(UserDefaults::standardUserDefaults().path(), firstPath);
    // "first" was never synchronised by this test; it is found because the first home's instance
    // was kept in memory while the inner home was current.
    EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey("who"), json("first"));
  }
  test::ScopedTemporaryHome second;
  EXPECT_NE(UserDefaults::standardUserDefaults().path(), firstPath);
  EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey("who").is_null());
}

TEST(UserDefaults, ThreadsWriteAndSynchronizeAtOnce) {
  test::ScopedTemporaryHome home;
  const std::string path = Folders::preferences() + "/threads.json";
  {
    UserDefaults defaults(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // t is captured by value because the loop goes on changing it while the threads run; the
      // store itself is shared by reference.
      threads.emplace_back([&, t] {
        for (int i = 0; i < 25; ++i) {
          defaults.setInteger(i, "t" + std::to_string(t) + "-" + std::to_string(i));
          // True for i = 0, 5, 10, 15 and 20, which makes 20 writes in all, mixed with the other
          // threads' changes.
          if (i % 5 == 0) {
            EXPECT_TRUE(defaults.synchronize());
          }
          (void)defaults.integerForKey("t0-0");
        }
      });
    }
    // The threads use the store by reference, so they must end before the block closes and
    // destroys it.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(defaults.synchronize());
  }
  // Four threads with 25 distinct keys each give 100. An older snapshot written over a newer one
  // would lose keys, which is why synchronize holds one lock across taking the text and writing
  // it.
  EXPECT_EQ(UserDefaults(path).dictionaryRepresentation().size(), 100u);
}

}  // namespace
}  // namespace platform
