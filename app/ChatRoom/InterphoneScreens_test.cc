// The intercom list, creation screen and intercom screen on the manual clock with a recording
// meeting manager: the list's taps and refreshes, the contacts' grouping and ticks, and the
// hold-to-talk microphone row by row, the clock, the member states and the exit.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/AddressBookManager.h"
#include "app/ChatRoom/IntercomingViewController.h"
#include "app/ChatRoom/InterphoneCreateCell.h"
#include "app/ChatRoom/InterphoneCreateViewController.h"
#include "app/ChatRoom/InterphoneViewController.h"
#include "app/ChatRoom/testing/RoomScreenTest.h"
#include "platform/media/PlayedSounds.h"
#include "platform/net/ABAddressBook.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

using chatroom::test::roomError;
using platform::media::PlayedSounds;
using platform::uikit::TestUser;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::shared_ptr<ECInterphoneMeetingMember> intercomMember(std::string number, bool online = false) {
  auto member = std::make_shared<ECInterphoneMeetingMember>();
  member->number = std::move(number);
  member->isOnline = online;
  return member;
}

// The default id is the one talking() uses, so a notice made without an id is meant for the open
// screen.
std::shared_ptr<ECInterphoneMeetingMsg> intercomNotice(uint64_t type,
                                                       std::string id = "IC12345678") {
  auto msg = std::make_shared<ECInterphoneMeetingMsg>();
  msg->type = type;
  msg->interphoneId = std::move(id);
  return msg;
}

// Shared base of the three suites: it opens an intercom screen with a known member list and offers
// helpers that reduce a row or the button to a string, and a touch to one call.
class InterphoneScreensTest : public chatroom::test::RoomScreenTest {
 protected:
  void SetUp() override {
    RoomScreenTest::SetUp();
    // The played sounds are counted globally, so the vibration counts below are only exact when
    // each test starts from zero.
    PlayedSounds::resetForTest();
  }
  void dropScreens() override {
    // Clears the shared address book, so that contacts loaded by one test do not reach the next.
    AddressBookManager::sharedInstance().clearAllData();
    RoomScreenTest::dropScreens();
  }
  // The intercom screen of "IC12345678" with 2001 and 3001 absent and the user present.
  std::shared_ptr<IntercomingViewController> talking() {
    auto screen = std::make_shared<IntercomingViewController>();
    // The id must be in place before show(), since showing the screen is what sends the member
    // request answered below.
    screen->curInterphoneId = "IC12345678";
    screen->backView = first;
    show(screen);
    // The user, 1001, is answered second and marked offline on purpose: the tests then expect that
    // member in row 0 and counted as present, which proves that the screen does both itself.
    EXPECT_TRUE(meetings->answerMembers(
        "members 3 IC12345678", roomError(200),
        {intercomMember("2001"), intercomMember("1001"), intercomMember("3001")}));
    settle();
    return screen;
  }
  // Joins number, state text and icon name into one string, so that a single comparison covers the
  // whole row. The number comes from membersArray and the rest from the cell, so a mismatch
  // between model and table shows up as well.
  static std::string rowText(IntercomingViewController& screen, int64_t row) {
    auto cell = screen.memberListView->cellForRowAtIndexPath(NSIndexPath{0, row});
    auto label = std::static_pointer_cast<UILabel>(
        cell->contentView()->viewWithTag(IntercomingViewController::kStateTag));
    auto icon = std::static_pointer_cast<UIImageView>(
        cell->contentView()->viewWithTag(IntercomingViewController::kStateIconTag));
    return screen.membersArray[size_t(row)]->number + " " + label->text() + " " +
           icon->image->name();
  }
  static std::string buttonImage(IntercomingViewController& screen) {
    auto image = screen.controlMicButton->imageForState(UIControlStateNormal);
    return image ? image->name() : "";
  }
  // Only the touch down; the hold timer it starts moves on with run(), so the caller decides how
  // long the button is held.
  void press(IntercomingViewController& screen) {
    screen.controlMicButton->sendActionsForControlEvents(UIControlEventTouchDown);
  }
  void lift(IntercomingViewController& screen) {
    // Letting go inside the button; the settle() after it lets the resulting work finish before
    // the test looks.
    screen.controlMicButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    settle();
  }
};
class IntercomingViewControllerTest : public InterphoneScreensTest {};
class InterphoneViewControllerTest : public InterphoneScreensTest {};
class InterphoneCreateViewControllerTest : public InterphoneScreensTest {};

// --- IntercomingViewController

TEST_F(IntercomingViewControllerTest, TitlesStatesAndCount) {
  // The last three characters are taken only from an id longer than three: "12345678" gives "678",
  // while "678" itself contributes nothing to the title.
  EXPECT_EQ(IntercomingViewController::titleFor("12345678"), "在678对讲");
  EXPECT_EQ(IntercomingViewController::titleFor("678"), "在对讲");
  auto screen = talking();
  EXPECT_EQ(screen->statusView->text(), "正在IC12345678对讲");
  EXPECT_EQ(rowText(*screen, 0), "1001 已加入 status_icon_me.png");
  EXPECT_EQ(rowText(*screen, 1), "2001 等待加入 status_icon01.png");
  // One of three is present: the user, while 2001 and 3001 are still awaited.
  EXPECT_EQ(screen->inlineNumLabel->text(), "1/3");

  postIntercomNotice(intercomNotice(204));  // any notice of this intercom
  settle();
  // Before the first notice an absent member reads as awaited; after it, the same absent member
  // reads as having left, although the notice named nobody.
  EXPECT_EQ(rowText(*screen, 1), "2001 已退出 status_icon01.png");
  // The id lacks just the final "8", so a comparison by prefix would wrongly accept this notice.
  postIntercomNotice(intercomNotice(202, "IC1234567"));  // another intercom
  settle();
  EXPECT_EQ(screen->inlineNumLabel->text(), "1/3");
  auto joined = intercomNotice(202);
  // Both absent members arrive in one notice, which takes the count from 1/3 to 3/3.
  joined->joinArr = std::vector<std::string>{"2001", "3001"};
  postIntercomNotice(joined);
  settle();
  EXPECT_EQ(screen->statusView->text(), "有人加入对讲");
  EXPECT_EQ(screen->inlineNumLabel->text(), "3/3");
  EXPECT_EQ(rowText(*screen, 1), "2001 已加入 status_icon02.png");

  auto taken = intercomNotice(205);
  // The speaker is named in voip. The row must keep its joined text and gain the speaking mark and
  // another icon.
  taken->voip = "2001";
  postIntercomNotice(taken);
  settle();
  EXPECT_EQ(screen->statusView->text(), "2001控麦");
  EXPECT_EQ(rowText(*screen, 1), "2001 已加入,正在讲话中... status_icon03.png");
  auto left = intercomNotice(203);
  // 2001 leaves while still marked as speaking. The row has to lose that mark along with its
  // presence, and the count drops from 3 to 2.
  left->exitArr = std::vector<std::string>{"2001"};
  postIntercomNotice(left);
  settle();
  EXPECT_EQ(rowText(*screen, 1), "2001 已退出 status_icon01.png");
  EXPECT_EQ(screen->inlineNumLabel->text(), "2/3");
}

TEST_F(IntercomingViewControllerTest, MicrophoneRowByRow) {
  auto screen = talking();
  // A press under a second sends nothing.
  press(*screen);
  run(milliseconds(900));
  lift(*screen);
  // 900 ms held plus 500 ms more makes 1400 ms, past the one-second mark, so a timer that survived
  // the release would have sent a take by now.
  run(milliseconds(500));
  EXPECT_EQ(meetings->count("take"), 0u);
  EXPECT_EQ(buttonImage(*screen), "voice_button01.png");

  // Held: asked, granted with the vibration, the clock from 00:59 to 01:00, let go.
  press(*screen);
  // Exactly one second, the moment the hold timer fires. The request is out but not answered, so
  // the status is kRequested and not yet kHolding.
  run(milliseconds(1000));
  EXPECT_EQ(meetings->lines().back(), "take IC12345678");
  EXPECT_EQ(screen->controlMicBtnStatus, IntercomingViewController::kRequested);
  EXPECT_EQ(buttonImage(*screen), "voice_button02.png");
  // The second argument of the answer names the holder; here it is the user, whose row 0 then
  // carries the speaking mark.
  ASSERT_TRUE(meetings->answerText("take", roomError(200), "1001"));
  settle();
  EXPECT_EQ(screen->statusView->text(), "控麦成功，请讲话");
  EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kVibration), 1u);
  EXPECT_EQ(rowText(*screen, 0), "1001 已加入,正在讲话中... status_icon_me.png");
  // 59 seconds and then one more cross the minute, which checks that the seconds wrap to 00 and
  // the minutes rise by one.
  run(seconds(59));
  EXPECT_EQ(screen->timeLabel->text(), "00:59");
  run(seconds(1));
  EXPECT_EQ(screen->timeLabel->text(), "01:00");
  lift(*screen);
  EXPECT_EQ(meetings->lines().back(), "release IC12345678");
  // The idle picture is back before the release is answered: the button follows the finger, not
  // the server.
  EXPECT_EQ(buttonImage(*screen), "voice_button01.png");
  // Only this answer brings back the usual status line, empties the clock label and zeroes the
  // counter.
  ASSERT_TRUE(meetings->answerText("release", roomError(200)));
  settle();
  EXPECT_EQ(screen->statusView->text(), "正在IC12345678对讲");
  EXPECT_EQ(screen->timeLabel->text(), "");
  EXPECT_EQ(screen->speakTimeInterval, 0);

  // Refused while held: the holder is shown.
  press(*screen);
  run(milliseconds(1000));
  // The failed answer still names a holder, 2001. The screen must move isMic to that member even
  // though the take was refused.
  ASSERT_TRUE(meetings->answerText("take", roomError(171139), "2001"));
  settle();
  EXPECT_EQ(screen->statusView->text(), "控麦失败，稍后重试");
  // The finger is still down here, so the refused state has a picture of its own, distinct from
  // idle and requested.
  EXPECT_EQ(buttonImage(*screen), "voice_button03.png");
  EXPECT_EQ(rowText(*screen, 1), "2001 等待加入 status_icon01.png") << "absent: no speaking mark";
  EXPECT_TRUE(screen->membersArray[1]->isMic);
  EXPECT_FALSE(screen->membersArray[0]->isMic);
  EXPECT_TRUE(overlayShows(*screen->view(), "errorCode:171139"));
  lift(*screen);
  // The one release counted is that of the first, granted round.
  EXPECT_EQ(meetings->count("release"), 1u) << "nothing held, nothing released";

  // Let go before the grant: given back at once, no speaking mark and no clock.
  press(*screen);
  run(milliseconds(1000));
  lift(*screen);
  // Letting go sends nothing yet, as the take is unanswered and there is nothing to give back; the
  // count goes from 1 to 2 only after the grant below.
  EXPECT_EQ(meetings->count("release"), 1u);
  ASSERT_TRUE(meetings->answerText("take", roomError(200), "1001"));
  settle();
  EXPECT_EQ(meetings->count("release"), 2u);
  EXPECT_FALSE(screen->membersArray[0]->isMic);
  EXPECT_FALSE(screen->speakTimer);
  // Still the single vibration of the first grant: a grant that comes too late must not signal the
  // user to speak.
  EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kVibration), 1u);
}

TEST_F(IntercomingViewControllerTest, ExitStopsTheMicrophone) {
  DemoGlobalClass::sharedInstance().setCurinterphoneid("IC12345678");
  auto screen = talking();
  // The tap starts the one-second exit delay; the times below count from here.
  screen->navigationItem()->rightBarButtonItem()->sendAction();
  run(milliseconds(100));
  press(*screen);  // the hold timer runs across the exit
  // The press came at 100 ms, so its hold would be complete at 1100 ms. This step reaches 900 ms,
  // and the next reaches 1000 ms, when the exit takes place.
  run(milliseconds(800));
  EXPECT_EQ(top(), screen) << "the exit waits a second";
  run(milliseconds(100));
  EXPECT_EQ(top(), first);
  EXPECT_EQ(meetings->count("exit"), 1u);
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().curinterphoneid());
  // Runs well past the 1100 ms mark, where a hold timer left running would have sent a take for an
  // intercom already left.
  run(milliseconds(2000));
  EXPECT_EQ(meetings->count("take"), 0u);

  // A take asked before the exit and granted after it is given back and starts no clock.
  auto again = talking();
  press(*again);
  run(milliseconds(1000));
  // Called directly, without the bar button, while the take from the completed hold is still
  // unanswered.
  again->exitInterphone();
  settle();
  ASSERT_TRUE(meetings->answerText("take", roomError(200), "1001"));
  settle();
  // The first half of the test took nothing and so released nothing; this one release belongs to
  // the late grant.
  EXPECT_EQ(meetings->count("release"), 1u);
  EXPECT_FALSE(again->speakTimer);
  EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kVibration), 0u);
}

// --- InterphoneViewController

TEST_F(InterphoneViewControllerTest, RefreshesAndJoins) {
  auto list = show(std::make_shared<InterphoneViewController>());
  EXPECT_EQ(list->noneView->alpha, 1);
  // The shared state is changed before the notice is posted, because the list screen reads its ids
  // from that state and uses the notice only as a signal to reload.
  DemoGlobalClass::sharedInstance().addInterphone("IC1");
  postIntercomNotice(intercomNotice(201, "IC1"));
  settle();
  EXPECT_EQ(list->interphoneListView->alpha, 1);
  EXPECT_EQ(list->interphoneIdArray, (std::vector<std::string>{"IC1"}));

  // Not in one: joined; a failure shows the code and keeps the list.
  TestUser::selectRow(*list->interphoneListView, NSIndexPath{0, 0});
  EXPECT_EQ(meetings->lines(), (std::vector<std::string>{"join IC1 3 "}));
  ASSERT_TRUE(meetings->answerText("join", roomError(170486, "本地线路忙!")));
  settle();
  EXPECT_TRUE(overlayShows(*list->view(), "errorCode:170486\rerrorDescription:本地线路忙!"));
  EXPECT_EQ(top(), list);
  // Lets the error notice disappear before the next tap.
  run(milliseconds(2100));

  // In another: that one is left first.
  DemoGlobalClass::sharedInstance().setCurinterphoneid("IC0");
  TestUser::selectRow(*list->interphoneListView, NSIndexPath{0, 0});
  EXPECT_EQ(meetings->lines().back(), "join IC1 3 ");
  // The exit must be the line just before the join; the other order would leave the intercom just
  // joined.
  EXPECT_EQ(meetings->lines()[meetings->lines().size() - 2], "exit");
  ASSERT_TRUE(meetings->answerText("join", roomError(200), "IC1"));
  settle();
  EXPECT_EQ(DemoGlobalClass::sharedInstance().curinterphoneid(), "IC1");
  auto talk = std::dynamic_pointer_cast<IntercomingViewController>(top());
  ASSERT_TRUE(talk);
  EXPECT_EQ(talk->curInterphoneId, "IC1");
  // Popping the screen directly bypasses its exit, so IC1 stays the current intercom, which the
  // next step depends on.
  navigation->popToViewController(list.get(), false);
  settle();

  // Already in it: opened without a join.
  const size_t joins = meetings->count("join");
  TestUser::selectRow(*list->interphoneListView, NSIndexPath{0, 0});
  settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<IntercomingViewController>(top()));
  // The count is compared with the one taken before the tap, so the earlier joins do not matter.
  EXPECT_EQ(meetings->count("join"), joins);
  navigation->popToViewController(list.get(), false);
  settle();

  // As with adding, the id goes from the shared state first and the 204 notice then triggers the
  // reload; with no id left the empty panel returns.
  DemoGlobalClass::sharedInstance().removeInterphone("IC1");
  postIntercomNotice(intercomNotice(204, "IC1"));
  settle();
  EXPECT_EQ(list->noneView->alpha, 1);

  const size_t exits = meetings->count("exit");
  list->navigationItem()->rightBarButtonItem()->sendAction();
  settle();
  EXPECT_EQ(meetings->count("exit"), exits + 1) << "always left first";
  EXPECT_TRUE(std::dynamic_pointer_cast<InterphoneCreateViewController>(top()));
}

// --- InterphoneCreateViewController

TEST_F(InterphoneCreateViewControllerTest, TicksAndCreates) {
  // Written out of order to check the sorting: Bo, then a name starting with a digit, which
  // belongs under "#", then Ann with two numbers, of which only the first may be used.
  std::ofstream(platform::ABAddressBook::filePath(), std::ios::trunc)
      << R"([{"firstName": "Bo", "phones": [{"label": "b", "value": "3003"}]},
             {"firstName": "9 Nine", "phones": [{"label": "x", "value": "4004"}]},
             {"firstName": "Ann", "phones": [{"label": "a", "value": "2001"},
                                             {"label": "b", "value": "2009"}]}])";
  // Dropping the loaded contacts after the file is written makes the manager read the new ones.
  AddressBookManager::sharedInstance().clearAllData();
  auto list = show(std::make_shared<InterphoneViewController>());
  list->startInterphone();
  settle();
  auto create = std::dynamic_pointer_cast<InterphoneCreateViewController>(top());
  ASSERT_TRUE(create);
  EXPECT_EQ(create->allAddressKeys, (std::vector<std::string>{"#", "A", "B"}));
  EXPECT_TRUE(create->createBtn->isEnabled());

  // Section 1 is "A", after "#" in section 0, so row 0 there is Ann.
  auto ann = std::dynamic_pointer_cast<InterphoneCreateCell>(
      create->tableView->cellForRowAtIndexPath(NSIndexPath{1, 0}));
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->numberLabel->text(), "2001");
  TestUser::tap(*ann->contentView());
  EXPECT_EQ(create->countLabel->text(), "一共勾选了1个人");
  // The second tap on the same cell must untick, and the third ticks again; the label goes from 1
  // to 0 and Ann is selected when the button is tapped.
  TestUser::tap(*ann->contentView());
  EXPECT_EQ(create->countLabel->text(), "一共勾选了0个人");
  EXPECT_FALSE(create->createBtn->isEnabled());
  TestUser::tap(*ann->contentView());
  EXPECT_EQ(ann->selecImage->image->name(), "select_account_list_checked");

  TestUser::tap(*create->createBtn);
  // One ticked contact with two numbers yields one number in the request.
  EXPECT_EQ(meetings->lines().back(), "intercom 2001");
  ASSERT_TRUE(meetings->answerText("intercom", roomError(171139)));
  settle();
  EXPECT_TRUE(overlayShows(*create->view(), "errorCode:171139"));
  // The tick survives the failure, so the second attempt needs no new selection.
  EXPECT_EQ(create->selectedArray.size(), 1u);
  run(milliseconds(2100));  // the notice goes

  TestUser::tap(*create->createBtn);
  DemoGlobalClass::sharedInstance().addInterphone("IC7");  // its 201 came first
  ASSERT_TRUE(meetings->answerText("intercom", roomError(200), "IC7"));
  settle();
  // The id was added before the answer and once more by the answer's handler, yet it must appear
  // only once.
  EXPECT_EQ(DemoGlobalClass::sharedInstance().interphoneArray(), (std::vector<std::string>{"IC7"}));
  EXPECT_EQ(DemoGlobalClass::sharedInstance().curinterphoneid(), "IC7");
  auto talk = std::dynamic_pointer_cast<IntercomingViewController>(top());
  ASSERT_TRUE(talk);
  // The way back leads to the list and not to the creation screen lying between them.
  EXPECT_EQ(talk->backView.lock(), list);
}

}  // namespace
