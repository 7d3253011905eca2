/*
 * Types into one field low on the screen and one high up, and follows how far the manager moves
 * the screen's view. The manager is one shared object that outlives each test, so the fixture
 * resets it both before and after.
 */
#include "platform/uikit/KeyboardManager.h"

#include <gtest/gtest.h>

#include "platform/uikit/TestUser.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/internal/Keyboard.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::Keyboard;
using platform::uikit::TestUser;

class KeyboardManagerTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    KeyboardManager::sharedManager().resetForTest();
    screen = std::make_shared<UIViewController>();
    show(screen);
    // Ends at y 600, low enough for the keyboard to cover; the other field ends at 140.
    low = std::make_shared<UITextField>(CGRectMake(20, 560, 335, 40));
    high = std::make_shared<UITextField>(CGRectMake(20, 100, 335, 40));
    screen->view()->addSubview(low);
    screen->view()->addSubview(high);
  }
  void TearDown() override {
    ScreenTest::TearDown();
    KeyboardManager::sharedManager().resetForTest();
  }

  std::shared_ptr<UIViewController> screen;
  std::shared_ptr<UITextField> low;
  std::shared_ptr<UITextField> high;
};

TEST_F(KeyboardManagerTest, KeepsTheEditedFieldItsDistanceAboveTheKeyboard) {
  KeyboardManager& manager = KeyboardManager::sharedManager();
  manager.setEnable(true);
  manager.keyboardDistanceFromTextField = 15;
  ASSERT_TRUE(TestUser::type(*low, "a"));
  const CGFloat keyboardTop = 667 - Keyboard::kHeight;
  // 600 is the field's bottom at rest (560 + 40), so the view moves up by what the bottom and the
  // distance overshoot the keyboard's top.
  EXPECT_EQ(manager.movedDistance(), 600 + 15 - keyboardTop);
  // The same rule seen on screen: the moved field's bottom plus 15 meets the keyboard.
  EXPECT_EQ(low->convertRectToView(low->bounds(), nullptr).origin.y + 40 + 15, keyboardTop);

  // A field already above the keyboard needs no move.
  ASSERT_TRUE(TestUser::type(*high, "b"));
  // The keyboard stays up between the fields, so this comes from the new field being placed, not
  // from a hide.
  EXPECT_EQ(manager.movedDistance(), 0);
  ASSERT_TRUE(TestUser::type(*low, "c"));
  EXPECT_GT(manager.movedDistance(), 0);

  // Ending the edit hides the keyboard, and that puts the view back.
  low->resignFirstResponder();
  EXPECT_EQ(manager.movedDistance(), 0);
  EXPECT_EQ(screen->view()->frame().origin.y, 0);
}

TEST_F(KeyboardManagerTest, SwitchedOffItMovesNothingAndPutsAMovedViewBack) {
  KeyboardManager& manager = KeyboardManager::sharedManager();
  ASSERT_TRUE(TestUser::type(*low, "a"));
  EXPECT_EQ(screen->view()->frame().origin.y, 0);
  // The keyboard is already up, so switching on has to place the field at once, without a new
  // notification.
  manager.setEnable(true);
  EXPECT_GT(manager.movedDistance(), 0);
  manager.setEnable(false);
  EXPECT_EQ(screen->view()->frame().origin.y, 0);
}

TEST_F(KeyboardManagerTest, ATapOutsideEndsEditingWhenAsked) {
  KeyboardManager& manager = KeyboardManager::sharedManager();
  manager.setEnable(true);
  ASSERT_TRUE(TestUser::type(*high, "a"));
  // Falls between the two fields, which end at 140 and start at 560, so neither of them takes the
  // tap.
  TestUser::tapAt(*window, CGPointMake(187, 400));
  EXPECT_TRUE(high->isFirstResponder());

  // Set while the keyboard is up, so the recogniser must be attached right away for the next tap
  // to count.
  manager.setShouldResignOnTouchOutside(true);
  TestUser::tapAt(*window, CGPointMake(187, 400));
  EXPECT_FALSE(high->isFirstResponder());
  EXPECT_FALSE(Keyboard::isVisible());
}

}  // namespace
