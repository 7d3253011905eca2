/*
 * Drives the application delegate through launches, lifecycle changes, remote notifications and
 * booking answers, and checks what reaches the screens, the shared clients, the server and the
 * engine. Booking answers take two routes: bookingAnswerForTest hands a reply straight to the
 * delegate, while a scripted answer with awaitRequests runs the whole request. Time moves by hand,
 * one clock tick per advanced second, and ClockNotices turns the notices posted into short texts.
 * The application and its clients are shared between launches, so relaunch clears them first, and
 * whatever a launch is to read has to be set before it.
 */
#include "app/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/ChatNoticeView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/TabBarController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "engine/client/ECDevice.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/PushClient.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/KeyboardManager.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UIWindow.h"

namespace {

using namespace std::chrono_literals;
using app::test::AppScreenTest;
using app::test::RecordedChatScreen;
using nlohmann::json;
using platform::uikit::TestUser;

// The two paths are spelled out here instead of taken from the delegate's constants, so a changed
// constant shows up as a request that never arrives.
constexpr const char* kBooking = "order/queryFistByChinaUser.do";
constexpr const char* kPushUpload = "appRegist/save.do";

// Calls without an order id describe the same order, 5001; a test passes another id when it needs
// a new booking. The times are in seconds relative to now, so a negative start means a chat
// already begun.
json bookingRows(int64_t start, int64_t end, int64_t orderId = 5001) {
  return {{"orderId", orderId},
          {"startTimeLen", start},
          {"endTimeLen", end},
          {"ordereder", {{"userId", 2001}, {"nickName", "Anna Smith"}, {"headPic", "h.png"}}}};
}

// The default null rows are not an object, so BookingAnswer::read turns them away even when the
// reply reports success.
PostDataReply reply(bool success, json rows = nullptr) {
  PostDataReply answer;
  answer.success = success;
  answer.rows = std::move(rows);
  return answer;
}

// The clock's notices, one text per post: "倒计时 1799/1", "开始 1", "到了 1".
class ClockNotices {
 public:
  // Observing all three notices also makes the delegate's posts count as heard. Without an
  // observer a first post is taken back, and the counter would show 1 at each tick instead of
  // going on to 2.
  ClockNotices() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        this,
        [this](const platform::Notification& n) {
          // The countdown object is a fresh dictionary with the remaining seconds and the count,
          // so both go into the text.
          const json& object = *n.objectAs<json>();
          posts_.push_back("倒计时 " + object["time"].dump() + "/" + object["计数"].dump());
        },
        BaseViewController::kChatCountdownNotification);
    center.addObserver(
        this,
        [this](const platform::Notification& n) {
          posts_.push_back("开始 " + (*n.objectAs<json>())["计数1"].dump());
        },
        BaseViewController::kChatStartNotification);
    center.addObserver(
        this,
        [this](const platform::Notification& n) {
          // The end notice carries the bare count, not a dictionary as the other two do.
          posts_.push_back("到了 " + n.objectAs<json>()->dump());
        },
        BaseViewController::kChatEndNotification);
  }
  // The handlers capture this object, so they have to be gone from the shared center before it is
  // destroyed.
  ~ClockNotices() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
  // The posts since the last call, joined with "; ".
  std::string take() {
    // A tick without a post gives an empty text. Clearing the list afterwards lets each tick be
    // checked on its own.
    std::string joined;
    for (const auto& post : posts_) joined += (joined.empty() ? "" : "; ") + post;
    posts_.clear();
    return joined;
  }

 private:
  std::vector<std::string> posts_;
};

class AppDelegateTest : public AppScreenTest {
 protected:
  // A second launch of the application, as after the process ended.
  std::shared_ptr<AppDelegate> relaunch() {
    // The old delegate is found through the application, so its window is released before the
    // application is reset.
    if (auto old = AppDelegate::shareInstance()) old->window.reset();
    UIApplication::sharedApplication()->resetForTest();
    platform::PushClient::shared().resetForTest();
    return launch();
  }
  std::shared_ptr<TabBarController> tabs(AppDelegate& delegate) {
    // The cast gives null when the root is not the application's tab bar; tests that use the
    // result unchecked rely on a finished launch.
    return std::dynamic_pointer_cast<TabBarController>(delegate.window->rootViewController());
  }
};

// Each row signs the user in and then launches. A nickname of nothing but spaces ends the sign-in,
// and a missing shake value is stored as 1. Only shake 1 registers the types 7; the values 0 and 2
// are kept and register 4.
TEST_F(AppDelegateTest, LaunchChecksTheNicknameAndRegistersPushesByShake) {
  struct Case {
    const char* what;
    json shake;
    const char* nickName;
    unsigned types;
    json shakeAfter;
    bool signedIn;
  };
  const Case cases[] = {
      {"first launch, nickname of spaces", nullptr, "   ", 7, 1, false},
      {"shake 0", 0, "Lin Wei", 4, 0, true},
      {"shake 1", 1, "Lin Wei", 7, 1, true},
      {"shake 2", 2, "Lin Wei", 4, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    signIn(1001, c.nickName);
    // This follows signIn and precedes the launch, which reads both values. The null of the first
    // row stands for a shake setting that was never made.
    AppUserDefaults::setObject(c.shake, AppUserDefaults::kShake);
    auto delegate = relaunch();
    EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kShake), c.shakeAfter);
    EXPECT_EQ(AppUserDefaults::isSignedIn(), c.signedIn);
    EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), c.signedIn ? 1 : 0);
    // Comparing with a list of one also proves that each launch registers exactly once.
    EXPECT_EQ(platform::PushClient::shared().registeredTypes(), std::vector<unsigned>{c.types});
    EXPECT_EQ(delegate->loginArr, (std::array<int64_t, 7>{}));
  }
}

TEST_F(AppDelegateTest, LaunchBuildsTheWindowTheTabsAndTheClients) {
  const std::vector<uint8_t> token = {0xde, 0xad, 0xbe, 0xef};
  // The token is supplied before the launch that asks for it. Its delivery waits for the run loop,
  // hence the drain before the push client is checked.
  UIApplication::sharedApplication()->supplyRemoteNotificationDeviceToken(token);
  settings.set(AppDelegate::kWeChatAppIdSetting, "wx0123456789abcdef");
  auto delegate = launch({{"launched", "by a test"}});
  ASSERT_TRUE(delegate->window);
  EXPECT_EQ(UIWindow::keyWindow(), delegate->window.get());
  EXPECT_EQ(delegate->window->backgroundColor, UIColor::whiteColor());
  EXPECT_EQ(AppDelegate::shareInstance(), delegate);
  EXPECT_TRUE(KeyboardManager::sharedManager().enable());
  EXPECT_EQ(KeyboardManager::sharedManager().keyboardDistanceFromTextField, 15);
  EXPECT_TRUE(KeyboardManager::sharedManager().shouldResignOnTouchOutside());
  // With nobody signed in, the launch asks the chat module for the engine's delegate and nothing
  // else; no message store is opened.
  EXPECT_EQ(chat->calls, std::vector<std::string>{"engineDelegate"});
  ASSERT_TRUE(chat->delegate);
  EXPECT_EQ(ECDevice::sharedInstance()->delegate(), chat->delegate) << "the engine runs";
  EXPECT_EQ(platform::SocialClient::shared().configuration().weChatAppId, "wx0123456789abcdef");
  EXPECT_EQ(platform::PushClient::shared().launchOptions(), (json{{"launched", "by a test"}}));
  drainRunLoop();
  EXPECT_EQ(platform::PushClient::shared().deviceToken(), token) << "registered through the app";

  auto tabBar = tabs(*delegate);
  ASSERT_TRUE(tabBar);
  ASSERT_EQ(tabBar->viewControllers().size(), 5u);
  EXPECT_EQ(tabBar->tabBar()->backgroundImage->name(), "tab_bg");
  EXPECT_TRUE(tabBar->tabBar()->shadowImage->isPlaceholder());
  EXPECT_EQ(tabBar->delegate(), tabBar);
  // Each pair holds the normal and the selected image of one tab, in tab order.
  const char* images[][2] = {
      {"sy1-1", "sy1"}, {"vantu2", "vantu"}, {"未点击", "a"}, {"xx4", "xx"}, {"wd5", "wd"}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto navigation =
        std::dynamic_pointer_cast<UINavigationController>(tabBar->viewControllers()[i]);
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->viewControllers().front(), screens->roots[i]);
    auto item = navigation->tabBarItem();
    EXPECT_EQ(item->title, "");
    EXPECT_EQ(item->image->name(), images[i][0]);
    EXPECT_EQ(item->selectedImage->name(), images[i][1]);
    EXPECT_EQ(item->image->renderingMode(), UIImageRenderingModeAlwaysOriginal);
    EXPECT_EQ(item->selectedImage->renderingMode(), UIImageRenderingModeAlwaysOriginal);
    // Opposite top and bottom insets move an image without resizing it: the middle tab's goes up
    // by 5, the others go down by 3.
    EXPECT_EQ(item->imageInsets,
              i == 2 ? UIEdgeInsetsMake(-5, 0, 5, 0) : UIEdgeInsetsMake(3, 0, -3, 0));
  }
}

// The base screen's window: the delegate's, else the key window.
struct WindowProbe : BaseViewController {
  using BaseViewController::appWindow;
};

TEST_F(AppDelegateTest, BaseScreensUseTheDelegatesWindow) {
  EXPECT_EQ(WindowProbe::appWindow(), window.get()) << "no application delegate: the key window";
  auto delegate = launch();
  auto other = std::make_shared<UIWindow>(CGRectMake(0, 0, 10, 10));
  // With another window as the key window, only a lookup through the delegate can still give the
  // delegate's window.
  other->makeKeyWindow();
  EXPECT_EQ(WindowProbe::appWindow(), delegate->window.get());
}

TEST_F(AppDelegateTest, TabBarBackgroundFollowsTheScreenWidth) {
  const std::pair<CGSize, const char*> cases[] = {{CGSizeMake(320, 480), "tab_bg1"},
                                                  {CGSizeMake(414, 736), "tab_bg3"},
                                                  {CGSizeMake(375, 667), "tab_bg"}};
  for (auto [size, image] : cases) {
    SCOPED_TRACE(image);
    // The width is set before the launch because the tab bar picks its background while it is
    // built. 320 and 414 have their own images; 375 gets the plain one.
    UIScreen::mainScreen()->setBounds(size);
    auto delegate = relaunch();
    EXPECT_EQ(tabs(*delegate)->tabBar()->backgroundImage->name(), image);
  }
}

// The second round would still show "first" if a launch reused settings read earlier or left a
// client configured as it was.
TEST_F(AppDelegateTest, EachLaunchConfiguresTheClientsWithTheSettingsAsTheyAreThen) {
  for (const char* value : {"first", "second"}) {
    SCOPED_TRACE(value);
    settings.set(AppDelegate::kWeChatAppIdSetting, value);
    settings.set(AppDelegate::kPushChannelSetting, value);
    relaunch();
    EXPECT_EQ(platform::SocialClient::shared().configuration().weChatAppId, value);
    EXPECT_EQ(platform::PushClient::shared().configuration().channel, value);
  }
}

TEST_F(AppDelegateTest, BackgroundForgetsTheCountersAndStopsTheClock) {
  auto delegate = launch();
  for (std::string_view key : {AppUserDefaults::kPicCommentCount, AppUserDefaults::kPaperCount,
                               AppUserDefaults::kMessCount, AppUserDefaults::kHavePB}) {
    AppUserDefaults::setObject(1, key);
  }
  AppUserDefaults::setObject(1, AppUserDefaults::kShake);
  // A running clock is needed first, so that its stop can be seen. No tick runs in this test, so
  // the start stays at 100.
  delegate->bookingAnswerForTest(reply(true, bookingRows(100, 1900)), /*activation=*/true);
  ASSERT_TRUE(delegate->isClockRunning());
  const json dictionary = delegate->chatResponeDic;

  UIApplication::sharedApplication()->enterBackground();
  // A second store opened on the same path shows what was written out, not just what the shared
  // store holds in memory.
  platform::UserDefaults reread(platform::UserDefaults::standardPath());
  for (const char* key : {"picCommentCount", "paperCount", "messCount", "havePB"}) {
    EXPECT_TRUE(reread.objectForKey(key).is_null()) << key;
  }
  // Only the four counters go; an ordinary preference such as shake has to survive, and so do the
  // booking dictionary and the time counts.
  EXPECT_EQ(reread.objectForKey("shake"), 1);
  EXPECT_FALSE(delegate->isClockRunning());
  EXPECT_EQ(delegate->chatResponeDic, dictionary);
  EXPECT_EQ(delegate->startTimeLen(), 100);
}

TEST_F(AppDelegateTest, RemoteNotificationsActByTheirMessType) {
  auto delegate = launch();
  auto shortNote = std::make_shared<UIViewController>();
  screens->shortNoteScreen = shortNote;
  std::vector<json> notes;
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [&](const platform::Notification& n) {
        EXPECT_EQ(n.sender, delegate.get());
        json note = json::object();
        // any_cast throws when the value has another type, so this also requires each entry of the
        // notice to be a json value.
        for (const auto& [key, value] : n.userInfo) note[key] = std::any_cast<json>(value);
        notes.push_back(note);
      },
      AppDelegate::kShortNoteNotification);
  const json note = {{"messType", 3},        {"paperId", 7},    {"sender", 1002},
                     {"paperContent", "hi"}, {"revicer", 1001}, {"orderId", 5001}};
  struct Case {
    const char* what;
    json payload;
    bool shortNoteOnTop;
    int64_t flag5;
    size_t notes;
  };
  // A missing messType and the number 0 raise flag 5. The number 3 posts a short note, but only
  // with the short-note screen on top. The text "0" is not the number 0, and a payload that is no
  // object raises nothing.
  const Case cases[] = {
      {"no messType: a system notice", {{"aps", {{"alert", "x"}}}}, false, 1, 0},
      {"messType 0", {{"messType", 0}}, false, 1, 0},
      {"messType 3, short notes on top", note, true, 0, 1},
      {"messType 3, another screen on top", note, false, 0, 0},
      {"messType 5", {{"messType", 5}}, true, 0, 0},
      {"messType as text", {{"messType", "0"}}, true, 0, 0},
      {"not an object", json::array({1, 2}), true, 0, 0},
  };
  auto home =
      std::dynamic_pointer_cast<UINavigationController>(tabs(*delegate)->viewControllers()[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delegate->loginArr.fill(0);
    notes.clear();
    // The screen is pushed or popped only when the row needs a change, so consecutive rows with
    // the same setting do not push it twice.
    if (c.shortNoteOnTop && home->topViewController() != shortNote) {
      home->pushViewController(shortNote, false);
    } else if (!c.shortNoteOnTop && home->topViewController() == shortNote) {
      home->popViewControllerAnimated(false);
    }
    // An empty optional would show a completion handler that was never called; it has to answer
    // for ignored payloads as well.
    std::optional<UIBackgroundFetchResult> result;
    UIApplication::sharedApplication()->receiveRemoteNotification(
        c.payload, [&](UIBackgroundFetchResult r) { result = r; });
    EXPECT_EQ(result, UIBackgroundFetchResultNewData);
    EXPECT_EQ(delegate->loginArr[5], c.flag5);
    ASSERT_EQ(notes.size(), c.notes);
    if (c.notes) {
      EXPECT_EQ(notes[0], note);
    }
    // The push client receives each payload, whatever the delegate itself makes of it.
    EXPECT_EQ(platform::PushClient::shared().payloads().back(), c.payload);
  }
  // The handler captures locals of this test by reference, so it has to be removed before they go
  // out of scope.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AppDelegateTest, OpenedURLsAndActivationsReachTheSocialClient) {
  // The setting has to be there before the launch: the client claims the URL whose scheme contains
  // this id.
  settings.set(AppDelegate::kQQAppIdSetting, "1104539912");
  launch();
  auto application = UIApplication::sharedApplication();
  EXPECT_TRUE(application->receiveOpenURL("tencent1104539912://qzapp/mqzone", "com.qq", nullptr));
  EXPECT_FALSE(application->receiveOpenURL("other://x", "com.other", nullptr));
  // Both URLs reach the client, though it claims only the first; the delegate passes its answer on
  // and filters nothing.
  EXPECT_EQ(platform::SocialClient::shared().openedURLs().size(), 2u);
  EXPECT_EQ(platform::SocialClient::shared().activeNotices(), 1);
  // The badge and the scheduled notification give the next activation something to clear. The
  // totals of 2 below are the launch's own activation and this one.
  application->applicationIconBadgeNumber = 3;
  application->scheduleLocalNotification({{"alertBody", "x"}});
  application->enterBackground();
  application->becomeActive();
  EXPECT_EQ(platform::SocialClient::shared().activeNotices(), 2);
  EXPECT_EQ(application->applicationIconBadgeNumber, 0);
  EXPECT_TRUE(application->scheduledLocalNotifications().empty());
  EXPECT_EQ(platform::PushClient::shared().badgeResets(), 2);
}

TEST_F(AppDelegateTest, PushRegistrationGoesOutOnlyWithUserAndRegistrationId) {
  answer(kPushUpload, {{"success", true}});
  launch();
  platform::PushClient& push = platform::PushClient::shared();
  AppDelegate::postAppHao();  // neither
  // A registration id without a stored user must not send anything. The drain after it lets a
  // wrongly queued upload go out, where the count of two below would catch it.
  push.signIn("reg-0001");    // no user yet
  drainRunLoop();
  AppUserDefaults::setObject(1001, AppUserDefaults::kUserId);
  AppDelegate::postAppHao();  // both
  ASSERT_TRUE(awaitRequests(kPushUpload, 1));
  // A new sign-in of the push client uploads again by itself, through the delegate's observer and
  // without a direct call.
  push.signIn("reg-0002");  // the push client signs in again
  ASSERT_TRUE(awaitRequests(kPushUpload, 2));
  auto uploads = requestsTo(kPushUpload);
  ASSERT_EQ(uploads.size(), 2u);
  // The stored number 1001 arrives as text, because the request carries its fields as text.
  EXPECT_EQ(uploads[0].field("userId"), "1001");
  EXPECT_EQ(uploads[0].field("registId"), "reg-0001");
  EXPECT_EQ(uploads[1].field("registId"), "reg-0002");
  // A request without a signature has no value here and fails the check just like one with a wrong
  // signature.
  EXPECT_TRUE(uploads[1].signatureValid.value_or(false));
}

TEST_F(AppDelegateTest, TheNetworkIndicatorSpinsWhileAServerRequestRuns) {
  answer(kPushUpload, {{"success", true}});
  launch();
  const std::shared_ptr<UIApplication> application = UIApplication::sharedApplication();
  // Holding the reply keeps the request in flight, so that the indicator can be seen on before the
  // answer turns it off.
  server.holdReplies();
  bool answered = false;
  PostDataRequest::sharedInstance().postDataRequest(
      kPushUpload, {{"userId", 1001}}, [&](const std::string&) { answered = true; }, nullptr);
  // Arrived, its reply held.
  ASSERT_TRUE(runUntil([&] { return requestsTo(kPushUpload).size() == 1; }));
  EXPECT_TRUE(application->networkActivityIndicatorVisible);
  server.releaseReplies();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, 20s));
  EXPECT_FALSE(application->networkActivityIndicatorVisible);
}

TEST_F(AppDelegateTest, BookingClockAnnouncesCountdownRunningChatAndEnd) {
  struct Case {
    const char* what;
    int64_t start, end;
    std::vector<std::string> ticks;  // the posts of each tick
    bool stops = false;
  };
  // The times are those received, and a tick lowers them before it posts. So 1801 gives a silent
  // 1800 and then 1799 with count 1. From 1202, the tick at 1200 raises the count to 2 and sets it
  // back to 1, and 1199 carries 2.
  const Case cases[] = {
      {"1801/3601: quiet, then the countdown from 1", 1801, 3601, {"", "倒计时 1799/1"}},
      {"1200 opens the countdown again",
       1202,
       3002,
       {"倒计时 1201/1", "倒计时 1200/1", "倒计时 1199/2"}},
      {"600 opens it again", 602, 2402, {"倒计时 601/1", "倒计时 600/1", "倒计时 599/2"}},
      {"300 opens it again", 302, 2102, {"倒计时 301/1", "倒计时 300/1", "倒计时 299/2"}},
      {"started: -1 with 1799", 0, 1800, {"开始 1", "开始 2"}},
      {"the last minute posts nothing", -1739, 61, {"开始 1", ""}},
      {"the end posts once and stops the clock", -1799, 0, {"到了 1", ""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockNotices notices;
    // A new delegate for each row starts with all three counters at 0, so no count carries over
    // from the row before.
    auto delegate = std::make_shared<AppDelegate>();
    delegate->bookingAnswerForTest(reply(true, bookingRows(c.start, c.end)), true);
    for (size_t tick = 0; tick < c.ticks.size(); ++tick) {
      clock.advanceAndRun(1s);
      EXPECT_EQ(notices.take(), c.ticks[tick]) << "tick " << tick + 1;
    }
    // Only the end row stops the clock. In the last minute it stays silent but still runs: 61
    // becomes 60 and posts, then 59 posts nothing.
    EXPECT_EQ(delegate->isClockRunning(), !c.stops);
  }
}

// A tab root as the application's are: it observes the booked-chat notices from its load on.
class NoticeRoot : public BaseViewController {
 public:
  void viewDidLoad() override {
    BaseViewController::viewDidLoad();
    requestNotification();
  }
};

// The booked-chat notices on show in the key window.
std::vector<std::shared_ptr<ChatNoticeView>> shownNotices() {
  std::vector<std::shared_ptr<ChatNoticeView>> found;
  // A lambda cannot call itself by name, so the function is held in a std::function that it
  // captures by reference. The visit covers the whole view tree, and no key window gives an empty
  // list.
  std::function<void(UIView&)> visit = [&](UIView& view) {
    if (dynamic_cast<ChatNoticeView*>(&view)) found.push_back(view.sharedAs<ChatNoticeView>());
    for (const auto& subview : view.subviews()) visit(*subview);
  };
  if (UIWindow* key = UIWindow::keyWindow()) visit(*key);
  return found;
}

TEST_F(AppDelegateTest, ANoticeDueUnderACoveringScreenShowsOnceItCloses) {
  enum class Due { kCountdown, kStarted, kMissed };
  enum class Cover { kPushed, kPresented };
  struct Case {
    const char* what;
    int64_t start;
    int64_t ticksBefore;  // with the home tab's root on screen; a countdown notice is closed
    int64_t ticksUnder;   // with a screen over the root
    Due due;
    Cover cover = Cover::kPushed;
  };
  // Take the row with 1202. The tick at 1201 shows a notice, which is closed. Under the cover,
  // 1200 resets the count to 1, nobody hears it and it falls to 0. Once the cover has gone, 1199
  // counts 1 again and shows. The end is always start + 1800, so a start of -1800 is over at the
  // first tick.
  const Case cases[] = {
      {"the countdown's first post", 1800, 0, 1, Due::kCountdown},
      {"the countdown's first posts", 1801, 0, 4, Due::kCountdown},
      {"its opening again at 20 minutes", 1202, 1, 1, Due::kCountdown},
      {"its opening again at 5 minutes", 303, 1, 2, Due::kCountdown},
      {"the chat's start", 0, 0, 1, Due::kStarted},
      {"the chat's start after the countdown", 2, 2, 5, Due::kStarted},
      {"the chat's start under a presented screen", 0, 0, 2, Due::kStarted, Cover::kPresented},
      // The root never heard the start, so holds no order of its own.
      {"the chat's end", -1800, 0, 1, Due::kMissed},
      {"the chat's end, ticks after", -1800, 0, 3, Due::kMissed},
      {"the chat's end after the countdown", 1, 1, 1802, Due::kMissed},
      {"the chat's end under a presented screen", -1799, 0, 2, Due::kMissed, Cover::kPresented},
  };
  answer(BaseViewController::kMissedChatPath, {{"success", true}});
  // The roots have to observe the notices as the application's do, and the factory has to be set
  // before relaunch builds the tabs.
  screens->makeRoot = [](int64_t) { return std::make_shared<NoticeRoot>(); };
  int64_t orderId = 6000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto delegate = relaunch();
    auto home =
        std::dynamic_pointer_cast<UINavigationController>(tabs(*delegate)->viewControllers()[0]);
    ASSERT_TRUE(home);
    drainRunLoop();
    // A new order id for each row keeps a report left over from an earlier row from passing as
    // this one's.
    ++orderId;
    // The server's record grows over all the rows, so reports are counted from this number and not
    // from zero.
    const size_t reported = requestsTo(BaseViewController::kMissedChatPath).size();
    delegate->bookingAnswerForTest(reply(true, bookingRows(c.start, c.start + 1800, orderId)),
                                   true);
    for (int64_t tick = 0; tick < c.ticksBefore; ++tick) {
      clock.advanceAndRun(1s);
      if (tick == 0) {
        EXPECT_EQ(shownNotices().size(), 1u) << "heard at once";
      }
      // A countdown notice left open would spoil the checks under the cover, so it is closed as a
      // user would close it.
      for (const auto& notice : shownNotices()) {
        if (!notice->isChat) {
          ASSERT_TRUE(TestUser::tap(*notice->button));
        }
      }
    }
    ASSERT_TRUE(shownNotices().empty());
    auto cover = std::make_shared<UIViewController>();
    if (c.cover == Cover::kPushed) {
      home->pushViewController(cover, /*animated=*/false);
    } else {
      home->presentViewController(cover, /*animated=*/false);
    }
    drainRunLoop();
    for (int64_t tick = 0; tick < c.ticksUnder; ++tick) {
      clock.advanceAndRun(1s);
      EXPECT_TRUE(shownNotices().empty()) << "tick " << tick + 1 << " under the screen";
    }
    // A wrongly sent report gets time to arrive before the test claims that there is none.
    settle();
    EXPECT_EQ(requestsTo(BaseViewController::kMissedChatPath).size(), reported)
        << "nothing reported under the screen";
    if (c.cover == Cover::kPushed) {
      home->popViewControllerAnimated(/*animated=*/false);
    } else {
      cover->dismissViewControllerAnimated(/*animated=*/false);
    }
    drainRunLoop();
    clock.advanceAndRun(1s);
    if (c.due == Due::kMissed) {
      // The wait's result is kept so that the checks on the last request and the alert run only
      // when a report came.
      const bool due = awaitRequests(BaseViewController::kMissedChatPath, reported + 1);
      EXPECT_TRUE(due) << "due at the first tick after the screen closed";
      if (due) {
        EXPECT_EQ(requestsTo(BaseViewController::kMissedChatPath).back().field("orderId"),
                  std::to_string(orderId));
        auto alert = TestUser::presentedAlert();
        EXPECT_TRUE(alert && alert->message == "你已经错过聊天");
        clock.advanceAndRun(1s);
        settle();
        EXPECT_EQ(requestsTo(BaseViewController::kMissedChatPath).size(), reported + 1)
            << "reported once";
        // The end post was heard this time, so its count stayed at 1 and chat() stopped the clock.
        EXPECT_FALSE(delegate->isClockRunning());
      }
    } else {
      auto shown = shownNotices();
      EXPECT_EQ(shown.size(), 1u) << "due at the first tick after the screen closed";
      if (shown.size() == 1u) {
        EXPECT_EQ(shown[0]->isChat, c.due == Due::kStarted);
        // The seconds are read after the tick, so they match the label: 1199 left reads as 19
        // minutes and 59 seconds.
        const int64_t left = delegate->startTimeLen();
        if (c.due == Due::kCountdown) {
          EXPECT_EQ(shown[0]->timeChatLabel->text(),
                    platform::StringFormat::stringWithFormat(BaseViewController::kCountdownFormat,
                                                             left / 60, left % 60));
        }
        clock.advanceAndRun(1s);
        // The lists compare pointers, so this asks for the very same view, neither a second notice
        // nor a replacement.
        EXPECT_EQ(shownNotices(), shown) << "shown once";
      }
    }
    // Going to the background stops this delegate's clock, so it cannot tick along in the next
    // row.
    UIApplication::sharedApplication()->enterBackground();
    screens->roots.clear();  // the next launch's roots are the only ones
  }
}

// The server gives 1700 each time, so each restarted clock announces 1699 first and only the count
// differs. It goes on to 2 after a second activation and returns to 1 after a sign-in, which
// zeroes the counters.
TEST_F(AppDelegateTest, CountersGoOnAcrossActivationsAndRestartAtSignIn) {
  answer(kBooking, {{"success", true}, {"rows", bookingRows(1700, 3500)}});
  signIn(1001);
  ClockNotices notices;
  auto delegate = launch();
  ASSERT_TRUE(awaitRequests(kBooking, 1));
  clock.advanceAndRun(1s);
  EXPECT_EQ(notices.take(), "倒计时 1699/1");
  UIApplication::sharedApplication()->enterBackground();
  UIApplication::sharedApplication()->becomeActive();
  ASSERT_TRUE(awaitRequests(kBooking, 2));
  clock.advanceAndRun(1s);
  EXPECT_EQ(notices.take(), "倒计时 1699/2") << "two activations: the counter goes on";
  platform::NotificationCenter::defaultCenter().postNotificationName(
      AppDelegate::kSignedInNotification);
  ASSERT_TRUE(awaitRequests(kBooking, 3));
  clock.advanceAndRun(1s);
  EXPECT_EQ(notices.take(), "倒计时 1699/1") << "a sign-in restarts it";
}

TEST_F(AppDelegateTest, ActivationTellsTheChatScreenOnTopItsTimeLeft) {
  signIn(1001);
  // The launch already sends the activation query. Its reply is held until the chat screen is on
  // top; an earlier reply would find no chat screen to tell.
  server.holdReplies();
  answer(kBooking, {{"success", true}, {"rows", bookingRows(-100, 1700)}});
  auto delegate = launch();
  auto chatScreen = std::make_shared<RecordedChatScreen>();
  std::dynamic_pointer_cast<UINavigationController>(tabs(*delegate)->selectedViewController())
      ->pushViewController(chatScreen, false);
  server.releaseReplies();
  ASSERT_TRUE(awaitRequests(kBooking, 1));
  // The start lies 100 seconds back, so the screen is told 1800 - 100 = 1700.
  EXPECT_EQ(chatScreen->times, std::vector<int64_t>{1700});

  // A refused answer while the chat runs ends it; the sign-in query never tells the screen.
  answer(kBooking, {{"success", false}, {"message", "no booking"}});
  platform::NotificationCenter::defaultCenter().postNotificationName(
      AppDelegate::kSignedInNotification);
  ASSERT_TRUE(awaitRequests(kBooking, 2));
  EXPECT_EQ(chatScreen->times, std::vector<int64_t>{1700});
  // The background stops the clock but keeps the negative start, so the refused activation still
  // finds a running chat and sends the screen 1, which ends it on the next second.
  UIApplication::sharedApplication()->enterBackground();
  UIApplication::sharedApplication()->becomeActive();
  ASSERT_TRUE(awaitRequests(kBooking, 3));
  EXPECT_EQ(chatScreen->times, (std::vector<int64_t>{1700, 1}));
}

TEST_F(AppDelegateTest, BookingAnswerOpensTheStoreThenLogsIntoTheEngine) {
  settings.set(AppDelegate::kEngineAppKeySetting, "0123456789abcdef0123456789abcdef");
  std::vector<std::string> lines;
  platform::Log::Sink previous = platform::Log::setSink(
      [&](platform::Log::Level, const std::string& line) { lines.push_back(line); });
  answer(kBooking, {{"success", true}, {"rows", bookingRows(600, 2400)}});
  signIn(1001);
  std::optional<size_t> loginsWhenOpened;
  chat->onCall = [&](const std::string& call) {
    // This records how many engine logins had been made when the store opened. The value stays
    // empty if the store never opens, and then the comparison with 0 fails as well.
    if (call.rfind("openDataBasePath", 0) == 0) loginsWhenOpened = core.callsOf("login").size();
  };
  auto delegate = launch();
  ASSERT_TRUE(awaitRequests(kBooking, 1));
  EXPECT_EQ(requestsTo(kBooking)[0].field("userId"), "1001");
  EXPECT_EQ(chat->calls, (std::vector<std::string>{"engineDelegate", "openDataBasePath 1001"}));
  EXPECT_EQ(loginsWhenOpened, 0u) << "the store opens before the login";
  std::optional<FakeCore::Call> login = core.lastCall("login");
  ASSERT_TRUE(login);
  EXPECT_EQ(core.callsOf("login").size(), 1u);
  EXPECT_EQ(login->arguments[0], "1001");
  // Only the key was overridden, so the login has to combine the configured key with the default
  // token.
  EXPECT_EQ(login->arguments[1], AppDelegate::kDefaultEngineAppToken);
  EXPECT_EQ(login->arguments[2], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(login->arguments[6], "1") << "mode";
  EXPECT_EQ(login->arguments[7], "1") << "authentication by token";
  EXPECT_EQ(delegate->chatResponeDic, (json{{"orderId", 5001},
                                            {"startTimeLen", 600},
                                            {"endTimeLen", 2400},
                                            {"chatPeopleId", 2001},
                                            {"ChatPeopleNickName", "Anna Smith"},
                                            {"ChatPeopleHeadPic", "h.png"}}));
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kChatPeopleHeadPic), "h.png");
  // The sink writes into a local list, so the previous one is put back before the test ends.
  // Neither the key nor the token may appear in a line collected until then.
  platform::Log::setSink(previous);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("0123456789abcdef0123456789abcdef"), std::string::npos) << line;
    EXPECT_EQ(line.find(AppDelegate::kDefaultEngineAppToken), std::string::npos) << line;
  }
}

TEST_F(AppDelegateTest, FirstSignInOfAFreshInstallReachesTheBooking) {
  answer(kBooking, {{"success", true}, {"rows", bookingRows(600, 2400)}});
  launch();
  settle();
  EXPECT_TRUE(requestsTo(kBooking).empty()) << "nobody signed in";
  // The sign-in notice alone is not enough: without a stored user id the delegate returns before
  // it sends a query.
  platform::NotificationCenter::defaultCenter().postNotificationName(
      AppDelegate::kSignedInNotification);
  settle();
  EXPECT_TRUE(requestsTo(kBooking).empty()) << "still nobody";
  signIn(1001);
  platform::NotificationCenter::defaultCenter().postNotificationName(
      AppDelegate::kSignedInNotification);
  ASSERT_TRUE(awaitRequests(kBooking, 1));
  // One successful answer makes one engine login, even on an installation that launched with
  // nobody signed in.
  EXPECT_EQ(core.callsOf("login").size(), 1u);
  // "退出" stops the clock.
  ASSERT_TRUE(AppDelegate::shareInstance()->isClockRunning());
  platform::NotificationCenter::defaultCenter().postNotificationName(
      AppDelegate::kSignedOutNotification, nullptr);
  EXPECT_FALSE(AppDelegate::shareInstance()->isClockRunning());
}

TEST_F(AppDelegateTest, LaunchingOneDelegateAgainObservesEachNotificationOnce) {
  auto delegate = launch();
  settle();
  // The same delegate is launched a second time by a direct call. Registering its observers again
  // would double the reaction to each notice.
  delegate->applicationDidFinishLaunchingWithOptions(*UIApplication::sharedApplication(),
                                                     json::object());
  settle();
  // The user signs in only after both launches, so neither of them has sent a booking query that
  // could blur the count.
  signIn(1001);
  // Each registration of "才登陆" queues one booking query for the next turn.
  const size_t before = PostDataRequest::sharedInstance().requestCount();
  platform::NotificationCenter::defaultCenter().postNotificationName(
      AppDelegate::kSignedInNotification);
  EXPECT_EQ(PostDataRequest::sharedInstance().requestCount(), before + 1);
}

TEST_F(AppDelegateTest, IncompleteOrNewBookingsKeepTheStateSound) {
  auto delegate = std::make_shared<AppDelegate>();
  delegate->bookingAnswerForTest(reply(true, bookingRows(600, 2400)), true);
  delegate->isNotIntoChatView = true;
  const json dictionary = delegate->chatResponeDic;
  // Each row breaks one demand: no object at all, an array, no partner, no end, no order, or a
  // start that is neither number nor text. Most name order 5002, so a delegate that took over the
  // order before checking the rest would clear the flag and fail below.
  const json incomplete[] = {
      nullptr,
      json::array(),
      {{"orderId", 5002}, {"startTimeLen", 5}, {"endTimeLen", 1805}},
      {{"orderId", 5002}, {"startTimeLen", 5}, {"ordereder", {{"userId", 2001}}}},
      {{"startTimeLen", 5}, {"endTimeLen", 1805}, {"ordereder", {{"userId", 2001}}}},
      {{"orderId", 5002},
       {"startTimeLen", json::array()},
       {"endTimeLen", 1805},
       {"ordereder", {{"userId", 2001}}}},
  };
  for (const json& rows : incomplete) {
    SCOPED_TRACE(rows.dump());
    delegate->bookingAnswerForTest(reply(true, rows), true);
    EXPECT_EQ(delegate->chatResponeDic, dictionary);
    // The start is still exactly 600 because the test never advances the clock.
    EXPECT_EQ(delegate->startTimeLen(), 600);
    EXPECT_TRUE(delegate->isNotIntoChatView);
  }
  // The flag survives only if orderId_ is still 5001, so this also shows that none of the
  // incomplete answers replaced the order.
  delegate->bookingAnswerForTest(reply(true, bookingRows(600, 2400)), true);
  EXPECT_TRUE(delegate->isNotIntoChatView) << "the same order";
  delegate->bookingAnswerForTest(reply(true, bookingRows(900, 2700, 5002)), true);
  EXPECT_FALSE(delegate->isNotIntoChatView) << "another order";
  EXPECT_EQ(delegate->startTimeLen(), 900);
}

}  // namespace
