/*
 * Drives the registration screen as a user would, by tapping its label and buttons, against a
 * scripted server and a clock that moves only when told to. Each test starts with the screen
 * showing and a valid number filled in, scripts the answers for the two paths, then checks the
 * label, the busy flag, the alerts and the requests that arrived. Holding the server's replies
 * opens the gap between request and answer, in which second taps and edits to the number are
 * tried.
 */
#include "app/shell/IphoneZhuCeViewController.h"

#include <gtest/gtest.h>

#include "app/shell/MineMessageViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/SmsCodeCountdown.h"
#include "app/shell/XieYeViewController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

using namespace std::chrono_literals;
using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;

// Spelled out instead of taken from the class, so that a path changed there makes these tests
// fail.
constexpr const char* kCodeRequest = "valid/queryByMobileCode.do";
constexpr const char* kCodeCheck = "valid/checkValidCode.do";

class IphoneZhuCeViewControllerTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The screen has to be shown before its field is filled, because the fields exist only once
    // viewDidLoad has run.
    home = showOnHomeTab(screen);
    field(IphoneZhuCeViewController::kPhoneTag)->setText("13911112222");
  }
  bool tapCodeLabel() { return TestUser::tap(*screen->_yanZhengLablel); }
  std::string label() { return screen->_yanZhengLablel->text(); }

  std::shared_ptr<IphoneZhuCeViewController> screen = std::make_shared<IphoneZhuCeViewController>();
  std::shared_ptr<UINavigationController> home;
};

TEST_F(IphoneZhuCeViewControllerTest, ResendCountdownAllowsOneRequestAtATime) {
  answer(kCodeRequest, {{"success", true}});
  EXPECT_EQ(label(), "获取验证码");
  EXPECT_FALSE(screen->isYanZhengSuccess());
  // Steps: a tap on the label, or ticks of the one-second clock; then the label, the flag and
  // the requests sent so far.
  struct Step {
    const char* what;
    // A negative value neither taps nor ticks; the step only checks what the steps before it left
    // behind.
    int ticks;  // 0: a tap
    const char* label;
    bool flag;
    size_t requests;
  };
  // With the reply held back the first request stays pending, so the second tap falls in the time
  // before the countdown starts.
  server.holdReplies();
  const Step before[] = {
      {"a tap requests a code", 0, "获取验证码", true, 1},
      {"a tap while requesting sends nothing", 0, "获取验证码", true, 1},
  };
  for (const Step& step : before) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(tapCodeLabel());
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    EXPECT_EQ(label(), step.label);
    EXPECT_EQ(screen->isYanZhengSuccess(), step.flag);
    EXPECT_EQ(requestsTo(kCodeRequest).size(), step.requests);
  }
  // The cursor is already in the code field although the server has not answered yet.
  EXPECT_TRUE(field(IphoneZhuCeViewController::kCodeTag)->isFirstResponder());
  server.releaseReplies();
  settle();
  // The count starts at 60; one tick gives 59 and 59 more give 0, where the flag is still set.
  // Only the 61st tick restores the label and allows a new request.
  const Step counting[] = {
      {"accepted: 60", -1, "60", true, 1},
      {"a tap while counting sends nothing", 0, "60", true, 1},
      {"one tick", 1, "59", true, 1},
      {"59 more ticks reach 0", 59, "0", true, 1},
      {"a tap at 0 sends nothing", 0, "0", true, 1},
      {"the 61st tick ends it", 1, "获取验证码", false, 1},
      {"no tick changes it now", 3, "获取验证码", false, 1},
      {"a tap requests again, and it is accepted", 0, "60", true, 2},
  };
  for (const Step& step : counting) {
    SCOPED_TRACE(step.what);
    if (step.ticks == 0) {
      ASSERT_TRUE(tapCodeLabel());
      settle();
    } else if (step.ticks > 0) {
      // Advances one second at a time, so that each tick is run before the next one falls due.
      for (int i = 0; i < step.ticks; ++i) clock.advanceAndRun(1s);
    }
    // Only the last step sends anything new, so only there is a second request waited for.
    if (step.requests == 2) {
      ASSERT_TRUE(awaitRequests(kCodeRequest, 2));
    }
    EXPECT_EQ(label(), step.label);
    EXPECT_EQ(screen->isYanZhengSuccess(), step.flag);
    EXPECT_EQ(requestsTo(kCodeRequest).size(), step.requests);
  }
  EXPECT_EQ(requestsTo(kCodeRequest)[0].field("mobile"), "13911112222");
  EXPECT_EQ(requestsTo(kCodeRequest)[0].field("validType"), "0");
}

// Goes through three ways to get no code: a refusal, whose message is shown; a 502 reply, which
// shows no alert; and a malformed number, which is never sent. After each of the first two the
// label can be tapped again at once.
TEST_F(IphoneZhuCeViewControllerTest, RefusedOrLostRequestsAllowAnother) {
  answer(kCodeRequest, {{"success", false}, {"message", "该手机号已注册"}});
  ASSERT_TRUE(tapCodeLabel());
  ASSERT_TRUE(awaitRequests(kCodeRequest, 1));
  EXPECT_EQ(alertMessage(), "该手机号已注册");
  EXPECT_FALSE(screen->isYanZhengSuccess());
  EXPECT_EQ(label(), "获取验证码");
  // Dismissed so that the later check for no alert speaks of the failed request alone.
  shownAlert()->dismissAlert();

  server.setHandler(kCodeRequest, [](const testbed::AppServerRequest&) {
    testbed::AppServerReply broken;
    broken.status = 502;
    return broken;
  });
  ASSERT_TRUE(tapCodeLabel());
  ASSERT_TRUE(awaitRequests(kCodeRequest, 2));
  EXPECT_FALSE(screen->isYanZhengSuccess());
  EXPECT_FALSE(shownAlert());

  // Ten digits, one short of a mobile number; the request count therefore stays at 2.
  field(IphoneZhuCeViewController::kPhoneTag)->setText("1391111222");
  ASSERT_TRUE(tapCodeLabel());
  settle();
  EXPECT_EQ(requestsTo(kCodeRequest).size(), 2u);
  EXPECT_EQ(alertMessage(), "手机号码输入错误");
}

TEST_F(IphoneZhuCeViewControllerTest, CheckedCodeLeadsOnWithTheNumberItWasCheckedWith) {
  answer(kCodeRequest, {{"success", true}});
  answer(kCodeCheck, {{"success", false}});
  ASSERT_TRUE(tapCodeLabel());
  ASSERT_TRUE(awaitRequests(kCodeRequest, 1));
  // Takes the label from 60 to 59. The tick after the refusal must then give 58, which shows that
  // the refusal neither stopped nor restarted the count.
  clock.advanceAndRun(1s);

  // An empty code is still sent; a refusal leaves the countdown running.
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests(kCodeCheck, 1));
  EXPECT_EQ(requestsTo(kCodeCheck)[0].field("validCode"), "");
  EXPECT_TRUE(requestsTo(kCodeCheck)[0].hasField("validCode"));
  EXPECT_EQ(alertMessage(), "手机验证码输入错误");
  shownAlert()->dismissAlert();
  clock.advanceAndRun(1s);
  EXPECT_EQ(label(), "58");
  EXPECT_TRUE(screen->isYanZhengSuccess());

  answer(kCodeCheck, {{"success", true}});
  field(IphoneZhuCeViewController::kCodeTag)->setText("123456");
  server.holdReplies();
  ASSERT_TRUE(tapButton("下一步"));
  // Counts requests to both paths: one for the code and two checks. Waiting for the third makes
  // sure the old number has been sent before the field is changed.
  ASSERT_TRUE(server.waitForRequests(3, std::chrono::seconds(10)));
  field(IphoneZhuCeViewController::kPhoneTag)->setText("13933334444");  // changed meanwhile
  server.releaseReplies();
  settle();
  auto details = std::dynamic_pointer_cast<MineMessageViewController>(home->topViewController());
  ASSERT_TRUE(details);
  EXPECT_EQ(details->mobil, "13911112222");
  // Three further seconds would have brought a running countdown to 55.
  clock.advanceAndRun(3s);
  EXPECT_EQ(label(), "58") << "the countdown stopped where it was";
  EXPECT_TRUE(screen->isYanZhengSuccess());
}

TEST_F(IphoneZhuCeViewControllerTest, CountdownEndedAndCheckRefusedAllowsANewCode) {
  answer(kCodeRequest, {{"success", true}});
  answer(kCodeCheck, {{"success", false}});
  ASSERT_TRUE(tapCodeLabel());
  ASSERT_TRUE(awaitRequests(kCodeRequest, 1));
  // Sixty ticks bring the label to 0 and the 61st clears the flag. The refusal that follows must
  // not set it again, or the user could not ask for another code.
  for (int i = 0; i < 61; ++i) clock.advanceAndRun(1s);
  EXPECT_FALSE(screen->isYanZhengSuccess());
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests(kCodeCheck, 1));
  EXPECT_FALSE(screen->isYanZhengSuccess());
}

TEST_F(IphoneZhuCeViewControllerTest, AgreementLinkOpensTheAgreement) {
  EXPECT_TRUE(home->isNavigationBarHidden());
  platform::uikit::Snapshot::writePNG(*window, artifactPath("registration.png"), 2);
  ASSERT_TRUE(tapButton("《用户协议》"));
  EXPECT_TRUE(std::dynamic_pointer_cast<XieYeViewController>(home->topViewController()));
  // The agreement shows the navigation bar, so the check after the pop proves that viewWillAppear
  // hides it anew and not just the first time.
  EXPECT_FALSE(home->isNavigationBarHidden());
  platform::uikit::Snapshot::writePNG(*window, artifactPath("agreement.png"), 2);
  home->popViewControllerAnimated(false);
  EXPECT_TRUE(home->isNavigationBarHidden());
}

}  // namespace
