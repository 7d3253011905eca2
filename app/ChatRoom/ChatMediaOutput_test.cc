// Covers what the chat screen does with media it shows: the voice playback toggle with its
// playing marks and audio category, a failed download's notice, the picture viewer and the
// photo browser, the movie player, the file answer and the video call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <fstream>

#include "app/ChatRoom/ChatViewCell.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ChatViewImageCell.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceChatHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "app/ChatRoom/PhotoView1.h"
#include "app/ChatRoom/UIResponderCustom.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "app/ChatRoom/testing/ChatScreenTest.h"
#include "common_audio/test/AudioAnalysis.h"
#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageBody.h"
#include "platform/foundation/Folders.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/MPMoviePlayerViewController.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/net/PhotoBrowser.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::uikit::TestUser;

// Tests put messages into the database with store() and only then call open(), so that the screen
// finds them when it loads. From there listed() fetches the screen's own message objects and tap()
// raises the event a bubble would raise. Time moves through clock_, and download results arrive
// through core_ callbacks that the test fires itself.
class ChatMediaOutputTest : public chatroom::test::ChatScreenTest {
 protected:
  // The audio device and the player journal are shared by the whole process, so both are emptied
  // here after the base setup; otherwise one test's playback would show up in the next.
  void SetUp() override {
    ChatScreenTest::SetUp();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::AVAudioPlayer::clearJournal();
  }
  // The installed call screens are global too. Removing them lets the video call test rely on
  // starting with none.
  void TearDown() override {
    IncomingCallScreens::install(nullptr);
    ChatScreenTest::TearDown();
    platform::media::VirtualAudioDevice::shared().resetForTest();
  }
  // Lets go of the fixture's own references to the chat and its navigation controller, so that a
  // test can open a second chat within one run, as the loop over download answers does.
  void dropScreens() override {
    screen.reset();
    navigation.reset();
  }
  // The id "1002" has to match the session used by store(), or the screen would list nothing. The
  // nickname given here is the one that later appears in the call screen's title.
  void open() {
    screen = std::make_shared<ChatViewController>("1002");
    screen->setChatDic({{"ChatPeopleNickName", "Amy"}, {"chatPeopleId", 1002}});
    navigation = std::make_shared<UINavigationController>(screen);
    window->setRootViewController(navigation);
    settle();
  }
  // A received message of `body` stored in session 1002.
  std::shared_ptr<ECMessage> store(std::shared_ptr<ECMessageBody> body, const std::string& id,
                                   int64_t time) {
    // The message counts as received because it comes from the peer "1002" and has the received
    // state. Everything on the body has to be set before this call if the stored row is to carry
    // it; a later change to the returned object needs the row written again.
    auto m = std::make_shared<ECMessage>("1001", std::move(body));
    m->messageId = id;
    m->sessionId = "1002";
    m->from = "1002";
    m->to = "1001";
    m->messageState = kECMessageStateReceived;
    m->timestamp = std::to_string(time);
    DeviceDBHelper::sharedInstance().addNewMessage(*m, "1002");
    return m;
  }
  // An AMR file of `seconds` of a 300 Hz tone.
  static std::string amr(const std::string& name, int seconds) {
    // Builds 16-bit mono samples at 8000 per second, so 2 seconds make 16000 samples or 32000
    // bytes, and encodes them. The clip's length matters: the playback test advances the clock
    // past it to reach the end.
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 8000 * seconds; ++i) {
      // The amplitude of 8000 stays well inside the 16-bit range. At i = 20 the angle is 3π/2 and
      // the sample is -8000, which is 0xE0C0 as unsigned, so the bytes pushed are 0xC0 and then
      // 0xE0, low byte first.
      const auto sample = int16_t(8000 * std::sin(2 * M_PI * 300 * i / 8000.0));
      pcm.push_back(uint8_t(sample & 0xFF));
      pcm.push_back(uint8_t((uint16_t(sample) >> 8) & 0xFF));
    }
    const auto bytes = pcmToAmr(pcm, 1, 16);
    const std::string path = platform::Folders::documents() + "/" + name;
    tessaromedia::test::WriteBytes(path, *bytes);
    return path;
  }
  // Searches the rows the open screen holds, skipping null entries, and returns null when no row
  // has the id. open() must have run first.
  std::shared_ptr<ECMessage> listed(const std::string& id) const {
    for (const auto& m : screen->messageArray()) {
      if (m && m->messageId == id) return m;
    }
    return nullptr;
  }
  // Sends the named event straight to the screen, without a cell or a touch. The message therefore
  // need not be listed, which the movie test uses by passing one it never stored.
  void tap(const char* event, const std::shared_ptr<ECMessage>& message) {
    screen->dispatchCustomEventWithName(event, {{UIResponderCustom::kECMessageKey, message}});
    settle();
  }
  // Reads the mark kept for the message, which is separate from the screen's
  // playingVoiceMessage(). The tests check both because the two have to change together.
  bool playing(const std::shared_ptr<ECMessage>& m) const {
    return ChatMessageFlags::value(*m, ChatMessageFlags::kMessageVoicePlayingKey);
  }
  // Gives an empty string both when no notice is up and when its label is empty, so comparing with
  // "" means that no text is showing.
  std::string hudText() const {
    auto hud = ProgressHUD::HUDForView(*screen->view());
    return hud ? hud->labelText : "";
  }

  // Null until open() or the test itself creates it, and null again after dropScreens().
  std::shared_ptr<ChatViewController> screen;
  std::shared_ptr<UINavigationController> navigation;
};

// A tap plays, a second stops; B while A plays stops A and plays B; the end clears the mark; the
// earpiece setting plays through the play-and-record category.
TEST_F(ChatMediaOutputTest, VoicePlaybackToggles) {
  auto bodyA = std::make_shared<ECVoiceMessageBody>(amr("a.amr", 2), "a.amr");
  // With a local file and a successful status the tap plays at once; the next test shows that a
  // voice message without a file starts a download instead.
  bodyA->mediaDownloadStatus = kECMediaDownloadSuccessed;
  auto bodyB = std::make_shared<ECVoiceMessageBody>(amr("b.amr", 1), "b.amr");
  bodyB->mediaDownloadStatus = kECMediaDownloadSuccessed;
  store(bodyA, "A", 1700000000000);
  store(bodyB, "B", 1700000001000);
  open();
  auto a = listed("A");
  auto b = listed("B");
  ASSERT_TRUE(a && b);

  // The earpiece setting is chosen before the tap because starting playback is what selects the
  // audio category.
  DemoGlobalClass::sharedInstance().setIsPlayEar(false);
  tap(UIResponderCustom::kChatViewVoiceCellBubbleViewEvent, a);
  EXPECT_TRUE(playing(a));
  EXPECT_EQ(screen->playingVoiceMessage(), a);
  EXPECT_EQ(platform::AVAudioSession::sharedInstance().category(),
            platform::AVAudioSession::kCategoryPlayback);
  tap(UIResponderCustom::kChatViewVoiceCellBubbleViewEvent, a);
  EXPECT_FALSE(playing(a));
  EXPECT_FALSE(screen->playingVoiceMessage());

  DemoGlobalClass::sharedInstance().setIsPlayEar(true);
  // A is left playing on purpose, so the tap on B has to stop one message and start another in a
  // single step.
  tap(UIResponderCustom::kChatViewVoiceCellBubbleViewEvent, a);
  tap(UIResponderCustom::kChatViewVoiceCellBubbleViewEvent, b);
  EXPECT_FALSE(playing(a));
  EXPECT_TRUE(playing(b));
  EXPECT_EQ(platform::AVAudioSession::sharedInstance().category(),
            platform::AVAudioSession::kCategoryPlayAndRecord);
  // B's row animates; the end of B's playback clears it.
  clock_.advanceAndRun(2s);
  // The 2 seconds just advanced outlast B's 1-second clip, so its end has been reached; settling
  // lets the screen handle that before the marks are read.
  settleAll();
  EXPECT_FALSE(playing(b));
  EXPECT_FALSE(screen->playingVoiceMessage());

  // Leaving the screen stops a playing message.
  tap(UIResponderCustom::kChatViewVoiceCellBubbleViewEvent, a);
  // Without this guard the two checks after leaving would also pass if the tap had never started
  // playback.
  ASSERT_TRUE(playing(a));
  screen->viewWillDisappear(false);
  EXPECT_FALSE(playing(a));
  EXPECT_FALSE(screen->playingVoiceMessage());
}

// The voice message has only a remote path, so its tap must download; the file message has no way
// to be shown, so its tap gives a notice at once.
TEST_F(ChatMediaOutputTest, AFailedVoiceDownloadSaysSoAndFilesCannotBeOpened) {
  auto missing = std::make_shared<ECVoiceMessageBody>("", "m.amr");
  missing->remotePath = "http://127.0.0.1:9/m.amr";
  auto voice = store(missing, "V", 1700000000000);
  auto file = store(std::make_shared<ECFileMessageBody>("", "report.pdf"), "F", 1700000001000);
  open();
  tap(UIResponderCustom::kChatViewVoiceCellBubbleViewEvent, listed("V"));
  EXPECT_EQ(hudText(), "正在获取文件");
  // The recorded call supplies the clientNo that ties the answer fired below to this particular
  // download.
  auto call = core_.lastCall("downloadMediaMessage");
  ASSERT_TRUE(call);
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onDownloadFile(call->clientNo, 171037, 0);  // the file server's 404
  });
  settleAll();
  EXPECT_EQ(hudText(), "获取文件失败");
  EXPECT_FALSE(screen->playingVoiceMessage());

  tap(UIResponderCustom::kChatViewFileCellBubbleViewEvent, listed("F"));
  EXPECT_EQ(hudText(), "无法打开该文件");
  // The notice removes itself: 2.1 seconds later no text is left, with no further tap.
  clock_.advanceAndRun(2100ms);
  EXPECT_EQ(hudText(), "");
}

// The session's pictures open in the viewer at the tapped one; the counter follows the pages.
TEST_F(ChatMediaOutputTest, PictureViewerOpensAtTheTappedPicture) {
  std::vector<std::shared_ptr<ECMessage>> pictures;
  for (int i = 0; i < 7; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    // 1200 pixels fill the 40 by 30 picture, and adding i gives each one a slightly different
    // colour.
    auto image = UIImage::imageWithPixels(40, 30, std::vector<uint32_t>(1200, 0xFF000000u + i));
    const auto bytes = UIImageJPEGRepresentation(image, 0.9);
    tessaromedia::test::WriteBytes(platform::Folders::documents() + "/" + name, bytes);
    auto body =
        std::make_shared<ECImageMessageBody>(platform::Folders::documents() + "/" + name, name);
    body->mediaDownloadStatus = kECMediaDownloadSuccessed;
    // Timestamps one second apart fix the order P0 to P6, which the index and counter checks below
    // depend on.
    pictures.push_back(store(body, "P" + std::to_string(i), 1700000000000 + i * 1000));
  }
  open();
  auto third = listed("P2");
  ASSERT_TRUE(third);
  EXPECT_EQ(screen->getImageMessageLocalPath().size(), 7u);
  // The index counts from 0, so P2 is 2, while the viewer's counter counts from 1 and shows 3/7
  // for the same picture.
  EXPECT_EQ(screen->getImageMessageIndex(*third->messageBody), 2);
  tap(UIResponderCustom::kChatViewImageCellBubbleViewEvent, third);
  std::shared_ptr<PhotoView1> viewer;
  // The viewer is laid over the chat as a subview of the window rather than pushed onto the
  // navigation controller, so it is searched for there.
  for (const auto& view : window->subviews()) {
    if (auto found = std::dynamic_pointer_cast<PhotoView1>(view)) viewer = found;
  }
  ASSERT_TRUE(viewer);
  auto counter = std::dynamic_pointer_cast<UILabel>(viewer->viewWithTag(PhotoView1::kCounterTag));
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->text(), "3/7");
  EXPECT_EQ(viewer->number, 7);
  auto pages = viewer->scrollViewForTest();
  clock_.advanceAndRun(1s);
  // Pages are 375 points wide, so the page with index 2 begins at 750.
  EXPECT_EQ(pages->contentOffset().x, 2 * 375);
  // 3 * 375 - 100 is 1025, which is 100 points short of the page at 1125 but nearer to it than to
  // the one at 750. Paging has to finish the move, and the counter then reads 4/7.
  ASSERT_TRUE(TestUser::drag(*pages, CGPointMake(3 * 375 - 100, 0)));
  clock_.advanceAndRun(1s);
  EXPECT_EQ(counter->text(), "4/7");

  ASSERT_TRUE(TestUser::tap(*pages));
  clock_.advanceAndRun(300ms);
  // A tap closes the viewer by taking it off the window; the test's own pointer keeps the object
  // alive for this check.
  EXPECT_FALSE(viewer->superview());

  // One picture: 1/1 and no page to swipe to.
  auto single = PhotoView1::make({platform::Folders::documents() + "/p0.jpg"}, 0);
  window->addSubview(single);
  auto one = std::dynamic_pointer_cast<UILabel>(single->viewWithTag(PhotoView1::kCounterTag));
  EXPECT_EQ(one->text(), "1/1");
  // The drag's result is not asserted here, unlike above. What counts is that the offset is 0
  // again a second later, even though 300 is more than half a page.
  TestUser::drag(*single->scrollViewForTest(), CGPointMake(300, 0));
  clock_.advanceAndRun(1s);
  EXPECT_EQ(single->scrollViewForTest()->contentOffset().x, 0);
  EXPECT_EQ(one->text(), "1/1");
}

// One tap on a received burn-after-reading picture starts its download and burns it; the
// download finishing afterwards keeps no file and no path.
TEST_F(ChatMediaOutputTest, ADownloadFinishingAfterTheBurnKeepsNothing) {
  // The order of events is the point of this test: the tap starts the download and the deletion,
  // the deletion is answered first, and the file and its callback come last.
  auto body = std::make_shared<ECImageMessageBody>("", "fire.jpg");
  body->remotePath = "http://127.0.0.1:9/fire.jpg";
  auto fire = store(body, "1700000000000|7", 1700000000000);
  fire->userData = "fireMessage";
  // store() has already written the row without userData, so the row is deleted and added again
  // for the database copy to carry the burn mark too.
  IMMsgDBAccess::sharedInstance().deleteMessage(fire->messageId, "1002");
  DeviceDBHelper::sharedInstance().addNewMessage(*fire, "1002");
  open();
  auto shown = listed(fire->messageId);
  ASSERT_TRUE(shown);
  // Lays the table out first, so that the row has a cell to return.
  screen->tableView()->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<ChatViewCell>(
      screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(cell);
  // A real touch on the bubble is used instead of tap(), so the cell's own handling runs as well.
  // Both the download and the deletion are expected from this one touch.
  ASSERT_TRUE(TestUser::tap(*cell->bubbleView));
  settle();
  auto download = core_.lastCall("downloadMediaMessage");
  auto deletion = core_.lastCall("deleteReadMessage");
  ASSERT_TRUE(download && deletion);
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onDeleteReadMessage(deletion->clientNo, 200);
  });
  auto* file = dynamic_cast<ECFileMessageBody*>(shown->messageBody.get());
  // The burn may already have emptied the body's path. In that case the destination is taken from
  // the recorded download call, where it is the third argument.
  const std::string downloaded = file->localPath.empty() ? download->arguments[2] : file->localPath;
  // The file has to exist before the download reports its end, or the check that it is gone would
  // prove nothing.
  tessaromedia::test::WriteBytes(downloaded, {0xFF, 0xD8, 0xFF, 0xD9});
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onDownloadFile(download->clientNo, 0, 0);
  });
  settleAll();
  EXPECT_FALSE(fs::exists(downloaded));
  EXPECT_TRUE(file->localPath.empty());
  // Looks at the database as well as the object on screen, since a path written back to the row
  // would return the next time the session is loaded.
  for (const auto& stored :
       IMMsgDBAccess::sharedInstance().getAllLocalPathMessageOfSessionId("1002", 4)) {
    EXPECT_TRUE(std::dynamic_pointer_cast<ECFileMessageBody>(stored)->localPath.empty());
  }
  // The late download must not open the browser for a picture that has been burned.
  EXPECT_FALSE(std::dynamic_pointer_cast<PhotoBrowser>(navigation->topViewController()));
}

// A picture tapped while its arrival's download runs (its file part-written at its path) opens
// neither the viewer on that file nor a second download into it: the tap waits for the running
// download and then shows the browser, or the failure's notice.
TEST_F(ChatMediaOutputTest, APictureTappedWhileItArrivesOpensOnceItsDownloadEnds) {
  // Runs once for a download that succeeds and once for one that fails. The answer is part of the
  // message id, which keeps the two rounds apart.
  for (const int64_t answer : {int64_t(0), int64_t(171037)}) {
    SCOPED_TRACE(answer);
    const std::string id = "1700000000000|" + std::to_string(answer);
    auto body = std::make_shared<ECImageMessageBody>("", "late.jpg");
    body->remotePath = "http://127.0.0.1:9/late.jpg";
    auto arriving = store(body, id, 1700000000000);
    // Starts the download as an arriving message would, before the chat is open. The body was
    // created with an empty path, and the part-written file below relies on this call having
    // filled it in.
    DeviceChatHelper::sharedInstance()->downloadMediaMessage(arriving, {});
    // Counted after the arrival's own download has started, so any increase later on can only come
    // from the tap.
    const size_t downloads = core_.callsOf("downloadMediaMessage").size();
    auto download = core_.lastCall("downloadMediaMessage");
    ASSERT_TRUE(download);
    // Half of it is here.
    tessaromedia::test::WriteBytes(body->localPath, {0xFF, 0xD8, 0xFF});
    open();
    tap(UIResponderCustom::kChatViewImageCellBubbleViewEvent, listed(id));
    EXPECT_EQ(hudText(), "正在获取文件");
    EXPECT_EQ(core_.callsOf("downloadMediaMessage").size(), downloads);
    for (const auto& view : window->subviews()) {
      EXPECT_FALSE(std::dynamic_pointer_cast<PhotoView1>(view)) << "a viewer on a part-written file";
    }
    // On success the complete picture replaces the partial bytes before the callback is fired, so
    // the browser has something it can decode.
    if (answer == 0) {
      auto image = UIImage::imageWithPixels(4, 3, std::vector<uint32_t>(12, 0xFF2040F0u));
      tessaromedia::test::WriteBytes(body->localPath, UIImageJPEGRepresentation(image, 0.9));
    }
    fireAndDeliver([&](const ClientCallbackInterface& table) {
      table.onDownloadFile(download->clientNo, answer, 0);
    });
    settleAll();
    if (answer == 0) {
      EXPECT_EQ(hudText(), "");
      EXPECT_TRUE(std::dynamic_pointer_cast<PhotoBrowser>(navigation->topViewController()));
    } else {
      EXPECT_EQ(hudText(), "获取文件失败");
      EXPECT_FALSE(std::dynamic_pointer_cast<PhotoBrowser>(navigation->topViewController()));
    }
    // The running mark has to be cleared after a failure too, or a later tap would go on waiting
    // for a download that has ended.
    EXPECT_FALSE(DeviceChatHelper::sharedInstance()->isDownloading(id));
    // Both the screen and the row go, so the second round's chat lists only its own message.
    dropScreens();
    IMMsgDBAccess::sharedInstance().deleteMessage(id, "1002");
  }
}

// Hands over four entries: an image, a URL, a path with no file behind it and an empty one. Only
// the empty one is dropped, which leaves three photos; the path is kept even though nothing can be
// loaded from it.
TEST_F(ChatMediaOutputTest, PhotoBrowserListsWhatItWasGiven) {
  open();
  // A 4:3 picture, blue on the left and orange on the right.
  std::vector<uint32_t> halves(40 * 30);
  // i % 40 is the column, so columns 0 to 19 are blue and 20 to 39 orange. Pixel 65, for example,
  // is column 25 of the second row and comes out orange.
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = i % 40 < 20 ? 0xFF2F6FE0 : 0xFFF08020;
  auto image = UIImage::imageWithPixels(40, 30, halves);
  screen->showPhotoBrowser({image, PhotoBrowserPhoto::URL{"http://127.0.0.1:9/x.jpg"},
                            std::string("/no/such.jpg"), std::monostate{}},
                           1);
  settle();
  auto browser = std::dynamic_pointer_cast<PhotoBrowser>(navigation->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(screen->photos().size(), 3u);
  EXPECT_EQ(browser->currentIndex(), 1);
  EXPECT_TRUE(browser->displayActionButton);
  EXPECT_FALSE(browser->enableGrid);
  EXPECT_EQ(screen->numberOfPhotosInPhotoBrowser(*browser), 3);
  // With three photos the last index is 2, so asking for 3 must give null rather than read past
  // the end.
  EXPECT_FALSE(screen->photoBrowserPhotoAtIndex(*browser, 3));
  ASSERT_EQ(browser->pagesForTest().size(), 3u);
  // Compares pointers: the page shows the very image it was given, not a copy.
  EXPECT_EQ(browser->pagesForTest()[0]->image, image);
  // Goes back to the two-coloured picture so that the snapshot shows it and not the page of the
  // URL.
  browser->setCurrentPhotoIndex(0);
  settle();
  window->layoutIfNeeded();
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(
      *window, platform::uikit::test::artifactsFolder() + "/chat_photo_browser.png", 2));
}

// The picture cells in `view`'s tree, in drawing order.
void collectPictureCells(UIView& view, std::vector<std::shared_ptr<ChatViewImageCell>>& cells) {
  // Adds a cell before descending into its subviews, so parents come before children and siblings
  // keep their order. sharedAs turns the plain reference into an owning pointer that the caller
  // can hold.
  if (auto* cell = dynamic_cast<ChatViewImageCell*>(&view)) {
    cells.push_back(cell->sharedAs<ChatViewImageCell>());
  }
  for (const auto& child : view.subviews()) collectPictureCells(*child, cells);
}

// A picture bubble keeps its picture: another layout shows it again at once, and a chat left
// and entered again shows every picture in its very first drawing, not the placeholder until
// each is decoded anew.
TEST_F(ChatMediaOutputTest, PictureBubblesKeepTheirPicturesAcrossLayoutsAndReturns) {
  const uint32_t colours[] = {0xFF3366CC, 0xFFCC6633, 0xFF33AA55};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "k" + std::to_string(i) + ".jpg";
    auto image =
        UIImage::imageWithPixels(800, 600, std::vector<uint32_t>(800 * 600, colours[i]));
    tessaromedia::test::WriteBytes(platform::Folders::documents() + "/" + name,
                                   UIImageJPEGRepresentation(image, 0.9));
    auto body =
        std::make_shared<ECImageMessageBody>(platform::Folders::documents() + "/" + name, name);
    store(body, "K" + std::to_string(i), 1700000000000 + i * 1000);
    // Records the local path and the successful status in the row itself, since the screens
    // created below read their messages from the database.
    ASSERT_TRUE(IMMsgDBAccess::sharedInstance().updateMessageLocalPath(
        "K" + std::to_string(i), body->localPath, int64_t(kECMediaDownloadSuccessed), "1002"));
  }
  // A plain controller sits at the bottom of the stack, so the chat can be pushed, popped and
  // pushed again, which open() does not allow because it makes the chat the root.
  navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
  window->setRootViewController(navigation);
  // Only lays out and, unlike open(), does not settle. Whatever is drawn right after it is
  // therefore what the first layout produced, with no time given to pending decoding.
  auto enter = [&] {
    screen = std::make_shared<ChatViewController>("1002");
    screen->setChatDic({{"ChatPeopleNickName", "Amy"}, {"chatPeopleId", 1002}});
    navigation->pushViewController(screen, /*animated=*/false);
    window->layoutIfNeeded();
  };
  // Collects the cells from the window anew on each call, because leaving and entering the chat
  // replaces them.
  auto cells = [&] {
    std::vector<std::shared_ptr<ChatViewImageCell>> found;
    collectPictureCells(*window, found);
    return found;
  };
  // Requires exactly three cells, so a cell that has not appeared yet counts as not shown. An
  // image with a name comes from a resource, so a picture decoded from a file is recognised by its
  // empty name.
  auto allShown = [&] {
    const auto found = cells();
    // A picture of its own, not a resource's (the placeholder).
    return found.size() == 3 && std::all_of(found.begin(), found.end(), [](const auto& cell) {
             const auto& image = cell->displayImageForTest()->image;
             return !image->isPlaceholder() && image->name().empty();
           });
  };
  // The colour drawn at the middle of each bubble's picture in the window's first snapshot, by
  // the bubble's message.
  auto drawnColours = [&] {
    // The snapshot has two pixels per point, which is why the window coordinates below are
    // doubled: a middle at x = 100.25 points becomes 200.5 and rounds to pixel 201.
    auto drawn = platform::uikit::Snapshot::imageOfView(*window, 2);
    std::map<std::string, uint32_t> seen;
    for (const auto& cell : cells()) {
      const auto picture = cell->displayImageForTest();
      const CGRect at = picture->convertRectToView(picture->bounds(), window.get());
      seen[cell->displayMessage->messageId] = drawn->pixelAt(std::lround(2 * CGRectGetMidX(at)),
                                                             std::lround(2 * CGRectGetMidY(at)));
    }
    return seen;
  };
  auto expectColours = [&](const std::map<std::string, uint32_t>& seen) {
    // An ASSERT inside this lambda leaves only the lambda; the test itself goes on.
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const std::string id = "K" + std::to_string(i);
      ASSERT_TRUE(seen.count(id)) << id;
      // Compares blue, green and red in turn and ignores alpha. The margin of 12 allows for JPEG
      // loss: a green of 0x66, which is 102, passes from 90 to 114.
      for (int shift = 0; shift < 24; shift += 8) {
        EXPECT_NEAR(int((seen.at(id) >> shift) & 0xFF), int((colours[i] >> shift) & 0xFF), 12)
            << id << ": " << std::hex << seen.at(id);
      }
    }
  };

  enter();
  // On the first visit the pictures may take a while to decode, so this waits, laying out again on
  // each try until all three are shown.
  ASSERT_TRUE(pumpUntil([&] {
    window->layoutIfNeeded();
    return allShown();
  }));
  // No pumping happens between this second layout and the check, so a cell that fell back to the
  // placeholder could not recover unnoticed.
  for (const auto& cell : cells()) {
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
  }
  EXPECT_TRUE(allShown()) << "a layout put the placeholder back";

  navigation->popViewControllerAnimated(/*animated=*/false);
  settleAll();
  // Drops the test's last reference to the old chat, and the assertion below confirms that its
  // cells have left the window, so the second visit is drawn by a new screen.
  screen.reset();
  ASSERT_TRUE(cells().empty());
  enter();
  {
    SCOPED_TRACE("entered again");
    // The snapshot is taken straight after enter(), with no waiting as on the first visit, so the
    // pictures must already be there.
    expectColours(drawnColours());
  }
  window->layoutIfNeeded();
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(
      *window, platform::uikit::test::artifactsFolder() + "/chat_pictures_entered_again.png", 2));
}

TEST_F(ChatMediaOutputTest, OwnVideoPlaysAtOnceAndThePlayerGoesAtItsEnd) {
  const std::string clip = platform::Folders::documents() + "/own.mp4";
  // Makes a real 2-second clip, because the player has to start it and reach its end. The test
  // needs ffmpeg on the machine, and the assertion prints the tool's output if it fails.
  auto made = tessaromedia::test::RunTool(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -t 2 -pix_fmt yuv420p "
      "-c:v libx264 '" +
      clip + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  auto body = std::make_shared<ECVideoMessageBody>(clip, "own.mp4");
  auto m = std::make_shared<ECMessage>("1002", body);
  m->messageId = "own";
  m->sessionId = "1002";
  // The sent state marks the clip as the user's own, and its local file already exists, so no
  // download comes before playback.
  m->messageState = kECMessageStateSendSuccess;
  open();
  tap(UIResponderCustom::kChatViewVideoCellBubbleViewEvent, m);
  // The player is presented over the navigation controller, not pushed, so it is looked up as the
  // presented controller.
  auto player =
      std::dynamic_pointer_cast<MPMoviePlayerViewController>(navigation->presentedViewController());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->moviePlayer()->contentURL(), "file://localhost" + clip);
  EXPECT_EQ(player->moviePlayer()->controlStyle, MPMovieControlStyleFullscreen);
  settle();
  EXPECT_EQ(player->moviePlayer()->playbackState(), MPMoviePlaybackStatePlaying);
  window->layoutIfNeeded();
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(
      *window, platform::uikit::test::artifactsFolder() + "/chat_movie_player.png", 2));
  // 2.1 seconds go just past the clip's 2, and the player must then dismiss itself without a tap.
  clock_.advanceAndRun(2100ms);
  settleAll();
  EXPECT_FALSE(navigation->presentedViewController());
}

TEST_F(ChatMediaOutputTest, VideoCallOpensTheCallScreenWithTheLoudspeaker) {
  open();
  // The first press finds no call screens installed and must present nothing. The second, after
  // the install, shows that the same button works once they are there.
  screen->videoCallBtnTap();
  EXPECT_FALSE(navigation->presentedViewController());  // no call screen installed: not there
  IncomingCallScreens::install(std::make_shared<chatroom::test::RecordingCallScreens>());
  screen->videoCallBtnTap();
  settle();
  auto call = navigation->presentedViewController();
  ASSERT_TRUE(call);
  // The title given by the recording screens shows what the chat passed on, including the nickname
  // and the id set in open().
  EXPECT_EQ(call->title(), "video Amy 1002 0 ");
}

}  // namespace
