// Login, logout and the connection state on the fake core.
#include <gtest/gtest.h>

#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECLoginInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVAudioSession.h"
#include "platform/uikit/UIAlertView.h"

namespace {

// authType keeps its default here, so a test that wants another login type sets it on the returned
// value.
ECLoginInfo tokenLogin(const std::string& name) {
  ECLoginInfo info;
  info.username = name;
  info.appKey = "appkey";
  info.appToken = "apptoken";
  return info;
}

// Each test drives the device against the fake core: login() starts a request, answer() plays the
// core's connect callback, and clock_ moves time forward for the delayed refusals. code_ and
// description_ hold what the latest completion delivered, so a test reads them right after the
// step that should have run it.
class ECDeviceLogin : public FakeCoreDeviceTest {
 protected:
  // Logs in; the completion's code ends in `code` (-1 until it runs).
  void login(const ECLoginInfo& info) {
    // Reset before the call, not after it: a completion that ran inside login() would then show up
    // as a changed code_, which the refusals test checks for.
    code_ = -1;
    description_.clear();
    device()->login(info, [this](const ECError& error) {
      code_ = error.errorCode;
      description_ = error.errorDescription;
    });
  }
  void answer(int reason, const std::string& json) {
    // The text is captured by copy because the callback may run after answer()'s argument is gone;
    // the pointer given to onConnect is good for as long as the closure lives.
    fireAndDeliver([reason, json](const ClientCallbackInterface& table) {
      table.onConnect(1, reason, json.c_str());
    });
  }

  int64_t code_ = -1;
  std::string description_;
};

TEST_F(ECDeviceLogin, RefusalsCompleteAfterHalfASecondOnTheCallingThread) {
  struct Case {
    const char* what;
    ECLoginInfo info;
    int64_t code;  // 0: accepted
    const char* description;
  };
  // The name starts with g on purpose. Both the type check and the name check answer 170012, so
  // the description is what shows that the type was looked at first.
  ECLoginInfo type2 = tokenLogin("g1001");
  type2.authType = 2;
  ECLoginInfo noToken = tokenLogin("1001");
  noToken.appToken.clear();
  ECLoginInfo noPassword = tokenLogin("1001");
  noPassword.authType = kLoginAuthTypePassword;
  // The pairs pin the edges of the rules: 64 characters pass and 65 do not, a small g is refused
  // and a capital G is accepted.
  const Case cases[] = {
      {"type 2 before any name check", type2, 170012, "不支持该登陆类型，具体参考LoginAuthType"},
      {"type 1 without token", noToken, 170002, "请检查参数"},
      {"type 3 without password", noPassword, 170002, "请检查参数"},
      {"64 characters", tokenLogin(std::string(64, 'a')), 0, ""},
      {"65 characters", tokenLogin(std::string(65, 'a')), 170012, "用户名长度不能超过64位"},
      {"leading g", tokenLogin("g1001"), 170012, "用户名不支持关键字‘g’"},
      {"leading G", tokenLogin("G1001"), 0, ""},
      {"mail address", tokenLogin("a.b@example.com"), 170012, "只允许输入英文和数字"},
      {"other characters", tokenLogin("10-01"), 170012, "只允许输入英文和数字"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake core lives through the whole loop and the accepted cases add calls to it, so the
    // check compares with the count before this login instead of with zero.
    const size_t loginsBefore = core_.callsOf("login").size();
    login(c.info);
    EXPECT_EQ(code_, -1);  // never inside the call
    // An accepted login stays unanswered here, so code_ remains -1 and there is no half second to
    // wait for.
    if (c.code == 0) {
      EXPECT_EQ(core_.callsOf("login").size(), loginsBefore + 1);
      continue;
    }
    // Splitting the wait into 499 ms and 1 ms proves the delay from both sides: still silent at
    // 499, finished at exactly 500.
    clock_.advanceAndRun(std::chrono::milliseconds(499));
    EXPECT_EQ(code_, -1);
    clock_.advanceAndRun(std::chrono::milliseconds(1));
    EXPECT_EQ(code_, c.code);
    EXPECT_EQ(description_, c.description);
    // A refused login must not reach the core, not even after the delay has run out.
    EXPECT_EQ(core_.callsOf("login").size(), loginsBefore);
  }
}

TEST_F(ECDeviceLogin, SendsTheLoginWithTheModeTheCoreKnows) {
  ECLoginInfo info = tokenLogin("1001");
  info.mode = 5;
  login(info);
  std::optional<FakeCore::Call> sent = core_.lastCall("login");
  // Stops the test before the empty optional would be dereferenced.
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->arguments[0], "1001");
  EXPECT_EQ(sent->arguments[1], "apptoken");
  EXPECT_EQ(sent->arguments[2], "appkey");
  EXPECT_EQ(sent->arguments[3], "2");         // a phone
  EXPECT_EQ(sent->arguments[4].size(), 15u);  // the device identifier
  EXPECT_EQ(sent->arguments[5], "1");         // Wi-Fi
  EXPECT_EQ(sent->arguments[6], "1");         // mode 5 sent as 1
  EXPECT_EQ(sent->arguments[7], "1");
  // Mode 2 arrives unchanged, which shows that the 1 sent for mode 5 is a replacement and not a
  // constant.
  info.mode = 2;
  login(info);
  EXPECT_EQ(core_.lastCall("login")->arguments[6], "2");
  // The key joins app key and user name with '#', so two accounts of one app keep separate message
  // versions.
  EXPECT_EQ(device()->versionKey, "appkey#1001");
  EXPECT_EQ(ECShareData::sharedInstance().curMsgVerKey(), "appkey#1001_curversion");
}

TEST_F(ECDeviceLogin, ACoreRefusalCompletesWithItsCodeAfterHalfASecond) {
  // The core refuses in the return value of its login call, so no onConnect is played; the
  // completion still takes the same half second as the local refusals.
  core_.setResult("login", 171143);
  login(tokenLogin("1001"));
  clock_.advanceAndRun(std::chrono::milliseconds(500));
  EXPECT_EQ(code_, 171143);
  EXPECT_EQ(description_, "请检查参数");
}

TEST_F(ECDeviceLogin, ARefusedMicrophoneShowsTheAlertAndTheLoginGoesOn) {
  platform::AVAudioSession::sharedInstance().setRecordPermission(platform::AVAudioSession::kDenied);
  login(tokenLogin("1001"));
  // The login has already reached the core before the alert is looked for, so it does not wait for
  // the user's answer.
  EXPECT_EQ(core_.callsOf("login").size(), 1u);
  ASSERT_TRUE(pumpUntil([] { return !UIAlertView::visibleAlertViews().empty(); }));
  std::shared_ptr<UIAlertView> alert = UIAlertView::visibleAlertViews().back();
  EXPECT_EQ(alert->title, "无法使用麦克风");
  EXPECT_NE(alert->message.find("【Palvor】"), std::string::npos);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
  alert->dismissWithClickedButtonIndex(0, false);
  // The audio session is a shared instance, so the permission is put back for the tests that
  // follow.
  platform::AVAudioSession::sharedInstance().setRecordPermission(
      platform::AVAudioSession::kGranted);
}

TEST_F(ECDeviceLogin, ConnectingGoesToTheDelegateAndTheResultToTheCompletion) {
  login(tokenLogin("1001"));
  // Reason 100 means still connecting: the delegate hears of it twice, as a raw code and as state
  // 1, and the completion keeps waiting.
  answer(100, "");
  EXPECT_EQ(code_, -1);
  EXPECT_EQ(delegate_->lines(), (std::vector<std::string>{"onConnected 100", "onConnectState 1"}));
  answer(200, R"({"authState":0,"linkid":"link-7","pversion":9,"apple":1})");
  EXPECT_EQ(code_, 200);
  EXPECT_TRUE(device()->isRegisted);
  EXPECT_EQ(device()->linkerid, "link-7");
  // Still the two lines from reason 100: the 200 went to the completion and added no connect line
  // for the delegate.
  EXPECT_EQ(delegate_->lines("onConnect").size(), 2u);
  EXPECT_TRUE(delegate_->has("onServicePersonVersion 9"));
  EXPECT_EQ(core_.callsOf("reportDeviceDetail").size(), 1u);
  EXPECT_EQ(core_.callsOf("reportDeviceToken").size(), 1u);

  // A reconnection repeats the reports, now to the delegate.
  answer(100, "");
  answer(
      200,
      R"({"authState":0,"linkid":"link-8","pversion":10,"softVersion":"2.0","updateMode":1,"updatedesc":"new"})");
  // The login's completion was used up by the first 200, so this success reaches the delegate as
  // state 0.
  EXPECT_EQ(delegate_->lines("onConnectState").back(), "onConnectState 0");
  EXPECT_TRUE(delegate_->has("onServicePersonVersion 10"));
  EXPECT_TRUE(delegate_->has("onSoftVersion 2.0 1 new"));
  // No onReportDevice answer has come yet, so the detail is sent again, while the token report
  // stays at one.
  EXPECT_EQ(core_.callsOf("reportDeviceDetail").size(), 2u);
  EXPECT_EQ(core_.callsOf("reportDeviceToken").size(), 1u);
  EXPECT_EQ(device()->linkerid, "link-8");
}

TEST_F(ECDeviceLogin, DeviceDetailIsReportedUntilTheServerAcceptedIt) {
  login(tokenLogin("1001"));
  answer(200, "{}");
  // A report answered with 200 is stored in the user defaults, and that stored value keeps the
  // next connection from sending the detail again.
  fireAndDeliver([](const ClientCallbackInterface& table) { table.onReportDevice(2, 200); });
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey("deviceInfoReport"), 200);
  answer(200, "{}");
  EXPECT_EQ(core_.callsOf("reportDeviceDetail").size(), 1u);
}

TEST_F(ECDeviceLogin, AKickOffCarriesTheServersText) {
  login(tokenLogin("1001"));
  answer(200, "{}");
  // The reason is 200 here too; authState 1 in the text is what turns it into a kick-off, which
  // the delegate sees as state 2 with code 175004.
  answer(200, R"({"authState":1,"kickoffText":"logged in elsewhere"})");
  EXPECT_FALSE(device()->isRegisted);
  EXPECT_EQ(delegate_->lines("onConnectState").back(),
            "onConnectState 2 175004 logged in elsewhere");
}

TEST_F(ECDeviceLogin, ASuccessThatIsNotJsonBecomesTheParsersError) {
  login(tokenLogin("1001"));
  answer(200, "not json");
  // The completion must not see 200 when the answer's text cannot be read, and the device stays
  // unregistered.
  EXPECT_EQ(code_, kECErrJsonUnreadable);
  EXPECT_FALSE(device()->isRegisted);
}

TEST_F(ECDeviceLogin, LogoutClearsTheUserNameOnlyOn200) {
  login(tokenLogin("1001"));
  answer(200, "{}");
  int64_t logoutCode = -1;
  device()->logout([&](const ECError& error) { logoutCode = error.errorCode; });
  fireAndDeliver([](const ClientCallbackInterface& table) { table.onLogOut(3, 520000); });
  EXPECT_EQ(logoutCode, 520000);
  // The name survives the failed logout, so the account is still known when the second logout is
  // sent.
  EXPECT_EQ(device()->username, "1001");
  device()->logout([&](const ECError& error) { logoutCode = error.errorCode; });
  fireAndDeliver([](const ClientCallbackInterface& table) { table.onLogOut(4, 200); });
  EXPECT_EQ(logoutCode, 200);
  EXPECT_EQ(device()->username, "");
}

TEST_F(ECDeviceLogin, ACoreRefusedLogoutCompletesAtOnce) {
  core_.setResult("logout", 171003);
  int64_t logoutCode = -1;
  device()->username = "1001";
  device()->logout([&](const ECError& error) { logoutCode = error.errorCode; });
  // Neither the clock nor the core's callbacks were run, so the completion ran inside logout(),
  // unlike a refused login.
  EXPECT_EQ(logoutCode, 171003);
  EXPECT_EQ(device()->username, "1001");
}

}  // namespace
