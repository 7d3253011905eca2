// Video conferences end to end, three engines in three processes: 1001 is the device here over
// the real core and engines, filming with its back camera, 1002 and 1003 the devices of two
// call_peer --media, 1002 filming with its front camera and 1003 a film of colours of its own.
// Each joins the loopback connector's video room with a video call, publishes its camera, and asks
// the rooms' video server for the two others' video, which its member channels draw into views of
// their own: each view shows the publisher's colour bars, moving. Covers the key frame asked of a
// publisher for each new viewer, a cancel stopping the forwarding within a second, the refusal
// of a member who no longer publishes, and a member leaving; and the conference screen here
// joining a room of publishers, drawing them on its tiles and freeing a leaver's tile.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/MultiVideoConfViewController.h"
#include "app/ChatRoom/MultiVideoView.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/AudioSession.h"
#include "platform/media/VideoPattern.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/media/testing/HeldGlSetUp.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"
#include "testing/connector/RoomVideoServer.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallEngine.h"
#include "tests/calls/ConferenceViews.h"
#include "tests/calls/MeetingLines.h"
#include "tests/calls/PeerCommands.h"
#include "tests/engineclient/EngineClientEndToEnd.h"

namespace {

constexpr auto kConferencePatience = platform::test::GuardOfWait(std::chrono::seconds(30));
constexpr auto kConferenceLookPause = std::chrono::milliseconds(300);
constexpr int64_t kConferenceType = 2;
constexpr int64_t kConferenceCapacity = 5;
constexpr int64_t kConferenceBackCamera = 0;
constexpr int64_t kConferenceCapability = 0;  // as the conference screen selects
constexpr int64_t kConferenceFrameRate = 15;
constexpr uint64_t kConferenceNotRotated = 1;
constexpr int kConferenceFilmWidth = 320;
constexpr int kConferenceFilmHeight = 240;
constexpr uint32_t kConferenceFilmFrames = 45;
const std::vector<uint32_t> kConferenceFilmColours = {0xFF60E0A0, 0xFFB040B0, 0xFF40A0A0,
                                                      0xFFE08090};

// The bars of a camera as the drawing reads them: without alpha.
std::vector<uint32_t> conferenceBars(std::vector<uint32_t> colours) {
  for (uint32_t& colour : colours) colour &= 0xFFFFFFu;
  return colours;
}

// Video conference notices of the device here, as lines (MeetingLines.h), and posted to the
// screens as the application's delegate posts them.
class VideoConferenceDelegate : public ECDeviceDelegate {
 public:
  void onReceiveMultiVideoMeetingMsg(const std::shared_ptr<ECMultiVideoMeetingMsg>& n) override {
    if (!n) return;
    lines.push_back(meetinglines::VideoLine(*n));
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kReceiveMultiVideoMeetingMsg, n);
  }
  std::vector<std::string> lines;
};

class VideoConferenceEndToEnd : public EngineClientEndToEnd {
 protected:
  static constexpr int kPeers = 2;  // 1002 and 1003

  void prepareCore() override {
    server_.addApplication(CallEngine::kAppId, CallEngine::kAppToken);
    server_.addAccount("1003");
  }

  // The device here logged in as 1001 on its back camera; the peers as 1002 on the front camera
  // and 1003 on the front camera filming the film of its own colours.
  void start() {
    platform::media::resetAudioForTest();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::AVCaptureDevice::resetForTest();
    UIApplication::sharedApplication()->becomeActive();  // the displays draw only then
    device_->setDelegate(delegate_);
    ASSERT_EQ(login("1001"), 200);
    calls_ = device_->VoIPManagerImp;
    meetings_ = device_->meetingManager;
    ASSERT_TRUE(calls_ && meetings_);
    ASSERT_EQ(calls_->selectCamera(kConferenceBackCamera, kConferenceCapability,
                                   kConferenceFrameRate, kConferenceNotRotated),
              0);
    const std::string film = writeFilm();
    ASSERT_FALSE(film.empty());
    for (int i = 0; i < kPeers; ++i) {
      peers_[i] = std::make_unique<testbed::PeerProcess>(
          CALL_PEER_PROGRAM, server_.port(), nullptr,
          std::vector<std::string>{std::to_string(1002 + i), "--media"});
      ASSERT_TRUE(peers_[i]->started() && peers_[i]->awaitStep("ready"));
      ASSERT_TRUE(ask(i, "login"));
      if (i == 1) {
        ASSERT_TRUE(ask(i, "film 1 " + film));
      }
      ASSERT_TRUE(ask(i, "camera 1 " + std::to_string(kConferenceCapability) + " " +
                             std::to_string(kConferenceFrameRate)));
    }
  }
  void TearDown() override {
    for (auto& peer : peers_) peer.reset();
    EngineClientEndToEnd::TearDown();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::AVCaptureDevice::resetForTest();
  }

  // The moving pattern of 1003's colours as a YUV4MPEG2 film; its path.
  std::string writeFilm() {
    const std::string path = folder_.path() + "/film.y4m";
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << kConferenceFilmWidth << " H" << kConferenceFilmHeight
        << " F15:1 Ip A1:1 C420jpeg\n";
    for (uint32_t number = 0; number < kConferenceFilmFrames; ++number) {
      const std::vector<uint8_t> frame = platform::media::VideoPatternFrame(
          kConferenceFilmWidth, kConferenceFilmHeight, kConferenceFilmColours, number);
      out << "FRAME\n";
      out.write(reinterpret_cast<const char*>(frame.data()), static_cast<long>(frame.size()));
    }
    out.close();
    return out.good() ? path : "";
  }
  // Each member's camera colours.
  static std::vector<uint32_t> coloursOf(const std::string& account) {
    if (account == "1001") {
      return conferenceBars(
          platform::AVCaptureDevice(platform::AVCaptureDevicePositionBack).patternColours());
    }
    if (account == "1002") {
      return conferenceBars(
          platform::AVCaptureDevice(platform::AVCaptureDevicePositionFront).patternColours());
    }
    return conferenceBars(kConferenceFilmColours);
  }

  // Peer 0 is 1002, peer 1 is 1003.
  bool ask(int peer, const std::string& command) {
    return peercommands::Ask(*peers_[peer], sequence_, command);
  }
  // A meeting command's record: "<what> <code> <value>".
  std::string meeting(int peer, const std::string& command) {
    return peercommands::Answer(*peers_[peer], sequence_, command, "meeting");
  }
  static bool listed(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
  bool noticeHere(const std::string& prefix) {
    if (pumpUntil([&] { return listed(delegate_->lines, prefix); }, kConferencePatience)) {
      return true;
    }
    ADD_FAILURE() << "here: " << meetinglines::Joined(delegate_->lines);
    return false;
  }
  bool noticeThere(int peer, const std::string& prefix) {
    if (pumpUntil([&] { return listed(peers_[peer]->texts("notice"), prefix); },
                  kConferencePatience)) {
      return true;
    }
    ADD_FAILURE() << "peer " << peer << ": " << meetinglines::Joined(peers_[peer]->texts("notice"));
    return false;
  }

  // A text completion of the meeting manager here: "<code> <text>".
  std::string awaitText(const std::function<void(ECMeetingManager::TextCompletion)>& call) {
    std::optional<std::string> outcome;
    call([&](const ECError& error, const std::optional<std::string>& text) {
      outcome = std::to_string(error.errorCode) + " " + text.value_or("");
    });
    EXPECT_TRUE(pumpUntil([&] { return outcome.has_value(); }, kConferencePatience));
    return outcome.value_or("");
  }
  // A conference created here, which the device here joins unless told not to; its number.
  std::string createRoomHere(bool join = true) {
    auto params = std::make_shared<ECCreateMeetingParams>();
    params->meetingType = kConferenceType;
    params->meetingName = "conference";
    params->square = kConferenceCapacity;
    params->autoJoin = join;
    const std::string outcome = awaitText([&](ECMeetingManager::TextCompletion done) {
      meetings_->createMultMeetingByType(params, std::move(done));
    });
    EXPECT_EQ(outcome.rfind("200 ", 0), 0u) << outcome;
    return outcome.size() > 4 ? outcome.substr(4) : "";
  }

  // Where a view's last picture goes.
  std::string picturePath(const std::string& name) { return folder_.path() + "/" + name + ".png"; }
  // The requests the video server had, for a failure's message.
  std::string serverRequests() {
    std::string text;
    for (const testbed::RoomVideoServer::Request& request : server_.roomVideo().Requests()) {
      text += request.viewer + ">" + request.member + ":" + request.type + "=" +
              (request.result ? std::to_string(*request.result) : "-") + " ";
    }
    return text;
  }
  // The view of `account` in the member views here.
  UIView& memberView(const std::string& account) {
    if (!views_) views_ = std::make_unique<conferenceviews::MemberViews>();
    return views_->viewFor(account);
  }
  // A member-video request or cancel here; the completion's code.
  int64_t memberVideoHere(bool request, const std::string& account) {
    std::optional<int64_t> code;
    auto done = [&](const ECError& error, const std::string&, const std::string&) {
      code = error.errorCode;
    };
    if (request) {
      const size_t colon = source_.find(':');
      EXPECT_NE(colon, std::string::npos) << source_;
      (void)meetings_->setVideoConferenceAddr(source_.substr(0, colon));
      meetings_->requestMemberVideoWithAccount(account, &memberView(account), room_,
                                               std::nullopt,
                                               std::stoll(source_.substr(colon + 1)), done);
    } else {
      meetings_->cancelMemberVideoWithAccount(account, room_, std::nullopt, done);
    }
    EXPECT_TRUE(pumpUntil([&] { return code.has_value(); }, kConferencePatience))
        << serverRequests();
    return code.value_or(-1);
  }

  // Waits until `view` here draws the colours of `account`, moving between two looks.
  bool drawsIn(UIView& view, const std::string& account) {
    const std::vector<uint32_t> colours = coloursOf(account);
    conferenceviews::Drawing before = conferenceviews::DrawingOf(view);
    std::vector<uint32_t> bars;
    double change = -1;
    const auto deadline = std::chrono::steady_clock::now() + kConferencePatience;
    while (std::chrono::steady_clock::now() < deadline) {
      pumpUntil([] { return false; }, kConferenceLookPause);
      conferenceviews::Drawing now = conferenceviews::DrawingOf(view);
      bars = conferenceviews::BarsOf(now);
      change = conferenceviews::ChangeBetween(before, now);
      if (conferenceviews::BarsMatch(bars, colours) && change > conferenceviews::kMovingChange) {
        return true;
      }
      before = std::move(now);
    }
    platform::uikit::Snapshot::writePNG(view, picturePath("1001-" + account));
    ADD_FAILURE() << "drew " << account << " as " << conferenceviews::BarsText(bars) << " "
                  << change << ", not " << conferenceviews::BarsText(colours);
    return false;
  }
  // Waits until the view of `account` here (peer -1) or at a peer draws that member's colours,
  // moving between two looks.
  bool draws(int peer, const std::string& account) {
    if (peer < 0) return drawsIn(memberView(account), account);
    const std::vector<uint32_t> colours = coloursOf(account);
    conferenceviews::Look look;
    const auto deadline = std::chrono::steady_clock::now() + kConferencePatience;
    while (std::chrono::steady_clock::now() < deadline) {
      pumpUntil([] { return false; }, kConferenceLookPause);
      look = conferenceviews::ParseLook(peercommands::Answer(
          *peers_[peer], sequence_,
          "drawn " + account + " " + picturePath(std::to_string(1002 + peer) + "-" + account),
          "drawn"));
      if (conferenceviews::BarsMatch(look.bars, colours) &&
          look.change > conferenceviews::kMovingChange) {
        return true;
      }
    }
    ADD_FAILURE() << "peer " << peer << " drew " << account << " as "
                  << conferenceviews::LookText(look) << ", not "
                  << conferenceviews::BarsText(colours);
    return false;
  }

  // The video datagrams (RTP) the server forwarded from `publisher` to `viewer` in the room.
  size_t forwarded(const std::string& publisher, const std::string& viewer) {
    return server_.roomVideo().ForwardedRtp(room_, publisher, viewer);
  }
  // Whether the forwarding from `publisher` to `viewer` has stopped a second from now: nothing
  // more goes in the second after that.
  bool forwardingStops(const std::string& publisher, const std::string& viewer) {
    pumpWhileDraining([&] { return forwarded(publisher, viewer); });
    const size_t stopped = forwarded(publisher, viewer);
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(forwarded(publisher, viewer), stopped) << publisher << " to " << viewer;
    return forwarded(publisher, viewer) == stopped;
  }
  // Whether some 15 more pictures' datagrams go from `publisher` to `viewer`.
  bool forwardingGoes(const std::string& publisher, const std::string& viewer) {
    const size_t from = forwarded(publisher, viewer);
    return pumpUntil([&] { return forwarded(publisher, viewer) >= from + 15; },
                     kConferencePatience);
  }

  platform::test::TemporaryFolder folder_;
  std::unique_ptr<conferenceviews::MemberViews> views_;  // the member views here, made at need
  std::shared_ptr<VideoConferenceDelegate> delegate_ = std::make_shared<VideoConferenceDelegate>();
  std::shared_ptr<ECVoIPManagerImplement> calls_;
  std::shared_ptr<ECMeetingManager> meetings_;
  std::unique_ptr<testbed::PeerProcess> peers_[kPeers];
  int sequence_ = 0;
  std::string room_;
  std::string source_;  // the room's video source, "<address>:<port>"
};

TEST_F(VideoConferenceEndToEnd, EachMemberDrawsTheOthersCamerasUntilCancelledOrGone) {
  start();
  room_ = createRoomHere();
  ASSERT_FALSE(room_.empty());
  for (int peer = 0; peer < kPeers; ++peer) {
    EXPECT_EQ(meeting(peer, "join 2 " + room_ + " -"), "joined 200 " + room_);
  }
  EXPECT_TRUE(noticeHere("video 601 " + room_ + " 1002"));
  EXPECT_TRUE(noticeHere("video 601 " + room_ + " 1003"));

  // Each publishes its camera; the notices name the room's video source.
  EXPECT_EQ(awaitText([&](ECMeetingManager::TextCompletion done) {
              meetings_->publishSelfVideoFrameInVideoMeeting(room_, std::move(done));
            }).rfind("200 ", 0),
            0u);
  for (int peer = 0; peer < kPeers; ++peer) {
    EXPECT_EQ(meeting(peer, "publish " + room_).rfind("published 200", 0), 0u);
  }
  source_ = server_.roomVideo().VideoSource(room_);
  ASSERT_FALSE(source_.empty());
  EXPECT_TRUE(noticeHere("video 607 " + room_ + " 1002 " + source_));
  EXPECT_TRUE(noticeHere("video 607 " + room_ + " 1003 " + source_));
  EXPECT_TRUE(noticeThere(0, "video 607 " + room_ + " 1001 " + source_));

  // Everyone lists the members, as the conference screen does first (the list names the
  // accounts' prefix), then asks for the two others and draws their cameras.
  std::optional<int64_t> listedHere;
  meetings_->queryMeetingMembersByMeetingType(
      kConferenceType, room_,
      [&](const ECError& error, const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>&) {
        listedHere = error.errorCode;
      });
  ASSERT_TRUE(pumpUntil([&] { return listedHere.has_value(); }, kConferencePatience));
  EXPECT_EQ(*listedHere, 200);
  for (int peer = 0; peer < kPeers; ++peer) {
    EXPECT_EQ(meeting(peer, "members 2 " + room_).rfind("members 200", 0), 0u);
  }
  EXPECT_EQ(memberVideoHere(true, "1002"), 200);
  EXPECT_EQ(memberVideoHere(true, "1003"), 200);
  EXPECT_EQ(meeting(0, "watch " + room_ + " 1001 " + source_), "watched 200 1001")
      << serverRequests();
  EXPECT_EQ(meeting(0, "watch " + room_ + " 1003 " + source_), "watched 200 1003")
      << serverRequests();
  EXPECT_EQ(meeting(1, "watch " + room_ + " 1001 " + source_), "watched 200 1001")
      << serverRequests();
  EXPECT_EQ(meeting(1, "watch " + room_ + " 1002 " + source_), "watched 200 1002")
      << serverRequests();
  EXPECT_TRUE(draws(-1, "1002"));
  EXPECT_TRUE(draws(-1, "1003"));
  EXPECT_TRUE(draws(0, "1001"));
  EXPECT_TRUE(draws(0, "1003"));
  EXPECT_TRUE(draws(1, "1001"));
  EXPECT_TRUE(draws(1, "1002"));
  // Each publisher was asked for a key frame for each of its two viewers.
  for (const char* account : {"1001", "1002", "1003"}) {
    EXPECT_GE(server_.roomVideo().KeyFrameRequests(room_, account), 2u) << account;
  }

  // A cancel stops the forwarding to its viewer within a second; the other viewer's goes on.
  EXPECT_EQ(memberVideoHere(false, "1002"), 200);
  EXPECT_TRUE(forwardingStops("1002", "1001"));
  EXPECT_TRUE(forwardingGoes("1002", "1003"));

  // 1003 stops publishing: its video stops, and a new request for it is refused.
  EXPECT_EQ(meeting(1, "unpublish " + room_).rfind("unpublished 200", 0), 0u);
  EXPECT_TRUE(noticeHere("video 608 " + room_ + " 1003"));
  EXPECT_TRUE(forwardingStops("1003", "1001"));
  EXPECT_EQ(meeting(0, "unwatch " + room_ + " 1003"), "unwatched 200 1003");
  EXPECT_NE(meeting(0, "watch " + room_ + " 1003 " + source_), "watched 200 1003");
  const std::vector<testbed::RoomVideoServer::Request> requests = server_.roomVideo().Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& request) {
    return request.type == '1' && request.member.ends_with("1003") &&
           request.viewer.ends_with("1002") &&
           request.result == testbed::RoomVideoServer::kRefused;
  }));

  // 1002 leaves: the others are told, and its video to 1003 stops; 1003 still draws 1001.
  ASSERT_TRUE(ask(0, "exit"));
  EXPECT_TRUE(noticeHere("video 602 " + room_ + " 1002"));
  EXPECT_TRUE(noticeThere(1, "video 602 " + room_ + " 1002"));
  EXPECT_TRUE(forwardingStops("1002", "1003"));
  EXPECT_TRUE(draws(1, "1001"));
}

TEST_F(VideoConferenceEndToEnd, TheScreenDrawsThePublishersOnItsTilesAndFreesALeaversTile) {
  start();
  room_ = createRoomHere(/*join=*/false);
  ASSERT_FALSE(room_.empty());
  for (int peer = 0; peer < kPeers; ++peer) {
    EXPECT_EQ(meeting(peer, "join 2 " + room_ + " -"), "joined 200 " + room_);
    EXPECT_EQ(meeting(peer, "publish " + room_).rfind("published 200", 0), 0u);
  }

  // The conference screen joins: it lists the members and asks for each one's video on a tile.
  DemoGlobalClass::sharedInstance().setUserName("1001");
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
  auto screen = std::make_shared<MultiVideoConfViewController>();
  screen->curVideoConfId = room_;
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  screen->loadViewIfNeeded();
  screen->viewWillAppear(false);
  // Mesa's set-up of a display took seconds on a busy machine, and the join waited for each
  // tile's: with every set-up held, the join still gives each publisher a tile within a second.
  platform::media::test::HeldGlSetUp held(std::chrono::seconds(5));
  const platform::test::ThreadWaits callThreads("CallEventProc");
  const auto joining = std::chrono::steady_clock::now();
  screen->joinInVideoConf();
  std::shared_ptr<MultiVideoView> tiles[kPeers];
  ASSERT_TRUE(pumpUntil(
      [&] {
        for (int64_t tag = MultiVideoConfViewController::kFirstMemberTileTag;
             tag <= MultiVideoConfViewController::kLastMemberTileTag; ++tag) {
          std::shared_ptr<MultiVideoView> tile = screen->tileWithTag(tag);
          for (int peer = 0; peer < kPeers; ++peer) {
            if (tile->strVoip && tile->strVoip->account == std::to_string(1002 + peer)) {
              tiles[peer] = tile;
            }
          }
        }
        return tiles[0] && tiles[1] && screen->videoCount == kPeers;
      },
      kConferencePatience))
      << screen->videoCount << " " << serverRequests();
  const auto joinMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - joining)
                          .count();
  printf("joined with both publishers on tiles in %lld ms, %d display set-ups held\n",
         static_cast<long long>(joinMs), held.begun());
  if (platform::test::kRealTimeFiguresMeasured &&
      platform::test::ThreadsGotHalfACpu(callThreads.sinceStart(), "the join's time")) {
    EXPECT_LT(joinMs, 1000) << "the join was late";
  }
  EXPECT_EQ(held.ranOut(), 0) << "a display set-up was waited for";
  // Each tile's display, made after the join, draws its publisher.
  held.release();
  EXPECT_TRUE(drawsIn(*tiles[0]->bgView, "1002"));
  EXPECT_TRUE(drawsIn(*tiles[1]->bgView, "1003"));

  // 1003 leaves: its video stops and its tile waits for the next member, blank.
  ASSERT_TRUE(ask(1, "exit"));
  EXPECT_TRUE(pumpUntil(
      [&] {
        return !tiles[1]->strVoip && tiles[1]->videoLabel->text() == "待加入" &&
               tiles[1]->bgView->subviews().empty() && screen->videoCount == 1;
      },
      kConferencePatience))
      << tiles[1]->videoLabel->text() << " " << screen->videoCount;
  EXPECT_TRUE(forwardingStops("1003", "1001"));
  EXPECT_TRUE(conferenceviews::BarsOf(conferenceviews::DrawingOf(*tiles[1]->bgView)).empty());
  EXPECT_TRUE(drawsIn(*tiles[0]->bgView, "1002"));

  screen->exitVideoConf();
  EXPECT_TRUE(forwardingStops("1002", "1001"));
}

}  // namespace
