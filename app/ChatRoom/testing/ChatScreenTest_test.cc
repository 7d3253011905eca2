// The chat screens' fixture itself: what one test leaves showing does not reach the next, and a
// picture named without a file fails the test that named it.

#include "app/ChatRoom/testing/ChatScreenTest.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

// One test of the fixture, run by hand: set up, `body`, torn down.
class OneChatScreenTest : public chatroom::test::ChatScreenTest {
 public:
  explicit OneChatScreenTest(std::function<void(OneChatScreenTest&)> body)
      : body_(std::move(body)) {}
  void run() {
    SetUp();
    body_(*this);
    TearDown();
  }
  using ChatScreenTest::window;

 private:
  void TestBody() override {}
  std::function<void(OneChatScreenTest&)> body_;
};

TEST(ChatScreenTestFixture, TakesOffWhatATestLeftShowing) {
  auto otherWindow = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
  auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 100, 30));
  OneChatScreenTest([&](OneChatScreenTest& test) {
    std::make_shared<UIAlertView>("提示", "left on screen", std::weak_ptr<UIAlertViewDelegate>(),
                                  std::optional<std::string>("确定"))
        ->show();
    auto sheet = std::make_shared<UIActionSheet>("", std::weak_ptr<UIActionSheetDelegate>(),
                                                 std::optional<std::string>("取消"), std::nullopt,
                                                 std::vector<std::string>{"a"});
    sheet->showInView(test.window.get());
    test.window->addSubview(field);
    field->becomeFirstResponder();
    otherWindow->makeKeyAndVisible();
  }).run();
  EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
  EXPECT_TRUE(UIActionSheet::visibleActionSheets().empty());
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_TRUE(otherWindow->hidden) << "a window a test kept alive no longer shows";
}

TEST(ChatScreenTestFixture, FailsATestThatNamesAPictureWithoutAFile) {
  EXPECT_NONFATAL_FAILURE(OneChatScreenTest([](OneChatScreenTest&) {
                            UIImage::imageNamed("no picture of this name");
                          }).run(),
                          "no picture of this name");
  // A picture with its file passes.
  OneChatScreenTest([](OneChatScreenTest&) { UIImage::imageNamed("title_bar_back"); }).run();
}

}  // namespace
