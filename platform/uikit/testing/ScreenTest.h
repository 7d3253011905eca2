#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

class UIViewController;
class UIWindow;

namespace platform::uikit::test {

// A fixture for tests of screens: a clean main run loop and application, and a visible key
// window of the screen's size with a white background; at the end every alert is dismissed,
// the first responder resigns, the window goes, and screen snapshots stop. Main thread.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes `controller` the window's root (it appears at once).
  void show(const std::shared_ptr<UIViewController>& controller);
  // Runs main run-loop passes until `predicate` holds (false after a generous time-out).
  bool runUntil(const std::function<bool()>& predicate);
  // Runs the passes that are due now: posted blocks (completions, layout) and due timers.
  void drainRunLoop();
  // A file path for a picture the test writes, under the build tree's "artifacts" folder
  // (created), named after the test.
  std::string artifactPath(const std::string& name) const;

  std::shared_ptr<UIWindow> window;
};

// The folder test pictures go to: the build tree's "artifacts" folder.
std::string artifactsFolder();

}  // namespace platform::uikit::test
