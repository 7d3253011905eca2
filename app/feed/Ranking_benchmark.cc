// The overall ranking scrolled. Budget: a ranking of 1,000 hosts (loaded from the loopback server
// in pages of 10) scrolls from top to end laying out its rows at least half as fast as the
// toolkit's bare table filling the same rows with fixed texts (`ratio` <= 2). `ratioToLabels`
// compares with bare rows of one label, which shows what the row's own elements cost (its
// nickname is measured on every fill, to place the seat badge); `ratioToStandardCells` with the
// toolkit's standard cells (a text and a picture) sized alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/feed/RankingListViewTableViewCell.h"
#include "app/feed/allSortViewController.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScrollThrough.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using platform::uikit::test::scrollThrough;

using Clock = std::chrono::steady_clock;

// With ten hosts to a page this takes the first load and 99 pull-ups.
constexpr int kHosts = 1000;
constexpr auto kWait = std::chrono::seconds(30);

double seconds(Clock::duration spent) { return std::chrono::duration<double>(spent).count(); }

// What a bare row holds.
enum class BareFill { kRankingRow, kLabel, kStandardCell };

// Feeds a bare table with kHosts rows of one chosen kind. The texts come from the row number
// alone, with no records, tags or targets, so the difference to the ranking page is what that page
// adds.
class PlainRows : public UITableViewDataSource, public UITableViewDelegate {
 public:
  PlainRows(CGFloat height, BareFill fill) : height_(height), fill_(fill) {}
  int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override { return kHosts; }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& table, const NSIndexPath& indexPath) override {
    // The fills use separate identifiers, so a dequeued cell was never filled by another kind.
    if (fill_ == BareFill::kLabel) {
      auto cell = table.dequeueReusableCellWithIdentifier("label", indexPath);
      cell->textLabel()->setText(std::to_string(indexPath.row + 1));
      return cell;
    }
    if (fill_ == BareFill::kStandardCell) {
      auto cell = table.dequeueReusableCellWithIdentifier("standard", indexPath);
      cell->textLabel()->setText("Host " + std::to_string(indexPath.row + 1));
      cell->imageView()->image = picture_;
      return cell;
    }
    auto cell = std::dynamic_pointer_cast<RankingListViewTableViewCell>(
        table.dequeueReusableCellWithIdentifier("row", indexPath));
    // Just the place changes from row to row, and the flag "0" shows the badge on each. This
    // overload takes texts, whereas the ranking page passes a Host it keeps per row.
    cell->showData(std::to_string(indexPath.row + 1), "", "Host", "分数：1", "排行榜 未关注", "0");
    return cell;
  }
  CGFloat tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return height_;
  }

 private:
  CGFloat height_;
  BareFill fill_;
  // Loaded once with the source, so filling a standard cell only assigns a pointer.
  std::shared_ptr<UIImage> picture_ =
      UIImage::imageNamed(RankingListViewTableViewCell::kPlaceholderHead);
};

// The toolkit's bare table beside `hosts`, filled by `source`.
std::shared_ptr<UITableView> bareTable(UIWindow& window, const UITableView& hosts,
                                       const std::shared_ptr<PlainRows>& source) {
  // The same frame as the ranking's table and, through PlainRows, the same row height: each scroll
  // passes equally many rows of equal size.
  auto table = std::make_shared<UITableView>(hosts.frame(), UITableViewStylePlain);
  table->registerClass<UITableViewCell>("label");
  table->registerClass<UITableViewCell>("standard");
  table->registerClass<RankingListViewTableViewCell>("row");
  table->setDataSource(source);
  table->setDelegate(source);
  window.addSubview(table);
  return table;
}

void BM_OverallRankingScroll(benchmark::State& state) {
  // Home and settings come before the server and the screens, so that the base URL set below is in
  // place when the ranking sends its first request.
  platform::test::ScopedTemporaryHome home;
  app::test::ScopedSettings settings;
  testbed::AppServer server;
  settings.set(PostDataRequest::kBaseURLSetting, server.baseURL());
  nlohmann::json accounts = nlohmann::json::array();
  // Scores fall from 999 for host 1 to 0 for host 1000, which gives a fixed order without ties.
  // The order flag alternates: odd hosts have 1 and no badge, even ones 0 and the badge.
  for (int i = 1; i <= kHosts; ++i) {
    accounts.push_back({{"userId", 2000 + i},
                        {"mobile", "host" + std::to_string(i) + "@palvor.test"},
                        {"nickName", "Host " + std::to_string(i)},
                        {"score", kHosts - i},
                        {"orderFlg", i % 2}});
  }
  server.setScenario(
      std::make_shared<testbed::ScenarioStore>(nlohmann::json{{"accounts", accounts}}));
  auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
  window->makeKeyAndVisible();
  auto ranking = std::make_shared<allSortViewController>();
  auto navigation = std::make_shared<UINavigationController>(ranking);
  // The ranking is the navigation controller's root here, so it is itself the screen whose
  // navigation it pushes on.
  ranking->setControllerView(ranking);
  window->setRootViewController(navigation);
  auto& loop = platform::RunLoop::main();
  // Showing the page starts its first load; the reply is handled while the loop runs.
  loop.runUntil([&] { return ranking->rows.size() == 10; }, kWait);
  while (ranking->rows.size() < kHosts) {
    const size_t before = ranking->rows.size();
    UIScrollViewMJRefresh::mj_footer(*ranking->table)->beginRefreshing();
    // Waits for the rows to grow before pulling again, since each pull-up asks for the page the
    // last success set. A wait that runs out ends the loading, and the `hosts` counter then shows
    // fewer than 1000.
    if (!loop.runUntil([&] { return ranking->rows.size() > before; }, kWait)) break;
  }
  auto& hosts = *ranking->table;
  // Asked of the ranking's own delegate, so the bare rows follow if its row height changes.
  const CGFloat height =
      hosts.delegate()->tableViewHeightForRowAtIndexPath(hosts, NSIndexPath{0, 0});
  auto rowSource = std::make_shared<PlainRows>(height, BareFill::kRankingRow);
  auto labelSource = std::make_shared<PlainRows>(height, BareFill::kLabel);
  auto standardSource = std::make_shared<PlainRows>(height, BareFill::kStandardCell);
  auto plain = bareTable(*window, hosts, rowSource);
  auto labels = bareTable(*window, hosts, labelSource);
  auto standard = bareTable(*window, hosts, standardSource);

  Clock::duration feed{}, bare{}, bareLabels{}, bareStandard{};
  int64_t cells = 0;
  // The four tables are scrolled in turn within each iteration, so a slow spell of the machine
  // falls on all of them. The ranking makes a host's part on the row's first fill; later passes
  // find it kept.
  for (auto _ : state) {
    auto start = Clock::now();
    cells += scrollThrough(hosts);
    feed += Clock::now() - start;
    start = Clock::now();
    benchmark::DoNotOptimize(scrollThrough(*plain));
    bare += Clock::now() - start;
    start = Clock::now();
    benchmark::DoNotOptimize(scrollThrough(*labels));
    bareLabels += Clock::now() - start;
    start = Clock::now();
    benchmark::DoNotOptimize(scrollThrough(*standard));
    bareStandard += Clock::now() - start;
  }
  // Counts the ranking's cells alone, while the benchmark's own time covers all four scrolls. Read
  // the cost of the ranking from the ratios.
  state.SetItemsProcessed(cells);
  state.counters["hosts"] = static_cast<double>(ranking->rows.size());
  // Sums over all iterations are divided, not single passes averaged: 30 ms against 20 ms gives
  // 1.5, within the budget of 2.
  state.counters["ratio"] = seconds(feed) / seconds(bare);
  state.counters["ratioToLabels"] = seconds(feed) / seconds(bareLabels);
  state.counters["ratioToStandardCells"] = seconds(feed) / seconds(bareStandard);
}
BENCHMARK(BM_OverallRankingScroll)->Unit(benchmark::kMillisecond);

}  // namespace
