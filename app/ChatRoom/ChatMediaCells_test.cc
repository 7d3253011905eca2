// Covers the voice, picture, video and file rows of the chat screen: lengths and sizes from the
// files, widths, the playing and downloading animations, the GIF mark, the burn-after-reading
// one-shot, late pictures of a reused cell, video thumbnails and size texts, and the events each
// row sends.

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <fstream>

#include "app/ChatRoom/ChatViewFileCell.h"
#include "app/ChatRoom/ChatViewImageCell.h"
#include "app/ChatRoom/ChatViewVideoCell.h"
#include "app/ChatRoom/ChatViewVoiceCell.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/UIResponderCustom.h"
#include "app/ChatRoom/testing/ChatScreenTest.h"
#include "common_audio/test/AudioAnalysis.h"
#include "engine/client/ECMessageBody.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ImageCache.h"
#include "platform/uikit/MissingPictures.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// Stands above the cells in the view tree and records the events they send upwards. Name and
// message are appended together, so equal indexes in the two lists belong to one event.
class MediaCellSink : public UIView {
 public:
  void dispatchCustomEventWithName(const std::string& name,
                                   const platform::UserInfo& userInfo) override {
    names.push_back(name);
    // Strict on purpose: a missing key makes at() throw and a value of another type makes any_cast
    // throw, so a malformed event fails the test instead of being recorded.
    messages.push_back(
        std::any_cast<std::shared_ptr<ECMessage>>(userInfo.at(UIResponderCustom::kECMessageKey)));
  }
  std::vector<std::string> names;
  std::vector<std::shared_ptr<ECMessage>> messages;
};

// Gives each test a window with a recording view 375 points wide. A test writes its media files,
// wraps them in a message, places a cell and reads frames or recorded events. The expected x
// positions in the tests depend on that width.
class MediaCellTest : public chatroom::test::ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    sink = std::make_shared<MediaCellSink>();
    sink->setFrame(CGRectMake(0, 0, 375, 667));
    // Being in the window is what lets simulated taps hit the cells, and being their parent is
    // what brings their events here.
    window->addSubview(sink);
  }

  static std::shared_ptr<ECMessage> mediaMessage(std::shared_ptr<ECMessageBody> body, int64_t state,
                                                 const std::string& id = "m1") {
    // The body may be null; the row height checks use that.
    auto m = std::make_shared<ECMessage>("1002", std::move(body));
    m->messageId = id;
    m->sessionId = "1002";
    // The sender follows the state: a received message comes from the session's other party 1002,
    // any other from 1001.
    m->from = state == kECMessageStateReceived ? "1002" : "1001";
    m->messageState = state;
    m->timestamp = "1700000000000";
    return m;
  }
  static std::string document(const std::string& name, const std::string& bytes) {
    const std::string path = platform::Folders::documents() + "/" + name;
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the path is returned. A name used twice overwrites the earlier file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string jpeg(int width, int height) {
    // One flat colour is enough, since the tests look at pixel sizes and never at the content.
    auto image = UIImage::imageWithPixels(
        width, height, std::vector<uint32_t>(size_t(width) * height, 0xFF3366CC));
    auto bytes = UIImageJPEGRepresentation(image, 0.8);
    return std::string(bytes.begin(), bytes.end());
  }

  // Adds the cell to the recording view before showing the message, so it is laid out in its final
  // place. A message given later to the same cell through show() plays the part of cell reuse.
  template <class Cell>
  std::shared_ptr<Cell> place(bool sender, std::shared_ptr<ECMessage> m) {
    auto cell = std::make_shared<Cell>(sender, "cell");
    cell->setFrame(CGRectMake(0, 0, 375, 200));
    sink->addSubview(cell);
    show(*cell, std::move(m));
    return cell;
  }
  static void show(ChatViewCell& cell, std::shared_ptr<ECMessage> m) {
    cell.bubbleViewWithData(std::move(m));
    // Layout is forced so that frames can be read right after the call, without running the loop.
    cell.layoutIfNeeded();
  }

  std::shared_ptr<MediaCellSink> sink;
};

// --- Voice.

TEST_F(MediaCellTest, VoiceLengthsAndWidthsFollowTheFileSize) {
  // A file size with the duration in seconds and the bubble width it must lead to.
  struct Case {
    uintmax_t bytes;
    int64_t seconds;
    double width;
  };
  // The sizes straddle steps of 650 bytes a second, rounded down: 1299 / 650 gives 1, 1300 gives
  // 2, and 38999 gives 59 where one more byte gives 60. The widths fit 9 points for each second
  // past the second: 9 seconds give 80 + 7 * 9 = 143. An empty file gets 140, wider than a bubble
  // of one second.
  const Case cases[] = {{0, 0, 140},     {1299, 1, 80},    {1300, 2, 80},   {5850, 9, 143},
                        {6500, 10, 152}, {38999, 59, 188}, {39000, 60, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto body = std::make_shared<ECVoiceMessageBody>(
        document("v" + std::to_string(c.bytes) + ".amr", std::string(c.bytes, 'a')), "v.amr");
    auto cell = place<ChatViewVoiceCell>(true, mediaMessage(body, kECMessageStateSendSuccess));
    // The body was made without a duration, so this value was filled in from the file while the
    // row was shown.
    EXPECT_EQ(body->duration, c.seconds);
    EXPECT_FALSE(cell->lengthLabelForTest()->hidden);
    EXPECT_EQ(cell->lengthLabelForTest()->text(), std::to_string(c.seconds) + "″");
    const CGRect bubble = cell->bubbleView->frame();
    EXPECT_EQ(bubble.size, CGSizeMake(c.width, 45));
    // Sent bubbles end at x 315 whatever their width: one of 80 starts at 235, one of 200 at 115.
    EXPECT_EQ(bubble.origin.x, 325 - c.width - 10);
    EXPECT_EQ(cell->voicePlayImgView->frame().origin, CGPointMake(c.width - 46, 8));
    // The label's right edge touches the bubble's left edge, so it moves along as the bubble
    // grows.
    EXPECT_EQ(cell->lengthLabelForTest()->frame(),
              CGRectMake(bubble.origin.x - 30, bubble.origin.y + 15, 30, 15));
  }
  // A negative time gets the same width as zero.
  EXPECT_EQ(ChatViewVoiceCell::getWidthWithTime(-3), 140);
  // The height needs no body, so a message without one is accepted.
  EXPECT_EQ(ChatViewVoiceCell::getHightOfCellViewWith(*mediaMessage(nullptr, 0)), 65);

  // No file: no length, the widest short bubble.
  auto missing = std::make_shared<ECVoiceMessageBody>(platform::Folders::documents() + "/gone.amr",
                                                      "gone.amr");
  // Unlike the empty file above, which shows a length of 0, a missing file hides the label; the
  // width is the same in both cases.
  auto cell = place<ChatViewVoiceCell>(true, mediaMessage(missing, kECMessageStateSendSuccess));
  EXPECT_TRUE(cell->lengthLabelForTest()->hidden);
  EXPECT_EQ(cell->bubbleView->frame().size.width, 140);
}

TEST_F(MediaCellTest, ReceivedVoiceFlashesWhileDownloadingAndAnimatesWhilePlaying) {
  auto body =
      std::make_shared<ECVoiceMessageBody>(document("r.amr", std::string(2600, 'a')), "r.amr");
  // The file is already there with 2600 bytes, so only the download status can be what hides the
  // length and the play icon.
  body->mediaDownloadStatus = kECMediaDownloading;
  auto message = mediaMessage(body, kECMessageStateReceived);
  auto cell = place<ChatViewVoiceCell>(false, message);
  EXPECT_TRUE(cell->lengthLabelForTest()->hidden);
  EXPECT_TRUE(cell->voicePlayImgView->hidden);
  ASSERT_TRUE(cell->downloadingImgForTest());
  EXPECT_TRUE(cell->downloadingImgForTest()->isAnimating());
  EXPECT_EQ(cell->bubbleView->frame().origin.x, 10 + 40 + 10);
  // While downloading, the bubble has the width used for a voice without a length.
  EXPECT_EQ(cell->bubbleView->frame().size.width, 140);

  body->mediaDownloadStatus = kECMediaDownloadSuccessed;
  // Playing is a flag on the message, not on the cell, so the row must be shown again before it
  // can animate.
  ChatMessageFlags::setValue(message, ChatMessageFlags::kMessageVoicePlayingKey, true);
  show(*cell, message);
  // 2600 bytes / 650 make 4 seconds.
  EXPECT_EQ(cell->lengthLabelForTest()->text(), "4″");
  EXPECT_FALSE(cell->voicePlayImgView->hidden);
  EXPECT_FALSE(cell->downloadingImgForTest()->isAnimating());
  EXPECT_TRUE(cell->voicePlayImgView->isAnimating());
  EXPECT_EQ(cell->voicePlayImgView->animationImages.size(), 4u);
  EXPECT_EQ(cell->voicePlayImgView->animationImages[1]->name(), "playback_left_icon_03");
  const CGRect bubble = cell->bubbleView->frame();
  // Mirrored against a sent row: the length stands to the right of the bubble, 3 points away.
  EXPECT_EQ(cell->lengthLabelForTest()->frame().origin,
            CGPointMake(bubble.origin.x + bubble.size.width + 3, bubble.origin.y + 15));

  ChatMessageFlags::setValue(message, ChatMessageFlags::kMessageVoicePlayingKey, false);
  show(*cell, message);
  EXPECT_FALSE(cell->voicePlayImgView->isAnimating());

  ASSERT_TRUE(TestUser::tap(*cell->bubbleView));
  ASSERT_EQ(sink->names,
            std::vector<std::string>{UIResponderCustom::kChatViewVoiceCellBubbleViewEvent});
  // Compares pointers: the event carries the very message shown, not an equal copy.
  EXPECT_EQ(sink->messages.back(), message);
}

// --- Pictures.

TEST_F(MediaCellTest, PictureWidthsAreHeldBetween70And200) {
  // The pixel size of a picture and the width at which it must be shown.
  struct Case {
    int width;
    int height;
    double shown;
  };
  // Pictures are scaled to a height of 120 and the width is then limited: 240 by 120 would stay
  // 240 and is cut to 200, 60 by 240 would shrink to 30 and is raised to 70, and 120 by 120 passes
  // unchanged.
  const Case cases[] = {{240, 120, 200}, {60, 240, 70}, {120, 120, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto body = std::make_shared<ECImageMessageBody>(
        document("p" + std::to_string(c.width) + ".jpg", jpeg(c.width, c.height)), "p.jpg");
    auto cell = place<ChatViewImageCell>(true, mediaMessage(body, kECMessageStateSendSuccess));
    // The picture arrives after the row is shown. Placeholders carry a resource name and a decoded
    // file has none, so an empty name tells that it has arrived.
    ASSERT_TRUE(pumpUntil([&] { return cell->displayImageForTest()->image->name().empty(); }));
    EXPECT_EQ(cell->displayImageForTest()->frame(), CGRectMake(5, 5, c.shown, 120));
    // The bubble adds 20 to the width and 10 to the height: a picture of 200 gives 220 by 130,
    // starting at 325 - 230 = 95.
    EXPECT_EQ(cell->bubbleView->frame().size, CGSizeMake(c.shown + 20, 130));
    EXPECT_EQ(cell->bubbleView->frame().origin.x, 325 - c.shown - 30);
    EXPECT_TRUE(cell->gifFlagImageForTest()->hidden);
  }
  EXPECT_EQ(ChatViewImageCell::getHightOfCellViewWith(*mediaMessage(nullptr, 0)), 150);
}

TEST_F(MediaCellTest, GifPicturesWearTheMarkWhateverTheCase) {
  // The bytes are a JPEG, so the mark can only come from the name, and its capitals show that case
  // is ignored.
  const std::string path = document("anim.GIF", jpeg(100, 100));
  auto cell = place<ChatViewImageCell>(
      false, mediaMessage(std::make_shared<ECImageMessageBody>(path, "anim.GIF"),
                          kECMessageStateSendSuccess));
  EXPECT_FALSE(cell->gifFlagImageForTest()->hidden);
  EXPECT_EQ(cell->gifFlagImageForTest()->image->name(), "chat_play_gif");
}

// A received burn-after-reading picture opens once: the tap sends the event and burns it on the
// server and here (file, thumbnail, stored path); later taps send nothing.
TEST_F(MediaCellTest, BurnAfterReadingOpensOnce) {
  // Both files really exist, so their later absence proves that the burn removed them.
  const std::string picture = document("fire.jpg", jpeg(80, 80));
  const std::string thumbnail = document("fire.jpg_thum", jpeg(10, 10));
  auto body = std::make_shared<ECImageMessageBody>(picture, "fire.jpg");
  body->thumbnailLocalPath = thumbnail;
  body->mediaDownloadStatus = kECMediaDownloadSuccessed;
  // Only the part after the bar reaches the server, as the call arguments below show, while the
  // whole id is the key of the local flag.
  const std::string id = "1700000000000|42";
  auto message = mediaMessage(body, kECMessageStateReceived, id);
  // This user data is what makes the row treat the picture as burn-after-reading.
  message->userData = "fireMessage";
  // The message has to be in the database, or there would be no stored path for the burn to empty.
  ASSERT_TRUE(IMMsgDBAccess::sharedInstance().addMessage(*message));
  auto cell = place<ChatViewImageCell>(false, message);
  // The picture is downloaded and on disk, yet the row shows a cover until it is opened.
  EXPECT_EQ(cell->displayImageForTest()->image->name(), "chat_snapchat_unread");

  ASSERT_TRUE(TestUser::tap(*cell->bubbleView));
  EXPECT_EQ(sink->names.size(), 1u);
  EXPECT_TRUE(cell->isAllowClickReadDeleteMessage);
  // The opening is remembered in the user defaults under the message id, outside the cell, which
  // may be reused for another message.
  EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(id));
  // The server's answer, a failure here, still burns the picture on this phone.
  auto call = core_.lastCall("deleteReadMessage");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->arguments, std::vector<std::string>{"42"});
  // Nothing is deleted at the tap itself; the files go only after the server has answered.
  EXPECT_TRUE(std::filesystem::exists(picture));
  fireAndDeliver([&](const ClientCallbackInterface& table) {
    table.onDeleteReadMessage(call->clientNo, 560001);
  });
  // The deletion is not finished when the answer is delivered, so the loop is run until the file
  // is gone.
  ASSERT_TRUE(pumpUntil([&] { return !std::filesystem::exists(picture); }));
  EXPECT_FALSE(std::filesystem::exists(thumbnail));
  EXPECT_TRUE(body->localPath.empty());
  auto stored = IMMsgDBAccess::sharedInstance().getAllLocalPathMessageOfSessionId("1002", 4);
  // The stored message survives the burn; only its path is emptied.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<ECFileMessageBody>(stored[0])->localPath.empty());

  // Shown again because the cover is chosen when a message is given to the cell.
  show(*cell, message);
  EXPECT_EQ(cell->displayImageForTest()->image->name(), "chat_snapchat_readed");
  ASSERT_TRUE(TestUser::tap(*cell->bubbleView));
  // Still the one event of the first tap.
  EXPECT_EQ(sink->names.size(), 1u);

  // A sent picture, or an ordinary one, opens at every tap and stores no.
  auto plain = mediaMessage(std::make_shared<ECImageMessageBody>("", "x.jpg"),
                            kECMessageStateReceived, "plain-1");
  // This message lacks the burn user data, so no one-shot rule applies, even though it was
  // received and its missing file gives the same cover.
  auto other = place<ChatViewImageCell>(false, plain);
  EXPECT_EQ(other->displayImageForTest()->image->name(), "chat_snapchat_readed");
  ASSERT_TRUE(TestUser::tap(*other->bubbleView));
  ASSERT_TRUE(TestUser::tap(*other->bubbleView));
  // One event from the burnt picture and one from each of these two taps.
  EXPECT_EQ(sink->names.size(), 3u);
  EXPECT_FALSE(other->isAllowClickReadDeleteMessage);
}

// A cell given another message before its picture arrived shows the new message's picture only.
TEST_F(MediaCellTest, APictureArrivingAfterReuseIsDropped) {
  // The wide picture would be shown 200 points wide, which makes it easy to recognise if it turns
  // up in the wrong row.
  auto first = std::make_shared<ECImageMessageBody>(document("wide.jpg", jpeg(240, 120)), "w.jpg");
  auto cell = place<ChatViewImageCell>(true, mediaMessage(first, kECMessageStateSendSuccess, "a"));
  auto second = std::make_shared<ECImageMessageBody>("", "none.jpg");
  // The loop has not run since the first picture was asked for, so its result can still arrive
  // after this change of message.
  show(*cell, mediaMessage(second, kECMessageStateSendSuccess, "b"));
  // An absence cannot be waited for, so the loop gets a fixed number of turns in which a late
  // picture could appear.
  for (int i = 0; i < 10; ++i) pump();
  EXPECT_EQ(cell->displayImageForTest()->image->name(), "chat_snapchat_readed");
  // The name alone would miss a picture that was dropped after its size had already been applied.
  EXPECT_NE(cell->displayImageForTest()->frame().size.width, 200);
}

// --- Video.

TEST_F(MediaCellTest, VideoSizeTexts) {
  // A length in bytes and its text in megabytes.
  struct Case {
    int64_t bytes;
    const char* text;
  };
  // A megabyte is 1048576 bytes here and one decimal is kept, rounded: one byte less still gives
  // 1.0, 3250000 gives 3.099 and so 3.1, and 1024 gives 0.001 and so 0.0.
  const Case cases[] = {{1048575, "1.0M"}, {3250000, "3.1M"}, {1024, "0.0M"}};
  for (const Case& c : cases) EXPECT_EQ(ChatViewVideoCell::sizeText(c.bytes), c.text) << c.bytes;
}

TEST_F(MediaCellTest, SentVideoShowsItsLocalThumbnailAndOnlyThePlayButtonPlays) {
  // Without an extension there is nothing to replace, so the thumbnail's name must be the whole
  // path with .jpg added.
  const std::string clip = platform::Folders::documents() + "/clip";  // no extension
  // The container is named with -f mp4 because ffmpeg cannot infer it from a path without an
  // extension. The clip is two seconds long and 320 pixels wide, the width the thumbnail is
  // checked for.
  const auto made = tessaromedia::test::RunTool(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -t 2 -pix_fmt yuv420p "
      "-c:v libx264 -f mp4 '" +
      clip + "'");
  // Stops here with the tool's own output when the clip could not be made, since the checks below
  // would only fail less clearly.
  ASSERT_EQ(made.status, 0) << made.output;
  auto body = std::make_shared<ECVideoMessageBody>(clip, "clip");
  // A real length is set so that the empty size text below is a choice made for sent videos, not
  // the result of a missing value.
  body->fileLength = 3250000;
  auto message = mediaMessage(body, kECMessageStateSendSuccess);
  auto cell = place<ChatViewVideoCell>(true, message);
  // Read without running the loop: a local thumbnail is there as soon as the row has been shown.
  ASSERT_TRUE(cell->displayImage->image);
  EXPECT_EQ(cell->displayImage->image->pixelWidth(), 320);
  EXPECT_TRUE(std::filesystem::exists(clip + ".jpg"));
  EXPECT_EQ(cell->fileSizeLabel->text(), "");
  EXPECT_EQ(cell->bubbleView->frame().size, CGSizeMake(110, 130));
  // The bubble is 110 wide and ends 10 points before 325, so it starts at 205.
  EXPECT_EQ(cell->bubbleView->frame().origin.x, 325 - 120);
  EXPECT_EQ(cell->playBtn->frame(), CGRectMake(32, 47, 35, 35));
  EXPECT_EQ(ChatViewVideoCell::getHightOfCellViewWith(*message), 150);

  const CGRect bubble = cell->bubbleView->frame();
  // A point near the bubble's top right corner, clear of the play button, which must stay silent;
  // picture and voice rows react to a tap on the bubble.
  ASSERT_TRUE(TestUser::tapAt(*window, CGPointMake(bubble.origin.x + 100, bubble.origin.y + 10)));
  EXPECT_TRUE(sink->names.empty());
  ASSERT_TRUE(TestUser::tap(*cell->playBtn));
  ASSERT_EQ(sink->names,
            std::vector<std::string>{UIResponderCustom::kChatViewVideoCellBubbleViewEvent});
  EXPECT_EQ(sink->messages.back(), message);

  // Reused for a received video still downloading with no thumbnail address: no picture left.
  auto loading = std::make_shared<ECVideoMessageBody>(clip, "clip");
  // The same clip is used and its thumbnail now lies beside it, so an empty picture proves that
  // the status is respected and that the earlier image was cleared.
  loading->mediaDownloadStatus = kECMediaDownloading;
  show(*cell, mediaMessage(loading, kECMessageStateReceived, "m2"));
  EXPECT_FALSE(cell->displayImage->image);
}

// A received video not yet downloaded shows the server's thumbnail (here from the image cache's
// disk store) and its size.
TEST_F(MediaCellTest, ReceivedVideoShowsTheRemoteThumbnailAndSize) {
  // No server is started for this address, so the picture has to come from the file placed in the
  // cache below.
  const std::string address = "http://127.0.0.1:9/thumb.jpg";
  auto& cache = platform::ImageCache::sharedImageCache();
  // Opening a stream creates the file but not its folders. The path is asked of the cache itself,
  // so the test does not depend on how keys become file names.
  std::filesystem::create_directories(cache.defaultCachePathForKey(address).parent_path());
  std::ofstream(cache.defaultCachePathForKey(address), std::ios::binary) << jpeg(36, 48);
  // The local file holds no playable video, so the picture cannot have been taken from it.
  auto body = std::make_shared<ECVideoMessageBody>(document("v.mp4", "partial"), "v.mp4");
  body->mediaDownloadStatus = kECMediaDownloading;
  body->thumbnailRemotePath = address;
  body->fileLength = 1048575;
  auto cell = place<ChatViewVideoCell>(false, mediaMessage(body, kECMessageStateReceived));
  // Even from disk the picture comes later than the layout, unlike the local thumbnail of a sent
  // video.
  ASSERT_TRUE(pumpUntil([&] { return cell->displayImage->image != nullptr; }));
  // A width of 36 identifies the cached JPEG.
  EXPECT_EQ(cell->displayImage->image->pixelWidth(), 36);
  EXPECT_EQ(cell->fileSizeLabel->text(), "1.0M");
  EXPECT_EQ(cell->fileSizeLabel->frame(), CGRectMake(15, 110, 50, 15));
  EXPECT_EQ(cell->bubbleView->frame().origin.x, 60);
}

// --- Files.

TEST_F(MediaCellTest, FileRowsShowTheNameAndSendTheFileEvent) {
  // The local path is empty: name, icon and event must work without a file on disk.
  auto body = std::make_shared<ECFileMessageBody>("", "a rather long report name.pdf");
  auto message = mediaMessage(body, kECMessageStateSendSuccess);
  auto sent = place<ChatViewFileCell>(true, message);
  EXPECT_EQ(sent->fileNameLabel->text(), "a rather long report name.pdf");
  // Zero lifts the line limit, so a long name can wrap inside the label.
  EXPECT_EQ(sent->fileNameLabel->numberOfLines, 0);
  EXPECT_EQ(sent->bubbleView->frame().size, CGSizeMake(210, 45));
  // 210 wide and 10 points before 325, which gives 105.
  EXPECT_EQ(sent->bubbleView->frame().origin.x, 325 - 220);
  EXPECT_EQ(sent->iconForTest()->frame(), CGRectMake(10, 10, 26, 26));
  // The name starts 5 points after the icon, 10 + 26 + 5 = 41, and ends at 200, leaving 10 of the
  // bubble's 210.
  EXPECT_EQ(sent->fileNameLabel->frame(), CGRectMake(41, 5, 159, 35));
  EXPECT_EQ(sent->iconForTest()->image->name(), "attachment_icon");
  ASSERT_TRUE(TestUser::tap(*sent->bubbleView));
  ASSERT_EQ(sink->names,
            std::vector<std::string>{UIResponderCustom::kChatViewFileCellBubbleViewEvent});
  EXPECT_EQ(sink->messages.back(), message);

  auto got = place<ChatViewFileCell>(false, mediaMessage(body, kECMessageStateReceived));
  // In a received row the name starts 15 points further right and ends at 205, leaving 5.
  EXPECT_EQ(got->fileNameLabel->frame(), CGRectMake(56, 5, 149, 35));
  EXPECT_EQ(ChatViewFileCell::getHightOfCellViewWith(*message), 65);
}

}  // namespace

namespace {

// The rows drawn together for a person to look at; every picture they name exists.
TEST_F(MediaCellTest, RowsDrawWithTheirArtwork) {
  // The list of missing pictures is kept across tests, so it is emptied first to hold only what
  // these rows ask for.
  platform::uikit::forgetMissingPictures();
  auto board = std::make_shared<UIView>(CGRectMake(0, 0, 375, 1200));
  board->backgroundColor = UIColor::colorWithWhite(0.93, 1);
  double y = 0;
  // Stacks the rows: each is placed at the running y, which then grows by its height, so the order
  // of the calls is the order on the board. The heights are those the earlier tests expect of
  // getHightOfCellViewWith.
  auto add = [&](std::shared_ptr<ChatViewCell> cell, std::shared_ptr<ECMessage> m, double h) {
    cell->setFrame(CGRectMake(0, y, 375, h));
    board->addSubview(cell);
    show(*cell, std::move(m));
    y += h;
  };
  auto sentVoice =
      std::make_shared<ECVoiceMessageBody>(document("s.amr", std::string(2600, 'a')), "s");
  add(std::make_shared<ChatViewVoiceCell>(true, "a"), mediaMessage(sentVoice, 0, "v1"), 65);
  auto gotVoice =
      std::make_shared<ECVoiceMessageBody>(document("g.amr", std::string(9000, 'a')), "g");
  gotVoice->mediaDownloadStatus = kECMediaDownloadSuccessed;
  auto playing = mediaMessage(gotVoice, kECMessageStateReceived, "v2");
  // Set before the row is added, because the animation is decided when the message is shown.
  ChatMessageFlags::setValue(playing, ChatMessageFlags::kMessageVoicePlayingKey, true);
  add(std::make_shared<ChatViewVoiceCell>(false, "b"), playing, 65);
  // Has neither a file nor a download status set, unlike the two voices above.
  auto loading = std::make_shared<ECVoiceMessageBody>("", "l");
  add(std::make_shared<ChatViewVoiceCell>(false, "c"),
      mediaMessage(loading, kECMessageStateReceived, "v3"), 65);
  auto picture = std::make_shared<ECImageMessageBody>(document("pic.jpg", jpeg(160, 120)), "pic");
  add(std::make_shared<ChatViewImageCell>(true, "d"), mediaMessage(picture, 0, "p1"), 150);
  auto gif = std::make_shared<ECImageMessageBody>(document("a.gif", jpeg(100, 120)), "a.gif");
  add(std::make_shared<ChatViewImageCell>(false, "e"), mediaMessage(gif, 0, "p2"), 150);
  auto burnt = mediaMessage(std::make_shared<ECImageMessageBody>("", "b.jpg"),
                            kECMessageStateReceived, "p3");
  // With the burn user data but no file, this row takes its cover from the artwork, and its name
  // is checked below like the others.
  burnt->userData = "fireMessage";
  add(std::make_shared<ChatViewImageCell>(false, "f"), burnt, 150);
  add(std::make_shared<ChatViewVideoCell>(false, "g"),
      mediaMessage(std::make_shared<ECVideoMessageBody>("", "v.mp4"), kECMessageStateReceived,
                   "m1"),
      150);
  add(std::make_shared<ChatViewFileCell>(true, "h"),
      mediaMessage(std::make_shared<ECFileMessageBody>("", "季度报告 2026.pdf"), 0, "f1"), 65);
  // Pictures from files arrive later than the layout, so the loop runs a few turns before the
  // board is drawn.
  for (int i = 0; i < 10; ++i) pump();
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(
      *board, platform::uikit::test::artifactsFolder() + "/chat_media_rows.png", 2));
  // Only the artwork of these media rows is demanded, by parts of its names; another missing
  // picture does not fail the test.
  for (const std::string& missing : platform::uikit::missingPictures()) {
    EXPECT_EQ(missing.find("playback_"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("chat_"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("video_button"), std::string::npos) << missing;
    // Compared as a whole name, since this icon is a single picture and not a family with a common
    // prefix.
    EXPECT_NE(missing, "attachment_icon");
  }
}

}  // namespace
