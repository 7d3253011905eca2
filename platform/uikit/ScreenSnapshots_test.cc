/*
 * Checks the numbered screen pictures three ways: recording switched on by code, by program
 * arguments, and through a whole application run until it terminates. The controllers' class names
 * reappear in the expected file names, so renaming SettingsScreen or Detail breaks the first test.
 * Recording state outlives a single test, and the file counts hold because `start` empties the
 * list.
 */
#include "platform/uikit/ScreenSnapshots.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

namespace fs = std::filesystem;
using platform::uikit::ScreenSnapshots;

// A settings-like list under a navigation bar.
class SettingsScreen : public UIViewController, public UITableViewDataSource {
 public:
  void viewDidLoad() override {
    setTitle("设置");
    view()->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
    navigationItem()->setRightBarButtonItem(
        std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemSearch, nullptr));
    table = std::make_shared<UITableView>(CGRectMake(0, 79, 375, 250));
    table->setDataSource(sharedAs<SettingsScreen>());
    view()->addSubview(table);
  }
  int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override { return 5; }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&,
                                                                  const NSIndexPath& ip) override {
    // Indexed by row without a check, so the number of titles must not fall below the 5 rows
    // reported above.
    static const char* const kTitles[] = {"账号安全", "通知设置", "邀请好友", "黑名单", "清除缓存"};
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "tab");
    cell->textLabel()->setText(kTitles[ip.row]);
    cell->accessoryType = UITableViewCellAccessoryDisclosureIndicator;
    return cell;
  }
  std::shared_ptr<UITableView> table;
};

class Detail : public UIViewController {
 public:
  void viewDidLoad() override {
    setTitle("详情");
    view()->backgroundColor = UIColor::whiteColor();
  }
};

class ScreenSnapshotsTest : public platform::uikit::test::ScreenTest {};

TEST_F(ScreenSnapshotsTest, WritesOnePicturePerScreenThatAppears) {
  std::string folder = artifactPath("screens");
  // Clears pictures left by an earlier run, so the files examined below come from this one.
  fs::remove_all(folder);
  ScreenSnapshots::start(folder, 2);

  auto settings = std::make_shared<SettingsScreen>();
  auto navigation = std::make_shared<UINavigationController>(settings);
  navigation->tabBarItem()->image = UIImage::imageNamed("wd5");
  navigation->tabBarItem()->selectedImage = UIImage::imageNamed("wd");
  navigation->tabBarItem()->badgeValue = "3";
  auto other = std::make_shared<UINavigationController>(std::make_shared<Detail>());
  other->tabBarItem()->title = "首页";
  auto tabs = std::make_shared<UITabBarController>();
  tabs->setViewControllers({other, navigation});
  // Selected before the tabs are shown, so the first screen to appear is SettingsScreen and not
  // the Detail in tab 0.
  tabs->setSelectedIndex(1);
  show(tabs);
  navigation->pushViewController(std::make_shared<Detail>(), true);
  // Stopping before the pop keeps the settings screen's return out of the recording. The list
  // survives the stop and still holds two entries.
  ScreenSnapshots::stop();
  navigation->popViewControllerAnimated(true);

  std::vector<std::string> files = ScreenSnapshots::writtenFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(fs::path(files[0]).filename(), "001-SettingsScreen.png");
  EXPECT_EQ(fs::path(files[1]).filename(), "002-Detail.png");
  std::shared_ptr<UIImage> first = UIImage::imageWithContentsOfFile(files[0]);
  ASSERT_NE(first, nullptr);
  // 375 points at 2 pixels per point.
  EXPECT_EQ(first->pixelWidth(), 750);
  EXPECT_EQ(first->scale(), 1);  // a file read back has no scale suffix
}

TEST_F(ScreenSnapshotsTest, SwitchIsReadFromTheProgramsArguments) {
  // With an argument count of 1 there is just the program name, which the search skips by starting
  // at index 1.
  const char* const none[] = {"palvor"};
  EXPECT_FALSE(ScreenSnapshots::startFromArguments(1, none));
  std::string folder = artifactPath("from-arguments");
  std::string joined = "--snapshot=" + folder;
  const char* const withEquals[] = {"palvor", joined.c_str()};
  EXPECT_TRUE(ScreenSnapshots::startFromArguments(2, withEquals));
  EXPECT_TRUE(ScreenSnapshots::isRecording());
  EXPECT_TRUE(fs::is_directory(folder));
}

// Builds its window on launch and quits on the next run-loop pass.
class QuickApp : public UIApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(UIApplication& app, const nlohmann::json&) override {
    window = std::make_shared<UIWindow>();
    window->makeKeyAndVisible();
    window->setRootViewController(std::make_shared<Detail>());
    // The posted closure holds a weak pointer, so a pending task does not keep the application
    // alive; if it is gone by then, nothing is terminated.
    std::weak_ptr<UIApplication> weak = app.sharedAs<UIApplication>();
    platform::RunLoop::main().post([weak] {
      if (auto application = weak.lock()) application->terminate();
    });
    return true;
  }
  void applicationWillTerminate(UIApplication&) override { terminated = true; }
  std::shared_ptr<UIWindow> window;
  bool terminated = false;
};

TEST_F(ScreenSnapshotsTest, ApplicationMainRunsTheLoopUntilTermination) {
  std::string folder = artifactPath("main");
  fs::remove_all(folder);
  // `argv` needs writable characters, so the arguments are std::string objects that outlive the
  // call. The closing null is not part of the count of 3.
  std::string program = "palvor", flag = "--snapshot";
  char* argv[] = {program.data(), flag.data(), folder.data(), nullptr};
  // The test shares ownership of the delegate, so its flag and window can be examined after
  // UIApplicationMain has returned.
  std::shared_ptr<QuickApp> app;
  int result = UIApplicationMain(3, argv, [&] {
    app = std::make_shared<QuickApp>();
    return app;
  });
  EXPECT_EQ(result, 0);
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(app->terminated);
  EXPECT_TRUE(app->window->isKeyWindow());
  // The Detail root is the one screen that appeared during the run.
  EXPECT_EQ(ScreenSnapshots::writtenFiles().size(), 1u);
}

}  // namespace
