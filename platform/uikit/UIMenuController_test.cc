/*
 * Takes the shared menu through one life: refused without items, shown, an item chosen, then
 * refused again once its target is gone.
 */
#include "platform/uikit/UIMenuController.h"

#include <gtest/gtest.h>

#include "platform/uikit/UIView.h"

namespace {

TEST(UIMenuController, ShowsWithItemsAndATargetAndRunsTheChosenItem) {
  UIMenuController& menu = UIMenuController::sharedMenuController();
  // The menu is one object for the whole process, so the test resets it at both ends.
  menu.resetForTest();
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  std::vector<std::string> chosen;

  menu.setTargetRect(CGRectMake(1, 2, 3, 4), view);
  menu.setMenuVisible(true, true);
  EXPECT_FALSE(menu.isMenuVisible());  // no items

  menu.menuItems = {std::make_shared<UIMenuItem>("复制", [&] { chosen.push_back("copy"); }),
                    std::make_shared<UIMenuItem>("删除", [&] {
                      chosen.push_back("delete");
                      // Clears the list that owns the running item, which performItem has to
                      // survive.
                      menu.menuItems.clear();
                    })};
  menu.setMenuVisible(true, true);
  ASSERT_TRUE(menu.isMenuVisible());
  EXPECT_EQ(menu.targetRect(), CGRectMake(1, 2, 3, 4));
  // An unknown title leaves the menu visible, so the next choice can still succeed.
  EXPECT_FALSE(menu.performItem("粘贴"));
  EXPECT_TRUE(menu.performItem("删除"));
  EXPECT_EQ(chosen, std::vector<std::string>{"delete"});
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_FALSE(menu.performItem("复制"));

  // A target that went away cannot be pointed at.
  menu.menuItems = {std::make_shared<UIMenuItem>("复制", [&] { chosen.push_back("copy"); })};
  // The test holds the last owner, so the menu's weak target expires here.
  view.reset();
  menu.setMenuVisible(true, false);
  EXPECT_FALSE(menu.isMenuVisible());
  menu.resetForTest();
}

}  // namespace
