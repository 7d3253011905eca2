/*
 * Tests the name-field functions directly with a table of texts, then the whole screen through
 * simulated typing and taps. The fixture puts the screen on the home tab and counts the signed-in
 * notifications, while each test that registers sets the server's answer before it taps the
 * button. The checks then look at the requests sent, the alert shown, the stored values and the
 * screen on top of the navigation stack.
 */
#include "app/shell/MineMessageViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/PushClient.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;

// Written out instead of taken from kRegisterPath, so that a changed path there makes the tests
// fail.
constexpr const char* kRegister = "user/regist.do";
constexpr const char* kMineMessageViewControllerPushUpload = "appRegist/save.do";

TEST(MineMessageViewControllerNames, FieldKeepsItsPrefixAndTenLettersAtMost) {
  struct Case {
    const char* what;
    const char* text;
    int64_t lengthBefore;
    const char* shown;
    int64_t lengthAfter;
  };
  // Lengths include the three units of the prefix, so "名  Jo" counts 5. The emoji takes two UTF-16
  // units, which makes its text 7 long, and the cut at 5 removes both of them together.
  const Case cases[] = {
      {"a letter", "名  J", 3, "名  J", 4},
      {"Jo and a digit", "名  Jo1", 5, "名  Jo", 5},
      {"Jo and a blank", "名  Jo ", 5, "名  Jo", 5},
      {"a digit typed between letters: cut to the accepted length", "名  J1o", 5, "名  J1", 5},
      {"the last blank of the prefix deleted", "名 ", 3, "名  ", 3},
      {"every letter deleted", "名  ", 7, "名  ", 3},
      {"an eleventh letter", "名  Abcdefghijk", 13, "名  Abcdefghij", 13},
      {"ten letters", "名  Abcdefghij", 12, "名  Abcdefghij", 13},
      {"a digit after ten letters", "名  Abcdefghij1", 13, "名  Abcdefghij", 13},
      {"a pasted long name", "名  Abcdefghijklmnop", 3, "名  Abcdefghij", 13},
      {"everything selected and deleted", "", 9, "名  ", 3},
      {"cut into the prefix", "名", 9, "名  ", 3},
      {"a Chinese letter", "名  Jo李", 5, "名  Jo", 5},
      {"an emoji", "名  Jo\xF0\x9F\x98\x80", 5, "名  Jo", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // nameFieldText changes the length it is given, so each case works on its own copy.
    int64_t length = c.lengthBefore;
    std::string shown = MineMessageViewController::nameFieldText(c.text, "名  ", length);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(length, c.lengthAfter);
  }
  EXPECT_EQ(MineMessageViewController::nameOf("名  Anna"), "Anna");
  EXPECT_EQ(MineMessageViewController::nameOf("名  Ann "), "Ann");
  // Two units are fewer than the prefix has, so there is no name to return.
  EXPECT_EQ(MineMessageViewController::nameOf("名 "), "");
}

class MineMessageViewControllerTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    UIApplication::sharedApplication()->setDelegate(delegate);
    screen->mobil = "13911112222";
    home = showOnHomeTab(screen);
    // The observer captures the fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, [this](const platform::Notification&) { ++signedInPosts; },
        AppDelegate::kSignedInNotification);
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    AppScreenTest::TearDown();
  }
  std::shared_ptr<UITextField> given() { return field(MineMessageViewController::kGivenNameTag); }
  std::shared_ptr<UITextField> surname() { return field(MineMessageViewController::kSurnameTag); }
  std::shared_ptr<UITextField> password() { return field(MineMessageViewController::kPasswordTag); }
  // The prefixes are needed because nameOf drops the first three units whatever they are: a bare
  // "Anna" would be read as "a".
  void fill(const std::string& givenName, const std::string& familyName, const std::string& pass) {
    given()->setText("名  " + givenName);
    surname()->setText("姓  " + familyName);
    password()->setText(pass);
  }

  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<MineMessageViewController> screen = std::make_shared<MineMessageViewController>();
  std::shared_ptr<UINavigationController> home;
  int signedInPosts = 0;
};

TEST_F(MineMessageViewControllerTest, TypingKeepsTheNamesLatinAndCapitalisedOnLeaving) {
  ASSERT_TRUE(TestUser::type(*given(), "jo1 "));
  // The counter follows character by character: 4 after "j", 5 after "o", and then the digit and
  // the blank are each cut back to 5. Letters stay in lower case while the field is being edited.
  EXPECT_EQ(given()->text(), "名  jo");
  // Two deletions remove "o" and "j"; the third goes into the prefix, which comes back whole.
  ASSERT_TRUE(TestUser::deleteBackward(*given(), 3));
  EXPECT_EQ(given()->text(), "名  ") << "deleting into the prefix restores it";
  ASSERT_TRUE(TestUser::type(*given(), "jOHN"));
  // Typing here takes the focus from the given name, and that is what capitalises it.
  ASSERT_TRUE(TestUser::type(*surname(), "smITH"));
  EXPECT_EQ(given()->text(), "名  John") << "capitalised when the field was left";
  ASSERT_TRUE(TestUser::type(*password(), "aBc dEf"));
  // No other field takes the focus from the password, so its editing has to be ended by hand to
  // show that its text is not capitalised.
  screen->view()->endEditing(true);
  EXPECT_EQ(surname()->text(), "姓  Smith");
  EXPECT_EQ(password()->text(), "aBc dEf") << "the password is left alone";
  platform::uikit::Snapshot::writePNG(*window, artifactPath("details.png"), 2);
}

TEST_F(MineMessageViewControllerTest, PasswordsOfSixToTwelveAndLatinNamesAreSent) {
  // With every registration refused, no next screen is pushed, so all cases can run on the same
  // form.
  answer(kRegister, {{"success", false}});
  struct Case {
    const char* what;
    const char* given;
    const char* family;
    const char* password;
    const char* message;  // nullptr: sent
  };
  const Case cases[] = {
      {"5 characters", "Anna", "Smith", "abcde", "请正确输入密码"},
      {"6 characters", "Anna", "Smith", "abcdef", nullptr},
      {"12 characters", "Anna", "Smith", "abcdefghijkl", nullptr},
      {"13 characters", "Anna", "Smith", "abcdefghijklm", "请正确输入密码"},
      {"12 Chinese characters", "Anna", "Smith", "一二三四五六七八九十一二", nullptr},
      {"no given name", "", "Smith", "abcdef", "请输入密码或姓名请填写英文名"},
      {"a digit in the surname", "Anna", "Sm1th", "abcdef", "请输入密码或姓名请填写英文名"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closes the alert of the case before, so that the message read below belongs to this one.
    if (auto alert = shownAlert()) alert->dismissAlert();
    fill(c.given, c.family, c.password);
    // Requests add up over the loop, so each case compares with the count just before its own tap.
    const size_t before = requestsTo(kRegister).size();
    ASSERT_TRUE(tapButton("下一步"));
    settle();
    if (c.message) {
      EXPECT_EQ(requestsTo(kRegister).size(), before);
      EXPECT_EQ(alertMessage(), c.message);
    } else {
      ASSERT_EQ(requestsTo(kRegister).size(), before + 1);
      EXPECT_EQ(requestsTo(kRegister).back().field("passWord"), c.password);
      EXPECT_EQ(alertMessage(), "网络错误，请稍后重试") << "refused by the server";
    }
  }
}

TEST_F(MineMessageViewControllerTest, RegistrationStoresTheUserButLeavesSignInToTheChain) {
  answer(
      kRegister,
      {{"success", true},
       {"rows",
        {{"userId", 1003}, {"mobile", "13911112222"}, {"nickName", "Anna Smith"}, {"sex", "0"}}}});
  answer(kMineMessageViewControllerPushUpload, {{"success", true}});
  platform::PushClient::shared().signIn("reg-1003");
  drainRunLoop();
  // A known value from before the registration lets the check below prove that SignIn was left
  // alone.
  AppUserDefaults::setObject(0, AppUserDefaults::kSignIn);
  fill("Anna", "Smith", "secret1");
  ASSERT_TRUE(tapButton("女"));
  EXPECT_EQ(screen->manOrNv(), "0");
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests(kRegister, 1));
  ASSERT_TRUE(awaitRequests(kMineMessageViewControllerPushUpload, 1));
  const auto sent = requestsTo(kRegister)[0];
  EXPECT_EQ(sent.field("mobile"), "13911112222");
  EXPECT_EQ(sent.field("nickName"), "Anna Smith");
  EXPECT_EQ(sent.field("sex"), "0");
  ASSERT_EQ(screens->interestSelections.size(), 1u);
  // The screen on top must be the very one the factory made, not just one more screen on the
  // stack.
  EXPECT_EQ(home->topViewController(), screens->interestSelections[0]);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kUserId), 1003);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), 0);
  // The reply holds the id as a number and the upload sends it as text. It also shows that the
  // user was stored before the upload was put together.
  EXPECT_EQ(requestsTo(kMineMessageViewControllerPushUpload)[0].field("userId"), "1003");
  EXPECT_EQ(signedInPosts, 1);
}

TEST_F(MineMessageViewControllerTest, DefaultSexIsMaleAndAReplyWithoutUserStoresNothing) {
  // The reply is accepted but has no "userId", so no user can be made from it and finishSignUp
  // returns false.
  answer(kRegister, {{"success", true}, {"rows", {{"nickName", "Anna Smith"}}}});
  EXPECT_EQ(screen->manOrNv(), "1");
  ASSERT_TRUE(tapButton("女"));
  // Going to "女" and back shows that the tap itself sets "1" again; the initial value alone would
  // not prove that.
  ASSERT_TRUE(tapButton("男"));
  fill("Anna", "Smith", "secret1");
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests(kRegister, 1));
  EXPECT_EQ(requestsTo(kRegister)[0].field("sex"), "1");
  EXPECT_EQ(alertMessage(), "网络错误，请稍后重试");
  EXPECT_FALSE(AppUserDefaults::isSignedIn());
  EXPECT_EQ(signedInPosts, 0);
  EXPECT_TRUE(screens->interestSelections.empty());
}

TEST_F(MineMessageViewControllerTest, PasswordVisibilityToggles) {
  // Finding the button by its image also checks that the password starts hidden. The pointer is
  // kept, as the same search would fail once the image has changed.
  auto toggle = TestUser::find<UIButton>(*window, [](UIButton& b) {
    return b.currentImage() && b.currentImage()->name() == "密码不可见";
  });
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(password()->secureTextEntry);
  ASSERT_TRUE(TestUser::tap(*toggle));
  EXPECT_FALSE(password()->secureTextEntry);
  EXPECT_EQ(toggle->currentImage()->name(), "密码可见");
  ASSERT_TRUE(TestUser::tap(*toggle));
  EXPECT_TRUE(password()->secureTextEntry);
}

}  // namespace
