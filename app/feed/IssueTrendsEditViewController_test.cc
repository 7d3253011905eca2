/*
 * Drives the caption and voice screen through simulated taps, typing, swipes and holds, and checks
 * what it shows, what it posts to a scripted app server and what becomes of the recording on disk.
 * The fixture signs a user in and prepares a screen with a plain picture; a test then pushes it
 * with `open()`, which must come before the helpers that touch the navigation bar or the pages.
 * Captions go through the editor and its delegate, so the 140-unit cut and the label on the
 * picture are exercised together. The closing test calls the cutting function directly and needs
 * no screen.
 */
#include "app/feed/IssueTrendsEditViewController.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/MyAlertView.h"
#include "app/shell/TabBarController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "module/media_file/source/WavRecordingWriter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Text.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::uikit::TestUser;
using IssueTrendsEditViewControllerScreen = IssueTrendsEditViewController;

constexpr double kIssueTrendsEditViewControllerW = 375;
constexpr uint32_t kNavy = 0xFF102040;

// The base fixture supplies the server, window, tabs and clock. This one adds an audio writer, a
// signed-in user and a screen that has its picture but is not yet pushed, so a test can still
// replace the screen or its picture before `open()`.
class IssueTrendsEditTest : public app::test::AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The recorder gets its file writer from a factory, so one is installed before a test can hold
    // the record button; the WAV size check further down depends on this writer.
    tessaromedia::WavRecordingWriter::Install();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    // The posts are expected to carry this id as the text "1001" in `userId`.
    signIn(1001, "Lin Wei");
    // Set before the screen is pushed, because encoding of the picture starts ahead of Send. The
    // 750-pixel width is what the posted JPEG is later measured against.
    screen->selectedImage = platform::test::solidPicture(kNavy, 750, 750);
  }
  void TearDown() override {
    // The writer factory is static and would outlast the fixture, so it is emptied here before the
    // base class takes down the rest.
    platform::AVAudioRecorder::setWriterFactory({});
    AppScreenTest::TearDown();
  }
  // `nav` is null until this has run, and `tapSend()` dereferences it.
  void open() {
    nav = showOnHomeTab(screen);
    drainRunLoop();
  }
  std::string recording() const {
    return platform::Folders::documents() + "/" +
           IssueTrendsEditViewControllerScreen::kRecordingFile;
  }
  void tapSend() { TestUser::tapBarButton(*nav, *screen->navigationItem()->rightBarButtonItem()); }
  // Expects the voice page to be showing, since the selected tab's button has its interaction
  // turned off. A failed ASSERT in this helper leaves the helper but not the test that called it.
  void showTextPage() {
    ASSERT_TRUE(TestUser::tap(*screen->textExplainButton));
    drainRunLoop();
  }
  // Types `text` on the text page, then ends editing.
  void caption(const std::string& text) {
    showTextPage();
    ASSERT_TRUE(TestUser::type(*screen->explainTextView, text));
    // Ending the editing puts the keyboard away, so the Send tap or page switch that follows meets
    // the screen at rest.
    screen->view()->endEditing(true);
    drainRunLoop();
  }
  // The delete key `count` times at the end of the editor (UTF-16 units), as the keyboard
  // offers it to the editor's delegate.
  void deleteBackward(size_t count) {
    // `count` must not exceed the text's length in UTF-16 units, as the subtraction below is
    // unsigned. With "Sea at dusk 海", 13 units long, a count of 2 gives the range at 11 of length
    // 2 and leaves "Sea at dusk".
    UITextView& editor = *screen->explainTextView;
    editor.becomeFirstResponder();
    std::u16string text = platform::Text::utf16(editor.text());
    const NSRange range = NSMakeRange(text.size() - count, count);
    // When the delegate refuses the change, the text stays as it was and the editor keeps the
    // focus.
    if (!screen->textViewShouldChangeTextInRange(editor, range, "")) return;
    text.erase(range.location, range.length);
    editor.setText(platform::Text::utf8(text));
    // The text was set from code rather than typed, so the delegate is told by hand; this is the
    // step that brings the label on the picture into line with the editor.
    screen->textViewDidChange(editor);
    editor.resignFirstResponder();
    drainRunLoop();
  }
  // Reads the system-style alert used for the Chinese caption warning. The blank-caption warning
  // and the server's messages appear in the app's own alert, read with `alertMessage()`. Returns
  // an empty string when nothing is presented, so a comparison fails cleanly instead of
  // dereferencing null.
  std::string presentedAlertMessage() {
    auto alert = TestUser::presentedAlert();
    return alert ? alert->message : "";
  }

  std::shared_ptr<IssueTrendsEditViewControllerScreen> screen =
      std::make_shared<IssueTrendsEditViewControllerScreen>();
  std::shared_ptr<UINavigationController> nav;
};

// One screen goes through three sends: nothing entered, a caption with a Chinese character, then
// the same caption with that character deleted. The first two must leave `isSend` false, or the
// third would be taken for a repeat and ignored.
TEST_F(IssueTrendsEditTest, SendRefusesABlankOrChineseCaptionAndThenSendsTheCorrectedOne) {
  open();
  EXPECT_EQ(screen->title(), "NEW PHOTO");
  tapSend();
  drainRunLoop();
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(platform::uikit::TestUser::textsIn(*shownAlert())[0], "Heads UP!");
  EXPECT_EQ(alertMessage(), "Please add text or voice to the picture!");
  EXPECT_FALSE(screen->isSend);
  ASSERT_TRUE(tapButton("OK"));

  caption("Sea at dusk 海");
  tapSend();
  drainRunLoop();
  EXPECT_EQ(presentedAlertMessage(), "不能含有中文");
  EXPECT_FALSE(screen->isSend);
  TestUser::chooseAction(*TestUser::presentedAlert(), "确定");
  drainRunLoop();
  // Both refusals are decided on the device, so the server has seen no request by now.
  EXPECT_TRUE(requestsTo(IssueTrendsEditViewControllerScreen::kPostPath).empty());

  // Removes the Chinese character and the space before it, each one UTF-16 unit.
  deleteBackward(2);
  EXPECT_EQ(screen->photoSynchronizeLabel->text(), "Sea at dusk");
  answer(IssueTrendsEditViewControllerScreen::kPostPath,
         {{"success", true}, {"message", "发布成功"}});
  tapSend();
  tapSend();  // a second Send while the first is under way does nothing
  ASSERT_TRUE(awaitRequests(IssueTrendsEditViewControllerScreen::kPostPath, 1));
  // Waiting for one request would not reveal a second one arriving late, so the screen is left to
  // settle before the posts are counted.
  settle();
  const auto posts = requestsTo(IssueTrendsEditViewControllerScreen::kPostPath);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].field("picDesc"), "Sea at dusk");
  EXPECT_EQ(posts[0].field("userId"), "1001");
  // A typed caption travels with the picture alone; the recording would be a second part.
  ASSERT_EQ(posts[0].parts.size(), 1u);
  EXPECT_EQ(posts[0].parts[0].name, "myPic");
  EXPECT_EQ(alertMessage(), "发布成功");
  ASSERT_TRUE(tapButton("确定"));
  drainRunLoop();
  // Only the root controller is left on the stack and the first tab is selected, which is the
  // return home after a post was taken.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(tabs->selectedIndex(), 0);
}

// The picture is encoded while the user composes; a picture set after the screen opened is
// the one that goes.
TEST_F(IssueTrendsEditTest, ThePostCarriesTheScreensPictureAsItIsAtSend) {
  constexpr uint32_t kRed = 0xFFC02020;
  // The server's record of requests grows across both rounds, so the wait is for a running total:
  // 1 in the first round, 2 in the second. The newest post is then read from the back.
  size_t sent = 0;
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed after opening" : "as opened");
    // The first round's screen has already left the stack, so each round builds its own.
    screen = std::make_shared<IssueTrendsEditViewControllerScreen>();
    screen->selectedImage = platform::test::solidPicture(kNavy, 750, 750);
    open();
    // The change comes after `open()`, when encoding of the navy picture may already be under way
    // or done; that earlier JPEG must not be the one sent.
    if (changed) screen->selectedImage = platform::test::solidPicture(kRed, 600, 600);
    caption("Sea at dusk");
    answer(IssueTrendsEditViewControllerScreen::kPostPath,
           {{"success", true}, {"message", "发布成功"}});
    tapSend();
    ASSERT_TRUE(awaitRequests(IssueTrendsEditViewControllerScreen::kPostPath, ++sent));
    settle();
    const auto posts = requestsTo(IssueTrendsEditViewControllerScreen::kPostPath);
    ASSERT_EQ(posts.size(), sent);
    ASSERT_EQ(posts.back().parts.size(), 1u);
    const std::string& bytes = posts.back().parts[0].data;
    auto picture = UIImage::imageWithData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size().width, changed ? 600 : 750);
    const uint32_t pixel = picture->pixelAt(10, 10);
    // JPEG is lossy, so the channels are compared with each other instead of with exact values.
    // Navy has red 0x10 below blue 0x40, while the replacement has red 0xC0 above blue 0x20.
    const int red = (pixel >> 16) & 0xFF, blue = pixel & 0xFF;
    EXPECT_EQ(red > blue, changed) << std::hex << pixel;
    ASSERT_TRUE(tapButton("确定"));
    drainRunLoop();
  }
}

TEST_F(IssueTrendsEditTest, CaptionEditingCutsAt140UnitsEndsOnReturnAndMovesWithTheKeyboard) {
  open();
  showTextPage();
  EXPECT_EQ(screen->explainTextView->text(), IssueTrendsEditViewControllerScreen::kPrompt);
  ASSERT_TRUE(TestUser::type(*screen->explainTextView, "a"));
  EXPECT_EQ(screen->explainTextView->text(), "a");        // the prompt went when editing began
  EXPECT_LT(screen->allScrollView->frame().origin.y, 0);  // the page rose with the keyboard
  // Return closes the editor and must not add a line break, hence the unchanged "a" below.
  ASSERT_TRUE(TestUser::pressReturn(*screen->explainTextView));
  drainRunLoop();
  EXPECT_EQ(screen->explainTextView->text(), "a");
  EXPECT_FALSE(screen->explainTextView->isFirstResponder());
  EXPECT_EQ(screen->allScrollView->frame().origin.y, 64);

  struct Case {
    const char* what;
    std::string typed;
    std::string kept;
  };
  // Four bytes in UTF-8 but two units in UTF-16, so counting bytes or whole characters would give
  // a different limit from the one tested.
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The middle case holds 139 + 2 = 141 units. Cutting at 140 would keep half of the emoji, so the
  // whole pair goes and 139 units remain; in the last case 138 + 2 fits exactly.
  const Case cases[] = {
      {"the 141st unit", std::string(140, 'b') + "c", std::string(140, 'b')},
      {"a surrogate pair across the limit", std::string(139, 'b') + emoji, std::string(139, 'b')},
      {"140 units exactly", std::string(138, 'b') + emoji, std::string(138, 'b') + emoji},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both texts are emptied so that what the previous case typed neither counts towards the limit
    // nor passes for this case's result.
    screen->explainTextView->setText("");
    screen->photoSynchronizeLabel->setText("");
    ASSERT_TRUE(TestUser::type(*screen->explainTextView, c.typed));
    drainRunLoop();
    EXPECT_EQ(screen->explainTextView->text(), c.kept);
    EXPECT_EQ(screen->photoSynchronizeLabel->text(), c.kept);
    screen->view()->endEditing(true);
  }
  // The caption sits on the picture's lower part.
  const CGRect label = screen->photoSynchronizeLabel->frame();
  // The picture is as tall as the screen is wide, so the label's bottom edge is expected at 375 -
  // 10 = 365 however many lines the caption takes.
  EXPECT_NEAR(CGRectGetMaxY(label), kIssueTrendsEditViewControllerW - 10, 0.01);
  EXPECT_EQ(label.origin.x, 15);
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("caption.png")));
  auto shot = platform::uikit::Snapshot::imageOfView(*window);
  int white = 0;
  for (int64_t x = 15; x < 360; ++x) {
    // Label positions are relative to the picture, which starts 64 below the window's top, so 64
    // is added to reach snapshot rows.
    for (int64_t y = static_cast<int64_t>(64 + label.origin.y);
         y < static_cast<int64_t>(64 + CGRectGetMaxY(label)); ++y) {
      if ((shot->pixelAt(x, y) & 0xFFFFFF) == 0xFFFFFF) ++white;
    }
  }
  EXPECT_GT(white, 100);  // white letters over the navy picture
  // A point 100 below the picture's top, clear of the caption, still shows the bare picture.
  EXPECT_EQ(shot->pixelAt(187, 64 + 100) & 0xFFFFFF, kNavy & 0xFFFFFF);
}

TEST_F(IssueTrendsEditTest, TabsSwitchByTapAndBySwipe) {
  open();
  // Each step starts from the page the previous one left, so the order of the table matters. The
  // line moves by half the width, from 46.875 to 234.375, while the pages move by the full 375.
  struct Step {
    const char* what;
    std::function<void()> act;
    double lineX;
    double offset;
    const char* voiceImage;
    const char* textImage;
  };
  const Step steps[] = {
      {"tap text", [&] { TestUser::tap(*screen->textExplainButton); },
       5 * kIssueTrendsEditViewControllerW / 8, kIssueTrendsEditViewControllerW, "record_03",
       "text_pre"},
      {"tap voice", [&] { TestUser::tap(*screen->recordedButton); },
       kIssueTrendsEditViewControllerW / 8, 0, "record_03_pre", "text"},
      {"swipe to text",
       [&] {
         // The drags use 262.5 and 112.5, either side of the half-page mark at 187.5, and are
         // expected to settle on a full page at 375 and 0.
         TestUser::drag(*screen->scrollView, CGPointMake(0.7 * kIssueTrendsEditViewControllerW, 0));
       },
       5 * kIssueTrendsEditViewControllerW / 8, kIssueTrendsEditViewControllerW, "record_03",
       "text_pre"},
      {"swipe to voice",
       [&] {
         TestUser::drag(*screen->scrollView, CGPointMake(0.3 * kIssueTrendsEditViewControllerW, 0));
       },
       kIssueTrendsEditViewControllerW / 8, 0, "record_03_pre", "text"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    drainRunLoop();
    EXPECT_NEAR(screen->lineView->frame().origin.x, step.lineX, 0.01);
    EXPECT_NEAR(screen->scrollView->contentOffset().x, step.offset, 0.01);
    EXPECT_EQ(screen->recordedButton->currentImage()->name(), step.voiceImage);
    EXPECT_EQ(screen->textExplainButton->currentImage()->name(), step.textImage);
  }
  // The selected tab does not react to a tap.
  EXPECT_FALSE(screen->recordedButton->userInteractionEnabled);
  EXPECT_TRUE(screen->textExplainButton->userInteractionEnabled);
}

// Follows a single screen through recording, replay and back, so each part relies on the mode the
// one before it left.
TEST_F(IssueTrendsEditTest, RecordStatesReplayAndPlayFrames) {
  open();
  // A lift outside the button: the recording runs on to its limit and the screen stays in
  // recording mode.
  ASSERT_TRUE(TestUser::pressAndHold(*screen->recorderingButton, 70s, TestUser::Lift::kOutside));
  // `isRecorder` marks replay mode, not a running recording, which is why it is checked apart from
  // the recorder's own `isRecording()`.
  EXPECT_FALSE(screen->isRecorder);
  EXPECT_FALSE(screen->audioRecorder->isRecording());
  EXPECT_EQ(screen->stateLabel->text(), "Hold to Talk");
  EXPECT_TRUE(screen->recordingStateImageView->isHidden());

  // This time the lift is on the button, which ends the recording at 7 seconds and switches to
  // replay mode; the play button's title carries that length.
  ASSERT_TRUE(TestUser::pressAndHold(*screen->recorderingButton, 7s));
  EXPECT_TRUE(screen->isRecorder);
  EXPECT_EQ(screen->stateLabel->text(), "Cancel");
  EXPECT_EQ(screen->recorderingButton->currentImage()->name(), "record_replay");
  EXPECT_EQ(screen->playRecordedButton->currentTitle(), "7”");
  const CGRect play = screen->playRecordedButton->frame();
  EXPECT_EQ(play.origin.x, 15);
  // Without a caption the play button stands near the picture's lower left corner, at 375 - 40 =
  // 335.
  EXPECT_NEAR(play.origin.y, kIssueTrendsEditViewControllerW - 40, 0.01);

  // Frames every 0.3 s while it plays, then the resting image.
  ASSERT_TRUE(TestUser::tap(*screen->playRecordedButton));
  std::vector<std::string> frames;
  for (int i = 0; i < 4; ++i) {
    clock.advanceAndRun(300ms);
    frames.push_back(screen->playRecordedButton->currentImage()->name());
  }
  // The fourth frame shows that the three images start over after the last one.
  EXPECT_EQ(frames,
            (std::vector<std::string>{"recording01", "recording02", "recording03", "recording01"}));
  // The four steps took 1.2 s, so 7 more seconds pass the end of the 7-second recording.
  clock.advanceAndRun(7s);
  EXPECT_EQ(screen->playRecordedButton->currentImage()->name(), "phonetic");

  // The play button rides above a caption.
  caption("Windy");
  EXPECT_NEAR(screen->playRecordedButton->frame().origin.y,
              screen->photoSynchronizeLabel->frame().origin.y - play.size.height, 0.01);

  // A press in replay mode does not record; its lift returns to recording mode, file kept.
  ASSERT_TRUE(TestUser::tap(*screen->recordedButton));
  drainRunLoop();
  ASSERT_TRUE(TestUser::pressAndHold(*screen->recorderingButton, 1s));
  EXPECT_FALSE(screen->isRecorder);
  EXPECT_EQ(screen->stateLabel->text(), "Hold to Talk");
  // The play button is put out of sight by an empty width rather than being removed.
  EXPECT_EQ(screen->playRecordedButton->frame().size.width, 0);
  EXPECT_EQ(screen->recorderingButton->currentImage()->name(), "record_02");
  EXPECT_TRUE(std::filesystem::exists(recording()));
}

// Takes one recording through a server refusal, a dropped connection and a Chinese caption, then a
// successful post. The file and replay mode must survive the first three, and the file must go
// only with the last.
TEST_F(IssueTrendsEditTest, AVoiceRecordingIsKeptUntilThePostIsTaken) {
  open();
  // Holding for 70 s passes the 60-second limit, so the length shown and sent is 60.
  ASSERT_TRUE(TestUser::pressAndHold(*screen->recorderingButton, 70s));
  ASSERT_TRUE(screen->isRecorder);
  EXPECT_EQ(screen->playRecordedButton->currentTitle(), "60”");

  struct Case {
    const char* what;
    testbed::AppServer::Fault fault;
    std::optional<std::string> message;
  };
  // A refusal comes with the server's message, whereas a closed connection leaves no alert at all,
  // which the empty optional stands for.
  const Case refusals[] = {
      {"a refusal", testbed::AppServer::Fault::kRefuse,
       std::string(testbed::AppServer::kFaultMessage)},
      {"a transport failure", testbed::AppServer::Fault::kClose, std::nullopt},
  };
  size_t sent = 0;
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    server.setFault(IssueTrendsEditViewControllerScreen::kPostPath, c.fault);
    tapSend();
    // Failed posts are counted too, so the total reaches 3 by the final send.
    ASSERT_TRUE(awaitRequests(IssueTrendsEditViewControllerScreen::kPostPath, ++sent));
    settle();
    EXPECT_EQ(alertMessage(), c.message);
    if (c.message) {
      ASSERT_TRUE(tapButton("确定"));
    }
    drainRunLoop();
    // `isSend` must be cleared after a failure, since Send does nothing while it is set.
    EXPECT_FALSE(screen->isSend);
    EXPECT_TRUE(screen->isRecorder);
    EXPECT_TRUE(std::filesystem::exists(recording()));
    EXPECT_EQ(nav->topViewController(), screen);
  }
  // Clears the closed-connection fault left by the last case, so that the final send can get its
  // answer.
  server.setFault(IssueTrendsEditViewControllerScreen::kPostPath, testbed::AppServer::Fault::kNone);

  // With a Chinese caption the recording stays too.
  caption("我");
  tapSend();
  drainRunLoop();
  EXPECT_EQ(presentedAlertMessage(), "不能含有中文");
  TestUser::chooseAction(*TestUser::presentedAlert(), "确定");
  EXPECT_TRUE(std::filesystem::exists(recording()));
  EXPECT_TRUE(screen->isRecorder);
  // Leaves the caption empty, so the final post tests a recording sent without text.
  deleteBackward(1);

  answer(IssueTrendsEditViewControllerScreen::kPostPath,
         {{"success", true}, {"message", "发布成功"}});
  tapSend();
  ASSERT_TRUE(awaitRequests(IssueTrendsEditViewControllerScreen::kPostPath, ++sent));
  settle();
  const auto post = requestsTo(IssueTrendsEditViewControllerScreen::kPostPath).back();
  ASSERT_EQ(post.fields.size(), 2u);  // a blank caption is not sent
  EXPECT_EQ(post.field("userId"), "1001");
  EXPECT_EQ(post.field("voiceLen"), "60.000000");
  ASSERT_EQ(post.parts.size(), 2u);
  EXPECT_EQ(post.parts[0].name, "myPic");
  EXPECT_EQ(post.parts[1].name, "myPic1");
  // A 44-byte WAV header, then 60 s of 8000 frames at 4 bytes each (two channels of 16 bits):
  // 1,920,044 bytes.
  EXPECT_EQ(post.parts[1].data.size(), 44u + 60 * 8000 * 4);
  EXPECT_FALSE(std::filesystem::exists(recording()));
  EXPECT_EQ(alertMessage(), "发布成功");
}

// The second string is cut at exactly 140 because no pair lies across the limit, and the short one
// comes back unchanged.
TEST(IssueTrendsEditCaption, CutNeverSplitsASurrogatePair) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_EQ(IssueTrendsEditViewControllerScreen::cutCaption(std::string(139, 'x') + emoji),
            std::string(139, 'x'));
  EXPECT_EQ(IssueTrendsEditViewControllerScreen::cutCaption(std::string(140, 'x') + "y"),
            std::string(140, 'x'));
  EXPECT_EQ(IssueTrendsEditViewControllerScreen::cutCaption("short"), "short");
}

}  // namespace
