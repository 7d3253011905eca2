#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class UIViewController;
class UIWindow;

namespace platform::uikit::test {

// A fixture for tests of screens: a clean main run loop and application, and a visible key
// window of the screen's size with a white background; at the end the pictures named are
// checked and what the test left showing goes (endScreenTest), the window goes, and screen
// snapshots stop. Main thread.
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

// What every screen fixture does around a test, also those built on another base (the chat
// module's): at the start, forget the pictures named so far; at the end, fail the test for every
// picture it named that has no file (a test that hands made-up names forgets them), then take off
// what it left showing: the alerts and action sheets (dismissed with their cancel button), the
// first responder, the edit menu, and every window still alive is hidden, so that no later test
// reads or taps any of it. Main thread.
void beginScreenTest();
void endScreenTest();

}  // namespace platform::uikit::test
