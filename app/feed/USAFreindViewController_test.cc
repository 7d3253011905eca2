/*
 * Drives the followed hosts' photo screen in a live window against a scripted server, then
 * compares the recorded requests with the screen's public lists. A test queues a reply with
 * `answer`, calls `open`, taps or re-sends `viewWillAppear`, and waits for the resulting traffic.
 * Request counts run from the start of a test, so later waits name the running total. The cases
 * cover filtering and likes, the reload triggers with the empty notice, and the playback of voice
 * captions.
 */
#include "app/feed/USAFreindViewController.h"

#include <gtest/gtest.h>

#include "app/feed/PicDetailsViewController.h"
#include "app/feed/PicShadeView.h"
#include "app/feed/ShouYe.h"
#include "app/feed/USAFeindTableViewCell.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/UserInformation.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AVPlayer.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using Circle = USAFreindViewController;

// Builds one reply row from defaults that the caller can override: unliked, 3 likes, and a poster
// whose id matches the photo's.
json row(int64_t picId, int64_t userId, json extra = json::object()) {
  json photo = {{"picId", picId},
                {"userId", userId},
                {"picUrl", ""},
                {"likeCount", 3},
                {"isLike", 0},
                {"commentCount", 2},
                {"createTime", "2016-05-01 08:00:00"},
                {"user", {{"userId", userId}, {"nickName", "Anna"}}}};
  // Replaces whole top-level keys rather than merging into them, so {"user", nullptr} drops the
  // entire poster object.
  photo.update(extra);
  return photo;
}

class CircleTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The reload test raises a flag in `loginArr` of this same object, so it has to be the
    // application's delegate before the screen opens.
    UIApplication::sharedApplication()->setDelegate(delegate);
    signIn(1001);
  }
  // Queue the first reply before calling this. A failed assertion here leaves `open` but not the
  // calling test.
  void open() {
    nav = showOnHomeTab(circle);
    ASSERT_TRUE(awaitRequests(Circle::kPath, 1));
  }
  // The row under photo `section`, scrolled into view.
  USAFeindTableViewCell& rowOf(int64_t section) {
    // A table holds cells for visible rows, so an unscrolled row could come back null.
    circle->tableView->scrollToRowAtIndexPath({section, 0}, UITableViewScrollPositionBottom,
                                              /*animated=*/false);
    auto cell = std::dynamic_pointer_cast<USAFeindTableViewCell>(
        circle->tableView->cellForRowAtIndexPath({section, 0}));
    // Throws because ASSERT macros need a void function; the test framework reports the exception
    // as a failure.
    if (!cell) throw std::runtime_error("no row under photo " + std::to_string(section));
    return *cell;
  }

  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<Circle> circle = std::make_shared<Circle>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(CircleTest, RowsStayInStepWithoutPostersOrBlockedOnesAndLikesToggleInPlace) {
  BlockedUsers::block(2002, "John", "");
  // Takes the pending note that `block` leaves behind; otherwise the opening would also count as
  // the first appearance after a block.
  BlockedUsers::takeHavePB();
  // Photo 6 belongs to the blocked user 2002, so four rows become three sections: 0 is photo 7, 1
  // is photo 5 and 2 is photo 4.
  answer(Circle::kPath,
         {{"success", true},
          {"rows",
           {row(7, 2001, {{"isLike", 1}, {"likeCount", 5}, {"picDesc", "Harbour"}}), row(6, 2002),
            row(5, 2001, {{"user", nullptr}}), row(4, 2001, {{"picDesc", "Sea at noon"}})}}});
  open();
  const auto request = requestsTo(Circle::kPath)[0];
  EXPECT_EQ(request.field("userId"), "1001");
  EXPECT_EQ(request.field("page"), "1");
  EXPECT_EQ(request.field("pageSize"), "8");
  // The four lists share the section as index, so a dropped row must be missing from all of them.
  ASSERT_EQ(circle->arr1.size(), 3u);
  ASSERT_EQ(circle->arr2.size(), 3u);
  EXPECT_EQ(circle->dianArr, (std::vector<int64_t>{1, 0, 0}));
  EXPECT_EQ(circle->dianPeopleArr, (std::vector<int64_t>{5, 3, 3}));
  // Photo 5 came without a poster but still takes a slot; skipping it would pair photo 4 with the
  // wrong entry.
  EXPECT_TRUE(circle->arr2[1]->userId.is_null()) << "an empty poster";
  EXPECT_EQ(circle->page, 2);
  EXPECT_EQ(rowOf(0).guanZhuButton->currentTitle(), "5人");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("circle.png"));
  // The caption's shade darkens downward, beside the text as under it.
  auto shade = TestUser::find<PicShadeView>(*circle->tableView);
  ASSERT_NE(shade, nullptr);
  // A null target view means window coordinates, which match the pixels of the window image taken
  // below.
  const CGRect onScreen = shade->convertRectToView(shade->bounds(), nullptr);
  auto drawn = platform::uikit::Snapshot::imageOfView(*window);
  auto brightness = [&](CGFloat y) {
    // Samples 5 points inside the right edge, away from the caption's text.
    const uint32_t argb =
        drawn->pixelAt(static_cast<int64_t>(CGRectGetMaxX(onScreen)) - 5, static_cast<int64_t>(y));
    // Sums red, green and blue, giving 0 to 765; alpha is left out.
    return ((argb >> 16) & 0xff) + ((argb >> 8) & 0xff) + (argb & 0xff);
  };
  // The samples lie just inside the top and bottom edges, and the top must be brighter by more
  // than 100.
  EXPECT_GT(brightness(CGRectGetMinY(onScreen) + 1), brightness(CGRectGetMaxY(onScreen) - 2) + 100);

  // Liked twice: two identical requests, the count where it started.
  ASSERT_TRUE(TestUser::tap(*rowOf(1).guanZhuButton));
  // Checked without waiting for the server: the tap itself turns 0 into 1 and 3 likes into 4.
  EXPECT_EQ(circle->dianArr[1], 1);
  EXPECT_EQ(rowOf(1).guanZhuButton->currentTitle(), "4人");
  ASSERT_TRUE(TestUser::tap(*rowOf(1).guanZhuButton));
  ASSERT_TRUE(awaitRequests(Circle::kLikePath, 2));
  const auto likes = requestsTo(Circle::kLikePath);
  // The request does not say whether it likes or unlikes, so both taps send the same fields.
  EXPECT_EQ(likes[0].fields, likes[1].fields);
  EXPECT_EQ(likes[0].field("pcId"), "5");
  EXPECT_EQ(likes[0].field("userId"), "1001");
  EXPECT_EQ(circle->dianPeopleArr[1], 3);

  // The details report a like: one row flips once; the same report again changes nothing.
  const json report = {{"DianZanUSAFreind", true},
                       {"locationUSAFreind", {{"section", 2}, {"row", 0}}}};
  circle->block(report);
  circle->block(report);
  // The report states a result instead of asking for a toggle: section 2 goes from 0 to 1 and from
  // 3 likes to 4, then stays there.
  EXPECT_EQ(circle->dianArr, (std::vector<int64_t>{1, 0, 1}));
  EXPECT_EQ(circle->dianPeopleArr, (std::vector<int64_t>{5, 3, 4}));

  // The comment button opens the details at the comments, with the report channel.
  ASSERT_TRUE(TestUser::tap(*rowOf(2).pingLunButton));
  auto details = std::dynamic_pointer_cast<PicDetailsViewController>(nav->topViewController());
  ASSERT_TRUE(details);
  EXPECT_EQ(details->picId, 4);
  EXPECT_TRUE(details->isTableViewUpConoffest);
  // The details get the row's place, in the same section and row terms that the report above
  // carries back.
  EXPECT_EQ(details->selectLocation, (NSIndexPath{2, 0}));
  EXPECT_TRUE(details->block);

  // Signed out: a like sends nothing.
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
  nav->popViewControllerAnimated(false);
  // Lets the pop finish, so that the tap lands on the circle again.
  drainRunLoop();
  ASSERT_TRUE(TestUser::tap(*rowOf(0).guanZhuButton));
  // A request that must not happen cannot be awaited, so time is given for a stray one to arrive
  // before counting.
  settle();
  EXPECT_EQ(requestsTo(Circle::kLikePath).size(), 2u);
}

TEST_F(CircleTest, ReloadsOnTheSignInFlagAndOnceAfterABlockAndSaysWhenEmpty) {
  // A refusal with null rows must end in the empty notice, not in an error while reading the rows.
  answer(Circle::kPath, {{"success", false}, {"rows", nullptr}});
  open();
  auto nothing = circle->view()->viewWithTag(BaseViewController::kNothingViewTag);
  ASSERT_TRUE(nothing && !nothing->hidden);
  const auto texts = TestUser::textsIn(*nothing);
  EXPECT_NE(std::find(texts.begin(), texts.end(), Circle::kNothingText), texts.end());

  answer(Circle::kPath, {{"success", true}, {"rows", {row(9, 2001)}}});
  // The new reply is queued first, since the next appearance sends the request at once.
  delegate->loginArr[Circle::kReloadFlag] = 1;
  circle->viewWillAppear(false);
  ASSERT_TRUE(awaitRequests(Circle::kPath, 2));
  EXPECT_EQ(delegate->loginArr[Circle::kReloadFlag], 0);
  EXPECT_EQ(circle->arr1.size(), 1u);
  EXPECT_TRUE(nothing->hidden);

  // User 2003 posted none of the listed photos, so the reload follows from the block itself and
  // not from a row to remove.
  BlockedUsers::block(2003, "Zed", "");
  circle->viewWillAppear(false);
  ASSERT_TRUE(awaitRequests(Circle::kPath, 3));
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kHavePB).is_null());
  circle->viewWillAppear(false);
  settle();
  EXPECT_EQ(requestsTo(Circle::kPath).size(), 3u) << "the block reloads one list once";
}

// A mono 16-bit WAVE file of `milliseconds` of silence at 8 kHz.
std::string wave(uint32_t milliseconds) {
  // 8000 samples a second at 2 bytes each make 16 bytes a millisecond, so 2100 ms take 33600
  // bytes.
  const uint32_t bytes = milliseconds * 16;
  auto put = [](std::string& out, uint32_t value, int size) {
    // WAVE numbers are little-endian: 8000, or 0x1F40, in 4 bytes becomes 40 1F 00 00.
    for (int i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i));
  };
  std::string out = "RIFF";
  // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk, 8 for the
  // data chunk's head, then the samples.
  put(out, 36 + bytes, 4);
  out += "WAVEfmt ";
  // In order: chunk length, PCM, channels, sample rate, bytes a second, bytes a frame, bits a
  // sample. The widths must add up to the 16 announced, plus 4 for the length itself.
  for (auto [value, size] :
       {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {8000u, 4}, {16000u, 4}, {2u, 2}, {16u, 2}}) {
    put(out, value, size);
  }
  out += "data";
  put(out, bytes, 4);
  return out + std::string(bytes, '\0');
}

TEST_F(CircleTest, ASecondCaptionStopsTheFirstAndAFailedDownloadStartsNothing) {
  // The store knows photos 1 and 2, so the third row's voice/99 has nothing to fetch.
  auto store = std::make_shared<testbed::ScenarioStore>(
      json{{"photos", {{{"picId", 1}, {"userId", 2001}}, {{"picId", 2}, {"userId", 2001}}}}});
  store->feed().setVoiceFile(1, {wave(2100), "../one.wav"});
  store->feed().setVoiceFile(2, {wave(3000), "two.wav"});
  server.setScenario(store);
  auto voice = [&](int64_t picId, double length) {
    return json{{"voiceUrl", server.baseURL() + "voice/" + std::to_string(picId)},
                {"voiceLen", length}};
  };
  answer(Circle::kPath,
         {{"success", true},
          {"rows",
           {row(1, 2001, voice(1, 2.1)), row(2, 2001, voice(2, 3)), row(3, 2001, voice(99, 1))}}});
  open();
  auto button = [&](int64_t section) {
    circle->tableView->scrollToRowAtIndexPath({section, 0}, UITableViewScrollPositionBottom,
                                              /*animated=*/false);
    return TestUser::find<UIButton>(*circle->tableView, [&](UIButton& candidate) {
      // The tag alone can match another element, as voice button 40 and photo 0 share 50, so the
      // image is compared too.
      return candidate.tag == section + Circle::kVoiceTag && candidate.currentImage() &&
             candidate.currentImage()->name() == "phonetic";
    });
  };
  auto first = button(0);
  ASSERT_TRUE(first);
  const auto texts = TestUser::textsIn(*first->superview());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "3"), texts.end()) << "2.1 seconds show as 3";
  ASSERT_TRUE(TestUser::tap(*first));
  // Playback starts after an asynchronous download; the timer's existence shows that it has begun.
  ASSERT_TRUE(runUntil([&] { return circle->timer != nullptr; }));
  EXPECT_FALSE(first->isEnabled());
  EXPECT_EQ(circle->selectVoice, 0);

  auto second = button(1);
  ASSERT_TRUE(second);
  // Kept here because the screen replaces its own timer when the second caption starts.
  auto firstTimer = circle->timer;
  ASSERT_TRUE(TestUser::tap(*second));
  // `selectVoice` was 0 for the first caption, so 1 marks the moment the second took over.
  ASSERT_TRUE(runUntil([&] { return circle->selectVoice == 1; }));
  EXPECT_TRUE(first->isEnabled()) << "the first caption stopped";
  EXPECT_FALSE(second->isEnabled());
  EXPECT_FALSE(firstTimer->isValid());
  // The caption plays from the documents folder under a name made from "2", not under the
  // "two.wav" given to the store.
  EXPECT_EQ(circle->player->currentItem()->path(),
            (std::filesystem::path(platform::Folders::documents()) /
             PicDetailsViewController::voiceCaptionFileName("2"))
                .string());

  // A caption that cannot be fetched starts nothing and keeps its button.
  auto missing = button(2);
  ASSERT_TRUE(missing);
  ASSERT_TRUE(TestUser::tap(*missing));
  settle();
  // The failed download leaves the second caption selected.
  EXPECT_EQ(circle->selectVoice, 1);
  EXPECT_TRUE(missing->isEnabled());
}

}  // namespace
