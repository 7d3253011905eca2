#include "platform/foundation/Bundle.h"

#include <unistd.h>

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
  Settings::set("source_dir", "");
  const fs::path working = fs::current_path();
  test::ScopedTemporaryHome elsewhere;
  fs::current_path(elsewhere.path());

  const Bundle bundle = Bundle::mainBundle();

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
  std::ofstream(home.path() + "/outside.txt") << "secret";
  Settings::set("resources", resources.string());
  const Bundle bundle = Bundle::mainBundle();
  Settings::clear("resources");

  EXPECT_EQ(bundle.bundlePath(), resources.string());
  EXPECT_EQ(bundle.pathForResource("busy", "wav"), (resources / "busy.wav").string());
  EXPECT_EQ(bundle.pathForResource("busy.wav", ""), (resources / "busy.wav").string());
  EXPECT_FALSE(bundle.pathForResource("ring", "wav").has_value());
  EXPECT_FALSE(bundle.pathForResource("", "wav").has_value());
  EXPECT_FALSE(bundle.pathForResource("../outside", "txt").has_value());
  EXPECT_FALSE(bundle.pathForResource("outside", "txt", "..").has_value());

  auto sdk = Bundle::bundleWithPath(*bundle.pathForResource("VRLSDKBundle", "bundle"));
  ASSERT_TRUE(sdk.has_value());
  EXPECT_TRUE(sdk->pathForResource("ServerAddr", "xml").has_value());
  EXPECT_FALSE(sdk->pathForResource("ServerAddr_SandBox", "xml").has_value());
  EXPECT_EQ(bundle.pathForResource("ServerAddr", "xml", "VRLSDKBundle.bundle"),
            sdk->pathForResource("ServerAddr", "xml"));
  EXPECT_FALSE(Bundle::bundleWithPath(home.path() + "/missing.bundle").has_value());
}

}  // namespace
}  // namespace platform
