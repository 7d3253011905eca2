/*
 * Drives the profile form through the real chat home and navigation stack, with a recorded engine
 * call in place of a server. SetUp seeds the shared state so that the home pushes the form; the
 * tests then edit it, save, and feed the engine's answer back through the client callback table.
 * Each checks both sides of a save: what the screen shows and what the shared state holds.
 */
#include "app/ChatRoom/PersonInfoViewController.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "app/ChatRoom/MainViewController.h"
#include "app/ChatRoom/testing/ChatScreenTest.h"
#include "engine/client/ECError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// The profile form over the chat home, as the home pushes it when the engine asks for a profile.
class PersonInfoTest : public chatroom::test::ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
    shared.setNickName("老林");
    // Sex 0 means not chosen, so a test that wants a save to go through has to tap a sex button
    // first.
    shared.setSex(0);
    shared.setBirth("1990-01-01");
    shared.setSign("读书");
    // Set before the home exists: the flag is what makes the home push the form while settle runs.
    shared.isNeedSetData = true;
    device();
    home = std::make_shared<MainViewController>();
    navigation = std::make_shared<UINavigationController>(home);
    window->setRootViewController(navigation);
    settle();
  }
  void dropScreens() override {
    // The shared state outlives the test, and a flag left on would make a later test's home push
    // the form too.
    DemoGlobalClass::sharedInstance().isNeedSetData = false;
    home.reset();
    navigation.reset();
  }
  // Null when another screen is on top, so the result also tells whether the form is still open.
  std::shared_ptr<PersonInfoViewController> form() {
    return std::dynamic_pointer_cast<PersonInfoViewController>(navigation->topViewController());
  }
  // Dismisses what it reads, so the next call reports only the warnings raised since.
  std::vector<std::string> alertMessages() {
    std::vector<std::string> messages;
    for (const auto& alert : UIAlertView::visibleAlertViews()) {
      if (alert->title != "警告") continue;  // the form's own alerts only
      messages.push_back(alert->title + "/" + alert->message);
      alert->dismissWithClickedButtonIndex(0, false);
    }
    return messages;
  }
  // Saves and lets the engine answer `code` (200: accepted, with data version 7).
  void saveAndAnswer(int code) {
    form()->saveBtnClicked();
    const unsigned int clientNo = core_.lastCall("setPersonInfo")->clientNo;
    fireAndDeliver([clientNo, code](const ClientCallbackInterface& table) {
      table.onSetPersonInfo(clientNo, code, code == 200 ? 7 : 0);
    });
    settleAll();
  }

  std::shared_ptr<MainViewController> home;
  std::shared_ptr<UINavigationController> navigation;
};

TEST_F(PersonInfoTest, AppearsOnceWithoutABackButtonFilledFromTheSharedState) {
  std::shared_ptr<PersonInfoViewController> shown = form();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title(), "个人信息");
  EXPECT_TRUE(shown->navigationItem()->hidesBackButton);
  EXPECT_EQ(shown->navigationItem()->leftBarButtonItem(), nullptr);
  EXPECT_EQ(shown->_nickNameField->text(), "老林");
  EXPECT_EQ(shown->_birthField->text(), "1990-01-01");
  EXPECT_EQ(shown->_signField->text(), "读书");
  // The stored sex is 0, so neither mark is lit.
  EXPECT_FALSE(shown->_sexMale->highlighted);
  EXPECT_FALSE(shown->_sexFemale->highlighted);
  // Asked again while it is on top: no second form.
  platform::NotificationCenter::defaultCenter().postNotificationName(
      DeviceDelegateHelper::kNeedInputName);
  settle();
  // Two screens: the home and a single form.
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

TEST_F(PersonInfoTest, NicknameIsCheckedBeforeSexAndBlanksPass) {
  form()->_nickNameField->setText("");
  form()->saveBtnClicked();
  EXPECT_EQ(alertMessages(), (std::vector<std::string>{"警告/请输入昵称"}));
  // Blanks count as a nickname, so the next warning is about the sex, which also shows the order
  // of the checks.
  form()->_nickNameField->setText("  ");
  form()->saveBtnClicked();  // stored sex 0: a choice is needed
  EXPECT_EQ(alertMessages(), (std::vector<std::string>{"警告/请选择性别"}));
  // Neither refused attempt reached the engine.
  EXPECT_FALSE(core_.lastCall("setPersonInfo"));

  // A tap on the button itself covers the path from its tag through chageModeBtn to the check
  // marks.
  ASSERT_TRUE(TestUser::tap(*form()->sexButton(2)));
  EXPECT_TRUE(form()->_sexFemale->highlighted);
  EXPECT_FALSE(form()->_sexMale->highlighted);
  form()->_signField->setText("爱读书");
  saveAndAnswer(200);
  // The nickname goes out untrimmed, and the birthday is the seeded one, still in its field.
  EXPECT_EQ(core_.lastCall("setPersonInfo")->arguments,
            (std::vector<std::string>{"  ", "2", "1990-01-01", "爱读书"}));
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  EXPECT_EQ(shared.nickName(), "  ");
  EXPECT_EQ(shared.sex(), 2);
  EXPECT_EQ(shared.sign(), "爱读书");
  EXPECT_EQ(shared.dataVersion(), 7u);
  EXPECT_FALSE(shared.isNeedSetData);
  EXPECT_EQ(navigation->topViewController(), home);  // it does not come back
  // Asks the home directly once more; with isNeedSetData cleared it pushes nothing.
  home->popNameInputAlertView();
  EXPECT_EQ(navigation->topViewController(), home);
}

TEST_F(PersonInfoTest, PickerSitsAtItsPlaceAndWritesTheBirthday) {
  std::shared_ptr<PersonInfoViewController> shown = form();
  // The delegate methods are called by hand in the order a text field calls them, so the test
  // needs no keyboard.
  ASSERT_TRUE(shown->textFieldShouldBeginEditing(*shown->_birthField));
  shown->textFieldDidBeginEditing(*shown->_birthField);
  ASSERT_TRUE(shown->_datepicker);
  EXPECT_EQ(shown->_datepicker->frame(), CGRectMake(0, 352, 320, 216));
  EXPECT_EQ(shown->_datepicker->datePickerMode, UIDatePickerModeDate);
  // The field is filled as soon as the picker opens, before the user touches it.
  EXPECT_EQ(shown->_birthField->text(), PersonInfoViewController::getDateStr(platform::Date::now()));
  const auto birthday = PersonInfoViewController::getDate("1988-08-08");
  ASSERT_TRUE(birthday);
  // Acts as the user turning the wheels, so the new date has to arrive through changeDate.
  shown->_datepicker->userSetDate(*birthday);
  EXPECT_EQ(shown->_birthField->text(), "1988-08-08");
  window->layoutIfNeeded();
  const std::string folder = platform::uikit::test::artifactsFolder();
  EXPECT_TRUE(platform::uikit::Snapshot::writePNG(*window, folder + "/profile_picker.png", 2));
  shown->keyboardHide();
  EXPECT_FALSE(shown->_datepicker);
  // Closing the picker keeps the chosen date in the field.
  EXPECT_EQ(shown->_birthField->text(), "1988-08-08");
}

TEST_F(PersonInfoTest, FailureShowsTheCodeAndKeepsTheFormAndTheSharedState) {
  // A sex is chosen so that the save gets past the form's checks and the failure comes from the
  // engine.
  ASSERT_TRUE(TestUser::tap(*form()->sexButton(1)));
  saveAndAnswer(171137);
  ASSERT_TRUE(form());
  std::shared_ptr<ProgressHUD> hud = ProgressHUD::HUDForView(*form()->view());
  ASSERT_TRUE(hud);
  // Code and description are joined by a carriage return, not a line feed.
  EXPECT_EQ(hud->labelText, "errorCode:171137\rerrorDescription:请求超时");
  EXPECT_EQ(hud->mode, ProgressHUDModeText);
  // The tap set the form's sex to 1, yet the shared value is still the seeded 0.
  EXPECT_EQ(DemoGlobalClass::sharedInstance().sex(), 0);
  EXPECT_TRUE(DemoGlobalClass::sharedInstance().isNeedSetData);
}

TEST(ErrorCodeText, DescriptionFollowsOnlyWhenThereIsOne) {
  ECError bare = ECError::errorWithCode(171137);
  // Emptied by hand, because errorWithCode may fill in a description of its own.
  bare.errorDescription.clear();
  EXPECT_EQ(ErrorCodeText::of(bare), "errorCode:171137");
  // The "%@" has to come through unchanged, which shows that the description is not used as a
  // format string.
  ECError described = ECError::errorWithNSError(171139, "名字含%@");
  EXPECT_EQ(ErrorCodeText::of(described), "errorCode:171139\rerrorDescription:名字含%@");
}

}  // namespace
