// A voice post from "Send" to its reply: a 60-s recording (8 kHz stereo WAV, 1.9 MB) and a
// 750 x 750 square as JPEG, beside a bare multipart POST of the same bytes through the request
// client. Budget: the screen's post takes at most 1.2 times the bare POST (`ratio` <= 1.2); the
// difference is the JPEG encoding of the square and the reading of the recording.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/feed/IssueTrendsEditViewController.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/testing/AppScreenTest.h"
#include "module/media_file/source/WavRecordingWriter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/AppServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::uikit::TestUser;

constexpr auto kWait = std::chrono::seconds(30);

double seconds(Clock::duration spent) { return std::chrono::duration<double>(spent).count(); }

void BM_VoicePost(benchmark::State& state) {
  platform::test::ScopedTemporaryHome home;
  app::test::ScopedSettings settings;
  testbed::AppServer server;
  settings.set(PostDataRequest::kBaseURLSetting, server.baseURL());
  // A refusal keeps the recording, so every round sends the same one. Posts are counted here:
  // copying the server's growing record of 2-MB requests each round would churn the heap the
  // next post allocates from.
  std::atomic<int64_t> received{0};
  server.setHandler(
      IssueTrendsEditViewController::kPostPath, [&received](const testbed::AppServerRequest&) {
        ++received;
        return testbed::AppServerReply::json({{"success", false}, {"message", "refused"}});
      });
  AppUserDefaults::setObject(1001, AppUserDefaults::kUserId);
  tessaromedia::WavRecordingWriter::Install();
  auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
  window->makeKeyAndVisible();

  auto screen = std::make_shared<IssueTrendsEditViewController>();
  screen->selectedImage = platform::test::solidPicture(0xFF336699, 750, 750);
  auto navigation = std::make_shared<UINavigationController>(screen);
  window->setRootViewController(navigation);
  {
    platform::test::ScopedManualClock clock;
    TestUser::pressAndHold(*screen->recorderingButton, std::chrono::seconds(70));
  }
  const std::string recordingPath =
      platform::Folders::documents() + "/" + IssueTrendsEditViewController::kRecordingFile;
  std::ifstream in(recordingPath, std::ios::binary);
  const std::string recording{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<uint8_t> jpeg = UIImageJPEGRepresentation(screen->selectedImage, 1.0);
  const std::string picture(jpeg.begin(), jpeg.end());

  platform::RunLoop& loop = platform::RunLoop::main();
  Clock::duration posted{}, bare{}, encoding{};
  int64_t rounds = 0;
  for (auto _ : state) {
    const int64_t before = received;
    Clock::time_point start = Clock::now();
    screen->sendClick();
    loop.runUntil([&] { return !screen->isSend; }, kWait);
    posted += Clock::now() - start;

    bool answered = false;
    start = Clock::now();
    PostDataRequest::sharedInstance().postDataVideoAndImageRequest(
        IssueTrendsEditViewController::kPostPath, {{"userId", 1001}, {"voiceLen", "60.000000"}},
        picture, recording, [&](const std::string&) { answered = true; },
        [&](const platform::HTTPError&) { answered = true; });
    loop.runUntil([&] { return answered; }, kWait);
    bare += Clock::now() - start;
    rounds += received - before == 2;
    start = Clock::now();
    benchmark::DoNotOptimize(UIImageJPEGRepresentation(screen->selectedImage, 1.0));
    encoding += Clock::now() - start;
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(recording.size() + picture.size()));
  state.counters["recording"] = static_cast<double>(recording.size());
  state.counters["complete"] = static_cast<double>(rounds);
  state.counters["ratio"] = seconds(posted) / seconds(bare);
  // The share of the post's time spent encoding the square.
  state.counters["jpeg_share"] = seconds(encoding) / seconds(posted);
  platform::AVAudioRecorder::setWriterFactory({});
  window.reset();
}
BENCHMARK(BM_VoicePost)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
