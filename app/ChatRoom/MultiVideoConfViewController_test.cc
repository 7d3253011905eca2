// The video conference screen and its tiles, over a recording meeting manager and a recording
// call manager with cameras.

#include "app/ChatRoom/MultiVideoConfViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/MultiVideoView.h"
#include "app/ChatRoom/testing/RoomScreenTest.h"
#include "engine/client/CameraDeviceInfo.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITextField.h"

namespace {

using chatroom::test::roomAccount;
using chatroom::test::roomError;
using platform::uikit::TestUser;

// The call manager with `cameras` cameras of three capabilities each, recording every camera
// choice with its capability and frame rate, and the preview view.
class ConferenceVoIPManager : public chatroom::test::RecordingVoIPManager {
 public:
  std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>> getCameraInfo() override {
    // With no cameras the answer is an empty optional, not an empty list, so the screen's handling
    // of a missing list is what the zero-camera part of the camera test exercises.
    if (cameras == 0) return std::nullopt;
    std::vector<std::shared_ptr<CameraDeviceInfo>> list;
    for (int64_t i = 0; i < cameras; ++i) {
      auto camera = std::make_shared<CameraDeviceInfo>();
      camera->index = i;
      // The optional vector is built in place with three entries that all point to one capability
      // object. Only the count matters to the tests: positions 0 to 2 exist, and anything higher
      // is beyond the list.
      camera->capabilityArray.emplace(3, std::make_shared<CameraCapabilityInfo>());
      list.push_back(camera);
    }
    return list;
  }
  int64_t selectCamera(int64_t cameraIndex, int64_t capabilityIndex, int64_t fps,
                       uint64_t rotate) override {
    // Each choice becomes one string in the order camera, capability, frame rate, rotation, so "2
    // 0 12 0" means camera 2, capability 0, 12 fps, no rotation. A whole sequence of choices can
    // then be compared as one vector.
    chosen.push_back(std::to_string(cameraIndex) + " " + std::to_string(capabilityIndex) + " " +
                     std::to_string(fps) + " " + std::to_string(rotate));
    return 0;
  }
  int64_t setVideoView(UIView* view, UIView* localView) override {
    // Both views are kept as raw pointers that this class never dereferences; the tests compare
    // them by address with a tile's `bgView`.
    remoteView = view;
    previewView = localView;
    return 0;
  }
  int64_t cameras = 0;
  std::vector<std::string> chosen;
  UIView* remoteView = nullptr;
  UIView* previewView = nullptr;
};

// Fixture that scripts the meeting manager by hand. A test triggers a request, answers it by a
// text such as "join R1 2", calls settle(), and only then checks the screen. Answers can therefore
// be withheld, failed or delivered after the user has left.
class MultiVideoConfViewControllerTest : public chatroom::test::RoomScreenTest {
 protected:
  void SetUp() override {
    RoomScreenTest::SetUp();
    // The camera-aware manager is put in place after the base set-up and before a test builds a
    // screen, because showing a screen already hands over the preview view and chooses a camera.
    device()->VoIPManager = calls;
  }
  void TearDown() override {
    // The standard defaults are shared by the whole process, so a frame rate or resolution stored
    // by one test would otherwise change the camera choice in the next. Both keys are removed
    // before the base class tears down.
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(
        MultiVideoConfViewController::kCameraFpsKey);
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(
        MultiVideoConfViewController::kCameraResolutionKey);
    RoomScreenTest::TearDown();
  }

  // The defaults describe a VoIP member with no video on offer: the empty source leads to no video
  // request. In these tests state 1 goes with published video and state 2 with unpublished.
  static std::shared_ptr<ECMultiVideoMeetingMember> member(std::string account,
                                                           std::string source = "",
                                                           int64_t state = 2, bool isVoIP = true) {
    auto made = std::make_shared<ECMultiVideoMeetingMember>();
    made->voipAccount = roomAccount(std::move(account), isVoIP);
    made->videoSource = std::move(source);
    made->videoState = state;
    return made;
  }
  // A screen entered from the list on room R1, joined, with `members` listed.
  std::shared_ptr<MultiVideoConfViewController> joined(
      std::vector<std::shared_ptr<ECMeetingMember>> members, bool isCreator = false) {
    auto screen = std::make_shared<MultiVideoConfViewController>();
    screen->curVideoConfId = "R1";
    screen->Confname = "Conf";
    screen->backView = first;
    screen->isCreator = isCreator;
    show(screen);
    screen->joinInVideoConf();
    EXPECT_TRUE(meetings->answerText("join R1 2", roomError(200), "R1"));
    // The member list is requested only after a successful join has been handled, so the screen
    // must process the join answer here before there is a list request for the next line to
    // answer.
    settle();
    EXPECT_TRUE(meetings->answerMembers("members 2 R1", roomError(200), std::move(members)));
    settle();
    return screen;
  }
  // Builds and posts one conference notice; the caller still has to settle() before checking.
  // `accounts` fills both the join and the exit list, so the same call serves 601 and 602 and the
  // type decides which list counts. With no accounts both lists stay unset, as for notices that
  // concern one member through `who`.
  static void notice(uint64_t type, std::vector<std::shared_ptr<ECVoIPAccount>> accounts = {},
                     std::shared_ptr<ECVoIPAccount> who = nullptr, std::string source = "",
                     std::string room = "R1") {
    auto msg = std::make_shared<ECMultiVideoMeetingMsg>();
    msg->type = type;
    msg->roomNo = std::move(room);
    if (!accounts.empty()) {
      msg->joinArr = accounts;
      msg->exitArr = accounts;
    }
    msg->who = std::move(who);
    msg->videoState = 1;
    msg->videoSource = std::move(source);
    postVideoNotice(std::move(msg));
  }
  static const ECMultiVideoMeetingMember& listed(const MultiVideoConfViewController& screen,
                                                 const std::string& account) {
    // A member is identified by account together with `isVoIP`, since a phone participant may
    // carry the same digits as a VoIP user. If nothing matches, the test is marked failed and a
    // static empty member is returned, so the reference stays valid while the test runs on.
    for (const auto& m : screen.membersArray) {
      if (m->voipAccount->account == account && m->voipAccount->isVoIP) return *m;
    }
    static const ECMultiVideoMeetingMember none;
    ADD_FAILURE() << account << " is not listed";
    return none;
  }
  static std::string boundTo(const MultiVideoView& tile) {
    // A free tile, and one whose account has no text, both read as "", which is how the tests
    // check that a tile is unoccupied.
    return tile.strVoip ? tile.strVoip->account.value_or("") : "";
  }
  static std::vector<std::string> sheetButtons() {
    // The most recently shown sheet is read, and its buttons come back in index order, so
    // comparisons check the order of the choices as well as their titles.
    auto sheets = UIActionSheet::visibleActionSheets();
    std::vector<std::string> titles;
    if (sheets.empty()) return titles;
    for (int64_t i = 0; i < sheets.back()->numberOfButtons(); ++i) {
      titles.push_back(sheets.back()->buttonTitleAtIndex(i));
    }
    return titles;
  }
  // Taps `tile` and chooses `title` on its sheet.
  static void choose(MultiVideoView& tile, const std::string& title) {
    // The tap goes straight to the tile's touch handler, which opens the sheet before returning. A
    // fatal assertion in this helper ends only the helper; the calling test carries on with the
    // failure recorded.
    tile.touchesBegan({}, nullptr);
    auto sheets = UIActionSheet::visibleActionSheets();
    ASSERT_FALSE(sheets.empty());
    for (int64_t i = 0; i < sheets.back()->numberOfButtons(); ++i) {
      if (sheets.back()->buttonTitleAtIndex(i) == title) {
        TestUser::chooseButton(*sheets.back(), i);
        return;
      }
    }
    FAIL() << "no " << title;
  }

  // GoogleTest builds a new fixture for each test, so recorded choices and views start empty every
  // time.
  std::shared_ptr<ConferenceVoIPManager> calls = std::make_shared<ConferenceVoIPManager>();
};

// Checks the layout arithmetic. Before any remote size is known the video surface is 4/3 as high
// as the tile is wide: 92 gives 122.67 and 195 gives 260. The 22-point footer sits at the bottom,
// at 92 - 22 = 70, and the icon lies 8 points in from the right edge and 6 below the footer's top.
TEST(MultiVideoView, LaysOutForItsFrameAndTheRemoteRatio) {
  auto made = std::make_shared<MultiVideoView>(CGRectMake(217, 136, 92, 92));
  MultiVideoView& tile = *made;
  EXPECT_EQ(tile.bgView->frame().size.width, 92);
  EXPECT_NEAR(tile.bgView->frame().size.height, 122.67, 0.01);
  EXPECT_EQ(tile.footView->frame().origin.y, 70);
  EXPECT_EQ(tile.videoLabel->frame().origin.y, 40);
  EXPECT_EQ(tile.icon->frame().origin.x, 84);
  EXPECT_EQ(tile.icon->frame().origin.y, 76);

  // Enlarging lays out the parts again but leaves `originFrame` at the frame the tile was built
  // with. Shrinking a tile relies on that to find its way back.
  tile.setFrame(CGRectMake(11, 33, 195, 195));
  EXPECT_EQ(tile.bgView->frame(), CGRectMake(0, 0, 195, 260));
  EXPECT_EQ(tile.footView->frame(), CGRectMake(0, 173, 195, 22));
  EXPECT_EQ(tile.voipLabel->frame(), CGRectMake(6, 173, 183, 22));
  EXPECT_EQ(tile.videoLabel->frame().origin.y, 195 * 0.5 - 6);
  EXPECT_EQ(tile.icon->frame(), CGRectMake(187, 179, 2, 10));
  EXPECT_EQ(tile.backdrop()->frame().size.width, 92) << "the backdrop keeps its size";
  EXPECT_EQ(tile.originFrame, CGRectMake(217, 136, 92, 92));

  tile.setFrame(tile.originFrame);
  // The arguments are height, then width. A 640 by 480 picture is wider than the surface, so the
  // width of 92 stays and the height becomes 92 * 480 / 640 = 69.
  tile.setVideoRatioChangedWithHeight(480, 640);
  EXPECT_EQ(tile.bgView->frame().size.width, 92);
  EXPECT_NEAR(tile.bgView->frame().size.height, 69, 1e-9);
  tile.setFrame(CGRectMake(0, 0, 92, 92));
  EXPECT_NEAR(tile.bgView->frame().size.height, 69, 1e-9) << "a new frame keeps the ratio";
  // The surface is now 92 by 69, and a 720 by 1280 picture is narrower than that. The height of 69
  // is kept and the width shrinks to 69 * 720 / 1280, about 38.8.
  tile.setVideoRatioChangedWithHeight(1280, 720);
  EXPECT_NEAR(tile.bgView->frame().size.width, 69 * 720.0 / 1280, 1e-9)
      << "taller than the surface: the height stays";
}

// A tap is forwarded only when the tile has a member and the delegate says it implements the
// callback. The delegate receives the tile's tag as the index, which lets one delegate serve
// several tiles.
TEST(MultiVideoView, TapReachesOnlyADelegateThatAnswersForABoundTile) {
  struct Delegate : VideoViewDelegate {
    bool answers = false;
    std::vector<int64_t> taps;
    bool respondsToOnChooseIndex() const override { return answers; }
    void onChooseIndex(int64_t index, const std::shared_ptr<ECVoIPAccount>&) override {
      taps.push_back(index);
    }
  };
  auto delegate = std::make_shared<Delegate>();
  auto made = std::make_shared<MultiVideoView>(CGRectMake(0, 0, 92, 92));
  MultiVideoView& tile = *made;
  tile.tag = 7003;
  tile.myDelegate = delegate;
  tile.touchesBegan({}, nullptr);
  tile.strVoip = roomAccount("2001");
  tile.touchesBegan({}, nullptr);
  EXPECT_TRUE(delegate->taps.empty()) << "free tile, then a delegate without the method";
  delegate->answers = true;
  tile.touchesBegan({}, nullptr);
  EXPECT_EQ(delegate->taps, (std::vector<int64_t>{7003}));
}

// Follows the creator's path: show the screen, create the room, receive the member list, place the
// members on tiles and request their video.
TEST_F(MultiVideoConfViewControllerTest, CreatesTheRoomAndPlacesTheListedMembers) {
  auto screen = std::make_shared<MultiVideoConfViewController>();
  screen->Confname = "Conf";
  screen->backView = first;
  screen->isCreator = true;
  show(screen);
  // The user's own picture is drawn in the first small tile. No remote view is given here, since
  // remote pictures get their view with each member's video request.
  EXPECT_EQ(calls->previewView, screen->view1->bgView.get());
  EXPECT_EQ(calls->remoteView, nullptr);
  EXPECT_TRUE(UIApplication::sharedApplication()->idleTimerDisabled);
  EXPECT_EQ(screen->statusView->text(), "正在加入会议...");
  EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem()) << "the creator's 管理";
  const std::pair<int64_t, CGRect> places[] = {
      {7000, CGRectMake(11, 33, 195, 195)}, {7001, CGRectMake(217, 33, 92, 92)},
      {7002, CGRectMake(217, 136, 92, 92)}, {7003, CGRectMake(11, 239, 92, 92)},
      {7004, CGRectMake(114, 239, 92, 92)}, {7005, CGRectMake(217, 239, 92, 92)}};
  // The small tiles step by 103 points, 92 for the tile and 11 for the gap: 11, 114, 217 across
  // and 33, 136, 239 down. The large tile covers two cells and the gap between them, 2 * 92 + 11 =
  // 195.
  for (const auto& [tag, frame] : places) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(screen->tileWithTag(tag)->frame(), frame);
  }
  EXPECT_EQ(screen->cameraButton()->frame(), CGRectMake(34, 351, 44, 44));

  screen->createMultiVideoWithAutoClose(true, false, 3, true, true);
  EXPECT_TRUE(overlayShows(*screen->view(), "请稍后..."));
  {
    const ECCreateMeetingParams& sent = *meetings->requests.back().params;
    EXPECT_EQ(sent.meetingType, 2);
    EXPECT_EQ(sent.square, 5);
    EXPECT_EQ(sent.voiceMod, 3);
    EXPECT_TRUE(sent.autoClose && sent.autoDelete && sent.autoJoin);
    EXPECT_EQ(sent.meetingPwd, "");
    EXPECT_EQ(sent.keywords, "");
  }
  notice(601, {roomAccount("2009")}, nullptr, "", "R9");
  settle();
  EXPECT_TRUE(screen->membersArray.empty()) << "no room number yet: notices are ignored";
  ASSERT_TRUE(meetings->answerText("create", roomError(200), "R9"));
  settle();
  EXPECT_EQ(screen->statusView->text(), "正在R9会议");
  EXPECT_TRUE(screen->isAutoClose && screen->isAutoDelete);
  // The room was created with auto-join, so the create answer already puts the user in it. The
  // screen goes straight to the member list, and a join request here would be a second entry.
  EXPECT_EQ(meetings->count("join"), 0u);
  ASSERT_TRUE(
      meetings->answerMembers("members 2 R9", roomError(200),
                              {member("2001", "10.0.0.1:5000"), member("1001", "", 1),
                               member("2002", "10.0.0.2:6000"), member("2003", "10.0.0.9"),
                               member("2004", "10.0.0.9:1:2"), member("2005", "10.0.0.3:7000")}));
  settle();
  EXPECT_EQ(*screen->membersArray[0]->voipAccount->account, "1001") << "own member first";
  EXPECT_EQ(screen->membersArray.size(), 6u);
  // The user's publishing state is taken from the user's own entry in the list, which was given
  // state 1 above.
  EXPECT_EQ(screen->myVideoState, 1);
  EXPECT_EQ(boundTo(*screen->view1), "1001");
  EXPECT_EQ(boundTo(*screen->view2), "2001");
  EXPECT_EQ(boundTo(*screen->view3), "2002");
  EXPECT_EQ(boundTo(*screen->view4), "2003");
  EXPECT_EQ(boundTo(*screen->view5), "2004");
  EXPECT_FALSE(screen->view4->isDisplayVideo) << "no port";
  EXPECT_FALSE(screen->view5->isDisplayVideo) << "two colons";
  EXPECT_EQ(meetings->count("video"), 2u) << "the fifth other member gets no tile";
  EXPECT_EQ(meetings->count("video 2001 R9 5000"), 1u);
  EXPECT_EQ(meetings->count("video 2002 R9 6000"), 1u);
  EXPECT_EQ(meetings->count("address"), 1u);
  EXPECT_EQ(meetings->count("address 10.0.0.1"), 1u) << "the first address holds";
  // The remote picture is drawn into the surface of the tile that holds the member, so a member's
  // tile has to be settled before the request goes out.
  EXPECT_EQ(meetings->pending("video 2001")->displayView, screen->view2->bgView.get());
  // Only a successful answer counts. One of the two requests succeeds and the other fails, so the
  // count is 1 although both tiles are marked as showing video.
  ASSERT_TRUE(meetings->answerVideo("video 2001", roomError(200)));
  ASSERT_TRUE(meetings->answerVideo("video 2002", roomError(171139)));
  settle();
  EXPECT_EQ(screen->videoCount, 1);
  EXPECT_TRUE(screen->view3->isDisplayVideo) << "stays on after a failed request";
  EXPECT_TRUE(overlayShows(*screen->view(), "errorCode:171139"));
}

// A refused join leaves the user on the screen with the error shown. No member list is requested,
// because that request follows only a successful join.
TEST_F(MultiVideoConfViewControllerTest, JoinThatFailsKeepsTheScreenJoining) {
  auto screen = std::make_shared<MultiVideoConfViewController>();
  screen->curVideoConfId = "R1";
  screen->backView = first;
  show(screen);
  EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem()) << "no 管理 for a member";
  screen->joinInVideoConf();
  ASSERT_TRUE(meetings->answerText("join R1 2", roomError(171139, "busy")));
  settle();
  EXPECT_EQ(screen->statusView->text(), "连接中，请稍后....");
  EXPECT_TRUE(overlayShows(*screen->view(), "errorCode:171139\rerrorDescription:busy"));
  EXPECT_EQ(meetings->count("members"), 0u);
  EXPECT_EQ(top(), screen);
}

TEST_F(MultiVideoConfViewControllerTest, JoinAndLeaveNotices) {
  auto screen = joined({member("1001"), member("2001", "10.0.0.1:5000")});
  ASSERT_TRUE(meetings->answerVideo("video 2001", roomError(200)));
  settle();
  screen->closeProgress();

  // Five accounts arrive in one notice and share its video source. 2001 is already listed, so four
  // are added to the two present, making 6. The three free tiles go to the first three new
  // accounts, and 2005 is listed without a tile.
  notice(601,
         {roomAccount("2001"), roomAccount("abcd"), roomAccount("13512345678"), roomAccount("xyz"),
          roomAccount("2005")},
         nullptr, "10.0.0.7:7000");
  settle();
  EXPECT_EQ(screen->statusView->text(), "有人加入会议");
  EXPECT_TRUE(screen->pointImg->isAnimating());
  EXPECT_EQ(screen->membersArray.size(), 6u) << "the listed member is not added again";
  EXPECT_EQ(screen->view3->voipLabel->text(), "abcd");
  // A tile labels a long account by its last four characters; accounts of four or fewer, such as
  // "xyz", appear whole.
  EXPECT_EQ(screen->view4->voipLabel->text(), "5678");
  EXPECT_EQ(screen->view5->voipLabel->text(), "xyz");
  size_t toasts = 0;
  for (const std::string& text : overlayTexts(*screen->view())) {
    toasts += text.ends_with("加入会议") ? 1 : 0;
  }
  EXPECT_EQ(toasts, 1u) << "no toast for 4 characters or fewer";
  EXPECT_TRUE(overlayShows(*screen->view(), "5678加入会议"));
  // A join notice that carries a source leads to a video request at once, using the port after the
  // colon. A publishing notice does not; there the user has to ask from the sheet.
  EXPECT_EQ(meetings->count("video abcd R1 7000"), 1u);
  EXPECT_EQ(meetings->count("address"), 1u) << "a later address is ignored";
  EXPECT_EQ(screen->membersArray.back()->videoSource, "10.0.0.7:7000");

  notice(602, {roomAccount("abcd")});
  settle();
  EXPECT_EQ(screen->statusView->text(), "有人退出会议");
  // The leaving member's tile was marked as showing video, so its video is cancelled as part of
  // freeing the tile.
  EXPECT_EQ(meetings->lines().back(), "cancel-video abcd R1");
  EXPECT_EQ(boundTo(*screen->view3), "") << "freed";
  EXPECT_EQ(screen->view3->videoLabel->text(), "待加入");
  EXPECT_TRUE(screen->view3->icon->isHidden());
  EXPECT_FALSE(screen->view3->isDisplayVideo);
  EXPECT_FALSE(screen->view4->icon->isHidden()) << "a tile never released keeps its icon";
  EXPECT_EQ(screen->membersArray.size(), 5u);
  notice(605, {roomAccount("2001")});
  notice(602, {roomAccount("2001")}, nullptr, "", "R2");
  settle();
  EXPECT_EQ(screen->membersArray.size(), 5u) << "605 and other rooms change nothing";
  EXPECT_EQ(boundTo(*screen->view3), "") << "2005 waits in the list: a freed tile is not refilled";

  // The member's release counts the video down once, whether or not 取消视频 came first.
  choose(*screen->view2, "取消视频");
  EXPECT_EQ(screen->videoCount, 0);
  // The cancel has already brought the count to 0. Neither the leave notice nor the late answer to
  // that cancel may lower it again, or it would reach -1 and distort the limit on simultaneous
  // videos.
  notice(602, {roomAccount("2001")});
  settle();
  ASSERT_TRUE(meetings->answerVideo("cancel-video 2001", roomError(200)));
  settle();
  EXPECT_EQ(screen->videoCount, 0);
}

// A member shown already, from the first list or a join notice, keeps its one tile when a later
// list names it again (or twice), and its video is not asked for again.
TEST_F(MultiVideoConfViewControllerTest, AMemberListedAgainKeepsItsOneTile) {
  auto screen = joined({member("1001"), member("2001", "10.0.0.1:5000")});
  // 2002 gets its tile from a join notice and 2001 from the first list, so the second list below
  // meets members placed in both ways.
  notice(601, {roomAccount("2002")}, nullptr, "10.0.0.2:6000");
  settle();
  screen->queryMemberInVideoMeeting();
  ASSERT_TRUE(meetings->answerMembers(
      "members 2 R1", roomError(200),
      {member("1001"), member("2001", "10.0.0.1:5000"), member("2002", "10.0.0.2:6000"),
       member("2002", "10.0.0.2:6000")}));
  settle();
  EXPECT_EQ(boundTo(*screen->view1), "1001");
  EXPECT_EQ(boundTo(*screen->view2), "2001");
  EXPECT_EQ(boundTo(*screen->view3), "2002");
  EXPECT_EQ(boundTo(*screen->view4), "");
  EXPECT_EQ(boundTo(*screen->view5), "");
  // The counts cover the whole test, so 1 means that only the first appearance of each member
  // caused a request and the later list added none.
  EXPECT_EQ(meetings->count("video 2001 R1 5000"), 1u);
  EXPECT_EQ(meetings->count("video 2002 R1 6000"), 1u);
}

TEST_F(MultiVideoConfViewControllerTest, RemovalPublishingAndRefusalNotices) {
  // The third member has the user's digits but is not a VoIP account, so it counts as somebody
  // else and takes a tile of its own.
  auto screen = joined({member("1001"), member("2001"), member("1001", "", 2, false)});
  EXPECT_EQ(boundTo(*screen->view2), "2001");
  EXPECT_EQ(boundTo(*screen->view3), "1001") << "a phone participant with the user's digits";

  // The removed participant shares only the digits with the user. Its tile is freed and the user
  // is not told of being removed, which would happen if the screen compared the account text
  // alone.
  notice(604, {}, roomAccount("1001", false));
  settle();
  EXPECT_EQ(screen->statusView->text(), "有人被踢出会议");
  EXPECT_EQ(boundTo(*screen->view3), "");
  EXPECT_TRUE(UIAlertView::visibleAlertViews().empty() || lastAlert()->tag != 9996);

  // Publishing stores the source in the listed member and tells the user; the matching
  // cancellation below clears the source again. The source has to be kept because a later request
  // from the sheet takes its port from it.
  notice(607, {}, roomAccount("2001"), "10.0.0.1:5000");
  settle();
  EXPECT_EQ(lastAlert()->message, "2001发布视频");
  EXPECT_EQ(listed(*screen, "2001").videoSource, "10.0.0.1:5000");
  EXPECT_EQ(meetings->count("video"), 0u) << "published video is requested from the sheet";
  notice(608, {}, roomAccount("2001"));
  settle();
  EXPECT_EQ(lastAlert()->message, "2001取消发布视频");
  EXPECT_EQ(listed(*screen, "2001").videoSource, "");
  notice(609);
  settle();
  EXPECT_EQ(lastAlert()->tag, MultiVideoConfViewController::kAlertRefused);
  // Earlier alerts are closed here so that the count of visible alerts further down concerns only
  // the removal and the dismissal.
  closeAlerts();

  notice(604, {}, roomAccount("1001"));
  settle();
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->tag, MultiVideoConfViewController::kAlertRemoved);
  // The room is dismissed while the removal alert is still open. Just one alert remains, and
  // confirming it sends the exit and returns to the list.
  notice(603);
  settle();
  EXPECT_EQ(UIAlertView::visibleAlertViews().size(), 1u) << "the dismissal replaces the removal";
  EXPECT_EQ(lastAlert()->tag, MultiVideoConfViewController::kAlertDismissed);
  TestUser::chooseButton(*lastAlert(), 0);
  settle();
  EXPECT_EQ(meetings->lines().back(), "exit");
  EXPECT_EQ(top(), first);
}

// Checks which choices a tile offers. These depend on whether it is the user's own tile, the
// publishing state, whether video is showing, whether the user created the room, and whether the
// tile is enlarged.
TEST_F(MultiVideoConfViewControllerTest, TileSheetsOfferWhatTheTileAllows) {
  auto screen = joined({member("1001", "", 0), member("2001", "10.0.0.1:5000"), member("2002")},
                       /*isCreator=*/true);
  struct Case {
    const char* what;
    std::function<void()> before;
    MultiVideoView* tile;
    std::vector<std::string> buttons;
  };
  // The rows run in order on one screen and their changes last. `isCreator` turned off in the
  // fourth row is still off in the fifth, which is why the enlarged tile offers no 移除成员 there.
  // With the user's state at 0, neither publishing nor its cancellation is offered.
  const Case cases[] = {
      {"own, state unknown", [] {}, screen->view1.get(), {"放大", "取消"}},
      {"own, published",
       [&] { screen->myVideoState = 1; },
       screen->view1.get(),
       {"取消发布视频", "放大", "取消"}},
      {"member with video", [] {}, screen->view2.get(), {"取消视频", "放大", "移除成员", "取消"}},
      {"member without video, not the creator",
       [&] { screen->isCreator = false; },
       screen->view3.get(),
       {"请求视频", "放大", "取消"}},
      {"enlarged",
       [&] { screen->view3->isZoomBig = true; },
       screen->view3.get(),
       {"请求视频", "缩小", "取消"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    c.tile->touchesBegan({}, nullptr);
    EXPECT_EQ(sheetButtons(), c.buttons);
    auto sheet = UIActionSheet::visibleActionSheets().back();
    // The user's own tile opens a sheet with a different tag from the other members' tiles, so the
    // code handling the choice can tell the two sets of actions apart.
    EXPECT_EQ(sheet->tag, c.tile == screen->view1.get() ? 105 : 100);
    // Choosing cancel closes the sheet, so the next row reads its own sheet and the final check
    // starts with none visible.
    TestUser::chooseButton(*sheet, sheet->cancelButtonIndex());
  }
  screen->mainView->touchesBegan({}, nullptr);
  EXPECT_TRUE(UIActionSheet::visibleActionSheets().empty()) << "the large tile has no member";
}

TEST_F(MultiVideoConfViewControllerTest, SheetActions) {
  auto screen = joined({member("1001", "", 2), member("2001", "10.0.0.1:5000"),
                        member("2002", "10.0.0.2:6000"), member("2003", "10.0.0.3:7000")},
                       /*isCreator=*/true);
  for (const char* who : {"video 2001", "video 2002", "video 2003"}) {
    ASSERT_TRUE(meetings->answerVideo(who, roomError(200)));
  }
  settle();
  EXPECT_EQ(screen->videoCount, 3);

  // Cancelling lowers the count without waiting for an answer, while a request raises it only once
  // it succeeds. That is why the count goes from 3 to 2 at once and returns to 3 only after the
  // answer below.
  choose(*screen->view2, "取消视频");
  EXPECT_EQ(meetings->lines().back(), "cancel-video 2001 R1");
  EXPECT_EQ(screen->videoCount, 2) << "lowered at once";
  EXPECT_FALSE(screen->view2->isDisplayVideo);
  choose(*screen->view2, "请求视频");
  EXPECT_EQ(meetings->lines().back(), "video 2001 R1 5000");
  EXPECT_TRUE(overlayTexts(*screen->view()).empty()) << "no overlay from the sheet";
  ASSERT_TRUE(meetings->answerVideo("video 2001", roomError(200)));
  settle();
  EXPECT_EQ(screen->videoCount, 3);
  EXPECT_TRUE(screen->view2->isDisplayVideo);

  choose(*screen->view4, "取消视频");
  // The count is forced to 11 to pass the limit without placing that many members. 2003 was
  // cancelled just before so that its sheet offers 请求视频 at all.
  screen->videoCount = 11;
  const size_t sent = meetings->requests.size();
  choose(*screen->view4, "请求视频");
  EXPECT_EQ(lastAlert()->message, "视频数过多，请先取消一个");
  EXPECT_EQ(meetings->requests.size(), sent) << "nothing requested above 10 videos";
  closeAlerts();
  // Puts back the real number: 2001 and 2002 are showing and 2003 is cancelled.
  screen->videoCount = 2;

  choose(*screen->view3, "放大");
  EXPECT_EQ(screen->view3->frame(), screen->mainView->frame());
  // Only one tile is enlarged at a time. Enlarging the second sends the first back to its original
  // frame and clears its flag, otherwise both would cover the same area.
  choose(*screen->view4, "放大");
  EXPECT_EQ(screen->view3->frame(), screen->view3->originFrame);
  EXPECT_FALSE(screen->view3->isZoomBig);
  EXPECT_EQ(screen->view4->frame(), screen->mainView->frame());
  choose(*screen->view4, "缩小");
  EXPECT_EQ(screen->view4->frame(), screen->view4->originFrame);

  choose(*screen->view3, "移除成员");
  EXPECT_EQ(meetings->lines().back(), "remove 2 R1 2002");
  // A successful answer to the removal leaves the tile alone. The member goes when the 604 notice
  // arrives, the same path that handles removals made by others.
  ASSERT_TRUE(meetings->answerRemoval(roomError(200)));
  settle();
  EXPECT_EQ(boundTo(*screen->view3), "2002") << "the tile changes with the removal notice";

  // The user's state follows the answer, not the tap: a failed publish leaves it at 2, so 发布视频 is
  // still offered for the second try.
  choose(*screen->view1, "发布视频");
  ASSERT_TRUE(meetings->answerText("publish R1", roomError(171139)));
  settle();
  EXPECT_EQ(screen->myVideoState, 2);
  choose(*screen->view1, "发布视频");
  ASSERT_TRUE(meetings->answerText("publish R1", roomError(200)));
  settle();
  EXPECT_EQ(screen->myVideoState, 1);
  choose(*screen->view1, "取消发布视频");
  ASSERT_TRUE(meetings->answerText("unpublish R1", roomError(200)));
  settle();
  EXPECT_EQ(screen->myVideoState, 2);
}

// Leaving also dismisses the room only for a creator with both auto-close and auto-delete set;
// otherwise the screen just exits. The table varies one condition at a time, including a member
// who has both flags.
TEST_F(MultiVideoConfViewControllerTest, LeavingAndDismissing) {
  struct Case {
    const char* what;
    bool creator;
    bool autoClose;
    bool autoDelete;
    int deleteAnswer;  // 0: no dismissal expected
  };
  const Case cases[] = {
      {"member", false, true, true, 0},
      {"creator from the list", true, false, false, 0},
      {"creator, auto-delete only", true, false, true, 0},
      {"creator, both", true, true, true, 200},
      {"creator, both, dismissal fails", true, true, true, 171139},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto screen = joined({member("1001")}, c.creator);
    screen->isAutoClose = c.autoClose;
    screen->isAutoDelete = c.autoDelete;
    TestUser::tap(*screen->leaveBar());
    ASSERT_EQ(lastAlert()->tag, MultiVideoConfViewController::kAlertExit);
    TestUser::chooseButton(*lastAlert(), 1);  // 取消
    EXPECT_EQ(top(), screen);
    screen->exitAlert();
    TestUser::chooseButton(*lastAlert(), 0);  // 结束
    settle();
    if (c.deleteAnswer != 0) {
      EXPECT_EQ(meetings->lines().back(), "delete 2 R1");
      // The screen stays until the dismissal is answered. The exit follows whether it succeeded or
      // failed, so a failing server cannot hold the user in the room.
      EXPECT_EQ(top(), screen);
      ASSERT_TRUE(meetings->answerText("delete", roomError(c.deleteAnswer)));
      settle();
    }
    EXPECT_EQ(meetings->lines().back(), "exit");
    EXPECT_EQ(top(), first);
    // The flag records that the creator chose to leave, even in the rows where no dismissal is
    // sent.
    EXPECT_EQ(screen->isCreatorExit, c.creator);
    navigation->popToRootViewControllerAnimated(false);
    settle();
  }

  // The creator on the way out: the room's dismissal closes the screen without a dialog.
  auto screen = joined({member("1001")}, /*isCreator=*/true);
  screen->isAutoClose = screen->isAutoDelete = true;
  screen->exitAlert();
  TestUser::chooseButton(*lastAlert(), 0);
  // The dismissal notice overtakes the answer to the delete request. As the creator has already
  // chosen to leave, it closes the screen directly instead of raising the alert other members get.
  notice(603);
  settle();
  EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
  EXPECT_EQ(top(), first);
  ASSERT_TRUE(meetings->answerText("delete", roomError(200)));
  settle();
  // Five table rows and this last screen make 6 exits, so the late answer to the delete request
  // adds none.
  EXPECT_EQ(meetings->count("exit"), 6u) << "one exit per screen";
}

TEST_F(MultiVideoConfViewControllerTest, LateAnswersAfterLeavingStartNothing) {
  auto screen = std::make_shared<MultiVideoConfViewController>();
  screen->curVideoConfId = "R1";
  screen->backView = first;
  show(screen);
  screen->joinInVideoConf();
  // The user leaves while the join is still unanswered, which sends the first exit.
  screen->exitAlert();
  TestUser::chooseButton(*lastAlert(), 0);
  settle();
  EXPECT_EQ(top(), first);
  EXPECT_FALSE(UIApplication::sharedApplication()->idleTimerDisabled);
  // The join succeeds after the user has gone. The user is now in the conference with no screen
  // for it, so a second exit is sent and no member list is requested.
  ASSERT_TRUE(meetings->answerText("join R1 2", roomError(200), "R1"));
  settle();
  EXPECT_EQ(meetings->count("members"), 0u);
  EXPECT_EQ(meetings->count("exit"), 2u) << "the conference entered late is left again";

  auto listed = joined({member("1001")});
  // A second list request is left pending across the exit. Its answer names a member with a usable
  // source, which on a live screen would lead to both an address and a video request.
  listed->queryMemberInVideoMeeting();
  listed->exitVideoConf();
  settle();
  ASSERT_TRUE(
      meetings->answerMembers("members 2 R1", roomError(200), {member("2001", "10.0.0.1:5000")}));
  settle();
  EXPECT_EQ(meetings->count("video"), 0u);
  EXPECT_EQ(meetings->count("address"), 0u);
}

TEST_F(MultiVideoConfViewControllerTest, CamerasAndMicrophone) {
  calls->cameras = 3;
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  // Stored before the screen is shown, because opening it already chooses a camera. Position 7
  // does not exist among three capabilities, so 0 is used; no frame rate is stored, so 12 applies.
  defaults.setInteger(7, MultiVideoConfViewController::kCameraResolutionKey);
  auto screen = joined({});
  EXPECT_EQ(calls->chosen, (std::vector<std::string>{"2 0 12 0"}))
      << "the last camera, 12 fps, capability 0 for a position beyond the list";
  defaults.setInteger(2, MultiVideoConfViewController::kCameraResolutionKey);
  defaults.setInteger(15, MultiVideoConfViewController::kCameraFpsKey);
  // The stored settings are read again at each switch, so both taps use capability 2 and 15 fps.
  // The camera index wraps around: from 2 to 0, then to 1.
  TestUser::tap(*screen->cameraButton());
  TestUser::tap(*screen->cameraButton());
  EXPECT_EQ(calls->chosen, (std::vector<std::string>{"2 0 12 0", "0 2 15 0", "1 2 15 0"}));
  // Three cameras have indexes 0 to 2, so 3 is refused with -1. The manager is not asked, as the
  // unchanged total of 3 choices below confirms.
  EXPECT_EQ(screen->selectCamera(3), -1);

  calls->cameras = 0;
  auto none = std::make_shared<MultiVideoConfViewController>();
  show(none);
  TestUser::tap(*none->cameraButton());
  EXPECT_EQ(calls->chosen.size(), 3u);
  EXPECT_EQ(none->selectCamera(0), -1);

  screen->muteMic(screen->micButton().get());
  EXPECT_TRUE(screen->isMute);
  EXPECT_EQ(calls->lines().back(), "setMute 1");
  EXPECT_EQ(
      screen->micButton()->imageForState(UIControlStateNormal)->name().rfind("videoConf13", 0), 0u);
  // The calls recorded so far are cut off the front below, leaving just those made by the second
  // tap. Unmuting also turns the loudspeaker on, after the mute is lifted.
  const std::vector<std::string> before = calls->lines();
  screen->muteMic(screen->micButton().get());
  std::vector<std::string> after = calls->lines();
  after.erase(after.begin(), after.begin() + before.size());
  EXPECT_EQ(after, (std::vector<std::string>{"setMute 0", "enableLoudsSpeaker 1"}));
  EXPECT_EQ(
      screen->micButton()->imageForState(UIControlStateNormal)->name().rfind("videoConf07", 0), 0u);
}

TEST_F(MultiVideoConfViewControllerTest, InvitingFromTheMenu) {
  auto screen = joined({member("1001")}, /*isCreator=*/true);
  screen->management();
  ASSERT_TRUE(screen->menuView && screen->menuView->window());
  TestUser::tap(*screen->menuView);
  EXPECT_FALSE(screen->menuView) << "a tap outside the panel closes the menu";

  screen->management();
  auto phone = std::static_pointer_cast<UIButton>(screen->menuView->viewWithTag(50)->subviews()[1]);
  TestUser::tap(*phone);
  auto dialog = lastAlert();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->tag, MultiVideoConfViewController::kAlertInvitePhone);
  EXPECT_EQ(dialog->textFieldAtIndex(0)->keyboardType, UIKeyboardTypePhonePad);
  // Confirming with an empty field raises a separate alert and sends no invitation.
  TestUser::chooseButton(*dialog, 1);
  EXPECT_EQ(lastAlert()->tag, MultiVideoConfViewController::kAlertEmptyInvite);
  EXPECT_EQ(meetings->count("invite"), 0u);
  closeAlerts();
  // The same dialog serves both kinds of invitation. With `isPhone` false, the entered account is
  // invited through the video invitation request.
  screen->addMember(/*isPhone=*/false);
  lastAlert()->textFieldAtIndex(0)->setText("2001");
  TestUser::chooseButton(*lastAlert(), 1);
  EXPECT_EQ(meetings->lines().back(), "invite-video R1");
}

}  // namespace
