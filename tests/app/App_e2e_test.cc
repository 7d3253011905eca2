#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "app/ChatRoom/ChatViewController.h"
#include "app/booking/USAMineViewController.h"
#include "app/booking/YuYue.h"
#include "app/booking/YuYueSuceessAndFailViewController.h"
#include "app/feed/AmericaViewController.h"
#include "app/feed/ChinaViewController.h"
#include "app/feed/CommentDetailModel.h"
#include "app/feed/CommentModel.h"
#include "app/feed/IssueTrendsEditViewController.h"
#include "app/feed/IssueTrendsViewController.h"
#include "app/feed/MyCameraController.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/feed/ShouYe.h"
#include "app/feed/ShouYeViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/IphoneDengLuViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/TabBarController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "app/shell/testing/RecordingChatModule.h"
#include "app/social/ChartCell.h"
#include "app/social/MessageViewController.h"
#include "app/social/MessageXiaoZhiTiao.h"
#include "app/social/NotesViewController.h"
#include "app/social/XiaoZhiTiaoViewController.h"
#include "apps/palvor/PalvorModules.h"
#include "apps/palvor/ScriptRunner.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECShareData.h"
#include "module/media_file/source/WavRecordingWriter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "testing/appserver/LoopbackServers.h"
#include "testing/appserver/ScenarioStore.h"
#include "testing/child/ChildProcess.h"
#include "testing/connector/WireClient.h"
#include "testing/peer/PeerProcess.h"

// The application as a person uses it, with everything real behind the screens: a phone login
// through the login screens, the booking query it leads to, the engine login at the connector,
// and the booked chat's notices on the booking clock (a manual clock).

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::uikit::TestUser;

constexpr auto kGuard = std::chrono::seconds(30);
constexpr const char* kAppKey = "5f0c2a9e7b3d41c8a6e2f9b0d4c7a1e3";
constexpr const char* kAppToken = "c1e9a7b5d3f14e2a8c6b0d9f7e5a3c1b";
constexpr const char* kBooking = "order/queryFistByChinaUser.do";

const json kScenario = json::parse(R"({
  "accounts": [
    {"userId": 1001, "mobile": "13800138001", "password": "palvor01", "nickName": "Lin Wei",
     "sex": "0"},
    {"userId": 2001, "mobile": "anna@palvor.test", "password": "host", "nickName": "Anna Smith"}
  ],
  "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 5}]
})");

// The instance in the test process, against both loopback servers on `scenario`.
class AppInstance : public ::testing::Test {
 protected:
  explicit AppInstance(json scenario = kScenario) : scenario_(std::move(scenario)) {}

  void SetUp() override {
    CoreProcessValues& values = CoreProcessValues::shared();
    values.g_bLoginWanted = false;
    values.g_NetworkType = CoreProcessValues::kNetworkInitial;
    serphone_core_environment() = SerphoneCoreEnvironment{};
    ECShareData::sharedInstance().resetForTest();
    platform::RunLoop::main().resetForTest();
    UIApplication::sharedApplication()->resetForTest();

    settings.set(AppDelegate::kEngineAppKeySetting, kAppKey);
    settings.set(AppDelegate::kEngineAppTokenSetting, kAppToken);
    settings.set(AppDelegate::kLaunchPauseSetting, "0");
    servers = std::make_unique<testbed::LoopbackServers>(
        std::make_shared<testbed::ScenarioStore>(scenario_));
    servers->prepareHome(home.path());
    settings.set(PostDataRequest::kBaseURLSetting, servers->appServer().baseURL());

    ECDevice::setReachabilityMakerForTest([] {
      return platform::Reachability::reachabilityWithProbe(
          [] { return platform::Reachability::ReachableViaWiFi; });
    });
    ChatModuleServices::install(chat);
    AppScreens::install(std::make_shared<PalvorScreens>());
  }

  void TearDown() override {
    PostDataRequest::sharedInstance().colseRequst();
    UIApplication::sharedApplication()->setDelegate(nullptr);
    if (delegate) delegate->window.reset();
    delegate.reset();
    ECDevice::releaseSharedInstanceForTest();
    ECDevice::setReachabilityMakerForTest(nullptr);
    ECShareData::sharedInstance().resetForTest();
    ChatModuleServices::install(nullptr);
    AppScreens::install(nullptr);
    serphone_core_environment() = SerphoneCoreEnvironment{};
    UIApplication::sharedApplication()->resetForTest();
    platform::RunLoop::main().resetForTest();
  }

  bool pumpUntil(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, kGuard);
  }
  std::shared_ptr<UIButton> button(const std::string& title) {
    return TestUser::find<UIButton>(*delegate->window, [&](UIButton& candidate) {
      return candidate.currentTitle() == title && !candidate.hidden;
    });
  }
  std::shared_ptr<UITextField> field(int64_t tag) {
    return TestUser::find<UITextField>(
        *delegate->window, [tag](UITextField& candidate) { return candidate.tag == tag; });
  }
  bool shows(const std::string& text) {
    for (const std::string& shown : TestUser::textsIn(*delegate->window)) {
      if (shown.find(text) != std::string::npos) return true;
    }
    return false;
  }
  size_t requestsTo(const std::string& path) {
    size_t count = 0;
    for (const auto& request : servers->appServer().requests()) count += request.path == path;
    return count;
  }

  // The program launched signed in as 1001 (Lin Wei) without the sign-in screens, the guide seen;
  // its tab bar.
  std::shared_ptr<TabBarController> launchSignedIn() {
    AppUserDefaults::setObject(1001, AppUserDefaults::kUserId);
    AppUserDefaults::setObject("Lin Wei", AppUserDefaults::kNickName);
    AppUserDefaults::setObject("1", ShouYeViewController::kYinDaoKey);
    AppUserDefaults::synchronize();
    delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication()->launch(delegate, json::object());
    return std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
  }

  // Signed in as 1001 without the sign-in screens, the program on the booking tab, where host
  // 2001's page is pushed as the tab's cards push it; its first visit's overlay is tapped away.
  void openHostPage() {
    auto tabs = launchSignedIn();
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(TestUser::tapTab(*tabs, AppScreens::kBookingTab));
    bookingTab = std::dynamic_pointer_cast<UINavigationController>(
        tabs->viewControllers()[AppScreens::kBookingTab]);
    ASSERT_TRUE(bookingTab);
    hostPage = std::dynamic_pointer_cast<USAMineViewController>(AppScreens::hostPage(2001));
    ASSERT_TRUE(hostPage && AppScreens::isHostPageScreen(*hostPage));
    bookingTab->pushViewController(hostPage, true);
    ASSERT_TRUE(pumpUntil([&] { return hostPage->bottomView && hostPage->userInformation; }));
    auto overlay = TestUser::find<UIButton>(*delegate->window, [](UIButton& candidate) {
      return candidate.currentImage() == UIImage::imageNamed("750");
    });
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(TestUser::tap(*overlay));
  }
  // The host page's first circle, "确定" on its confirmation, and the result page on top.
  void bookFirstSlot() {
    auto circle = hostPage->bottomView->viewWithTag(USAMineViewController::kCircleTag);
    ASSERT_TRUE(circle);
    ASSERT_TRUE(TestUser::tap(*circle));
    ASSERT_TRUE(shows("预约提示"));
    ASSERT_TRUE(TestUser::tap(*button("确定")));
    ASSERT_TRUE(pumpUntil([&] {
      resultPage = std::dynamic_pointer_cast<YuYueSuceessAndFailViewController>(
          bookingTab->topViewController());
      return resultPage != nullptr;
    }));
  }

  json scenario_;
  platform::test::ScopedTemporaryHome home;
  app::test::ScopedSettings settings;
  std::unique_ptr<testbed::LoopbackServers> servers;
  std::shared_ptr<app::test::RecordingChatModule> chat =
      std::make_shared<app::test::RecordingChatModule>();
  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<UINavigationController> bookingTab;
  std::shared_ptr<USAMineViewController> hostPage;
  std::shared_ptr<YuYueSuceessAndFailViewController> resultPage;
};

// The booking clock runs on a manual clock.
class AppEndToEnd : public AppInstance {
 protected:
  void SetUp() override {
    clock.emplace();
    AppInstance::SetUp();
  }
  void TearDown() override {
    AppInstance::TearDown();
    clock.reset();
  }
  std::optional<platform::test::ScopedManualClock> clock;
};

TEST_F(AppEndToEnd, PhoneLoginLeadsToTheBookingTheEngineAndTheStartedChat) {
  delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication()->launch(delegate, json::object());
  auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
  ASSERT_TRUE(tabs);
  auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);

  // The first launch's guide covers everything until the user enters from its last page.
  auto enter = TestUser::find<UIButton>(*delegate->window, [](UIButton& candidate) {
    return candidate.currentImage() && candidate.currentImage()->name() == "进入icon";
  });
  ASSERT_TRUE(enter);
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
  EXPECT_FALSE(std::dynamic_pointer_cast<DengLuViewController>(home->topViewController()));
  auto guide = std::dynamic_pointer_cast<UIScrollView>(enter->superview()->superview());
  ASSERT_TRUE(guide);
  guide->setContentOffset(CGPointMake(guide->contentSize.width - guide->bounds().size.width, 0));
  ASSERT_TRUE(TestUser::tap(*enter));

  // A signed-out user picks the ranking tab: the home tab opens the login entry.
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
  ASSERT_TRUE(std::dynamic_pointer_cast<DengLuViewController>(home->topViewController()));
  ASSERT_TRUE(TestUser::tap(*button("登录")));
  ASSERT_TRUE(std::dynamic_pointer_cast<IphoneDengLuViewController>(home->topViewController()));
  ASSERT_TRUE(TestUser::type(*field(100), "13800138001"));
  ASSERT_TRUE(TestUser::type(*field(101), "palvor01"));

  std::optional<bool> onlineWhenStoreOpened;
  chat->onCall = [&](const std::string& call) {
    if (call == "openDataBasePath 1001") {
      onlineWhenStoreOpened = servers->connector().isOnline("1001") ||
                              !servers->connector().requests(kMsgTypeUserAuth).empty();
    }
  };
  ASSERT_TRUE(TestUser::tap(*button("登录")));

  // The sign-in: back on the home tab, then the booking query and the engine login.
  ASSERT_TRUE(pumpUntil([&] { return home->viewControllers().size() == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return requestsTo(kBooking) == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return servers->connector().isOnline("1001"); }));
  EXPECT_EQ(onlineWhenStoreOpened, false) << "the store opens before the engine login";
  auto logins = servers->connector().requests(kMsgTypeUserAuth);
  ASSERT_EQ(logins.size(), 1u);
  UserAuthInner sent;
  ASSERT_TRUE(testbed::WireClient::parseLengthDelimited(logins[0].body, &sent));
  EXPECT_EQ(sent.username(), "1001");
  EXPECT_EQ(sent.appid(), kAppKey) << "the settings' key; the connector checked the token";
  ASSERT_TRUE(pumpUntil([&] { return ECDevice::sharedInstance()->isRegisted.load(); }));

  // The booked chat starts in 5 s: the countdown notice, then the started-chat notice.
  ASSERT_TRUE(pumpUntil([&] { return delegate->isClockRunning(); }));
  clock->advanceAndRun(1s);
  EXPECT_TRUE(shows("距离聊天开始还有 00:04"));
  for (int tick = 0; tick < 5; ++tick) clock->advanceAndRun(1s);
  EXPECT_TRUE(shows("进入聊天室"));
  EXPECT_FALSE(shows("距离聊天开始还有"));
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_EQ(home->topViewController(), home->viewControllers().front());
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/AppEndToEnd-started-chat.png",
      2);
}

// A signed-in user on a host's photo: a like by double tap, a reaction, a comment and a reply,
// all through the screens to the loopback server; the reopened photo shows what it stored.
class FeedEndToEnd : public AppInstance {
 protected:
  FeedEndToEnd() : AppInstance(scenario()) {}
  static json scenario() {
    json made = kScenario;
    made["accounts"].push_back(
        {{"userId", 1002}, {"mobile", "13800138002"}, {"password", "p"}, {"nickName", "Chen"}});
    made["photos"] = {{{"picId", 88}, {"userId", 2001}, {"picDesc", "Boston harbour"}}};
    return made;
  }
  // The details screen with its state readable.
  class Details : public PicDetailsViewController {
   public:
    using PicDetailsViewController::_commentArray;
    using PicDetailsViewController::_expression;
    using PicDetailsViewController::_expression3;
    using PicDetailsViewController::_isDianZan;
    using PicDetailsViewController::_tableView;
  };
  std::shared_ptr<Details> openPhoto(UINavigationController& home) {
    auto details = std::make_shared<Details>();
    details->picId = 88;
    home.pushViewController(details, true);
    pumpUntil([&] { return details->_tableView != nullptr; });
    return details;
  }
  void send(UITextView& field, const std::string& text, size_t count) {
    field.becomeFirstResponder();
    field.setText(text);
    ASSERT_TRUE(TestUser::tap(*button("发送")));
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("userPicComment/save.do") == count; }));
    ASSERT_TRUE(pumpUntil(
        [&] { return PostDataRequest::sharedInstance().httpManager->operationCount() == 0; }));
  }
};

TEST_F(FeedEndToEnd, LikeReactCommentAndReplyReachTheStoreAndComeBack) {
  testbed::FeedStore& store = servers->appServer().scenario()->feed();
  testbed::AppServerRequest earlier;
  earlier.path = "userPicComment/save.do";
  earlier.fields = {{"commentContent", "Where is this?"},
                    {"commenterId", "1002"},
                    {"pcId", "88"},
                    {"fatherCommentId", "0"},
                    {"commentederId", "2001"}};
  servers->appServer().scenario()->answer(earlier);
  auto tabs = launchSignedIn();
  ASSERT_TRUE(tabs);
  auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);
  // The host's photo from the home tab's grid of hosts' photos.
  auto root = std::dynamic_pointer_cast<ShouYeViewController>(home->viewControllers().front());
  ASSERT_TRUE(root && !root->array.empty());
  auto grid = std::dynamic_pointer_cast<AmericaViewController>(root->array.front());
  ASSERT_TRUE(grid);
  ASSERT_TRUE(pumpUntil([&] { return !grid->collectionArr.empty(); }));
  // The grid's first row lies under the navigation bar at launch, so the item is chosen as the
  // grid's own selection.
  grid->collectionViewDidSelectItemAtIndexPath(*grid->collectionView, {0, 0});
  auto details = std::dynamic_pointer_cast<PicDetailsViewController>(home->topViewController());
  ASSERT_TRUE(details);
  std::shared_ptr<UITableView> table;
  ASSERT_TRUE(pumpUntil([&] {
    table = TestUser::find<UITableView>(*details->view(), [](UITableView&) { return true; });
    return table != nullptr;
  }));
  auto photo = std::dynamic_pointer_cast<UIImageView>(table->tableHeaderView()->subviews().front());
  auto field = TestUser::find<UITextView>(*details->view(), [](UITextView&) { return true; });
  ASSERT_TRUE(photo && field);
  ASSERT_TRUE(TestUser::doubleTap(*photo));
  ASSERT_TRUE(pumpUntil([&] { return store.likers(88) == std::vector<int64_t>{1001}; }));
  auto like = table->headerViewForSection(0)->viewWithTag(PicDetailsViewController::kLikeButtonTag);
  ASSERT_TRUE(TestUser::longPress(*like));
  ASSERT_TRUE(
      TestUser::tap(*details->view()->viewWithTag(PicDetailsViewController::kPanelButtonTag + 2)));
  ASSERT_TRUE(pumpUntil([&] {
    return !store.reactions(88).empty() &&
           !details->view()->viewWithTag(PicDetailsViewController::kPanelButtonTag);
  }));
  send(*field, "Great light", 1);
  table->scrollToRowAtIndexPath({1, 0}, UITableViewScrollPositionTop, false);
  ASSERT_TRUE(TestUser::selectRow(*table, {1, 0}));
  ASSERT_TRUE(TestUser::tap(*button("回复")));
  send(*field, "Long Wharf", 2);

  EXPECT_EQ(store.likers(88), std::vector<int64_t>{1001});
  EXPECT_EQ(store.reactions(88), (std::map<int64_t, int64_t>{{1001, 3}}));
  const auto comments = store.comments(88);
  ASSERT_EQ(comments.size(), 3u);
  EXPECT_EQ(comments[1].commentContent, "Great light");
  EXPECT_EQ(comments[1].fatherCommentId, 0);
  EXPECT_EQ(comments[2].commentContent, "Long Wharf");
  EXPECT_EQ(comments[2].fatherCommentId, comments[0].commentId);
  EXPECT_EQ(comments[2].commentederId, 1002);

  home->popViewControllerAnimated(false);
  auto again = openPhoto(*home);
  EXPECT_TRUE(again->_isDianZan);
  EXPECT_EQ(again->_expression, 3);
  EXPECT_EQ(again->_expression3, 1);
  ASSERT_EQ(again->_commentArray.size(), 2u);
  EXPECT_EQ(again->_commentArray[0]->commentContent, "Great light");
  ASSERT_EQ(again->_commentArray[1]->tuserPicComments.size(), 1u);
  EXPECT_EQ(again->_commentArray[1]->tuserPicComments[0]->commentContent, "Long Wharf");
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/FeedEndToEnd-reopened.png");
}

// A host's page opened as the booking tab's card opens it, a free slot booked through it: the
// store holds the order and the booking clock's query answers it for user and host.
class BookingEndToEnd : public AppInstance {
 public:
  static json scenario() {
    json made = kScenario;
    made.erase("bookings");
    made["hosts"] = json::parse(R"([{"userId": 2001, "introduction": "Jazz and coffee",
        "attentionCount": 4, "interests": [{"interestLabel": "Jazz"}],
        "days": [{"slots": [{"startsIn": 600, "price": 30, "oldPrice": 50},
                            {"startsIn": 2400, "price": 30, "oldPrice": 50}]}]}])");
    return made;
  }

 protected:
  BookingEndToEnd() : AppInstance(scenario()) {}
};

TEST_F(BookingEndToEnd, HostPageBooksAFreeSlotForUserAndHost) {
  ASSERT_NO_FATAL_FAILURE(openHostPage());
  auto page = hostPage;
  auto booking = bookingTab;
  EXPECT_TRUE(shows("关注数：4"));
  EXPECT_TRUE(shows("Jazz"));
  auto circle = page->bottomView->viewWithTag(USAMineViewController::kCircleTag);
  ASSERT_NO_FATAL_FAILURE(bookFirstSlot());
  auto result = resultPage;
  EXPECT_TRUE(result->isSuccess);
  testbed::ScenarioStore& store = *servers->appServer().scenario();
  const auto orders = store.booking().orders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].user, 1001);
  EXPECT_EQ(orders[0].host, 2001);
  EXPECT_EQ(store.booking().slot(orders[0].stId)->orderFlg, 1);
  for (const char* account : {"1001", "2001"}) {
    testbed::AppServerRequest ask;
    ask.path = kBooking;
    ask.fields = {{"userId", account}};
    const json answer = json::parse(store.answer(ask)->body);
    EXPECT_EQ(answer["rows"]["orderId"], orders[0].orderId) << account;
  }
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/BookingEndToEnd-result.png");
  // Back on the page, the booked circle is marked once the result page reports it.
  result->yuYueSuccess({{USAMineViewController::kBookedKey, {{"section", 0}, {"row", 0}}}});
  booking->popViewControllerAnimated(false);
  pumpUntil([&] { return booking->topViewController() == page; });
  EXPECT_EQ(page->yuYueArr[0][0]->orderFlg, 1);
  auto grab =
      std::dynamic_pointer_cast<UIImageView>(circle->viewWithTag(USAMineViewController::kGrabTag));
  ASSERT_TRUE(grab);
  EXPECT_FALSE(grab->image);
}

TEST(ScriptRunnerSteps, ReadsOneStepALineWithQuotesAndComments) {
  std::string error;
  auto steps = ScriptRunner::parse("# a comment\n\n  tap 登录\r\nwait \"距离 聊天\" 20\n", &error);
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 2u);
  EXPECT_EQ((*steps)[0].line, 3);
  EXPECT_EQ((*steps)[0].words, (std::vector<std::string>{"tap", "登录"}));
  EXPECT_EQ((*steps)[1].words, (std::vector<std::string>{"wait", "距离 聊天", "20"}));
  EXPECT_FALSE(ScriptRunner::parse("tap \"登录\ntab 1\n", &error));
  EXPECT_EQ(error, "line 1: unbalanced quotes");
}

// The scripts of the program, run in the test process on the real clock.
class ScriptRunnerEndToEnd : public AppInstance {
 protected:
  ScriptRunnerEndToEnd() : AppInstance(scenarioFile()) {}
  static json scenarioFile() {
    std::ifstream in(testbed::ScenarioStore::defaultScenario());
    return json::parse(in);
  }
  std::string sourceFile(const std::string& name) {
    return std::string(PALVOR_SOURCE_DIR) + "/" + name;
  }
  // Runs `script` to its end, paired through `pairFolder` when given; its status (-1 when it
  // never ended) and printed lines.
  int run(const std::string& script, const std::string& pairFolder = "") {
    std::string error;
    auto steps = ScriptRunner::parse(script, &error);
    EXPECT_TRUE(steps) << error;
    if (!steps) return -1;
    const std::string base = servers->appServer().baseURL();
    ScriptRunner runner(std::move(*steps), pictures.path(),
                        base.substr(0, base.find("/palvor/")) + "/testbed/sms",
                        [this](const std::string& line) { printed.push_back(line); });
    runner.setPairFolder(pairFolder);
    std::optional<int> status;
    delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication()->launch(delegate, json::object());
    runner.start([&](int result) { status = result; });
    pumpUntil([&] { return status.has_value(); });
    return status.value_or(-1);
  }
  std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  platform::test::TemporaryFolder pictures;
  std::vector<std::string> printed;
};

TEST_F(ScriptRunnerEndToEnd, RegistrationScriptReadsTheSmsAndReachesTheInterests) {
  EXPECT_EQ(run(readFile(sourceFile("apps/palvor/scripts/register.txt"))), 0)
      << ::testing::PrintToString(printed);
  EXPECT_TRUE(std::filesystem::exists(pictures.file("03-interests.png")));
  testbed::AppServerRequest registered;
  for (const auto& request : servers->appServer().requests()) {
    if (request.path == "user/regist.do") registered = request;
  }
  EXPECT_EQ(registered.field("mobile"), "13911112222");
  EXPECT_EQ(registered.field("nickName"), "Anna Smith");
  EXPECT_EQ(registered.field("sex"), "0");
  EXPECT_EQ(requestsTo("order/queryFistByChinaUser.do"), 1u) << "the sign-in reached the booking";
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), 0) << "left to the chain";
  for (const std::string& line : printed) {
    EXPECT_EQ(line.find("secret1"), std::string::npos) << "a password printed: " << line;
  }
}

TEST_F(ScriptRunnerEndToEnd, SocialScriptSignsInAnExistingAccount) {
  EXPECT_EQ(run(readFile(sourceFile("apps/palvor/scripts/social.txt"))), 0)
      << ::testing::PrintToString(printed);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kUserId), 1002);
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("appRegist/save.do") == 1; }));
  testbed::AppServerRequest upload;
  for (const auto& request : servers->appServer().requests()) {
    if (request.path == "appRegist/save.do") upload = request;
  }
  EXPECT_EQ(upload.field("userId"), "1002");
  EXPECT_EQ(upload.field("registId"), "0f1e2d3c4b5a69");
  for (const std::string& line : printed) {
    EXPECT_EQ(line.find("0f1e2d3c4b5a69"), std::string::npos) << line;
  }
}

TEST_F(ScriptRunnerEndToEnd, NewSocialAccountCompletesItsProfileAndReachesTheInterests) {
  EXPECT_EQ(run(readFile(sourceFile("apps/palvor/scripts/social-new.txt"))), 0)
      << ::testing::PrintToString(printed);
  EXPECT_TRUE(std::filesystem::exists(pictures.file("02-interests.png")));
  testbed::AppServerRequest completed;
  for (const auto& request : servers->appServer().requests()) {
    if (request.path == "user/updateUser.do") completed = request;
  }
  EXPECT_EQ(completed.field("nickName"), "Anna Smith");
  EXPECT_EQ(completed.field("sex"), "0");
  const json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  ASSERT_TRUE(userId.is_number());
  EXPECT_EQ(completed.field("userId"), userId.dump());
  EXPECT_EQ(servers->appServer().scenario()->record(userId.get<int64_t>())["nickName"],
            "Anna Smith");
}

TEST_F(ScriptRunnerEndToEnd, FollowsScriptEndsTheSignUpAndVisitsTheSocialScreens) {
  EXPECT_EQ(run(readFile(sourceFile("apps/palvor/scripts/follows.txt"))), 0)
      << ::testing::PrintToString(printed);
  EXPECT_TRUE(std::filesystem::exists(pictures.file("07-invites.png")));
  const json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  ASSERT_TRUE(userId.is_number());
  const int64_t id = userId.get<int64_t>();
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), 1);
  testbed::ScenarioStore& store = *servers->appServer().scenario();
  EXPECT_EQ(store.social().interestsOf(id), (std::vector<int64_t>{6, 2, 5}));
  EXPECT_TRUE(store.feed().follows(id, 2001));
  testbed::AppServerRequest ranking;
  for (const auto& request : servers->appServer().requests()) {
    if (request.path == "user/queryAllSortPage.do") ranking = request;
  }
  EXPECT_EQ(ranking.field("userId"), userId.dump()) << "the rankings send the user's id";
  ASSERT_FALSE(store.reports().empty());
  EXPECT_EQ(store.reports().back().value("informContent", ""), "其他");
  EXPECT_EQ(BlockedUsers::list(), json::object()) << "the block was released";
  ASSERT_FALSE(platform::SocialClient::shared().posts().empty());
  EXPECT_EQ(platform::SocialClient::shared().posts().back().target,
            platform::SocialClient::Service::kQQ);
}

TEST_F(ScriptRunnerEndToEnd, PairedInstancesSignalAndAwaitThroughTheirFolder) {
  platform::test::TemporaryFolder pair;
  std::ofstream(pair.file("lin-wrote")) << "\n";  // the other instance's signal
  EXPECT_EQ(run("signal host-read\nawait lin-wrote 1\nawait host-replied 1\n", pair.path()), 1);
  EXPECT_TRUE(std::filesystem::exists(pair.file("host-read")));
  ASSERT_GE(printed.size(), 3u) << ::testing::PrintToString(printed);
  EXPECT_EQ(printed[1], "  ok  2: await lin-wrote 1");
  EXPECT_EQ(printed[2],
            "  FAILED  3: await host-replied 1  (the other instance did not signal host-replied)");
  printed.clear();
  EXPECT_EQ(run("signal ../escape\n", pair.path()), 1);
  EXPECT_FALSE(std::filesystem::exists(pair.file("../escape")));
}

TEST_F(ScriptRunnerEndToEnd, ClockStepsEndOnceTheStoreMovedItsClock) {
  testbed::ScenarioStore& store = *servers->appServer().scenario();
  const auto before = store.booking().now();
  EXPECT_EQ(run("clock 600\n"), 0) << ::testing::PrintToString(printed);
  EXPECT_GE(store.booking().now() - before, std::chrono::seconds(600));
  // The step reads the store's answer: a refused move ends the run.
  servers->appServer().setFault("testbed/moveClock.do", testbed::AppServer::Fault::kRefuse);
  printed.clear();
  EXPECT_EQ(run("clock 600\n"), 1);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed[0], "  FAILED  1: clock 600  (the store refused the move)");
  servers->appServer().setFault("testbed/moveClock.do", testbed::AppServer::Fault::kNone);

  // To seconds before the signed-in account's next booking (1002's starts 1801 s after loading).
  AppUserDefaults::setObject(1002, AppUserDefaults::kUserId);
  AppUserDefaults::setObject("Mei Chen", AppUserDefaults::kNickName);
  AppUserDefaults::synchronize();
  printed.clear();
  EXPECT_EQ(run("clock to-booking 30\n"), 0) << ::testing::PrintToString(printed);
  testbed::AppServerRequest ask;
  ask.path = kBooking;
  ask.fields = {{"userId", "1002"}};
  const json next = json::parse(store.answer(ask)->body);
  ASSERT_EQ(next["success"], true) << next;
  EXPECT_GE(next["rows"]["startTimeLen"].get<int64_t>(), 25);
  EXPECT_LE(next["rows"]["startTimeLen"].get<int64_t>(), 30);

  // Past every booking of the account: nothing to move to.
  printed.clear();
  EXPECT_EQ(run("clock 3600\nclock to-booking 30\n"), 1);
  ASSERT_GE(printed.size(), 2u) << ::testing::PrintToString(printed);
  EXPECT_EQ(printed[1], "  FAILED  2: clock to-booking 30  (no booking ahead)");
}

TEST_F(ScriptRunnerEndToEnd, UnmetStepEndsTheRunWithTheScreenShown) {
  EXPECT_EQ(run("guide\ntab 1\nwait 注册\nwait 没有这个字 1\ntap 登录\n"), 1);
  ASSERT_GE(printed.size(), 5u);
  EXPECT_EQ(printed[3], "  FAILED  4: wait 没有这个字 1  (not met in time)");
  EXPECT_NE(printed[4].find("[注册]"), std::string::npos) << printed[4];
  EXPECT_TRUE(std::filesystem::exists(pictures.file("failed.png")));
}

}  // namespace

namespace {

// The instance with the program's own chat module: the started chat opens the real chat screen,
// and its texts travel through the loopback connector to a peer playing the host.
class ChatEndToEnd : public AppEndToEnd {
 protected:
  void SetUp() override {
    AppEndToEnd::SetUp();
    ChatModuleServices::install(std::make_shared<PalvorChatModule>());
  }

  // 1001 signs in by phone, meets the started-chat notice of its booking and enters the chat.
  void enterStartedChat() {
    AppUserDefaults::setObject("1", ShouYeViewController::kYinDaoKey);  // the guide seen
    AppUserDefaults::synchronize();
    delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication()->launch(delegate, json::object());
    auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
    ASSERT_TRUE(tabs);
    auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);
    EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
    ASSERT_TRUE(TestUser::tap(*button("登录")));
    ASSERT_TRUE(TestUser::type(*field(100), "13800138001"));
    ASSERT_TRUE(TestUser::type(*field(101), "palvor01"));
    ASSERT_TRUE(TestUser::tap(*button("登录")));
    ASSERT_TRUE(pumpUntil([&] { return ECDevice::sharedInstance()->isRegisted.load(); }));
    ASSERT_TRUE(pumpUntil([&] { return delegate->isClockRunning(); }));
    for (int tick = 0; tick < 6; ++tick) clock->advanceAndRun(1s);
    ASSERT_TRUE(pumpUntil([&] { return button("进入聊天室") != nullptr; }));
    ASSERT_TRUE(TestUser::tap(*button("进入聊天室")));
    ASSERT_TRUE(pumpUntil([&] {
      chat = std::dynamic_pointer_cast<ChatViewController>(home->topViewController());
      return chat != nullptr;
    }));
    EXPECT_EQ(chat->sessionId(), "2001");
  }
  // Types `text` into the chat's input and sends it with the return key.
  void say(const std::string& text) {
    auto input = chat->inputTextView()->internalTextView();
    ASSERT_TRUE(input->becomeFirstResponder());
    ASSERT_TRUE(TestUser::type(*input, text));
    ASSERT_TRUE(TestUser::pressReturn(*input));
  }

  std::shared_ptr<ChatViewController> chat;
};

TEST_F(ChatEndToEnd, TheStartedChatCarriesTextsBothWays) {
  ASSERT_NO_FATAL_FAILURE(enterStartedChat());

  testbed::WireClient host(servers->connector().port());
  ASSERT_TRUE(host.login(kAppKey, kAppToken, "2001"));
  ASSERT_NO_FATAL_FAILURE(say("hello Anna"));
  PushMsgInner pushed;
  auto push = host.pushOf(kMsgTypePushMsg);
  ASSERT_TRUE(push);
  ASSERT_TRUE(testbed::WireClient::parseBody(*push, &pushed));
  EXPECT_EQ(pushed.msgcontent(), "hello Anna");
  EXPECT_EQ(pushed.msgsender(), "1001");
  ASSERT_TRUE(pumpUntil([&] {
    return !chat->messageArray().empty() &&
           chat->messageArray().back()->messageState == kECMessageStateSendSuccess;
  }));

  ASSERT_TRUE(host.sendText("1001", "hi Lin"));
  ASSERT_TRUE(pumpUntil([&] { return chat->messageArray().size() == 2; }));
  EXPECT_EQ(chat->messageArray()[1]->messageState, kECMessageStateReceived);
  EXPECT_EQ(dynamic_cast<ECTextMessageBody&>(*chat->messageArray()[1]->messageBody).text, "hi Lin");
  chat->inputTextView()->internalTextView()->resignFirstResponder();
  clock->advanceAndRun(1s);
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/ChatEndToEnd-chat.png", 2);
}

// Two instances chat through the loopback servers. A (1001) is the instance in this process;
// B (2001, the host A booked) is the program in a child process with a home of its own, driven
// by its script: it opens the chat module's home, where A's row counts A's texts, enters the
// chat, reads them and replies; the reply reaches A's chat screen. Both draw their screens.
class TwoInstancesChat : public ChatEndToEnd {
 protected:
  TwoInstancesChat() {
    scenario_["accounts"][1]["weChatKey"] = "wx-anna";
    // B's own booking is far off: it signs B's engine in without a notice over B's screens.
    scenario_["bookings"].push_back(
        {{"orderId", 5003}, {"user", 2001}, {"host", 1001}, {"startsIn", 7200}});
  }

  // Starts B on its script (of apps/palvor/scripts), its screens drawn into `pictures`.
  void startB(const std::string& script = "chat-host.txt",
              const std::string& pictures = platform::uikit::test::artifactsFolder() +
                                            "/TwoInstancesChat-B") {
    std::filesystem::create_directories(bHome.path());
    servers->prepareHome(bHome.path());
    std::filesystem::create_directories(pictures);
    auto variable = [](std::string_view key, const std::string& value) {
      return platform::Settings::environmentName(key) + "=" + value;
    };
    b = std::make_unique<testbed::PeerProcess>(
        std::vector<std::string>{PALVOR_PROGRAM, "--snapshot", pictures, "--script",
                                 std::string(PALVOR_SOURCE_DIR) + "/apps/palvor/scripts/" + script},
        std::vector<std::string>{
            variable("home", bHome.path()),
            variable(PostDataRequest::kBaseURLSetting, servers->appServer().baseURL()),
            variable(AppDelegate::kEngineAppKeySetting, kAppKey),
            variable(AppDelegate::kEngineAppTokenSetting, kAppToken),
            variable(AppDelegate::kLaunchPauseSetting, "0")},
        nullptr);
    ASSERT_TRUE(b->started());
  }
  // True once B printed `line` (a step as "  ok  N: STEP" with `line` its STEP); pumps this
  // instance meanwhile.
  bool bSaid(const std::string& line, bool step = true) {
    return pumpUntil([&] {
      for (const auto& record : b->records()) {
        const size_t colon = record.tag.find(": ");
        if (!step && record.tag == line) return true;
        if (step && record.tag.rfind("  ok  ", 0) == 0 && colon != std::string::npos &&
            record.tag.substr(colon + 2) == line) {
          return true;
        }
      }
      return false;
    });
  }
  // What B printed, once it ended (a failed step ends it, with the texts on its screen).
  std::string bOutput() {
    b->finish();
    std::string lines;
    for (const auto& record : b->records()) lines += record.tag + "\n";

    return lines;
  }

  platform::test::TemporaryFolder bHome;
  std::unique_ptr<testbed::PeerProcess> b;
};

TEST_F(TwoInstancesChat, BCountsAsTextsOnTheRowReadsThemAndReplies) {
  ASSERT_NO_FATAL_FAILURE(enterStartedChat());
  ASSERT_NO_FATAL_FAILURE(startB());
  ASSERT_TRUE(bSaid("snapshot 01-chat-home")) << bOutput();
  ASSERT_NO_FATAL_FAILURE(say("first from Lin"));
  ASSERT_TRUE(bSaid("unread 1001 1 300")) << bOutput();
  ASSERT_NO_FATAL_FAILURE(say("second from Lin"));
  ASSERT_TRUE(bSaid("unread 1001 2")) << bOutput();

  // B read both texts in the chat, and the row's badge went; B's reply arrives here.
  ASSERT_TRUE(pumpUntil([&] {
    const auto& shown = chat->messageArray();
    return !shown.empty() && shown.back()->messageState == kECMessageStateReceived;
  })) << bOutput();
  const auto& shown = chat->messageArray();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(dynamic_cast<ECTextMessageBody&>(*shown[2]->messageBody).text, "hello from Anna");
  EXPECT_EQ(shown[0]->messageState, kECMessageStateSendSuccess);
  EXPECT_EQ(shown[1]->messageState, kECMessageStateSendSuccess);
  ASSERT_TRUE(bSaid("palvor: script passed", /*step=*/false)) << bOutput();
  EXPECT_EQ(b->finish(), 0) << bOutput();
  chat->inputTextView()->internalTextView()->resignFirstResponder();
  clock->advanceAndRun(1s);
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/TwoInstancesChat-A-chat.png",
      2);
}

// The booked chat on two instances: A (1001, this process, on the manual clock) books a slot of
// host B (2001) through the host page; the store's clock moves to seconds before the slot; B, the
// program in a child process, signs in and its activation brings the countdown, then the
// started-chat notice, whose "进入聊天室" opens the chat with A. A's activation does the same on
// A's clock. Both are signed in at the connector.
class BookedChatOnTwoInstances : public TwoInstancesChat {
 protected:
  // The slot starts this many seconds after the clock moved; B counts them on the real clock.
  static constexpr int64_t kLead = 6;

  BookedChatOnTwoInstances() {
    scenario_ = BookingEndToEnd::scenario();
    scenario_["accounts"][1]["weChatKey"] = "wx-anna";
  }
  std::string picture(const std::string& name) {
    const std::string folder = platform::uikit::test::artifactsFolder() + "/" + kSuite;
    std::filesystem::create_directories(folder);
    return folder + "/" + name + ".png";
  }
  static constexpr const char* kSuite = "BookedChatOnTwoInstances";
};

TEST_F(BookedChatOnTwoInstances, BothSeeTheCountdownAndTheStartAndEnterTheChat) {
  ASSERT_NO_FATAL_FAILURE(openHostPage());
  ASSERT_NO_FATAL_FAILURE(bookFirstSlot());
  testbed::ScenarioStore& store = *servers->appServer().scenario();
  const auto orders = store.booking().orders();
  ASSERT_EQ(orders.size(), 1u);
  testbed::AppServerRequest move;
  move.path = "testbed/moveClock.do";
  const auto toStart =
      std::chrono::duration_cast<std::chrono::seconds>(orders[0].startsAt - store.booking().now());
  move.fields = {{"seconds", std::to_string(toStart.count() - kLead)}};
  ASSERT_EQ(json::parse(store.answer(move)->body)["success"], true);

  // B's activation asks while the store's clock stands (this process's manual clock).
  ASSERT_NO_FATAL_FAILURE(
      startB("booking-host.txt", platform::uikit::test::artifactsFolder() + "/" + kSuite + "/B"));
  ASSERT_TRUE(bSaid("snapshot 01-countdown")) << bOutput();

  // A, back on the booking tab (the tabs' first screens carry the notices), is activated: the
  // countdown after a second, the started chat at the slot's start.
  bookingTab->popToRootViewControllerAnimated(false);
  UIApplication::sharedApplication()->enterBackground();
  UIApplication::sharedApplication()->becomeActive();
  ASSERT_TRUE(pumpUntil([&] { return delegate->isClockRunning(); }));
  ASSERT_TRUE(pumpUntil([&] { return ECDevice::sharedInstance()->isRegisted.load(); }));
  clock->advanceAndRun(1s);
  EXPECT_TRUE(shows("距离聊天开始还有 00:0" + std::to_string(kLead - 1)));
  platform::uikit::Snapshot::writePNG(*delegate->window, picture("A-01-countdown"), 2);
  for (int64_t tick = 0; tick < kLead; ++tick) clock->advanceAndRun(1s);
  ASSERT_TRUE(pumpUntil([&] { return button("进入聊天室") != nullptr; }));
  EXPECT_FALSE(shows("距离聊天开始还有"));
  platform::uikit::Snapshot::writePNG(*delegate->window, picture("A-02-started-chat"), 2);
  ASSERT_TRUE(TestUser::tap(*button("进入聊天室")));
  auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
  ASSERT_TRUE(pumpUntil([&] {
    auto shown = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    chat = std::dynamic_pointer_cast<ChatViewController>(shown->topViewController());
    return chat != nullptr;
  }));
  EXPECT_EQ(chat->sessionId(), "2001");
  platform::uikit::Snapshot::writePNG(*delegate->window, picture("A-03-chat"), 2);

  // B showed both notices on its own clock and entered the chat with A.
  ASSERT_TRUE(bSaid("chat 1001")) << bOutput();
  ASSERT_TRUE(bSaid("palvor: script passed", /*step=*/false)) << bOutput();
  EXPECT_EQ(b->finish(), 0) << bOutput();
  std::set<std::string> signedIn;
  for (const auto& login : servers->connector().requests(kMsgTypeUserAuth)) {
    UserAuthInner sent;
    if (testbed::WireClient::parseLengthDelimited(login.body, &sent)) {
      signedIn.insert(sent.username());
    }
  }
  EXPECT_EQ(signedIn, (std::set<std::string>{"1001", "2001"}));
  EXPECT_TRUE(servers->connector().isOnline("1001"));
}

}  // namespace

namespace {

// A photo posted from the home tab on a manual clock: an album picture, then one taken with the
// camera, a caption and a held-down voice caption, sent to the store, found again in the China
// grid and its voice played in the details.
class PostingEndToEnd : public AppInstance {
 protected:
  PostingEndToEnd() : AppInstance(scenario()) {}
  // Account 1001 has given 100 likes, received 66 and written 100 comments: posting is open.
  static json scenario() {
    json made = kScenario;
    made["photos"] = json::array();
    made["likes"] = json::array();
    for (int picId = 1; picId <= 100; ++picId) {
      made["photos"].push_back({{"picId", picId}, {"userId", 2001}});
      made["likes"].push_back({{"userId", 1001}, {"picId", picId}});
    }
    made["photos"].push_back({{"picId", 101}, {"userId", 1001}, {"picDesc", "Old one"}});
    for (int liker = 0; liker < 66; ++liker) {
      made["likes"].push_back({{"userId", 3000 + liker}, {"picId", 101}});
    }
    return made;
  }
  void SetUp() override {
    clock.emplace();
    AppInstance::SetUp();
    tessaromedia::WavRecordingWriter::Install();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::AVCaptureDevice::resetForTest();
    ShouYeViewController::setIssueTrendsMaker([] {
      auto picker = std::make_shared<IssueTrendsViewController>();
      picker->isHead = true;
      return picker;
    });
    for (int i = 0; i < 100; ++i) {
      testbed::AppServerRequest comment;
      comment.path = "userPicComment/save.do";
      comment.fields = {{"commentContent", "Nice " + std::to_string(i)},
                        {"commenterId", "1001"},
                        {"pcId", "1"},
                        {"fatherCommentId", "0"},
                        {"commentederId", "2001"}};
      servers->appServer().scenario()->answer(comment);
    }
  }
  void TearDown() override {
    ShouYeViewController::setIssueTrendsMaker(nullptr);
    platform::AVAudioRecorder::setWriterFactory({});
    AppInstance::TearDown();
    clock.reset();
  }
  std::vector<testbed::AppServerRequest> posts() const {
    std::vector<testbed::AppServerRequest> found;
    for (const auto& request : servers->appServer().requests()) {
      if (request.path == IssueTrendsEditViewController::kPostPath) found.push_back(request);
    }
    return found;
  }
  size_t cameraAlbumPictures() const {
    const auto folder = std::filesystem::path(platform::ALAssetsLibrary::albumsFolder()) /
                        platform::ALAssetsLibrary::kCameraAlbum;
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; ++it) {
      ++count;
    }
    return count;
  }
  std::optional<platform::test::ScopedManualClock> clock;
};

TEST_F(PostingEndToEnd, AnAlbumThenACameraPictureWithCaptionAndVoiceReachTheChinaGrid) {
  platform::test::addAlbumPicture("Holiday", "1.png", 0xFF204080, 400, 300);
  auto tabs = launchSignedIn();
  ASSERT_TRUE(tabs);
  auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);
  auto root = std::dynamic_pointer_cast<ShouYeViewController>(home->viewControllers().front());
  ASSERT_TRUE(root && root->timeButton);

  // The post panel is open to this account.
  ASSERT_TRUE(TestUser::tap(*root->timeButton));
  ASSERT_TRUE(pumpUntil([&] { return button("发照片") != nullptr; }));
  ASSERT_TRUE(TestUser::tap(*button("发照片")));
  auto picker = std::dynamic_pointer_cast<IssueTrendsViewController>(home->topViewController());
  ASSERT_TRUE(picker);
  ASSERT_TRUE(pumpUntil([&] { return picker->photosArr.size() == 2; }));
  EXPECT_EQ(picker->photoImageView->image->pixelWidth(), 400);

  // The camera tile: one picture, saved to the album and handed back once.
  ASSERT_TRUE(TestUser::selectItem(*picker->collectionView, {0, 0}));
  pumpUntil([&] {
    return std::dynamic_pointer_cast<MyCameraController>(home->topViewController()) != nullptr;
  });
  auto camera = std::dynamic_pointer_cast<MyCameraController>(home->topViewController());
  ASSERT_TRUE(camera);
  int handedBack = 0;
  camera->imageBlack = [&handedBack,
                        original = camera->imageBlack](const std::shared_ptr<UIImage>& image) {
    ++handedBack;
    original(image);
  };
  ASSERT_TRUE(TestUser::tap(*camera->shutterButton));
  ASSERT_TRUE(pumpUntil([&] { return home->topViewController() == picker; }));
  pumpUntil([&] { return cameraAlbumPictures() == 1; });
  EXPECT_EQ(handedBack, 1);
  EXPECT_EQ(cameraAlbumPictures(), 1u);
  const auto bars =
      platform::AVCaptureDevice(platform::AVCaptureDevicePositionBack).patternColours();
  EXPECT_EQ(picker->photoImageView->image->pixelWidth(), platform::AVCaptureDevice::kFrameWidth);
  EXPECT_EQ(picker->photoImageView->image->pixelAt(100, 360) & 0xF0F0F0, bars[0] & 0xF0F0F0);

  // "下一步", a caption, then 70 s on the record button: a 60-s recording.
  ASSERT_TRUE(TestUser::tapBarButton(*home, *picker->navigationItem()->rightBarButtonItem()));
  auto composer =
      std::dynamic_pointer_cast<IssueTrendsEditViewController>(home->topViewController());
  ASSERT_TRUE(composer);
  ASSERT_TRUE(TestUser::tap(*composer->textExplainButton));
  pumpUntil([&] { return composer->scrollView->contentOffset().x > 0; });
  ASSERT_TRUE(TestUser::type(*composer->explainTextView, "Harbour at dusk"));
  composer->view()->endEditing(true);
  ASSERT_TRUE(TestUser::tap(*composer->recordedButton));
  ASSERT_TRUE(TestUser::pressAndHold(*composer->recorderingButton, std::chrono::seconds(70)));
  EXPECT_EQ(composer->playRecordedButton->currentTitle(), "60”");
  ASSERT_TRUE(TestUser::tapBarButton(*home, *composer->navigationItem()->rightBarButtonItem()));
  ASSERT_TRUE(pumpUntil([&] { return posts().size() == 1; }));
  const testbed::AppServerRequest post = posts()[0];
  EXPECT_EQ(post.field("userId"), "1001");
  EXPECT_EQ(post.field("voiceLen"), "60.000000");
  EXPECT_EQ(post.field("picDesc"), "Harbour at dusk");
  ASSERT_EQ(post.parts.size(), 2u);
  EXPECT_EQ(post.parts[0].name, "myPic");
  EXPECT_EQ(post.parts[0].contentType, "image/png");
  EXPECT_EQ(post.parts[1].name, "myPic1");
  EXPECT_EQ(post.parts[1].data.size(), 44u + 60 * 8000 * 2 * 2);

  // "确定" returns to the home tab; the China grid's pull-down shows the photo.
  ASSERT_TRUE(pumpUntil([&] { return button("确定") != nullptr; }));
  ASSERT_TRUE(TestUser::tap(*button("确定")));
  ASSERT_TRUE(pumpUntil([&] { return home->topViewController() == root; }));
  EXPECT_EQ(tabs->selectedIndex(), 0);
  auto china = std::dynamic_pointer_cast<ChinaViewController>(root->array.back());
  ASSERT_TRUE(china);
  china->loadViewIfNeeded();
  UIScrollViewMJRefresh::mj_header(*china->collectionView)->beginRefreshing();
  ASSERT_TRUE(pumpUntil(
      [&] { return !china->collectionArr.empty() && china->collectionArr.front()->picId == 102; }));
  EXPECT_EQ(china->collectionArr.front()->picDesc, "Harbour at dusk");

  // Its details play the caption.
  auto details = std::make_shared<PicDetailsViewController>();
  details->picId = 102;
  home->pushViewController(details, false);
  ASSERT_TRUE(pumpUntil([&] { return details->voiceButton != nullptr; }));
  ASSERT_TRUE(TestUser::tap(*details->voiceButton));
  ASSERT_TRUE(pumpUntil([&] { return details->timer != nullptr; }));
  const auto voice = std::filesystem::path(platform::Folders::documents()) / "voice_102.wav";
  ASSERT_TRUE(std::filesystem::exists(voice));
  EXPECT_EQ(std::filesystem::file_size(voice), post.parts[1].data.size());
}

}  // namespace

namespace {

const json kNotesScenario = json::parse(R"({
  "accounts": [
    {"userId": 1001, "mobile": "13800138001", "password": "palvor01", "nickName": "Lin Wei",
     "sex": "0"},
    {"userId": 2001, "mobile": "anna@palvor.test", "password": "host2001",
     "nickName": "Anna Smith", "weChatKey": "wx-anna"}
  ],
  "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 7200}],
  "notes": [{"orderId": 5001, "sender": 2001, "paperContent": "Hello, I am Anna"}]
})");

// User A in the test process and host B as a child `palvor` running the notes script, both on
// one loopback application server: the notes pass through it, and each side's pushes are
// collected from it.
class NotesEndToEnd : public AppInstance {
 protected:
  NotesEndToEnd() : AppInstance(kNotesScenario) {}

  // Starts the program with `script`; its output goes to a file of the child's home.
  std::unique_ptr<testbed::ChildProcess> startChild(const std::string& script) {
    servers->prepareHome(childHome.path());
    const std::string program = PALVOR_PROGRAM;
    // The host's screens are kept beside the test's pictures.
    const std::string pictures = platform::uikit::test::artifactsFolder() + "/NotesEndToEnd-host";
    std::filesystem::create_directories(pictures);
    return std::make_unique<testbed::ChildProcess>(
        std::vector<std::string>{program, "--snapshot", pictures, "--script", script},
        testbed::ChildProcess::Setup{
            {"PALVOR_HOME=" + childHome.path(),
             "PALVOR_APP_SERVER_BASE_URL=" + servers->appServer().baseURL()},
            "PALVOR_",
            childHome.file("output.txt")});
  }
  // The child's exit status once it ended (pumping this instance meanwhile); -1 otherwise.
  int awaitChild(testbed::ChildProcess& child) {
    if (!platform::RunLoop::main().runUntil([&] { return child.ended(); },
                                            std::chrono::seconds(120))) {
      return child.kill();
    }
    return child.wait();
  }
  std::string childOutput() {
    std::ifstream in(childHome.file("output.txt"));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Hands A's queued pushes to the application as remote notifications.
  size_t deliverPushes(int64_t userId) {
    auto pushes = servers->appServer().scenario()->notes().takePushes(userId);
    for (const json& payload : pushes) {
      UIApplication::sharedApplication()->receiveRemoteNotification(payload);
    }
    return pushes.size();
  }
  std::shared_ptr<MyAlertView> alert() { return TestUser::find<MyAlertView>(*delegate->window); }

  platform::test::TemporaryFolder childHome;
};

TEST_F(NotesEndToEnd, AUserAndAHostTakeTurnsAndThePushBringsTheAnswer) {
  AppUserDefaults::setObject("1", ShouYeViewController::kYinDaoKey);  // the guide seen
  AppUserDefaults::synchronize();
  delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication()->launch(delegate, json::object());
  auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
  ASSERT_TRUE(tabs);
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
  ASSERT_TRUE(TestUser::tap(*button("登录")));
  ASSERT_TRUE(TestUser::type(*field(100), "13800138001"));
  ASSERT_TRUE(TestUser::type(*field(101), "palvor01"));
  ASSERT_TRUE(TestUser::tap(*button("登录")));
  ASSERT_TRUE(
      pumpUntil([&] { return AppUserDefaults::objectForKey(AppUserDefaults::kSignIn) == 1; }));

  // A's notes page shows B's greeting with a dot.
  ASSERT_TRUE(TestUser::tapTab(*tabs, 3));
  auto messages = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[3]);
  auto centre = std::dynamic_pointer_cast<MessageViewController>(messages->viewControllers()[0]);
  ASSERT_TRUE(centre);
  ASSERT_TRUE(pumpUntil([&] {
    auto dot = centre->dotOf(1);
    return dot && dot->image != nullptr;
  }));
  ASSERT_TRUE(TestUser::tap(*centre->button2));
  auto notes = std::dynamic_pointer_cast<NotesViewController>(centre->array[1]);
  ASSERT_TRUE(pumpUntil([&] { return notes->tableView2Arr1.size() == 1; }));
  auto row = std::dynamic_pointer_cast<XiaoZhiTiaoTableViewCell>(
      notes->tableView2->cellForRowAtIndexPath(NSIndexPath{0, 0}));
  ASSERT_TRUE(row);
  EXPECT_NE(row->yellowPiontImage->image, nullptr);
  EXPECT_EQ(row->nameLabel->text(), "Anna Smith");

  // A answers after the confirmation (a total of 1); a second note waits for B.
  ASSERT_TRUE(TestUser::selectRow(*notes->tableView2, NSIndexPath{0, 0}));
  std::shared_ptr<XiaoZhiTiaoViewController> exchange;
  ASSERT_TRUE(pumpUntil([&] {
    exchange = std::dynamic_pointer_cast<XiaoZhiTiaoViewController>(messages->topViewController());
    return exchange && exchange->tableView && exchange->tableViewArr.size() == 1;
  }));
  EXPECT_EQ(exchange->tableViewArr[0]->chartMessage()->messageType, 0);
  exchange->textField->setText("Hi Anna, I am Lin");
  ASSERT_TRUE(TestUser::tap(*exchange->biaoQingButton));
  ASSERT_TRUE(alert());
  ASSERT_TRUE(TestUser::tap(
      *std::dynamic_pointer_cast<UIButton>(alert()->viewWithTag(MyAlertView::kSureButtonTag))));
  ASSERT_TRUE(pumpUntil([&] { return exchange->tableViewArr.size() == 2; }));
  exchange->textField->setText("Are you there?");
  ASSERT_TRUE(TestUser::tap(*exchange->biaoQingButton));
  ASSERT_TRUE(alert());
  const std::vector<std::string> alerted = TestUser::textsIn(*alert());
  EXPECT_NE(std::find(alerted.begin(), alerted.end(), XiaoZhiTiaoViewController::kWaitText),
            alerted.end());
  ASSERT_TRUE(TestUser::tap(
      *std::dynamic_pointer_cast<UIButton>(alert()->viewWithTag(MyAlertView::kSingleButtonTag))));

  // B, another program, opens the same conversation and replies.
  auto child = startChild(std::string(PALVOR_SOURCE_DIR) + "/apps/palvor/scripts/notes.txt");
  ASSERT_TRUE(child->started());
  ASSERT_EQ(awaitChild(*child), 0) << childOutput();

  // The push brings B's reply to A's exchange, on the left, and A may write again.
  ASSERT_EQ(deliverPushes(1001), 1u);
  ASSERT_TRUE(pumpUntil([&] { return exchange->tableViewArr.size() == 3; }));
  EXPECT_EQ(exchange->tableViewArr[2]->chartMessage()->content, "Hello Lin, see you on Sunday");
  EXPECT_EQ(exchange->tableViewArr[2]->chartMessage()->messageType, 0);
  EXPECT_FALSE(exchange->sendCanHuiFu);
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/NotesEndToEnd-exchange.png");
  exchange->textField->setText("Sunday is fine");
  ASSERT_TRUE(TestUser::tap(*exchange->biaoQingButton));
  ASSERT_TRUE(alert()) << "confirmed, the booking's total being 1 when the screen loaded";
  ASSERT_TRUE(TestUser::tap(
      *std::dynamic_pointer_cast<UIButton>(alert()->viewWithTag(MyAlertView::kSureButtonTag))));
  ASSERT_TRUE(pumpUntil([&] { return exchange->tableViewArr.size() == 4; }));

  // Back marks the notes seen: the dot and the count go. The server records a request before it
  // handles it, so the wait is for the notes being seen there, not for the request's arrival.
  const size_t seen = requestsTo("mess/seenMesss.do");
  exchange->backClickAction1();
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("mess/seenMesss.do") == seen + 1; }));
  ASSERT_TRUE(
      pumpUntil([&] { return servers->appServer().scenario()->notes().unseenNotes(1001) == 0; }));
  ASSERT_TRUE(pumpUntil([&] { return messages->topViewController() == centre; }));
  // The count asked on the way back may pass the seen mark: the next appearance shows it.
  ASSERT_TRUE(TestUser::tapTab(*tabs, 0));
  ASSERT_TRUE(TestUser::tapTab(*tabs, 3));
  ASSERT_TRUE(pumpUntil([&] {
    auto dot = centre->dotOf(1);
    return messages->topViewController() == centre && dot && dot->image == nullptr &&
           notes->tableView2Arr1.size() == 1 && notes->tableView2Arr1[0]->seenFlg == 1;
  }));
  EXPECT_EQ(servers->appServer().scenario()->notes().unseenNotes(1001), 0);
}

}  // namespace
