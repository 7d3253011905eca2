/*
 * Tests how the main bundle is found and how files are looked up in it, with real folders in a
 * temporary home. The settings and the working folder belong to the whole process, so the tests
 * put back or clear what they changed. The last test walks the "resources" setting through its
 * states to check that remembered answers are dropped in time.
 */
#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(Bundle, TheMainBundleIsTheRepositoryResourcesFolderFoundFromTheProgram) {
  // Neither the source-folder setting nor the working folder may help: only the program's path.
  const auto previousSource = Settings::overridden("source_dir");
  // An empty text makes the lookup skip the source folder, as if the setting were missing.
  Settings::set("source_dir", "");
  const fs::path working = fs::current_path();
  test::ScopedTemporaryHome elsewhere;
  // The temporary folder has no "resources" in it, so the last fallback finds nothing either.
  fs::current_path(elsewhere.path());

  const Bundle bundle = Bundle::mainBundle();

  // Everything is restored before the first assertion, since a failing ASSERT leaves the test at
  // once and later tests would run with the changed state. It also leaves the temporary folder
  // before `elsewhere` ends.
  fs::current_path(working);
  if (previousSource) {
    Settings::set("source_dir", *previousSource);
  } else {
    Settings::clear("source_dir");
  }
  ASSERT_FALSE(bundle.bundlePath().empty());
  EXPECT_EQ(fs::path(bundle.bundlePath()).filename(), "resources");
  EXPECT_TRUE(bundle.pathForResource(".palvor-resources", "").has_value());
}

TEST(Bundle, FindsExistingResourcesByNameTypeAndFolder) {
  test::ScopedTemporaryHome home;
  const fs::path resources = fs::path(home.path()) / "resources";
  fs::create_directories(resources / "VRLSDKBundle.bundle");
  std::ofstream(resources / "VRLSDKBundle.bundle" / "ServerAddr.xml") << "<ServerAddr/>";
  std::ofstream(resources / "busy.wav") << "RIFF";
  // This file really exists, so the lookups through ".." below find nothing because the path is
  // refused and not because the file is missing.
  std::ofstream(home.path() + "/outside.txt") << "secret";
  Settings::set("resources", resources.string());
  const Bundle bundle = Bundle::mainBundle();
  // The bundle holds its own copy of the path, so clearing the setting does not affect the lookups
  // that follow.
  Settings::clear("resources");

  EXPECT_EQ(bundle.bundlePath(), resources.string());
  EXPECT_EQ(bundle.pathForResource("busy", "wav"), (resources / "busy.wav").string());
  EXPECT_EQ(bundle.pathForResource("busy.wav", ""), (resources / "busy.wav").string());
  EXPECT_FALSE(bundle.pathForResource("ring", "wav").has_value());
  EXPECT_FALSE(bundle.pathForResource("", "wav").has_value());
  EXPECT_FALSE(bundle.pathForResource("../outside", "txt").has_value());
  EXPECT_FALSE(bundle.pathForResource("outside", "txt", "..").has_value());

  // A lookup accepts folders as well as files, which is how a sub-bundle's path is obtained.
  auto sdk = Bundle::bundleWithPath(*bundle.pathForResource("VRLSDKBundle", "bundle"));
  ASSERT_TRUE(sdk.has_value());
  EXPECT_TRUE(sdk->pathForResource("ServerAddr", "xml").has_value());
  EXPECT_FALSE(sdk->pathForResource("ServerAddr_SandBox", "xml").has_value());
  EXPECT_EQ(bundle.pathForResource("ServerAddr", "xml", "VRLSDKBundle.bundle"),
            sdk->pathForResource("ServerAddr", "xml"));
  EXPECT_FALSE(Bundle::bundleWithPath(home.path() + "/missing.bundle").has_value());
}

// The folder is read on every picture lookup; each change of the setting, and a folder that
// appears or goes under the same setting, must still be seen by the next lookup.
TEST(Bundle, TheMainBundleFollowsEveryChangeOfTheResourcesSetting) {
  test::ScopedTemporaryHome home;
  const fs::path first = fs::path(home.path()) / "first";
  const fs::path second = fs::path(home.path()) / "second";
  fs::create_directories(first);
  const std::string fromProgram = Bundle::mainBundle().bundlePath();
  // If both were the same folder, the comparisons below could not tell a followed setting from an
  // ignored one.
  ASSERT_NE(fromProgram, first.string());

  const uint64_t before = Settings::changes();
  Settings::set("resources", first.string());
  EXPECT_GT(Settings::changes(), before);
  EXPECT_EQ(Bundle::mainBundle().bundlePath(), first.string());
  // `second` does not exist yet. Creating and removing it below leaves the setting untouched, so
  // these steps fail if the lookup remembers an answer while the setting has a value.
  Settings::set("resources", second.string());
  EXPECT_EQ(Bundle::mainBundle().bundlePath(), fromProgram) << "a missing folder is passed over";
  fs::create_directories(second);
  EXPECT_EQ(Bundle::mainBundle().bundlePath(), second.string());
  fs::remove_all(second);
  EXPECT_EQ(Bundle::mainBundle().bundlePath(), fromProgram);
  Settings::set("resources", first.string());
  EXPECT_EQ(Bundle::mainBundle().bundlePath(), first.string());
  const uint64_t beforeClear = Settings::changes();
  // The setting is empty again, so the lookup falls back to the folder beside the program, and the
  // raised count makes it read the setting once more.
  Settings::clear("resources");
  EXPECT_GT(Settings::changes(), beforeClear);
  EXPECT_EQ(Bundle::mainBundle().bundlePath(), fromProgram);
}

}  // namespace
}  // namespace platform
