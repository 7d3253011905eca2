/*
 * Puts the shared main-thread state (run loop, application, windows, alerts, first responder) into
 * a known condition around a test of screens. SetUp clears it and shows a fresh key window;
 * TearDown first checks the named pictures and takes down what is showing, then releases the
 * window and clears the state again. In between, a test shows a controller and turns the run loop
 * by hand.
 */
#include "platform/uikit/testing/ScreenTest.h"

#include <chrono>
#include <filesystem>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/MissingPictures.h"
#include "platform/uikit/ScreenSnapshots.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace platform::uikit::test {
namespace {

constexpr auto kGenerousTimeout = std::chrono::seconds(10);
// Bounds drainRunLoop, so that a block that keeps posting itself or a repeating timer cannot hang
// a test.
constexpr int kDrainPasses = 100;

}  // namespace

std::string artifactsFolder() {
#ifdef PALVOR_BUILD_DIR
  std::filesystem::path folder = std::filesystem::path(PALVOR_BUILD_DIR) / "artifacts";
#else
  std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "artifacts";
#endif
  // The error_code overload does not throw, and its result is not looked at: a folder that could
  // not be made shows up when the picture is written.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder.string();
}

void beginScreenTest() { forgetMissingPictures(); }

void endScreenTest() {
  std::string missing;
  for (const std::string& name : missingPictures()) missing += " \"" + name + "\"";
  // EXPECT rather than ASSERT, so a missing picture fails the test and the clearing below still
  // runs.
  EXPECT_TRUE(missing.empty()) << "pictures named that resources/ has no file of:" << missing;
  for (const auto& alert : UIAlertView::visibleAlertViews()) {
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
  }
  for (const auto& sheet : UIActionSheet::visibleActionSheets()) {
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
  }
  if (UIResponder* responder = UIResponder::currentFirstResponder()) {
    responder->resignFirstResponder();
  }
  UIMenuController::sharedMenuController().resetForTest();
  // TearDown calls this before it releases its own window, so that one is hidden as well.
  for (UIWindow* left : UIWindow::windows()) left->hidden = true;
}

void ScreenTest::SetUp() {
  beginScreenTest();
  RunLoop::main().resetForTest();
  UIApplication::sharedApplication()->resetForTest();
  window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
  window->backgroundColor = UIColor::whiteColor();
  window->makeKeyAndVisible();
}

void ScreenTest::TearDown() {
  endScreenTest();
  ScreenSnapshots::stop();
  window.reset();
  // The resets come last because the dismissals and the end of the window may themselves leave
  // work on the run loop.
  RunLoop::main().resetForTest();
  UIApplication::sharedApplication()->resetForTest();
}

void ScreenTest::show(const std::shared_ptr<UIViewController>& controller) {
  window->setRootViewController(controller);
}

bool ScreenTest::runUntil(const std::function<bool()>& predicate) {
  return RunLoop::main().runUntil(predicate, kGenerousTimeout);
}

void ScreenTest::drainRunLoop() {
  // Stops at the first pass for which runOnce returns false, or after 100 passes.
  for (int i = 0; i < kDrainPasses && RunLoop::main().runOnce(); ++i) {
  }
}

std::string ScreenTest::artifactPath(const std::string& name) const {
  // Null when no test is running; the folder is then "uikit" instead of the suite's name.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder = std::filesystem::path(artifactsFolder()) /
                                 (info ? std::string(info->test_suite_name()) : "uikit");
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return (folder / name).string();
}

}  // namespace platform::uikit::test
