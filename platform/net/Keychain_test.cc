/*
 * Exercises the password store through real files, in a temporary folder for each test. The
 * fixture removes that folder before and after, and modeOf reads back permission bits. The tests
 * point the store at paths whose folders may not exist yet, then check values, modes and refusals.
 */
#include "platform/net/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

using platform::Keychain;

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("keychain-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  static mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }

  std::filesystem::path folder;
};

TEST_F(KeychainTest, StoresUpdatesAndDeletesByServiceAndAccount) {
  Keychain keychain(folder / "Library" / "keychain.json");
  EXPECT_FALSE(keychain.passwordForService("velmora_sdk", "UUID_ECDEVICE").has_value());
  ASSERT_TRUE(keychain.setPassword("A1B2C3", "velmora_sdk", "UUID_ECDEVICE"));
  ASSERT_TRUE(keychain.setPassword("pw", "palvor", "passWord"));
  ASSERT_TRUE(keychain.setPassword("D4E5F6", "velmora_sdk", "UUID_ECDEVICE"));
  EXPECT_EQ(keychain.passwordForService("velmora_sdk", "UUID_ECDEVICE"), "D4E5F6");
  EXPECT_FALSE(keychain.passwordForService("velmora_sdk", "passWord").has_value());

  // Another instance on the same file sees the same store.
  Keychain again(keychain.file());
  EXPECT_EQ(again.passwordForService("palvor", "passWord"), "pw");

  EXPECT_TRUE(keychain.deletePasswordForService("velmora_sdk", "UUID_ECDEVICE"));
  // The second delete finds nothing and still reports true.
  EXPECT_TRUE(keychain.deletePasswordForService("velmora_sdk", "UUID_ECDEVICE"));
  // `again` was created before the deletes and sees them because each lookup reads the file.
  EXPECT_FALSE(again.passwordForService("velmora_sdk", "UUID_ECDEVICE").has_value());
  EXPECT_EQ(again.passwordForService("palvor", "passWord"), "pw");
}

TEST_F(KeychainTest, FileIsReadableOnlyByItsOwner) {
  mode_t previous = ::umask(0);  // the most permissive creation mask
  Keychain keychain(folder / "Library" / "keychain.json");
  // With a mask of 0 nothing narrows the modes from outside, so the ones checked below come from
  // the store's own calls. The result is kept in a variable so that the mask is restored before an
  // assertion can leave the test.
  bool stored = keychain.setPassword("secret", "palvor", "passWord");
  ::umask(previous);
  ASSERT_TRUE(stored);
  EXPECT_EQ(modeOf(keychain.file()), 0600u);
  EXPECT_EQ(modeOf(keychain.file().parent_path()), 0700u);
  // An update puts a new file in place, so its mode has to be checked again.
  ASSERT_TRUE(keychain.setPassword("other", "palvor", "passWord"));
  EXPECT_EQ(modeOf(keychain.file()), 0600u);
  // Only the store is left in the folder: no temporary file stays behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(keychain.file().parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(KeychainTest, UnreadableStoreCountsAsEmptyAndIsReplaced) {
  std::filesystem::create_directories(folder);
  {
    // The inner scope closes the stream, which flushes the text before the store reads it.
    std::ofstream out(folder / "keychain.json");
    out << "{not json";
  }
  Keychain keychain(folder / "keychain.json");
  EXPECT_FALSE(keychain.passwordForService("palvor", "passWord").has_value());
  ASSERT_TRUE(keychain.setPassword("pw", "palvor", "passWord"));
  EXPECT_EQ(keychain.passwordForService("palvor", "passWord"), "pw");
}

TEST_F(KeychainTest, RefusesWhatItCannotStore) {
  Keychain keychain(folder / "keychain.json");
  // Neither byte can occur in UTF-8, so serialising fails before a folder or file is made.
  EXPECT_FALSE(keychain.setPassword("\xff\xfe", "palvor", "passWord"));
  EXPECT_FALSE(keychain.passwordForService("palvor", "passWord").has_value());
  std::filesystem::create_directories(folder / "blocked.json");  // a folder where the file goes
  Keychain blocked(folder / "blocked.json");
  // A file cannot be renamed over a folder, so the last step of the write fails.
  EXPECT_FALSE(blocked.setPassword("pw", "palvor", "passWord"));
}

}  // namespace
