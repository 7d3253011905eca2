/*
 * Exercises alert controllers, alert views and action sheets through a simulated user, checking
 * which handlers or delegate calls run, in what order, and what is left on screen. The three
 * suites share one fixture that puts a plain controller on screen. Events are gathered as strings,
 * so a whole sequence is compared at once and an unexpected extra call fails the test.
 */
#include "platform/uikit/UIAlertController.h"

#include <gtest/gtest.h>

#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// Gives alerts a controller to be presented from and sheets a view to be shown in. The suite names
// below are aliases of this class, so a change here reaches all three.
class Alerts : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    screen = std::make_shared<UIViewController>();
    show(screen);
  }
  std::shared_ptr<UIViewController> screen;
};

using UIAlertControllerTest = Alerts;
using UIAlertViewTest = Alerts;
using UIActionSheetTest = Alerts;

TEST_F(UIAlertControllerTest, ChosenActionRunsItsHandlerAfterTheAlertIsGone) {
  auto alert = UIAlertController::alertControllerWithTitle("清除缓存", "是否清除缓存",
                                                           UIAlertControllerStyleAlert);
  std::vector<std::string> ran;
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel,
                                                  [&](UIAlertAction&) { ran.push_back("取消"); }));
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyleDefault,
                                                  [&](UIAlertAction&) {
                                                    ran.push_back("确定");
                                                    // A handler may present the next alert.
                                                    EXPECT_EQ(screen->presentedViewController(), nullptr);
                                                  }));
  screen->presentViewController(alert, true);
  ASSERT_EQ(TestUser::presentedAlert(), alert);
  std::vector<std::string> shown = TestUser::textsIn(*window);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "是否清除缓存"), shown.end());

  // An unknown title is refused and must leave the alert up, because the next choice needs it.
  EXPECT_FALSE(TestUser::chooseAction(*alert, "不存在"));
  EXPECT_TRUE(TestUser::chooseAction(*alert, "确定"));
  // An exact match also proves that the cancel handler stayed silent.
  EXPECT_EQ(ran, (std::vector<std::string>{"确定"}));
  EXPECT_EQ(TestUser::presentedAlert(), nullptr);
  EXPECT_EQ(alert->view()->superview(), nullptr);
}

// Goes through the button itself, covering the closure that loadView attaches to it.
TEST_F(UIAlertControllerTest, AButtonTapChoosesItsAction) {
  auto alert = UIAlertController::alertControllerWithTitle("提示", "清除成功",
                                                           UIAlertControllerStyleAlert);
  int ran = 0;
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyleDefault,
                                                  [&](UIAlertAction&) { ++ran; }));
  screen->presentViewController(alert, false);
  auto button = TestUser::find<UIButton>(*alert->view());
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(TestUser::tap(*button));
  EXPECT_EQ(ran, 1);
}

// Serves as delegate for both alert kinds and writes events as text, such as "clicked 1". A
// dismissal entry gains " visible" if the alert still reports itself shown, so matching "dismissed
// 1" proves that the flag was cleared before the delegate was told.
class AlertRecorder : public UIAlertViewDelegate, public UIActionSheetDelegate {
 public:
  void alertViewClickedButtonAtIndex(UIAlertView&, int64_t index) override {
    events.push_back("clicked " + std::to_string(index));
  }
  void alertViewDidDismissWithButtonIndex(UIAlertView& alert, int64_t index) override {
    events.push_back("dismissed " + std::to_string(index) + (alert.isVisible() ? " visible" : ""));
  }
  void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, int64_t index) override {
    events.push_back("sheet " + sheet.buttonTitleAtIndex(index));
  }
  std::vector<std::string> events;
};

TEST_F(UIAlertViewTest, CancelIsButtonZeroAndAClickTellsThenDismisses) {
  // The alert holds its delegate weakly, so this local has to live as long as events are expected.
  auto recorder = std::make_shared<AlertRecorder>();
  auto alert = std::make_shared<UIAlertView>("提示", "您确定要退出当前账号吗", recorder,
                                             "取消", std::vector<std::string>{"确定"});
  // This style gives a single field at index 0, which the typing step below needs.
  alert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  alert->show();
  ASSERT_EQ(TestUser::alertViews(), (std::vector<std::shared_ptr<UIAlertView>>{alert}));
  EXPECT_EQ(alert->window(), window.get());
  ASSERT_TRUE(TestUser::type(*alert->textFieldAtIndex(0), "群名片"));

  EXPECT_TRUE(TestUser::chooseButton(*alert, 1));
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"clicked 1", "dismissed 1"}));
  EXPECT_TRUE(TestUser::alertViews().empty());
  // The field and its text outlast the dismissal, so input can still be read afterwards.
  EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "群名片");
  EXPECT_FALSE(TestUser::chooseButton(*alert, 0));  // gone
}

// With one destructive, two other and one cancel button, the indices are 0, then 1 and 2, then 3.
TEST_F(UIActionSheetTest, DestructiveComesFirstAndCancelLast) {
  auto recorder = std::make_shared<AlertRecorder>();
  auto sheet = std::make_shared<UIActionSheet>("", recorder, "取消", "删除",
                                               std::vector<std::string>{"复制", "回复"});
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  // The new button takes index 3 and pushes cancel from 3 to 4.
  EXPECT_EQ(sheet->addButtonWithTitle("举报"), 3);
  EXPECT_EQ(sheet->cancelButtonIndex(), 4);
  sheet->showInView(screen->view().get());
  ASSERT_EQ(TestUser::actionSheets().size(), 1u);
  auto reply = TestUser::find<UIButton>(*sheet, [](UIButton& b) { return b.currentTitle() == "回复"; });
  ASSERT_NE(reply, nullptr);
  EXPECT_TRUE(TestUser::tap(*reply));
  // The click is the sole entry, since the recorder does not override the sheet's dismissal calls.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"sheet 回复"}));
  EXPECT_TRUE(TestUser::actionSheets().empty());
}

}  // namespace
