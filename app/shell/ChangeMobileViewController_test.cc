/*
 * Drives both steps of the phone change through the real screens against a scripted server. Each
 * test queues answers by path, taps as a user would, then checks the requests sent, the alerts,
 * the top screen and the stored number. The fixture signs in and stores the old number before
 * showing anything, because step 1 draws that number when its view loads. Request counts add up
 * over a test, so a second check is awaited as number 2.
 */
#include "app/shell/ChangeMobileViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/SetUpViewController.h"
#include "app/shell/SuccessChangeMobileViewController.h"
#include "app/shell/ZhangHaoSeriutyViewController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using platform::uikit::TestUser;

constexpr const char* kCodePath = "valid/queryByMobileCode.do";
constexpr const char* kCheckPath = ChangeMobileViewController::kCheckPath;
constexpr const char* kChangePath = SuccessChangeMobileViewController::kChangePath;

// The road from the settings: settings, security, step 1.
class ChangeMobileViewControllerTest : public AppScreenTest {
 protected:
  // Builds the stack settings, security, step 1 without animation. The security screen matters: it
  // lets a test tell a return to the settings from a plain step back.
  void SetUp() override {
    AppScreenTest::SetUp();
    signIn(1001);
    AppUserDefaults::setObject("13911112222", AppUserDefaults::kMobile);
    nav = showOnHomeTab(settings);  // the home tab's root stands for the me tab's
    nav->pushViewController(std::make_shared<ZhangHaoSeriutyViewController>(), false);
    nav->pushViewController(step1, false);
    drainRunLoop();
  }
  // Null while any other kind of screen is on top, so asserting it proves that step 2 was pushed.
  std::shared_ptr<SuccessChangeMobileViewController> step2() {
    return std::dynamic_pointer_cast<SuccessChangeMobileViewController>(nav->topViewController());
  }

  std::shared_ptr<SetUpViewController> settings = std::make_shared<SetUpViewController>();
  std::shared_ptr<ChangeMobileViewController> step1 =
      std::make_shared<ChangeMobileViewController>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(ChangeMobileViewControllerTest, StepOneUsesTheStoredNumberAndOneRequestAtATime) {
  EXPECT_FALSE(field(ChangeMobileViewController::kPhoneTag)) << "no field holds a number";
  platform::uikit::Snapshot::writePNG(*window, artifactPath("step1.png"), 2);
  // Holding the replies keeps the first request open during the second tap; with an instant answer
  // the label could be free again and the test would prove nothing.
  server.holdReplies();
  ASSERT_TRUE(TestUser::tap(*step1->_yanZhengLablel));
  ASSERT_TRUE(TestUser::tap(*step1->_yanZhengLablel));
  ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
  answer(kCodePath, {{"success", false}, {"message", "发送失败"}});
  server.releaseReplies();
  settle();
  // Two taps, one request: the second fell while the first was unanswered.
  ASSERT_EQ(requestsTo(kCodePath).size(), 1u);
  EXPECT_EQ(requestsTo(kCodePath)[0].field("mobile"), "13911112222");
  EXPECT_EQ(requestsTo(kCodePath)[0].field("validType"), "1");
  EXPECT_EQ(alertMessage(), "发送失败");
  shownAlert()->dismissAlert();
  EXPECT_FALSE(step1->isYanZhengSuccess()) << "a refusal frees the label at once";

  // A refused check must leave step 1 on top and usable, which the second tap on the same button
  // shows. The alert carries the screen's own text, as this answer has no message.
  answer(kCheckPath, {{"success", false}});
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests(kCheckPath, 1));
  EXPECT_EQ(alertMessage(), ChangeMobileViewController::kBadCode);
  shownAlert()->dismissAlert();
  answer(kCheckPath, {{"success", true}});
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests(kCheckPath, 2));
  ASSERT_TRUE(step2());
}

TEST_F(ChangeMobileViewControllerTest, StepTwoChangesTheCheckedNumberAfterTheReplyOnly) {
  answer(kCheckPath, {{"success", true}});
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests(kCheckPath, 1));
  auto screen = step2();
  ASSERT_TRUE(screen);
  auto number = field(ChangeMobileViewController::kPhoneTag);
  ASSERT_TRUE(number);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("step2.png"), 2);

  // Tapped with the number row still empty, so the complaint must come from the number and not
  // from the code.
  ASSERT_TRUE(tapButton("完成"));
  EXPECT_EQ(alertMessage(), SuccessChangeMobileViewController::kBadNumber) << "no number seen";
  shownAlert()->dismissAlert();

  answer(kCodePath, {{"success", true}});
  number->setText("15822223333");
  ASSERT_TRUE(TestUser::tap(*screen->_yanZhengLablel));
  ASSERT_TRUE(awaitRequests(kCodePath, 1));
  // Step 2 asks with "0" where step 1 asked with "1", since the new number does not belong to an
  // account yet.
  EXPECT_EQ(requestsTo(kCodePath)[0].field("validType"), "0");

  // Opens a gap between sending the check and its answer, in which the field is changed. The check
  // and the change must both carry 15822223333, the number the code was sent to, and never
  // 17800001111.
  server.holdReplies();
  ASSERT_TRUE(tapButton("完成"));
  ASSERT_TRUE(server.waitForRequests(server.requests().size(), std::chrono::seconds(5)));
  number->setText("17800001111");  // typed after the check was sent
  answer(kChangePath, {{"success", true}});
  server.releaseReplies();
  ASSERT_TRUE(awaitRequests(kCheckPath, 2));
  EXPECT_EQ(requestsTo(kCheckPath)[1].field("mobile"), "15822223333");
  // The stack drops step 2, step 1 and the security screen in one go.
  EXPECT_EQ(nav->topViewController(), settings) << "back at the settings at once";
  ASSERT_TRUE(awaitRequests(kChangePath, 1));
  EXPECT_EQ(requestsTo(kChangePath)[0].field("mobile"), "15822223333");
  EXPECT_EQ(requestsTo(kChangePath)[0].field("userId"), "1001");
  // The stored number follows only a successful change; the next test covers the refused one.
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kMobile), "15822223333");
}

// The code check passes and only the change itself is refused, so the stored number can be kept
// only by waiting for that last reply.
TEST_F(ChangeMobileViewControllerTest, ARefusedChangeKeepsTheOldNumber) {
  answer(kCheckPath, {{"success", true}});
  answer(kCodePath, {{"success", true}});
  answer(kChangePath, {{"success", false}});
  ASSERT_TRUE(tapButton("下一步"));
  ASSERT_TRUE(awaitRequests(kCheckPath, 1));
  ASSERT_TRUE(step2());
  field(ChangeMobileViewController::kPhoneTag)->setText("15822223333");
  ASSERT_TRUE(TestUser::tap(*step2()->_yanZhengLablel));
  ASSERT_TRUE(awaitRequests(kCodePath, 1));
  ASSERT_TRUE(tapButton("完成"));
  ASSERT_TRUE(awaitRequests(kChangePath, 1));
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kMobile), "13911112222");
}

}  // namespace
