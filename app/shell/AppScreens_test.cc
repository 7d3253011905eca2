/*
 * Checks what the static calls of AppScreens answer when nothing is installed, when the installed
 * object overrides none of the feed's makers, and when it overrides them. The fixture diverts the
 * log into a vector, so a missing screen shows both as null or false and as a counted line. Log
 * sink and installed screens are global state, which TearDown resets for the next test.
 */
#include "app/shell/AppScreens.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/shell/testing/RecordingChatModule.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/UIViewController.h"

namespace {

class AppScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::Log::setSink(
        [this](platform::Log::Level, const std::string& line) { lines.push_back(line); });
  }
  // The sink installed by SetUp captures this fixture, so it must be replaced before the fixture
  // is destroyed.
  void TearDown() override {
    platform::Log::setSink(previous_);
    AppScreens::install(nullptr);
  }
  std::vector<std::string> lines;

 private:
  platform::Log::Sink previous_;
};

// Screens that make none of the feed's screens.
class TabsOnly : public AppScreens {
 public:
  std::shared_ptr<UIViewController> makeTabRoot(int64_t) override { return nullptr; }
  std::shared_ptr<UIViewController> makeInterestingSelectViewController() override {
    return nullptr;
  }
  bool isXiaoZhiTiaoViewController(const UIViewController&) const override { return false; }
};

TEST_F(AppScreensTest, AMissingMakerLogsOneLineEach) {
  UIViewController screen;
  // With nothing installed the static functions log; with TabsOnly the base class defaults do.
  // Four calls must give four lines either way, so no call logs twice.
  for (bool installed : {false, true}) {
    AppScreens::install(installed ? std::make_shared<TabsOnly>() : nullptr);
    lines.clear();
    EXPECT_EQ(AppScreens::hostPage(7), nullptr);
    EXPECT_EQ(AppScreens::reportViewController(7), nullptr);
    EXPECT_FALSE(AppScreens::isHostPageScreen(screen));
    EXPECT_EQ(AppScreens::xiaoZhiTiao(5, 7, "Amy", true), nullptr);
    EXPECT_EQ(lines.size(), 4u) << "installed " << installed;
  }
}

TEST_F(AppScreensTest, InstalledMakersGetTheUser) {
  auto screens = std::make_shared<app::test::TestAppScreens>();
  AppScreens::install(screens);
  auto page = AppScreens::hostPage(42, NSIndexPath{0, 3});
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(AppScreens::isHostPageScreen(*page));
  EXPECT_NE(AppScreens::reportViewController(9), nullptr);
  EXPECT_FALSE(AppScreens::isHostPageScreen(UIViewController()));
  EXPECT_EQ(screens->hostPageIds, std::vector<nlohmann::json>{42});
  EXPECT_EQ(screens->reportedIds, std::vector<nlohmann::json>{9});
  // An empty log shows that no fallback ran.
  EXPECT_TRUE(lines.empty());
}

}  // namespace
