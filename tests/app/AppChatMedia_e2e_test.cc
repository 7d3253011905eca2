#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/ChatRoom/ChatViewFileCell.h"
#include "app/ChatRoom/ChatViewImageCell.h"
#include "app/ChatRoom/ChatViewVideoCell.h"
#include "app/ChatRoom/ChatViewVoiceCell.h"
#include "app/ChatRoom/MainViewController.h"
#include "app/ChatRoom/PersonInfoViewController.h"
#include "app/ChatRoom/PhotoView1.h"
#include "app/ChatRoom/SessionViewCell.h"
#include "apps/palvor/ScriptAudio.h"
#include "common_audio/test/AudioAnalysis.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageBody.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/MPMoviePlayerViewController.h"
#include "platform/media/PlayedSounds.h"
#include "platform/media/SoundFile.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/AppInstance.h"

// The chat's media between two instances through the loopback servers: A (1001, the program in a
// child process on media-user.txt) enters its booked chat, holds the record button four seconds
// while it speaks, then sends an album picture, a camera picture, a video clip and a file. B
// (2001, this process) waits on the chat home's session list, hears the new-message sound, opens
// the chat, plays the voice, opens a picture in the viewer, sees the clip's thumbnail and the
// file's name and plays the clip. The instances signal each other through a pair folder; this
// test writes B's signals.

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::uikit::TestUser;
using namespace app_e2e_internal;

// What A says into its microphone (media-user.txt).
constexpr const char* kChatMediaSpeech = "Hello Anna, this is Lin speaking. See you on Sunday.";
constexpr auto kChatMediaPatience = std::chrono::seconds(240);
constexpr int kChatMediaRate = static_cast<int>(platform::media::VirtualAudioDevice::kSoundRate);

// RMS level in dBFS of 20-ms blocks of `samples`: all of them, or (`voiced`) those within 30 dB
// of the loudest, so that pauses around speech do not lower it.
double chatMediaLevel(const std::vector<int16_t>& samples, int rate, bool voiced) {
  const size_t block = static_cast<size_t>(rate / 50);
  std::vector<double> energies;
  for (size_t start = 0; start + block <= samples.size(); start += block) {
    double energy = 0;
    for (size_t i = start; i < start + block; ++i) energy += double(samples[i]) * samples[i];
    energies.push_back(energy / double(block));
  }
  if (energies.empty()) return ScriptAudio::kSilentDbfs;
  const double loudest = *std::max_element(energies.begin(), energies.end());
  double sum = 0;
  size_t counted = 0;
  for (double energy : energies) {
    if (voiced && energy < loudest / 1000) continue;
    sum += energy;
    ++counted;
  }
  if (sum <= 0) return ScriptAudio::kSilentDbfs;
  return 10 * std::log10(sum / double(counted) / (32768.0 * 32768.0));
}

// The loudest stretch of `length` samples' RMS level in dBFS.
double chatMediaLoudestStretch(const std::vector<int16_t>& samples, size_t length) {
  if (length == 0 || samples.size() < length) return ScriptAudio::kSilentDbfs;
  double energy = 0;
  for (size_t i = 0; i < length; ++i) energy += double(samples[i]) * samples[i];
  double best = energy;
  for (size_t i = length; i < samples.size(); ++i) {
    energy += double(samples[i]) * samples[i] - double(samples[i - length]) * samples[i - length];
    best = std::max(best, energy);
  }
  return best > 0 ? 10 * std::log10(best / double(length) / (32768.0 * 32768.0))
                  : ScriptAudio::kSilentDbfs;
}

class ChatMediaEndToEnd : public AppInstance {
 protected:
  ChatMediaEndToEnd() {
    scenario_["accounts"][1]["weChatKey"] = "wx-anna";
    // B's own booking, far off: B's activation signs B's engine in.
    scenario_["bookings"].push_back(
        {{"orderId", 5003}, {"user", 2001}, {"host", 1001}, {"startsIn", 7200}});
  }
  void SetUp() override {
    AppInstance::SetUp();
    ChatModuleServices::install(std::make_shared<PalvorChatModule>());
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::media::PlayedSounds::resetForTest();
  }
  void TearDown() override {
    AppInstance::TearDown();
    platform::media::VirtualAudioDevice::shared().resetForTest();
  }

  bool wait(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, kChatMediaPatience);
  }
  void signal(const std::string& name) { std::ofstream(pair.file(name)) << "\n"; }
  std::string aOutput() { return programOutput(*a); }
  void snapshot(const std::string& name) {
    delegate->window->layoutIfNeeded();
    platform::uikit::Snapshot::writePNG(
        *delegate->window,
        platform::uikit::test::artifactsFolder() + "/ChatMediaEndToEnd-B-" + name + ".png", 2);
  }
  // A, in this test's folder, the source root (its script sends a file of the repository by its
  // path).
  void startA() {
    a = startProgram(*servers, aHome.path(), "media-user.txt",
                     platform::uikit::test::artifactsFolder() + "/ChatMediaEndToEnd-A",
                     pair.path());
    ASSERT_TRUE(a->started());
  }
  // B signed in as the host without the sign-in screens, its engine online, on the chat module's
  // home after the engine's profile prompt; the home tab's navigation.
  std::shared_ptr<UINavigationController> openChatHomeAsHost() {
    AppUserDefaults::setObject(2001, AppUserDefaults::kUserId);
    AppUserDefaults::setObject("Anna Smith", AppUserDefaults::kNickName);
    AppUserDefaults::setObject("1", ShouYeViewController::kYinDaoKey);
    AppUserDefaults::synchronize();
    delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication()->launch(delegate, json::object());
    auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
    EXPECT_TRUE(tabs);
    if (!tabs) return nullptr;
    EXPECT_TRUE(wait([] { return ECDevice::sharedInstance()->isRegisted.load(); }));
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);
    ChatModuleServices::shared()->setUserName("2001");
    navigation->pushViewController(std::make_shared<MainViewController>(), false);
    std::shared_ptr<PersonInfoViewController> profile;
    EXPECT_TRUE(wait([&] {
      profile =
          std::dynamic_pointer_cast<PersonInfoViewController>(navigation->topViewController());
      return profile != nullptr;
    }));
    if (!profile) return nullptr;
    profile->_nickNameField->setText("Anna");
    profile->chageModeBtn(*profile->sexButton(1));
    profile->saveBtnClicked();
    const bool saved = wait([&] {
      return std::dynamic_pointer_cast<MainViewController>(navigation->topViewController()) !=
             nullptr;
    });
    EXPECT_TRUE(saved) << "the profile form stays";
    return saved ? navigation : nullptr;
  }
  // The first visible cell of type Cell that `matches`, once there is one (null otherwise).
  template <typename Cell>
  std::shared_ptr<Cell> cellWhere(const std::function<bool(Cell&)>& matches) {
    std::shared_ptr<Cell> found;
    wait([&] {
      delegate->window->layoutIfNeeded();
      found = TestUser::find<Cell>(*delegate->window, matches);
      return found != nullptr;
    });
    return found;
  }
  // The samples played since the device had played `mark` in all.
  static std::vector<int16_t> playedSince(uint64_t mark) {
    auto& device = platform::media::VirtualAudioDevice::shared();
    std::vector<int16_t> played = device.played();
    const uint64_t since = device.playedCount() - mark;
    if (since < played.size()) played.erase(played.begin(), played.end() - std::ptrdiff_t(since));
    return played;
  }

  platform::test::TemporaryFolder aHome;
  platform::test::TemporaryFolder pair;
  std::unique_ptr<testbed::PeerProcess> a;
};

TEST_F(ChatMediaEndToEnd, VoicePicturesVideoAndAFileReachTheOtherInstance) {
  using platform::media::PlayedSounds;
  auto& device = platform::media::VirtualAudioDevice::shared();
  auto navigation = openChatHomeAsHost();
  ASSERT_TRUE(navigation);
  const uint64_t quietUntilA = device.playedCount();
  ASSERT_NO_FATAL_FAILURE(startA());
  signal("host-in-chat-home");

  // A's voice message: the row counts it and the new-message sound plays at its file's level.
  auto row = cellWhere<SessionViewCell>([](SessionViewCell& cell) {
    return cell.nameLabel()->text() == "1001" && !cell.unReadLabel()->hidden &&
           cell.unReadLabel()->text() == "1";
  });
  ASSERT_TRUE(row) << aOutput();
  std::optional<PlayedSounds::Entry> sound;
  ASSERT_TRUE(wait([&] {
    for (const auto& entry : PlayedSounds::entries()) {
      if (std::filesystem::path(entry.path).stem() == "receive_msg") sound = entry;
    }
    return sound.has_value();
  }));
  auto soundFile = platform::media::SoundFile::read(sound->path);
  ASSERT_TRUE(soundFile);
  const size_t soundLength =
      soundFile->samples.size() * kChatMediaRate / std::max<uint32_t>(1, soundFile->sampleRate);
  ASSERT_TRUE(device.waitForPlayed(quietUntilA + soundLength, 10s));
  EXPECT_NEAR(chatMediaLoudestStretch(device.played(), soundLength),
              chatMediaLevel(soundFile->samples, int(soundFile->sampleRate), /*voiced=*/false), 1);
  snapshot("01-sessions");

  // The chat: the received voice cell shows 4″ once its file is here.
  std::shared_ptr<UITableView> table;
  for (auto up = row->superview(); up && !table; up = up->superview()) {
    table = std::dynamic_pointer_cast<UITableView>(up);
  }
  ASSERT_TRUE(table);
  ASSERT_TRUE(TestUser::selectRow(*table, *table->indexPathForCell(row.get())));
  std::shared_ptr<ChatViewController> chat;
  ASSERT_TRUE(wait([&] {
    chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
    return chat != nullptr;
  }));
  EXPECT_EQ(chat->sessionId(), "1001");
  auto voiceCell = cellWhere<ChatViewVoiceCell>([](ChatViewVoiceCell& cell) {
    return !cell.isSender && !cell.lengthLabelForTest()->hidden &&
           cell.lengthLabelForTest()->text() == "4″";
  });
  ASSERT_TRUE(voiceCell) << aOutput();
  snapshot("02-voice-received");
  auto* voice = dynamic_cast<ECVoiceMessageBody*>(voiceCell->displayMessage->messageBody.get());
  ASSERT_TRUE(voice);
  const std::string file = voice->localPath;
  auto probe = tessaromedia::test::RunTool(
      "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
      "-of csv=p=0 '" +
      file + "'");
  ASSERT_EQ(probe.status, 0) << probe.output;
  EXPECT_EQ(probe.output.substr(0, probe.output.find('\n')), "amr_nb,8000,1");
  // It went through the file server: one upload of its bytes.
  size_t uploads = 0;
  for (const auto& request : servers->files().requests()) {
    uploads += request.path.find("Upload/Attach") != std::string::npos &&
               request.bodyLength == std::filesystem::file_size(file);
  }
  EXPECT_EQ(uploads, 1u);

  // One tap plays it on the speaker: the mark animates, then clears.
  const uint64_t mark = device.playedCount();
  ASSERT_TRUE(TestUser::tap(*voiceCell->bubbleView));
  ASSERT_TRUE(wait([&] { return chat->playingVoiceMessage() != nullptr; }));
  EXPECT_TRUE(voiceCell->voicePlayImgView->isAnimating());
  snapshot("03-voice-playing");
  ASSERT_TRUE(wait([&] { return chat->playingVoiceMessage() == nullptr; }));
  chat->tableView()->reloadData();
  delegate->window->layoutIfNeeded();
  EXPECT_FALSE(voiceCell->voicePlayImgView->isAnimating());
  const std::vector<int16_t> heard = playedSince(mark);
  ASSERT_GE(heard.size(), size_t(3 * kChatMediaRate));

  // Its level: within 1 dB of ffmpeg's decoding of the file, within 3 dB of the speech.
  const std::string decodedPath = pair.file("decoded.wav");
  auto decoded =
      tessaromedia::test::RunTool("ffmpeg -v error -y -i '" + file + "' -ar " +
                                  std::to_string(kChatMediaRate) + " -ac 1 '" + decodedPath + "'");
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  auto reference = platform::media::SoundFile::read(decodedPath);
  ASSERT_TRUE(reference);
  std::string problem;
  auto speech = ScriptAudio::speak(kChatMediaSpeech, kChatMediaRate, &problem);
  ASSERT_TRUE(speech) << problem;
  const double heardDb = chatMediaLevel(heard, kChatMediaRate, /*voiced=*/true);
  EXPECT_NEAR(heardDb, chatMediaLevel(reference->samples, kChatMediaRate, /*voiced=*/true), 1);
  EXPECT_NEAR(heardDb, chatMediaLevel(*speech, kChatMediaRate, /*voiced=*/true), 3);
  signal("host-heard-voice");

  // The album and the camera picture: a tap opens the viewer on the picture at full size.
  ASSERT_TRUE(wait([&] {
    size_t count = 0;
    for (const auto& message : chat->messageArray()) {
      count += message && message->bodyType() == kECMessageBodyImage;
    }
    return count == 2;
  })) << aOutput();
  // Tapped once the picture itself is here: until its download ends, the cell shows the
  // thumbnail and the file at its path is still being written.
  auto picture = cellWhere<ChatViewImageCell>([](ChatViewImageCell& cell) {
    auto* body = dynamic_cast<ECFileMessageBody*>(cell.displayMessage->messageBody.get());
    return !cell.isSender && cell.displayImageForTest()->image != nullptr && body &&
           body->mediaDownloadStatus == kECMediaDownloadSuccessed;
  });
  ASSERT_TRUE(picture);
  ASSERT_TRUE(TestUser::tap(*picture->bubbleView));
  std::shared_ptr<PhotoView1> viewer;
  ASSERT_TRUE(wait([&] {
    for (const auto& view : delegate->window->subviews()) {
      if (auto found = std::dynamic_pointer_cast<PhotoView1>(view)) viewer = found;
    }
    if (!viewer) return false;
    auto shown = TestUser::find<UIImageView>(
        *viewer->scrollViewForTest(), [](UIImageView& view) { return view.image != nullptr; });
    // As sent: the album's 640 x 480 photo and the camera's 1280 x 720 still, neither enlarged.
    return shown && (shown->image->pixelHeight() == 480 || shown->image->pixelHeight() == 720);
  }));
  snapshot("04-picture-viewer");
  ASSERT_TRUE(TestUser::tap(*viewer->scrollViewForTest()));
  ASSERT_TRUE(wait([&] { return !viewer->superview(); }));

  // The clip and the file: the video cell shows the file server's thumbnail of the clip (its
  // first picture, 640x480 fitted within 360x480) and its size; the file cell the sender's name.
  auto bodies = [&] {
    std::string kinds;
    for (const auto& message : chat->messageArray()) {
      kinds += message ? std::to_string(message->bodyType()) + " " : "marker ";
    }
    return kinds;
  };
  // Both are listed before the list goes to its end, where their cells show.
  ASSERT_TRUE(wait([&] {
    size_t files = 0, videos = 0;
    for (const auto& message : chat->messageArray()) {
      files += message && message->bodyType() == kECMessageBodyFile;
      videos += message && message->bodyType() == kECMessageBodyVideo;
    }
    return files == 1 && videos == 1;
  })) << bodies() << aOutput();
  // The list moves to its end in an animation: the rows are under a finger once it is over.
  chat->scrollViewToBottom(/*animated=*/false);
  auto list = chat->tableView();
  ASSERT_TRUE(wait([&] {
    return list->contentOffset().y + list->bounds().size.height >= list->contentSize.height - 0.5;
  }));
  auto fileCell = cellWhere<ChatViewFileCell>(
      [](ChatViewFileCell& cell) { return !cell.isSender && !cell.fileNameLabel->text().empty(); });
  ASSERT_TRUE(fileCell) << bodies();
  EXPECT_EQ(fileCell->fileNameLabel->text(), "reading-list.txt");
  auto video = cellWhere<ChatViewVideoCell>([](ChatViewVideoCell& cell) {
    return !cell.isSender && cell.displayImage->image && !cell.fileSizeLabel->text().empty();
  });
  ASSERT_TRUE(video) << bodies();
  auto clip = std::dynamic_pointer_cast<ECVideoMessageBody>(video->displayMessage->messageBody);
  ASSERT_TRUE(clip);
  EXPECT_GT(clip->fileLength, 0);
  EXPECT_EQ(video->fileSizeLabel->text(), ChatViewVideoCell::sizeText(clip->fileLength));
  EXPECT_EQ(video->displayImage->image->pixelWidth(), 360);
  EXPECT_EQ(video->displayImage->image->pixelHeight(), 270);
  snapshot("05-video-and-file");

  // A tap on its play button downloads the clip and plays it in the movie player, which goes at
  // the clip's end.
  delegate->window->layoutIfNeeded();
  ASSERT_TRUE(TestUser::tap(*video->playBtn)) << "the play button is not under a finger";
  std::shared_ptr<MPMoviePlayerViewController> player;
  ASSERT_TRUE(wait([&] {
    for (auto shown = delegate->window->rootViewController(); shown && !player;
         shown = shown->presentedViewController()) {
      player = std::dynamic_pointer_cast<MPMoviePlayerViewController>(shown);
    }
    return player && player->moviePlayer()->playbackState() == MPMoviePlaybackStatePlaying;
  })) << "presented: "
      << (delegate->window->rootViewController()->presentedViewController() ? "another screen"
                                                                             : "none");
  EXPECT_EQ(clip->mediaDownloadStatus, kECMediaDownloadSuccessed);
  EXPECT_EQ(player->moviePlayer()->contentURL(), "file://localhost" + clip->localPath);
  EXPECT_NEAR(player->moviePlayer()->duration(), 3, 0.2);
  snapshot("06-movie-player");
  ASSERT_TRUE(wait([&] { return !player->presentingViewController(); }));
  signal("host-opened-media");
  ASSERT_TRUE(programSaid(*a, "palvor: script passed", /*step=*/false, kChatMediaPatience))
      << aOutput();
  EXPECT_EQ(a->finish(), 0) << aOutput();
}

}  // namespace
