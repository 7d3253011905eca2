// The booking tab's busy path beside the bare work under it. Budget: scrolling both lists of 500
// hosts each (loaded from the loopback server) lays out its cards at least half as fast as the
// toolkit's bare table of standard cells (a text and a picture), turned and sized alike (`ratio` <=
// 2, in the main thread's processor time).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "app/booking/VantuViewController.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScrollThrough.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using platform::uikit::test::scrollThrough;

// The main thread's processor time: the machine's other work does not count.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return time_point(std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec));
  }
};

constexpr int kHosts = 500;
constexpr auto kWait = std::chrono::seconds(30);

double seconds(Clock::duration spent) { return std::chrono::duration<double>(spent).count(); }

// A home, the loopback server with kHosts hosts in each opening, and a key window.
struct World {
  World() {
    settings.set(PostDataRequest::kBaseURLSetting, server.baseURL());
    nlohmann::json scenario = {{"accounts", nlohmann::json::array()},
                               {"openings", nlohmann::json::array()}};
    for (int i = 0; i < kHosts; ++i) {
      const int64_t userId = 3000 + i;
      scenario["accounts"].push_back({{"userId", userId},
                                      {"mobile", "host" + std::to_string(i) + "@palvor.test"},
                                      {"password", "p"},
                                      {"nickName", "Host " + std::to_string(i)},
                                      {"sex", std::to_string(i % 2)}});
      scenario["openings"].push_back({{"userId", userId}, {"state", 1}, {"place", i % 3}});
      scenario["openings"].push_back({{"userId", userId}, {"state", 2}, {"place", i % 4}});
    }
    server.setScenario(std::make_shared<testbed::ScenarioStore>(scenario));
    window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
  }
  platform::test::ScopedTemporaryHome home;
  app::test::ScopedSettings settings;
  testbed::AppServer server;
  std::shared_ptr<UIWindow> window;
};

// The toolkit's standard cell: its text label and its picture.
class PlainList : public UITableViewDataSource {
 public:
  int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override { return kHosts; }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& table, const NSIndexPath& indexPath) override {
    auto cell = table.dequeueReusableCellWithIdentifier("plain", indexPath);
    cell->textLabel()->setText("Host " + std::to_string(indexPath.row));
    cell->imageView()->image = picture;
    return cell;
  }
  std::shared_ptr<UIImage> picture = UIImage::imageNamed("morentouxiang");
};

void BM_BookingTabScroll(benchmark::State& state) {
  World world;
  auto tab = std::make_shared<VantuViewController>();
  world.window->setRootViewController(std::make_shared<UINavigationController>(tab));
  platform::RunLoop::main().runUntil(
      [&] { return tab->fakeData1.size() == kHosts && tab->fakeData2.size() == kHosts; }, kWait);
  auto plainSource = std::make_shared<PlainList>();
  std::shared_ptr<UITableView> plain[2];
  for (int i = 0; i < 2; ++i) {
    const auto& list = i == 0 ? tab->tableView1 : tab->tableView2;
    plain[i] = std::make_shared<UITableView>(
        CGRectMake(0, 0, list->bounds().size.width, list->bounds().size.height));
    plain[i]->setTransform(list->transform());
    plain[i]->setFrame(list->frame());
    plain[i]->rowHeight = list->rowHeight;
    plain[i]->registerClass<UITableViewCell>("plain");
    plain[i]->setDataSource(plainSource);
    list->superview()->addSubview(plain[i]);
  }

  Clock::duration tabTime{}, bare{};
  int64_t cells = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    cells += scrollThrough(*tab->tableView1) + scrollThrough(*tab->tableView2);
    tabTime += Clock::now() - start;
    start = Clock::now();
    benchmark::DoNotOptimize(scrollThrough(*plain[0]) + scrollThrough(*plain[1]));
    bare += Clock::now() - start;
  }
  state.SetItemsProcessed(cells);
  state.counters["hosts"] = static_cast<double>(tab->fakeData1.size() + tab->fakeData2.size());
  state.counters["ratio"] = seconds(tabTime) / seconds(bare);
}
BENCHMARK(BM_BookingTabScroll)->Unit(benchmark::kMillisecond);

}  // namespace
