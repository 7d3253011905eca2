/*
 * Checks the keyboard through its real views on a screen 375 wide. The fixture puts a keyboard of
 * its own into the window and records what reaches the delegate as a list of strings. One test
 * finds keys by position, fires them and reads the last entry of that list; the other moves the
 * pages and the indicator in turn and checks that the other one follows.
 */
#include "app/ChatRoom/CustomEmojiView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/ChatRoom/CommonTools.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

class KeyLog : public CustomEmojiViewDelegate {
 public:
  void emojiBtnInput(int64_t index) override { keys.push_back(std::to_string(index)); }
  void backspaceText() override { keys.push_back("delete"); }
  void emojiSendBtn(UIButton& /*button*/) override { keys.push_back("send"); }
  std::vector<std::string> keys;
};

class CustomEmojiViewTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The 320 passed here differs from the screen's 375 on purpose of the first check below, which
    // expects the keyboard to take the screen's width.
    keyboard = CustomEmojiView::create(CGRectMake(0, 451, 320, 216));
    window->addSubview(keyboard);
    // The keyboard keeps only a weak pointer, so the fixture's own log member is what keeps the
    // receiver alive.
    keyboard->delegate = log;
  }

  // The key of the page scroll view whose frame holds `point` (content coordinates).
  std::shared_ptr<UIButton> keyAt(CGPoint point) {
    for (const auto& view : keyboard->pagesForTest()->subviews()) {
      // The cast passes over subviews that are not buttons.
      auto key = std::dynamic_pointer_cast<UIButton>(view);
      if (key && CGRectContainsPoint(key->frame(), point)) return key;
    }
    return nullptr;
  }

  std::shared_ptr<CustomEmojiView> keyboard;
  std::shared_ptr<KeyLog> log = std::make_shared<KeyLog>();
};

TEST_F(CustomEmojiViewTest, KeysReportTheirIndexesAndTheDeletePlaceStaysFree) {
  EXPECT_EQ(keyboard->frame(), CGRectMake(0, 451, 375, 216));
  const double W = 375;
  struct Case {
    int64_t page;
    int row, column;
    const char* key;
  };
  // Page p's place (row, column) holds index 27 p + 7 row + column.
  const Case cases[] = {{0, 0, 0, "0"}, {1, 0, 0, "27"}, {6, 1, 1, "170"}, {3, 2, 3, "98"}};
  for (const Case& c : cases) {
    // The point lies 5 to the right of and 5 below the key's top left corner. For page 3, row 2,
    // column 3 that is x = 1125 + 160 + 5 = 1290 and y = 100, and the key there must report 81 +
    // 14 + 3 = 98.
    auto key = keyAt(
        CGPointMake(c.page * W + std::floor(c.column * 40 * W / 320 + 20) + 5, c.row * 40 + 20));
    ASSERT_TRUE(key) << c.key;
    // The event is sent to the key directly, since keys on later pages lie outside the visible
    // part of the scroll view.
    key->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(log->keys.back(), c.key);
    EXPECT_EQ(key->titleForState(UIControlStateNormal),
              CommonTools::getExpressionStrById(key->tag));
  }
  // After index 170 the last page has no more emoji.
  EXPECT_FALSE(keyAt(CGPointMake(6 * W + std::floor(2 * 40 * W / 320 + 20) + 5, 60)));
  // The last place of the last row is the delete key's on every page, the last one included.
  for (int64_t page : {0, 6}) {
    auto remove = keyAt(CGPointMake(page * W + W * 260 / 320 + 5, 140));
    ASSERT_TRUE(remove);
    // Having no title tells the delete key from an emoji key at the same place.
    EXPECT_FALSE(remove->titleForState(UIControlStateNormal));
    remove->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(log->keys.back(), "delete");
  }
  ASSERT_TRUE(TestUser::tap(*keyboard->sendKeyForTest()));
  EXPECT_EQ(log->keys.back(), "send");

  // Without a delegate the tap must still land on the send key but add nothing to the log.
  keyboard->delegate.reset();
  const size_t count = log->keys.size();
  ASSERT_TRUE(TestUser::tap(*keyboard->sendKeyForTest()));
  EXPECT_EQ(log->keys.size(), count);
}

TEST_F(CustomEmojiViewTest, PagesAndIndicatorFollowEachOther) {
  auto pages = keyboard->pagesForTest();
  // 780 is about 2.08 page widths, so page 2 is the nearest one.
  ASSERT_TRUE(TestUser::drag(*pages, CGPointMake(2 * 375 + 30, 0)));
  drainRunLoop();
  EXPECT_EQ(keyboard->indicatorForTest()->currentPage(), 2);

  keyboard->indicatorForTest()->setCurrentPage(4);
  // Setting the page from code does not stand for a touch, so the event that pageTurn() listens to
  // is sent by hand.
  keyboard->indicatorForTest()->sendActionsForControlEvents(UIControlEventValueChanged);
  drainRunLoop();
  EXPECT_EQ(pages->contentOffset().x, 4 * 375);
}

}  // namespace
