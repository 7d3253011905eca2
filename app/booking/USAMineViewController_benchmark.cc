// The host page from push to drawn beside the bare work under it. Budget: a host with 7 days of
// 20 slots and 27 photos, pushed, its slots and profile loaded from the loopback server and the
// window drawn, within twice the two bare request round trips plus creating and drawing as many
// plain views as the page holds (`ratio` <= 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

#include "app/booking/USAMineViewController.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using Clock = std::chrono::steady_clock;

// The load is 7 x 20 = 140 slots. The wait in the benchmark compares kDays with the number of days
// the page has stored, so the scenario and that condition must change together.
constexpr int kDays = 7;
constexpr int kSlotsADay = 20;
constexpr int kPhotos = 27;
constexpr auto kWait = std::chrono::seconds(30);

double seconds(Clock::duration spent) { return std::chrono::duration<double>(spent).count(); }

int64_t viewCount(UIView& view) {
  int64_t count = 1;
  for (const auto& child : view.subviews()) count += viewCount(*child);
  return count;
}

// Members are built in the order they are declared and destroyed in reverse, so the temporary home
// and the settings exist before the server and outlive it. The constructor stores the server's
// address before a page can send its requests.
struct World {
  World() {
    settings.set(PostDataRequest::kBaseURLSetting, server.baseURL());
    nlohmann::json day = {{"slots", nlohmann::json::array()}};
    for (int i = 0; i < kSlotsADay; ++i) {
      day["slots"].push_back({{"startTime", "20:00"}, {"price", 30}, {"oldPrice", 50}});
    }
    nlohmann::json scenario = {
        {"accounts",
         {{{"userId", 2001},
           {"mobile", "anna@palvor.test"},
           {"password", "p"},
           {"nickName", "Anna"}}}},
        {"hosts",
         {{{"userId", 2001},
           {"introduction", "Jazz and coffee"},
           {"attentionCount", 12},
           {"interests", {{{"interestLabel", "Jazz"}}, {{"interestLabel", "Chess"}}}},
           {"days", nlohmann::json::array()}}}},
        {"photos", nlohmann::json::array()}};
    for (int d = 0; d < kDays; ++d) scenario["hosts"][0]["days"].push_back(day);
    for (int i = 0; i < kPhotos; ++i) scenario["photos"].push_back({{"userId", 2001}});
    server.setScenario(std::make_shared<testbed::ScenarioStore>(scenario));
    // With the key stored, the page adds no first-visit overlay, which would otherwise be drawn
    // and counted among the views.
    AppUserDefaults::setObject("df", USAMineViewController::kFirstVisitKey);
    window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    // The plain root controller stays on the stack, so the host page can be pushed and popped
    // again in each iteration.
    navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
  }
  platform::test::ScopedTemporaryHome home;
  app::test::ScopedSettings settings;
  testbed::AppServer server;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UINavigationController> navigation;
};

void BM_HostPagePushToDrawn(benchmark::State& state) {
  World world;
  auto& loop = platform::RunLoop::main();
  Clock::duration page{}, bare{}, loaded{}, trips{};
  int64_t views = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto host = std::make_shared<USAMineViewController>();
    host->usaId = 2001;
    world.navigation->pushViewController(host, false);
    // The profile and the slots come in two separate replies, so one of them alone does not end
    // this wait.
    loop.runUntil(
        [&] { return host->userInformation && host->bottomView && host->yuYueArr.size() == kDays; },
        kWait);
    // Taken before the snapshot and from the same start as `page`, so `loaded` is a part of
    // `page`.
    loaded += Clock::now() - start;
    benchmark::DoNotOptimize(platform::uikit::Snapshot::imageOfView(*world.window));
    page += Clock::now() - start;
    views = viewCount(*world.window);
    world.navigation->popViewControllerAnimated(false);
    // A false condition with a zero limit gives the loop a turn without waiting, outside both
    // timed spans.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(0));

    start = Clock::now();
    // Success and failure both count, so a failed request still ends the wait below.
    int answered = 0;
    for (const char* path :
         {USAMineViewController::kSlotsPath, USAMineViewController::kProfilePath}) {
      PostDataRequest::sharedInstance().postDataRequest(
          path, {{"userId", 2001}, {"nowUserId", 0}}, [&](const std::string&) { ++answered; },
          [&](const platform::HTTPError&) { ++answered; });
    }
    loop.runUntil([&] { return answered == 2; }, kWait);
    trips += Clock::now() - start;
    auto container = std::make_shared<UIView>(world.window->bounds());
    // Adds as many plain views as the window held with the page shown. Positions wrap round: view
    // 650 goes to x = 50, y = 50.
    for (int64_t i = 0; i < views; ++i) {
      container->addSubview(std::make_shared<UIView>(CGRectMake(i % 300, i % 600, 40, 40)));
    }
    world.navigation->topViewController()->view()->addSubview(container);
    benchmark::DoNotOptimize(platform::uikit::Snapshot::imageOfView(*world.window));
    container->removeFromSuperview();
    bare += Clock::now() - start;
  }
  // Sums over the iterations are divided, so `loaded` and `trips` are shares of `page` and `bare`,
  // and `ratio` is the budgeted figure: 30 ms against 20 ms gives 1.5. The library's own time
  // covers both halves, since nothing pauses it.
  state.counters["views"] = static_cast<double>(views);
  state.counters["loaded"] = seconds(loaded) / seconds(page);
  state.counters["trips"] = seconds(trips) / seconds(bare);
  state.counters["ratio"] = seconds(page) / seconds(bare);
}
BENCHMARK(BM_HostPagePushToDrawn)->Unit(benchmark::kMillisecond);

}  // namespace
