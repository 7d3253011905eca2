// The video conference creation form and list over a recording meeting manager.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/MultiVideoConfListViewController.h"
#include "app/ChatRoom/MultiVideoConfNameViewController.h"
#include "app/ChatRoom/MultiVideoConfViewController.h"
#include "app/ChatRoom/testing/RoomScreenTest.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITextField.h"

namespace {

using chatroom::test::roomError;
using platform::uikit::TestUser;

// The fixture answers each request by hand: a screen's call is recorded in `meetings`, the test
// then feeds it an answer, and settle() runs before the result is checked. Both screens need it
// because their tests push one onto the other.
class VideoConfListsTest : public chatroom::test::RoomScreenTest {
 protected:
  // The return target has to be set before any creation, since a successful one pops to backView.
  // The form holds it weakly, so `first` stays alive through the fixture and not through the form.
  std::shared_ptr<MultiVideoConfNameViewController> form() {
    auto made = std::make_shared<MultiVideoConfNameViewController>();
    made->backView = first;
    return show(made);
  }
  // Showing the screen is enough to trigger the listing, so the request is expected before it is
  // answered. The checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a
  // function that returns a value.
  std::shared_ptr<MultiVideoConfListViewController> list(
      std::vector<std::shared_ptr<ECMeetingRoom>> rooms) {
    auto made = show(std::make_shared<MultiVideoConfListViewController>());
    EXPECT_EQ(meetings->lines().back(), "list 2");
    EXPECT_TRUE(meetings->answerRooms(roomError(200), std::move(rooms)));
    settle();
    return made;
  }
  // The defaults describe an unlocked conference with 2 of 5 places taken, neither full nor over
  // capacity. Passing 5 for `joined` makes it full and 6 puts it over capacity.
  static std::shared_ptr<ECMeetingRoom> conference(std::string no, std::string name,
                                                   std::string creator, int64_t square = 5,
                                                   int64_t joined = 2, bool locked = false) {
    return chatroom::test::listedRoom<ECMultiVideoMeetingRoom>(std::move(no), std::move(name),
                                                               std::move(creator), square, joined,
                                                               locked);
  }
};
// TEST_F takes the suite name from the fixture class, so these empty subclasses let the tests of
// each screen be filtered and reported separately.
class MultiVideoConfNameViewControllerTest : public VideoConfListsTest {};
class MultiVideoConfListViewControllerTest : public VideoConfListsTest {};

// One form goes through a refused name, a failed creation and a successful one, which also shows
// that a failure leaves it usable.
TEST_F(MultiVideoConfNameViewControllerTest, CreatesThroughTheEngineWithoutEnteringAtOnce) {
  auto made = form();
  made->createVideoConference();
  EXPECT_TRUE(overlayShows(*made->view(), "请输入会议名称"));
  EXPECT_TRUE(meetings->requests.empty());
  // Time has to pass here so that the notice about the name does not mix with the overlays of the
  // next steps.
  run(std::chrono::milliseconds(2100));

  EXPECT_EQ(made->nameTextField->keyboardAppearance, UIKeyboardAppearanceDark);
  made->nameTextField->setText(std::string(80, 'n'));
  // The box starts ticked, so one tap clears it. Without this the form would open the conference
  // screen and send no request of its own.
  TestUser::tap(*made->autoJoinButton());
  EXPECT_FALSE(made->isAutoJoin);
  made->createVideoConference();
  ASSERT_EQ(meetings->requests.size(), 1u);
  {
    // The block keeps `sent` local, so the second creation below can read its own request under
    // the same name. No segment has been touched yet, so voiceMod 1 and autoDelete true are the
    // values loadView set.
    const ECCreateMeetingParams& sent = *meetings->requests[0].params;
    EXPECT_EQ(sent.meetingName, std::string(80, 'n')) << "no length rule";
    EXPECT_EQ(sent.meetingType, 2);
    EXPECT_EQ(sent.square, 5);
    EXPECT_EQ(sent.voiceMod, 1);
    EXPECT_TRUE(sent.autoDelete);
    EXPECT_TRUE(sent.autoClose);
    EXPECT_FALSE(sent.autoJoin);
    EXPECT_EQ(sent.meetingPwd, "");
    EXPECT_EQ(sent.keywords, "");
  }
  // Any code other than 200 counts as a failure: the form stays open and keeps the typed name for
  // another attempt.
  ASSERT_TRUE(meetings->answerText("create", roomError(171139)));
  settle();
  EXPECT_TRUE(overlayShows(*made->view(), "创建会议失败"));
  EXPECT_EQ(made->nameTextField->text(), std::string(80, 'n'));
  run(std::chrono::milliseconds(2100));

  // Setting the index from code does not fire a segmented control's action, so segmentAction is
  // called by hand after each change.
  auto voiceMode = std::static_pointer_cast<UISegmentedControl>(made->view()->viewWithTag(1001));
  voiceMode->setSelectedSegmentIndex(2);
  made->segmentAction(*voiceMode);
  auto roomType = std::static_pointer_cast<UISegmentedControl>(made->view()->viewWithTag(1002));
  roomType->setSelectedSegmentIndex(1);
  made->segmentAction(*roomType);
  TestUser::tap(*made->autoCloseButton());
  made->createVideoConference();
  {
    // The first request is the one that failed, hence back(). Voice segment 2 became voiceMod 3,
    // type segment 1 became autoDelete false, and the tap on the ticked box turned autoClose off.
    const ECCreateMeetingParams& sent = *meetings->requests.back().params;
    EXPECT_EQ(sent.voiceMod, 3);
    EXPECT_FALSE(sent.autoDelete);
    EXPECT_FALSE(sent.autoClose);
  }
  // Success returns to the list, past whatever lies between.
  show(std::make_shared<UIViewController>());
  // The blank screen now lies above the form, so a pop of one step would end at the form. Reaching
  // `first` shows that the form pops to backView itself.
  ASSERT_TRUE(meetings->answerText("create", roomError(200), "R2"));
  settle();
  EXPECT_EQ(top(), first);
}

// Here isAutoJoin keeps its starting value of true, so the form hands its choices over and must
// not send a creation as well.
TEST_F(MultiVideoConfNameViewControllerTest, EnteringAtOnceLeavesTheCreationToTheConference) {
  auto made = form();
  made->nameTextField->setText("Conf");
  made->createVideoConference();
  settle();
  auto conference = std::dynamic_pointer_cast<MultiVideoConfViewController>(top());
  ASSERT_TRUE(conference);
  // The identifier is empty because the room does not exist yet; its creation is still unanswered
  // at this point.
  EXPECT_FALSE(conference->curVideoConfId);
  EXPECT_TRUE(conference->isCreator);
  EXPECT_TRUE(conference->isAutoClose);
  EXPECT_EQ(conference->Confname, "Conf");
  // The conference receives the form's own return target and not the form.
  EXPECT_EQ(conference->backView.lock(), first);
  EXPECT_TRUE(conference->navigationItem()->hidesBackButton);
  ASSERT_EQ(meetings->requests.size(), 1u) << "only the conference's creation";
  const ECCreateMeetingParams& sent = *meetings->requests[0].params;
  EXPECT_EQ(sent.meetingType, 2);
  EXPECT_EQ(sent.voiceMod, 1);
  EXPECT_TRUE(sent.autoJoin);
  EXPECT_EQ(sent.keywords, "");
}

// The creation is left unanswered on purpose, so the busy overlay is still up when the user goes
// back. `made` keeps the popped form alive for the overlay check.
TEST_F(MultiVideoConfNameViewControllerTest, BackHidesThePendingOverlay) {
  auto made = form();
  made->nameTextField->setText("Conf");
  made->isAutoJoin = false;
  made->createVideoConference();
  EXPECT_TRUE(overlayShows(*made->view(), "请稍后..."));
  made->popBack();
  settle();
  EXPECT_TRUE(overlayTexts(*made->view()).empty());
  EXPECT_EQ(top(), first);
}

TEST_F(MultiVideoConfListViewControllerTest, RowsAndEmptyListing) {
  auto empty = list({});
  EXPECT_EQ(empty->ConfListView->alpha, 0);
  EXPECT_EQ(empty->noneView->alpha, 1);
  // A second listing fails although its answer carries a room. R1 must be ignored, so the empty
  // notice stays visible.
  empty->getMultiVideoMeetingRoomFromService();
  ASSERT_TRUE(meetings->answerRooms(roomError(171139), {conference("R1", "A", "2001")}));
  settle();
  EXPECT_TRUE(overlayShows(*empty->view(), "errorCode:171139"));
  EXPECT_EQ(empty->noneView->alpha, 1) << "a failed listing keeps the rows";
  run(std::chrono::milliseconds(1100));
  EXPECT_FALSE(overlayShows(*empty->view(), "errorCode:171139")) << "shown for a second";

  // The first list leaves the stack and the test drops its reference, so the count of listings
  // after the notice below concerns a single list screen.
  navigation->popToRootViewControllerAnimated(false);
  empty.reset();
  auto full = list({conference("12345678", "", "800001", 5, 5, true)});
  EXPECT_EQ(full->ConfListView->alpha, 1);
  EXPECT_EQ(full->ConfListView->rowHeight, 45);
  auto cell = full->ConfListView->cellForRowAtIndexPath(NSIndexPath{0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->reuseIdentifier(), "VideoConf_cellid");
  const auto text = [&](int64_t tag) {
    return std::static_pointer_cast<UILabel>(cell->contentView()->viewWithTag(tag))->text();
  };
  // An empty name is replaced by the last four digits of the number, 12345678 giving 5678, and the
  // creator 800001 is shortened to 0001 the same way. With 5 of 5 joined the row is marked full;
  // the lock does not appear in this text.
  EXPECT_EQ(text(1001), "5678房间");
  EXPECT_EQ(text(1002), "5人加入(已满),由0001创建");

  // Earlier listings are already recorded, so the notice is measured as one more than the count
  // taken just before it.
  const size_t listings = meetings->count("list 2");
  postVideoNotice(std::make_shared<ECMultiVideoMeetingMsg>());
  settle();
  EXPECT_EQ(meetings->count("list 2"), listings + 1);
  EXPECT_TRUE(overlayTexts(*full->view()).empty()) << "a notice lists silently";
}

TEST_F(MultiVideoConfListViewControllerTest, ChoosingAConference) {
  // The row order matters, as the steps below choose by index. R1 and R2 carry the creator 1001,
  // the account for which the list offers its creator sheets.
  const std::vector<std::shared_ptr<ECMeetingRoom>> rooms = {
      conference("R1", "Full", "1001", 5, 5), conference("R2", "Mine", "1001"),
      conference("R3", "Locked", "2001", 5, 2, true), conference("R4", "Over", "2001", 5, 6),
      conference("R5", "FullOther", "2001", 5, 5)};
  auto conferences = list(rooms);
  // Going back makes the list appear again, which sends a new listing. It is answered with the
  // same rooms so that the row indexes stay valid for the next step.
  const auto back = [&] {
    navigation->popToViewController(conferences.get(), false);
    settle();
    EXPECT_TRUE(meetings->answerRooms(roomError(200), rooms));
    settle();
  };
  const auto sheet = [] {
    auto sheets = UIActionSheet::visibleActionSheets();
    return sheets.empty() ? nullptr : sheets.back();
  };

  // Row 3 has 6 members for 5 places and row 4 is full and belongs to someone else. Neither may
  // open a sheet or a conference.
  for (int64_t row : {3, 4}) {
    ASSERT_TRUE(TestUser::selectRow(*conferences->ConfListView, NSIndexPath{0, row}));
    EXPECT_EQ(top(), conferences) << "over capacity or full: no entry";
    EXPECT_FALSE(sheet());
  }

  // A full conference of one's own offers no entry, so button 0 of this two-button sheet dismisses
  // it. In the three-button sheet below the same index enters, which is why the sheets carry
  // different tags.
  ASSERT_TRUE(TestUser::selectRow(*conferences->ConfListView, NSIndexPath{0, 0}));
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->tag, MultiVideoConfListViewController::kFullCreatorSheetTag);
  EXPECT_EQ(sheet()->numberOfButtons(), 2);
  TestUser::chooseButton(*sheet(), 0);
  EXPECT_EQ(meetings->lines().back(), "delete 2 R1");
  // The rows are listed again once the deletion has been answered, so this answer must come before
  // the new listing is expected.
  ASSERT_TRUE(meetings->answerText("delete", roomError(200)));
  settle();
  EXPECT_EQ(meetings->lines().back(), "list 2") << "listed again";
  ASSERT_TRUE(meetings->answerRooms(roomError(200), rooms));
  settle();

  // R2 has 2 of 5 places taken, so its creator may also enter, and button 0 does that.
  ASSERT_TRUE(TestUser::selectRow(*conferences->ConfListView, NSIndexPath{0, 1}));
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->tag, MultiVideoConfListViewController::kCreatorSheetTag);
  EXPECT_EQ(sheet()->numberOfButtons(), 3);
  TestUser::chooseButton(*sheet(), 0);
  settle();
  auto mine = std::dynamic_pointer_cast<MultiVideoConfViewController>(top());
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->isCreator);
  EXPECT_FALSE(mine->addr);
  EXPECT_EQ(mine->Confname, "Mine");
  EXPECT_EQ(meetings->lines().back(), "join R2 2 ");
  back();

  // R3 is locked and belongs to another account, yet the tap enters directly and the recorded join
  // has the same form as the one for R2.
  ASSERT_TRUE(TestUser::selectRow(*conferences->ConfListView, NSIndexPath{0, 2}));
  settle();
  auto other = std::dynamic_pointer_cast<MultiVideoConfViewController>(top());
  ASSERT_TRUE(other) << "a password is not asked for";
  EXPECT_FALSE(other->isCreator);
  EXPECT_EQ(other->backView.lock(), conferences);
  EXPECT_EQ(meetings->lines().back(), "join R3 2 ");
  back();

  // The list passes itself as backView, which the creation form needs to return here after a
  // success.
  conferences->createVideoRoom();
  settle();
  auto made = std::dynamic_pointer_cast<MultiVideoConfNameViewController>(top());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->backView.lock(), conferences);
}

}  // namespace
