/*
 * Checks the profile screen against canned server replies, first its two pure helpers and then the
 * whole screen inside a navigation controller. The fixture signs a user in, sets the record reply,
 * shows the screen and waits for the record request, so each screen test begins with a filled
 * form. Saves go through `save`, which fills the fields and triggers the save button's action, and
 * the outcome is read from the requests sent, the alert shown, the stored defaults and the
 * navigation stack.
 */
#include "app/shell/UserInfoViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using UserInfoViewControllerScreen = UserInfoViewController;

TEST(UserInfoViewControllerForm, NameSplitAndSexText) {
  // Each pair holds the given name first, then the surname. Only the first two words count: "Anna
  // Marie Smith" gives "Anna" and "Marie", and the third word is dropped.
  const std::pair<const char*, std::pair<std::string, std::string>> names[] = {
      {"Anna Smith", {"Anna", "Smith"}},
      {"Anna", {"Anna", ""}},
      {"Anna Marie Smith", {"Anna", "Marie"}},
      {"", {"", ""}},
  };
  for (const auto& [nick, split] : names)
    EXPECT_EQ(UserInfoViewControllerScreen::splitName(nick), split) << nick;
  // A JSON null, as in a record without a nickname, must give two empty parts instead of throwing.
  EXPECT_EQ(UserInfoViewControllerScreen::splitName(nullptr),
            (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(UserInfoViewControllerScreen::sexText(0), "女");
  EXPECT_EQ(UserInfoViewControllerScreen::sexText(1), "男");
  // Codes other than 0 and 1 read "保密"; 5 stands for a code outside the usual range.
  EXPECT_EQ(UserInfoViewControllerScreen::sexText(2), "保密");
  EXPECT_EQ(UserInfoViewControllerScreen::sexText(5), "保密");
}

class UserInfoViewControllerTest : public AppScreenTest {
 protected:
  // The reply is registered before the screen is shown, because showing it is what sends the
  // record request. It returns void because gtest's ASSERT macros need that, and a failed one
  // leaves only this function.
  void open(json record) {
    signIn(1001, "Anna Smith");
    answer(UserInfoViewControllerScreen::kRecordPath,
           {{"success", 1}, {"rows", std::move(record)}});
    nav = showOnHomeTab(screen);
    ASSERT_TRUE(awaitRequests(UserInfoViewControllerScreen::kRecordPath, 1));
    ASSERT_TRUE(screen->_surnameTF);
  }
  // Types into the fields as a person would and taps "保存".
  void save(const std::string& given, const std::string& surname, const std::string& signature) {
    // The record has already filled both names, so they are emptied before typing.
    screen->_nameTF->setText("");
    screen->_surnameTF->setText("");
    ASSERT_TRUE(TestUser::type(*screen->_nameTF, given));
    ASSERT_TRUE(TestUser::type(*screen->_surnameTF, surname));
    // The signature is set directly, not typed, so an overlong one reaches the check made on
    // saving.
    screen->_SignatureTV->setText(signature);
    screen->rightButtonClick();
  }
  std::string alertText() {
    auto alert = TestUser::presentedAlert();
    return alert ? alert->message : "";
  }
  void closeAlert() {
    if (auto alert = TestUser::presentedAlert()) TestUser::chooseAction(*alert, "确定");
  }

  // gtest builds a new fixture for each TEST_F, so no test sees another's screen or form.
  std::shared_ptr<UserInfoViewControllerScreen> screen =
      std::make_shared<UserInfoViewControllerScreen>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(UserInfoViewControllerTest, RecordFillsTheForm) {
  open({{"userId", 1001}, {"nickName", "Anna Smith"}, {"sex", 5}, {"introduction", "Hi there"}});
  EXPECT_EQ(requestsTo(UserInfoViewControllerScreen::kRecordPath)[0].field("userId"), "1001");
  EXPECT_EQ(screen->_nameTF->text(), "Anna");
  EXPECT_EQ(screen->_surnameTF->text(), "Smith");
  EXPECT_EQ(screen->_sexLabel->text(), "保密");
  EXPECT_EQ(screen->_SignatureTV->text(), "Hi there");
  // The picture is an artifact to look at; no expectation compares it.
  platform::uikit::Snapshot::writePNG(*window, artifactPath("profile.png"), 2);
}

TEST_F(UserInfoViewControllerTest, ARecordWithoutIdKeepsTheStoredOne) {
  // The record lacks "userId" and "sex": the id stored at sign-in must survive, while the nickname
  // is replaced by the record's.
  open({{"nickName", "Lin Wei"}});
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kUserId), 1001);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kNickName), "Lin Wei");
  EXPECT_EQ(screen->_sexLabel->text(), "女") << "no sex reads 0";
}

TEST_F(UserInfoViewControllerTest, SavingChecksLengthsAndSendsTheJoinedName) {
  open({{"userId", 1001}, {"nickName", "Anna Smith"}, {"sex", 1}});
  // A refused update leaves the screen open, which lets all the cases below run on the same form.
  answer(UserInfoViewControllerScreen::kUpdatePath, {{"success", 0}});
  struct Case {
    const char* what;
    std::string given, surname, signature;
    const char* message;  // nullptr: sent
  };
  // The limits are tested on both sides: 8 and 9 letters, 60 and 61 characters. A surname of two
  // blanks counts as empty.
  const Case cases[] = {
      {"8 letters", "Anna", "Abcdefgh", "", nullptr},
      {"9 letters", "Anna", "Abcdefghi", "", "最长8个字符"},
      {"60 characters", "Anna", "Smith", std::string(60, 'x'), nullptr},
      {"61 characters", "Anna", "Smith", std::string(61, 'x'), "最长60个字符"},
      {"no surname", "Anna", "  ", "", "姓不能为空"},
      {"a Chinese surname", "Anna", "李", "", "含有中文或中文字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case leaves its alert up, and `alertText` would read that one; before the first
    // case this does nothing.
    closeAlert();
    // Update requests add up over the loop, so each case compares with its own start: the first
    // goes from 0 to 1, the second stays at 1, the third goes from 1 to 2.
    const size_t before = requestsTo(UserInfoViewControllerScreen::kUpdatePath).size();
    save(c.given, c.surname, c.signature);
    if (c.message) {
      settle();
      EXPECT_EQ(requestsTo(UserInfoViewControllerScreen::kUpdatePath).size(), before);
      EXPECT_EQ(alertText(), c.message);
    } else {
      ASSERT_TRUE(awaitRequests(UserInfoViewControllerScreen::kUpdatePath, before + 1));
      EXPECT_EQ(alertText(), "修改失败");
    }
  }
  closeAlert();
  // The other accepted case has an empty signature and the refused ones stop before sending, so
  // one signature request remains.
  EXPECT_TRUE(requestsTo(UserInfoViewControllerScreen::kIntroductionPath).size() == 1u)
      << "only the 60-character one";
  EXPECT_EQ(nav->topViewController(), screen) << "a failed save keeps the screen";
}

TEST_F(UserInfoViewControllerTest, TrailingBlankIsDroppedAndSuccessStoresAndPops) {
  open({{"userId", 1001}, {"nickName", "Anna Smith"}, {"sex", 0}});
  answer(UserInfoViewControllerScreen::kUpdatePath,
         {{"success", 1}, {"rows", {{"userId", 1001}, {"nickName", "Anna Smith"}}}});
  // Opening already stored "Anna Smith"; overwriting it here proves that the name found at the end
  // was stored by the save.
  AppUserDefaults::setObject("Old Name", AppUserDefaults::kNickName);
  ASSERT_TRUE(TestUser::tap(*screen->_chooseSex));
  auto sheet = TestUser::presentedAlert();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(TestUser::chooseAction(*sheet, "保密"));
  // Lower-case names and a blank after the surname show that saving capitalises and trims: "anna"
  // and "smith " are sent as "Anna Smith".
  save("anna", "smith ", "   ");
  ASSERT_TRUE(awaitRequests(UserInfoViewControllerScreen::kUpdatePath, 1));
  const auto sent = requestsTo(UserInfoViewControllerScreen::kUpdatePath)[0];
  EXPECT_EQ(sent.field("nickName"), "Anna Smith");
  EXPECT_EQ(sent.field("sex"), "2");
  EXPECT_EQ(sent.field("introduction"), "") << "a blank signature is not sent";
  EXPECT_TRUE(requestsTo(UserInfoViewControllerScreen::kIntroductionPath).empty());
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kNickName), "Anna Smith");
  EXPECT_EQ(alertText(), "修改成功");
  closeAlert();
  // Closing the success alert takes the screen off the stack, so the run loop is drained before
  // the stack is checked.
  drainRunLoop();
  EXPECT_NE(nav->topViewController(), screen);
}

}  // namespace
