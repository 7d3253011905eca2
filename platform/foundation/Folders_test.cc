/*
 * Checks where the folders lie, which source names the home, and that temporary homes nest and
 * clean up after themselves.
 */
#include "platform/foundation/Folders.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(Folders, FoldersLieUnderTheHomeAndExist) {
  test::ScopedTemporaryHome home;
  EXPECT_EQ(Folders::home(), home.path());
  EXPECT_EQ(Folders::documents(), home.path() + "/Documents");
  EXPECT_EQ(Folders::caches(), home.path() + "/Library/Caches");
  EXPECT_EQ(Folders::preferences(), home.path() + "/Library/Preferences");
  EXPECT_EQ(Folders::preferencesPath(), Folders::preferences());
  EXPECT_EQ(Folders::temporary(), home.path() + "/tmp");
  // The paths are compared above; this checks that asking for them also left directories on disk.
  for (const std::string& folder :
       {Folders::documents(), Folders::caches(), Folders::preferences(), Folders::temporary()}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
}

TEST(Folders, TheEnvironmentNamesTheHomeWhenNoSettingDoes) {
  test::ScopedTemporaryHome scratch;
  const std::string fromEnvironment = scratch.path() + "/env-home";
  // The temporary home is in force through this setting, which must go before the environment
  // variable is consulted.
  Settings::clear("home");
  setenv("PALVOR_HOME", fromEnvironment.c_str(), 1);
  EXPECT_EQ(Folders::home(), fromEnvironment);
  EXPECT_EQ(Folders::caches(), fromEnvironment + "/Library/Caches");
  // Both are put back: the variable would otherwise reach later tests in this process.
  unsetenv("PALVOR_HOME");
  Settings::set("home", scratch.path());
}

TEST(Folders, ScopedHomesNestAndCleanUp) {
  std::string outerPath;
  std::string innerPath;
  {
    test::ScopedTemporaryHome outer;
    outerPath = outer.path();
    {
      test::ScopedTemporaryHome inner;
      innerPath = inner.path();
      EXPECT_NE(innerPath, outerPath);
      EXPECT_EQ(Folders::home(), innerPath);
    }
    // Ending the inner scope must bring back the outer home, not merely clear the setting.
    EXPECT_EQ(Folders::home(), outerPath);
    EXPECT_FALSE(fs::exists(innerPath));
  }
  EXPECT_FALSE(fs::exists(outerPath));
  // Once the last scope ends no override may remain, or later tests would be pointed at a deleted
  // folder.
  EXPECT_FALSE(Settings::overridden("home").has_value());
}

}  // namespace
}  // namespace platform
