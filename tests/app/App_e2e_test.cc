/*
 * Drives the launched application in the test process against loopback servers, acting through its
 * screens and then checking what the servers and stores hold. The fixtures come from AppInstance,
 * whose delegate, servers, chat recorder and clock the tests share with the helpers that find
 * buttons, shown text and requests. A test launches first, because the controls and the window
 * exist only from then on, and waits with pumpUntil for work that ends on the run loop before it
 * checks the result. The script tests go through one run method, which parses a script, launches a
 * fresh delegate, starts the runner and returns its status, while the printed lines collect in a
 * member of the fixture.
 */
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/booking/USAMineViewController.h"
#include "app/booking/YuYue.h"
#include "app/feed/AmericaViewController.h"
#include "app/feed/CommentDetailModel.h"
#include "app/feed/CommentModel.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/IphoneDengLuViewController.h"
#include "apps/palvor/ScriptAudio.h"
#include "apps/palvor/ScriptRunner.h"
#include "engine/client/ECAudioConfig.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/SoundFile.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextView.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "testing/connector/WireClient.h"
#include "tests/app/AppInstance.h"
#include "voice_engine/main/source/VoEAudioProcessing.h"

// The application as a person uses it, with everything real behind the screens: a phone login
// through the login screens, the booking query it leads to, the engine login at the connector,
// and the booked chat's notices on the booking clock (a manual clock).

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::uikit::TestUser;
using namespace app_e2e_internal;

// The order follows what each stage opens up: the guide has to be left before a tab responds, the
// login before the booking query, and the booking before the clock has anything to count.
TEST_F(AppEndToEnd, PhoneLoginLeadsToTheBookingTheEngineAndTheStartedChat) {
  delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication()->launch(delegate, json::object());
  auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
  ASSERT_TRUE(tabs);
  auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);

  // The first launch's guide covers everything until the user enters from its last page.
  auto enter = TestUser::find<UIButton>(*delegate->window, [](UIButton& candidate) {
    // The button is recognised by the name of its image, so renaming that image asset breaks the
    // search.
    return candidate.currentImage() && candidate.currentImage()->name() == "进入icon";
  });
  ASSERT_TRUE(enter);
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
  // The refused tap must also have no side effect: had it got through the guide, the login entry
  // would lie on the home stack by now.
  EXPECT_FALSE(std::dynamic_pointer_cast<DengLuViewController>(home->topViewController()));
  // The button sits in a page and the page in the scroll view, hence two steps up. Another
  // container in between would make the cast give null and stop the test here.
  auto guide = std::dynamic_pointer_cast<UIScrollView>(enter->superview()->superview());
  ASSERT_TRUE(guide);
  // The last page starts one view width before the end of the content: content 960 wide in a view
  // 320 wide gives an offset of 640.
  guide->setContentOffset(CGPointMake(guide->contentSize.width - guide->bounds().size.width, 0));
  ASSERT_TRUE(TestUser::tap(*enter));

  // A signed-out user picks the ranking tab: the home tab opens the login entry.
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
  // The tab change itself is refused, and the login entry is pushed on the home tab's own
  // navigation stack, which is why the test keeps looking at `home`.
  ASSERT_TRUE(std::dynamic_pointer_cast<DengLuViewController>(home->topViewController()));
  ASSERT_TRUE(TestUser::tap(*button("登录")));
  ASSERT_TRUE(std::dynamic_pointer_cast<IphoneDengLuViewController>(home->topViewController()));
  ASSERT_TRUE(TestUser::type(*field(100), "13800138001"));
  ASSERT_TRUE(TestUser::type(*field(101), "palvor01"));

  // Empty until the chat module is asked to open the store. The later comparison with false
  // therefore fails in two cases: the store was never opened, or it was opened too late.
  std::optional<bool> onlineWhenStoreOpened;
  // Set before the login tap, since the store is opened as a result of it. A login request that
  // has merely arrived counts as too early as well, so the check does not depend on the connector
  // having finished with it.
  chat->onCall = [&](const std::string& call) {
    if (call == "openDataBasePath 1001") {
      onlineWhenStoreOpened = servers->connector().isOnline("1001") ||
                              !servers->connector().requests(kMsgTypeUserAuth).empty();
    }
  };
  ASSERT_TRUE(TestUser::tap(*button("登录")));

  // The sign-in: back on the home tab, then the booking query and the engine login.
  ASSERT_TRUE(pumpUntil([&] { return home->viewControllers().size() == 1; }));
  // Exactly one query is expected. If the sign-in and the return to the home tab both sent one
  // before the first check, the count would step past 1 and the wait would run out.
  ASSERT_TRUE(pumpUntil([&] { return requestsTo(kBooking) == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return servers->connector().isOnline("1001"); }));
  EXPECT_EQ(onlineWhenStoreOpened, false) << "the store opens before the engine login";
  auto logins = servers->connector().requests(kMsgTypeUserAuth);
  // The size is asserted before logins[0] is read; a second login request would fail here too.
  ASSERT_EQ(logins.size(), 1u);
  UserAuthInner sent;
  ASSERT_TRUE(testbed::WireClient::parseLengthDelimited(logins[0].body, &sent));
  EXPECT_EQ(sent.username(), "1001");
  EXPECT_EQ(sent.appid(), kAppKey) << "the settings' key; the connector checked the token";
  // The connector can count the user as online before the client has handled the answer, so the
  // client's own flag is awaited separately.
  ASSERT_TRUE(pumpUntil([&] { return ECDevice::sharedInstance()->isRegisted.load(); }));

  // The booked chat starts in 5 s: the countdown notice, then the started-chat notice.
  ASSERT_TRUE(pumpUntil([&] { return delegate->isClockRunning(); }));
  // The manual clock moves only when told to. Waiting for the running countdown first keeps this
  // second from passing before there is a timer to see it. One second off the five leaves 00:04.
  clock->advanceAndRun(1s);
  EXPECT_TRUE(shows("距离聊天开始还有 00:04"));
  // Five more single seconds bring the total to six, one past the start. Single steps let the
  // countdown run at each second, where one jump would skip the notices between.
  for (int tick = 0; tick < 5; ++tick) clock->advanceAndRun(1s);
  EXPECT_TRUE(shows("进入聊天室"));
  EXPECT_FALSE(shows("距离聊天开始还有"));
  // The notices must not have moved the user: still the home tab, with its first screen on top.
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
  // The scenario is handed to the base class, which needs it while this object is still being
  // built; scenario() is static for that reason.
  FeedEndToEnd() : AppInstance(scenario()) {}
  // Works on a copy of the shared scenario, so other tests keep theirs. Account 1002 is appended
  // because a reply needs a comment by somebody other than the signed-in 1001.
  static json scenario() {
    json made = kScenario;
    made["accounts"].push_back(
        {{"userId", 1002}, {"mobile", "13800138002"}, {"password", "p"}, {"nickName", "Chen"}});
    // This replaces the whole list of photos, where the account above was appended. Photo 88 of
    // host 2001 is the one that the rest of the test asks for by number.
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
  // Used for reopening the photo, with the subclass in place of the application's own screen so
  // that the loaded fields can be read. picId is set before the push, as the screen needs it to
  // know what to load. The table's appearance serves as the sign that loading is done.
  std::shared_ptr<Details> openPhoto(UINavigationController& home) {
    auto details = std::make_shared<Details>();
    details->picId = 88;
    home.pushViewController(details, true);
    pumpUntil([&] { return details->_tableView != nullptr; });
    return details;
  }
  // `count` is the total of save requests the server should have seen so far, this one included: 1
  // for the first comment and 2 for the reply. Waiting for the request alone is not enough,
  // because the screen still has to handle the answer; the second wait lets the HTTP operations
  // drain before the next step touches the table.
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
  // The store inside the server, read directly, so the checks do not rest on what the screen
  // claims to have sent.
  testbed::AppServerRequest earlier;
  earlier.path = "userPicComment/save.do";
  earlier.fields = {{"commentContent", "Where is this?"},
                    {"commenterId", "1002"},
                    {"pcId", "88"},
                    {"fatherCommentId", "0"},
                    {"commentederId", "2001"}};
  // The scenario answers this request by a direct call, not over HTTP. The comment is therefore
  // stored before the launch, yet does not count among the server's requests, and the first send()
  // can expect a count of 1.
  servers->appServer().scenario()->answer(earlier);
  auto tabs = launchSignedIn();
  ASSERT_TRUE(tabs);
  auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);
  // The host's photo from the home tab's grid of hosts' photos.
  auto root = std::dynamic_pointer_cast<ShouYeViewController>(home->viewControllers().front());
  ASSERT_TRUE(root && !root->array.empty());
  auto grid = std::dynamic_pointer_cast<AmericaViewController>(root->array.front());
  ASSERT_TRUE(grid);
  // The launch does not wait for the hosts' photos, and selecting an item before they arrive would
  // index an empty array.
  ASSERT_TRUE(pumpUntil([&] { return !grid->collectionArr.empty(); }));
  // The grid's first row lies under the navigation bar at launch, so the item is chosen as the
  // grid's own selection.
  grid->collectionViewDidSelectItemAtIndexPath(*grid->collectionView, {0, 0});
  auto details = std::dynamic_pointer_cast<PicDetailsViewController>(home->topViewController());
  ASSERT_TRUE(details);
  std::shared_ptr<UITableView> table;
  // The search is repeated on every turn because the table is put on the screen only later; the
  // pointer found last stays in `table` for the steps below.
  ASSERT_TRUE(pumpUntil([&] {
    table = TestUser::find<UITableView>(*details->view(), [](UITableView&) { return true; });
    return table != nullptr;
  }));
  auto photo = std::dynamic_pointer_cast<UIImageView>(table->tableHeaderView()->subviews().front());
  auto field = TestUser::find<UITextView>(*details->view(), [](UITextView&) { return true; });
  ASSERT_TRUE(photo && field);
  ASSERT_TRUE(TestUser::doubleTap(*photo));
  // Comparing the whole list also catches a like stored twice, which a double tap could cause if
  // each tap counted.
  ASSERT_TRUE(pumpUntil([&] { return store.likers(88) == std::vector<int64_t>{1001}; }));
  // Looked up only after the like has been stored, so that a header rebuilt by then is the one
  // pressed. The long press opens the reaction panel.
  auto like = table->headerViewForSection(0)->viewWithTag(PicDetailsViewController::kLikeButtonTag);
  ASSERT_TRUE(TestUser::longPress(*like));
  // Panel buttons are tagged from zero, reactions numbered from one: tag offset 2 is the third
  // button and is stored as reaction 3.
  ASSERT_TRUE(
      TestUser::tap(*details->view()->viewWithTag(PicDetailsViewController::kPanelButtonTag + 2)));
  // Both conditions matter: the store must hold the reaction, and the panel must be gone so that
  // it does not cover what is tapped next.
  ASSERT_TRUE(pumpUntil([&] {
    return !store.reactions(88).empty() &&
           !details->view()->viewWithTag(PicDetailsViewController::kPanelButtonTag);
  }));
  send(*field, "Great light", 1);
  // The screen lists the newest comment first, so index 0 is \"Great light\" and index 1 the
  // comment stored before the launch. The row is scrolled to the top because a row outside the
  // visible area could not be tapped.
  table->scrollToRowAtIndexPath({1, 0}, UITableViewScrollPositionTop, false);
  ASSERT_TRUE(TestUser::selectRow(*table, {1, 0}));
  ASSERT_TRUE(TestUser::tap(*button("回复")));
  // The same text field now sends a reply, since choosing 回复 has set the comment it belongs to.
  send(*field, "Long Wharf", 2);

  EXPECT_EQ(store.likers(88), std::vector<int64_t>{1001});
  EXPECT_EQ(store.reactions(88), (std::map<int64_t, int64_t>{{1001, 3}}));
  const auto comments = store.comments(88);
  // The store keeps the order of arrival, the reverse of the screen: the stored question, then the
  // comment, then the reply.
  ASSERT_EQ(comments.size(), 3u);
  EXPECT_EQ(comments[1].commentContent, "Great light");
  EXPECT_EQ(comments[1].fatherCommentId, 0);
  EXPECT_EQ(comments[2].commentContent, "Long Wharf");
  // The reply must point at the question of 1002, not at the newer comment. This is what shows
  // that the chosen row and the chosen comment agree.
  EXPECT_EQ(comments[2].fatherCommentId, comments[0].commentId);
  EXPECT_EQ(comments[2].commentederId, 1002);

  // Leaving the screen and building a new one forces a load from the server; the old screen would
  // still show its own state.
  home->popViewControllerAnimated(false);
  auto again = openPhoto(*home);
  EXPECT_TRUE(again->_isDianZan);
  // The first value is the user's own reaction, the second how many users chose reaction 3, here
  // just this one.
  EXPECT_EQ(again->_expression, 3);
  EXPECT_EQ(again->_expression3, 1);
  // Two entries although three comments are stored: the reply is nested below its parent and does
  // not stand in the list itself.
  ASSERT_EQ(again->_commentArray.size(), 2u);
  EXPECT_EQ(again->_commentArray[0]->commentContent, "Great light");
  ASSERT_EQ(again->_commentArray[1]->tuserPicComments.size(), 1u);
  EXPECT_EQ(again->_commentArray[1]->tuserPicComments[0]->commentContent, "Long Wharf");
  platform::uikit::Snapshot::writePNG(
      *delegate->window, platform::uikit::test::artifactsFolder() + "/FeedEndToEnd-reopened.png");
}

TEST_F(BookingEndToEnd, HostPageBooksAFreeSlotForUserAndHost) {
  // An ASSERT that fails inside a helper returns from the helper only. This wrapper ends the test
  // as well, so the page and tab read below are known to be set.
  ASSERT_NO_FATAL_FAILURE(openHostPage());
  auto page = hostPage;
  auto booking = bookingTab;
  EXPECT_TRUE(shows("关注数：4"));
  EXPECT_TRUE(shows("Jazz"));
  // The circle is fetched before the booking so that the very view the user saw can be checked for
  // its mark at the end.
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
  // The store is asked once for the guest and once for the host, and both must be given the same
  // order.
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
  // The reported section 0, row 0 is the same slot as yuYueArr[0][0]; the page marks its own copy
  // of the slot from the report.
  EXPECT_EQ(page->yuYueArr[0][0]->orderFlg, 1);
  auto grab =
      std::dynamic_pointer_cast<UIImageView>(circle->viewWithTag(USAMineViewController::kGrabTag));
  ASSERT_TRUE(grab);
  // A booked circle is shown by taking the image away while the image view stays, hence the check
  // that the view exists and its image does not.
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
  // PALVOR_SOURCE_DIR is set by the build, so the scripts are found whatever directory the tests
  // are started from.
  std::string sourceFile(const std::string& name) {
    return std::string(PALVOR_SOURCE_DIR) + "/" + name;
  }
  // Runs `script` to its end, paired through `pairFolder` when given; its status (-1 when it
  // never ended) and printed lines. `launched` runs once the program shows its window.
  int run(const std::string& script, const std::string& pairFolder = "",
          const std::function<void()>& launched = {}) {
    // Each call launches a new delegate, so one test can run several scripts in turn. `printed` is
    // not cleared here: a test that reads lines by index after a second run has to clear it first.
    // A script that does not parse is reported as a failure and gives -1 before anything is
    // launched.
    std::string error;
    auto steps = ScriptRunner::parse(script, &error);
    EXPECT_TRUE(steps) << error;
    if (!steps) return -1;
    const std::string base = servers->appServer().baseURL();
    // The SMS address replaces everything from /palvor/ on: HOST/palvor/app becomes
    // HOST/testbed/sms.
    ScriptRunner runner(std::move(*steps), pictures.path(),
                        base.substr(0, base.find("/palvor/")) + "/testbed/sms",
                        [this](const std::string& line) { printed.push_back(line); });
    runner.setPairFolder(pairFolder);
    std::optional<int> status;
    delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication()->launch(delegate, json::object());
    // Runs between the launch and the first step: the window exists by now, and whatever is added
    // to it is there when the script begins.
    if (launched) launched();
    runner.start([&](int result) { status = result; });
    // The runner works on this run loop, so waiting here is also what drives its steps. It is a
    // local object and has to stay alive until its status arrives.
    pumpUntil([&] { return status.has_value(); });
    return status.value_or(-1);
  }
  // A file that cannot be opened gives an empty text, not an error.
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
  // The last matching request wins. With no match `registered` stays empty, and the field checks
  // below fail.
  for (const auto& request : servers->appServer().requests()) {
    if (request.path == "user/regist.do") registered = request;
  }
  EXPECT_EQ(registered.field("mobile"), "13911112222");
  EXPECT_EQ(registered.field("nickName"), "Anna Smith");
  EXPECT_EQ(registered.field("sex"), "0");
  EXPECT_EQ(requestsTo("order/queryFistByChinaUser.do"), 1u) << "the sign-in reached the booking";
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), 0) << "left to the chain";
  // The runner prints its steps, some of which carry the password, so each printed line is
  // searched for it.
  for (const std::string& line : printed) {
    EXPECT_EQ(line.find("secret1"), std::string::npos) << "a password printed: " << line;
  }
}

TEST_F(ScriptRunnerEndToEnd, SocialScriptSignsInAnExistingAccount) {
  EXPECT_EQ(run(readFile(sourceFile("apps/palvor/scripts/social.txt"))), 0)
      << ::testing::PrintToString(printed);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kUserId), 1002);
  // The upload of the registration id is separate from the sign-in and may still be under way when
  // the script ends, so it is awaited.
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
  // The server gives the new account its number, so the test reads it from the user defaults.
  // dump() turns the number into text, the form in which request fields hold it.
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
  // The order counts in this comparison: the interests are expected in the order 6, 2, 5, not
  // sorted.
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
  // The first await finds the file made above; the second has one second and nobody to answer it,
  // so the run ends with status 1 at step 3.
  EXPECT_EQ(run("signal host-read\nawait lin-wrote 1\nawait host-replied 1\n", pair.path()), 1);
  EXPECT_TRUE(std::filesystem::exists(pair.file("host-read")));
  ASSERT_GE(printed.size(), 3u) << ::testing::PrintToString(printed);
  EXPECT_EQ(printed[1], "  ok  2: await lin-wrote 1");
  EXPECT_EQ(printed[2],
            "  FAILED  3: await host-replied 1  (the other instance did not signal host-replied)");
  printed.clear();
  // A signal's name becomes a file name in the pair folder. One that would lead out of the folder
  // fails the step and leaves no file.
  EXPECT_EQ(run("signal ../escape\n", pair.path()), 1);
  EXPECT_FALSE(std::filesystem::exists(pair.file("../escape")));
}

TEST_F(ScriptRunnerEndToEnd, ClockStepsEndOnceTheStoreMovedItsClock) {
  testbed::ScenarioStore& store = *servers->appServer().scenario();
  const auto before = store.booking().now();
  EXPECT_EQ(run("clock 600\n"), 0) << ::testing::PrintToString(printed);
  // At least 600 and not exactly 600, because the store's clock also runs on while the script
  // does.
  EXPECT_GE(store.booking().now() - before, std::chrono::seconds(600));
  // The step reads the store's answer: a refused move ends the run.
  servers->appServer().setFault("testbed/moveClock.do", testbed::AppServer::Fault::kRefuse);
  printed.clear();
  EXPECT_EQ(run("clock 600\n"), 1);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed[0], "  FAILED  1: clock 600  (the store refused the move)");
  // The fault stays set until it is taken back, and the runs below need the store to move its
  // clock again.
  servers->appServer().setFault("testbed/moveClock.do", testbed::AppServer::Fault::kNone);

  // To seconds before the signed-in account's next booking (1002's: 90 minutes after loading).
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
  // The move aims at 30 seconds before the booking. Up to five of them may pass before this query
  // is answered, so 25 to 30 is accepted.
  EXPECT_GE(next["rows"]["startTimeLen"].get<int64_t>(), 25);
  EXPECT_LE(next["rows"]["startTimeLen"].get<int64_t>(), 30);

  // Past every booking of the account: nothing to move to.
  printed.clear();
  // The clock stands about 30 seconds before the booking, so an hour more passes it, and the
  // second step finds none left.
  EXPECT_EQ(run("clock 3600\nclock to-booking 30\n"), 1);
  ASSERT_GE(printed.size(), 2u) << ::testing::PrintToString(printed);
  EXPECT_EQ(printed[1], "  FAILED  2: clock to-booking 30  (no booking ahead)");
}

TEST_F(ScriptRunnerEndToEnd, MicrophoneStepsChooseWhatTheDeviceCaptures) {
  platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
  // The device is shared by the whole process, so sound left by an earlier test has to go first.
  device.resetForTest();
  // Takes the next samples from the microphone and measures them. At 16000 samples a second, 3200
  // frames are 0.2 s. Each call uses up what it reads, so a later call hears what follows.
  auto captured = [&device](size_t frames) {
    std::vector<int16_t> samples(frames);
    device.Capture(samples.data(), static_cast<uint32_t>(frames), 16000);
    return ScriptAudio::measure(samples.data(), samples.size(), 16000);
  };
  ASSERT_EQ(run("microphone tone 1000\n"), 0) << ::testing::PrintToString(printed);
  EXPECT_NEAR(captured(3200).pitchHz, 1000, 1);
  ASSERT_EQ(run("microphone speech \"hello Anna\"\n"), 0) << ::testing::PrintToString(printed);
  // Five seconds are read to take in the whole spoken text, which leaves the next second to show
  // the silence after it.
  EXPECT_GT(captured(5 * 16000).levelDbfs, -40);
  EXPECT_EQ(captured(16000).levelDbfs, ScriptAudio::kSilentDbfs) << "spoken once, then silence";
  // The later step replaces the earlier one, so nothing of the tone remains.
  ASSERT_EQ(run("microphone tone 600\nmicrophone silence\n"), 0);
  EXPECT_EQ(captured(1600).levelDbfs, ScriptAudio::kSilentDbfs);

  printed.clear();
  EXPECT_EQ(run("microphone tone loud\n"), 1);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed[0],
            "  FAILED  1: microphone tone loud  (microphone tone HZ | microphone speech \"TEXT\" | "
            "microphone silence)");
}

TEST_F(ScriptRunnerEndToEnd, HearQuietAndSpeakerStepsListenToThePlayout) {
  platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
  device.resetForTest();
  // The far end's 660 Hz for 3 s, then silence: heard within 0.5 %.
  const uint64_t stream = device.addStream(16000, 1.0f);
  std::vector<int16_t> tone(3 * 16000);
  for (size_t n = 0; n < tone.size(); ++n) {
    // A sine with a peak of 8000 has an effective value of about 5657. Against a full scale of
    // 32768 that is about -15.3 dB, the level looked for in the printed line.
    tone[n] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 660 * n / 16000.0)));
  }
  device.appendToSound(stream, tone.data(), tone.size());
  // The tolerance is taken from the pitch asked for: 0.5 % of 662.9 is about 3.3, so the band
  // reaches down to 659.6 and takes in 660. The 663.5 used further down reaches only to about
  // 660.2 and misses it.
  EXPECT_EQ(run("hear 662.9 10\nquiet 10\nspeaker save far-end\n"), 0)
      << ::testing::PrintToString(printed);
  ASSERT_GE(printed.size(), 2u);
  // rfind with position 0 tests the beginning of the line only. The digits after the 6 are left
  // open, since the measured pitch may fall just below or above 660.
  EXPECT_EQ(printed[0].rfind("  heard 6", 0), 0u) << printed[0];
  EXPECT_NE(printed[0].find("Hz at -15."), std::string::npos) << printed[0];
  auto saved = platform::media::SoundFile::read(pictures.file("far-end.wav"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->sampleRate, 16000u);
  // The recording covers the whole tone, 48000 samples, and may also hold the silence around it.
  EXPECT_GE(saved->samples.size(), tone.size());

  // Another pitch is not heard: the step fails with what it heard.
  device.appendToSound(stream, tone.data(), tone.size());
  printed.clear();
  EXPECT_EQ(run("hear 663.5 2\n"), 1);
  ASSERT_FALSE(printed.empty());
  EXPECT_NE(printed[0].find("(heard 6"), std::string::npos) << printed[0];
  // The stream belongs to the shared device and would otherwise stay there for later tests.
  device.removeSound(stream);

  printed.clear();
  EXPECT_EQ(run("speaker save ../far-end\n"), 1);
  EXPECT_FALSE(std::filesystem::exists(pictures.file("../far-end.wav")));
}

TEST_F(ScriptRunnerEndToEnd, TapAtAPointReachesAButtonItsScrollViewShowsOnlyInPart) {
  // A button whose top 10 points show at the foot of its scroll view: its middle lies beyond.
  int tapped = 0;
  const auto showButton = [&] {
    // In window coordinates the button runs from y = 130 to 174, while the scroll view ends at
    // 140. Its middle, 152, is cut off, but the tap at y = 135 falls in the visible strip.
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 100, 320, 40));
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(10, 30, 300, 44));
    button->addTarget([&tapped] { ++tapped; }, UIControlEventTouchUpInside);
    scroll->addSubview(button);
    delegate->window->addSubview(scroll);
  };
  EXPECT_EQ(run("tap @160,135\n", "", showButton), 0) << ::testing::PrintToString(printed);
  EXPECT_EQ(tapped, 1);
}

TEST_F(ScriptRunnerEndToEnd, PictureStepKnowsAStillPatternWhichTheVideoStepRefuses) {
  // The green pattern's four bars, still, as a camera's preview draws them, under the bar.
  const auto showGreen = [this] {
    const std::vector<uint32_t> colours =
        *platform::AVCaptureDevice::namedPatternColours("green");
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(160, 120), /*opaque=*/true, /*scale=*/1);
    for (size_t i = 0; i < colours.size(); ++i) {
      // Takes one byte out of a packed colour and scales it to 0..1: for 0x3366CC a shift of 16
      // gives 0x33, that is 51 / 255 = 0.2.
      auto channel = [&](int shift) { return ((colours[i] >> shift) & 0xFF) / 255.0; };
      UIColor(channel(16), channel(8), channel(0), 1).setFill();
      // Bars 40 wide at 0, 40, 80 and 120 fill the 160 points of the picture exactly.
      UIRectFill(CGRectMake(40.0 * static_cast<double>(i), 0, 40, 120));
    }
    // The frame is the same rectangle that the scripts name, so the step samples the picture and
    // nothing around it.
    auto picture = std::make_shared<UIImageView>(CGRectMake(0, 100, 160, 120));
    // The image has to be taken before the context is ended, as there is no current context to
    // read afterwards.
    picture->image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    delegate->window->addSubview(picture);
  };
  struct Case {
    const char* script;
    int status;
  };
  const Case cases[] = {
      {"picture 0,100,160,120 green 2\n", 0},
      {"picture 0,100,160,120 violet 1\n", 1},
      {"video 0,100,160,120 green 1\n", 1},  // a still picture does not move
      {"picture 0,100,160,120 purple\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    printed.clear();
    // Every case launches anew, so the picture is drawn into a new window each time.
    EXPECT_EQ(run(c.script, "", showGreen), c.status) << ::testing::PrintToString(printed);
  }
}

TEST_F(ScriptRunnerEndToEnd, NoiseSuppressionStepSwitchesTheVoiceEnginesSuppressor) {
  ASSERT_TRUE(ECDevice::sharedInstance()->VoIPManager);
  // What the voice engine's capture processing holds, not only what the call layer stored.
  struct Processing {
    const char* step;
    int64_t type;  // the call manager's audio configuration type
  };
  // Asks the voice engine itself: type 2 reads the noise suppressor, any other type the echo
  // control. GetInterface counts a reference, so each successful call is paired with a Release.
  auto engineHas = [](int64_t type) {
    tessaromedia::VoEAudioProcessing* processing =
        tessaromedia::VoEAudioProcessing::GetInterface(ECMediaVoiceEngineForTest());
    bool enabled = false;
    tessaromedia::NsMode nsMode = tessaromedia::kNsUnchanged;
    tessaromedia::EcMode ecMode = tessaromedia::kEcUnchanged;
    EXPECT_TRUE(processing && (type == 2 ? processing->GetNsStatus(enabled, nsMode)
                                         : processing->GetEcStatus(enabled, ecMode)) == 0);
    if (processing) processing->Release();
    return enabled;
  };
  // What the call manager keeps, as opposed to the engine's state above. A missing configuration
  // reads as off.
  auto stored = [](int64_t type) {
    std::shared_ptr<ECAudioConfig> config =
        ECDevice::sharedInstance()->VoIPManager->getAudioConfigEnabelWithType(type);
    return config && config->enable;
  };
  for (const Processing& processing : {Processing{"noise-suppression", 2},
                                       Processing{"echo-control", 1}}) {
    SCOPED_TRACE(processing.step);
    EXPECT_TRUE(engineHas(processing.type)) << "on from the call layer's start";
    // Off comes first because both start on, so each run makes a real change. Ending with on also
    // sets the state that the last check of the loop relies on.
    for (const bool on : {false, true}) {
      SCOPED_TRACE(on);
      ASSERT_EQ(run(std::string(processing.step) + (on ? " on" : " off") + "\n"), 0)
          << ::testing::PrintToString(printed);
      EXPECT_EQ(engineHas(processing.type), on);
      EXPECT_EQ(stored(processing.type), on);
    }
    printed.clear();
    EXPECT_EQ(run(std::string(processing.step) + " 0\n"), 1);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed[0], std::string("  FAILED  1: ") + processing.step + " 0  (" +
                              processing.step + " on|off)");
    // The refused argument must leave the processing as it was, which is on after the last good
    // step.
    EXPECT_TRUE(engineHas(processing.type));
  }
}

TEST_F(ScriptRunnerEndToEnd, PressAndLiftKeepAFingerOnAControlWhileOtherStepsRun) {
  // A button over the launched screen that shows its touches; its title changes under the finger,
  // as a record button's does.
  std::vector<std::string> touches;
  auto addButton = [&] {
    auto held = std::make_shared<UIButton>(CGRectMake(100, 300, 160, 40));
    held->setTitle("按住 说话", UIControlStateNormal);
    // The button owns its handlers. A handler holding the button strongly would form a cycle and
    // keep it alive for good, so a weak pointer is captured.
    std::weak_ptr<UIButton> weak = held;
    const std::pair<unsigned, const char*> events[] = {
        {UIControlEventTouchDown, "down"},
        {UIControlEventTouchDragExit, "exit"},
        {UIControlEventTouchUpInside, "up inside"},
        {UIControlEventTouchUpOutside, "up outside"}};
    for (const auto& [event, name] : events) {
      // Each handler notes the highlight at the moment of its event and then changes the title.
      // The name is copied into the handler because the handler outlives this loop.
      held->addTarget(
          [&touches, weak, name = std::string(name)] {
            auto button = weak.lock();
            touches.push_back(name + (button->isHighlighted() ? " (highlighted)" : ""));
            button->setTitle(name == "down" ? "松开 结束" : "按住 说话", UIControlStateNormal);
          },
          event);
    }
    delegate->window->addSubview(held);
  };
  struct Case {
    const char* script;
    std::vector<std::string> touches;
  };
  // The lift names the button by its old title although it reads 松开 结束 by then: a finger is
  // remembered by the words of its press, not searched for again. Lifting outside first drags the
  // finger off, which gives the exit before the release.
  const Case cases[] = {
      {"press \"按住 说话\"\nwait \"松开 结束\"\nlift \"按住 说话\"\nwait \"按住 说话\"\n",
       {"down (highlighted)", "up inside"}},
      {"press \"按住 说话\"\nwait \"松开 结束\"\nlift \"按住 说话\" outside\n",
       {"down (highlighted)", "exit (highlighted)", "up outside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    touches.clear();
    printed.clear();
    EXPECT_EQ(run(c.script, "", addButton), 0) << ::testing::PrintToString(printed);
    EXPECT_EQ(touches, c.touches);
  }

  // A lift without its press, and a second press of a held target, end the run.
  printed.clear();
  EXPECT_EQ(run("lift \"按住 说话\"\n", "", addButton), 1);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed[0], "  FAILED  1: lift \"按住 说话\"  (no finger on 按住 说话)");
  printed.clear();
  // The point is the middle of the button, 100 + 80 across and 300 + 20 down. A held point is
  // refused in the same way as a held title.
  EXPECT_EQ(run("press @180,320\npress @180,320\n", "", addButton), 1);
  ASSERT_GE(printed.size(), 2u) << ::testing::PrintToString(printed);
  EXPECT_EQ(printed[1], "  FAILED  2: press @180,320  (a finger is on @180,320 already)");
}

TEST_F(ScriptRunnerEndToEnd, UnmetStepEndsTheRunWithTheScreenShown) {
  // The fourth step looks for a text that is not on the screen and gives up after one second, so
  // the tap after it is not reached.
  EXPECT_EQ(run("guide\ntab 1\nwait 注册\nwait 没有这个字 1\ntap 登录\n"), 1);
  ASSERT_GE(printed.size(), 5u);
  EXPECT_EQ(printed[3], "  FAILED  4: wait 没有这个字 1  (not met in time)");
  // After the failed step the runner prints what the screen shows; the 注册 button found by step 3
  // must still be in it.
  EXPECT_NE(printed[4].find("[注册]"), std::string::npos) << printed[4];
  EXPECT_TRUE(std::filesystem::exists(pictures.file("failed.png")));
}

}  // namespace
