// An exchange of 500 short notes: the pages' replies read into bubble rows and the screen built
// with its table laid out at the newest note. Budget: within 2x the bubble geometry of the same
// notes alone (the baseline below).
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/PostDataReply.h"
#include "app/social/ChartCell.h"
#include "app/social/XiaoZhiTiaoViewController.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr int kNotes = 500;

// The notes as the server sends them, one reply.
const std::string& pageBody() {
  static const std::string body = [] {
    nlohmann::json rows = nlohmann::json::array();
    for (int n = 0; n < kNotes; ++n) {
      rows.push_back({{"paperId", n + 1},
                      {"sender", n % 2 ? 1001 : 2001},
                      {"revicer", n % 2 ? 2001 : 1001},
                      {"orderId", 5001},
                      {"paperContent", "Note " + std::to_string(n) +
                                           ": shall we talk about the weekend, the food and "
                                           "the games on Sunday?"}});
    }
    return nlohmann::json{{"success", true}, {"rows", rows}}.dump();
  }();
  return body;
}

// The screen without its load sequence: the benchmark hands it the notes.
class Exchange : public XiaoZhiTiaoViewController {
 public:
  void viewDidLoad() override { BaseViewController::viewDidLoad(); }
  void show(const std::string& body) {
    auto reply = PostDataReply::parse(body);
    tableViewArr = framesOf(reply->rows);
    createTableViewAndCommentView();
    tableView->scrollToRowAtIndexPath(NSIndexPath{0, kNotes - 1}, UITableViewScrollPositionBottom,
                                      false);
    tableView->layoutIfNeeded();
  }
};

void BM_BubbleGeometryAlone(benchmark::State& state) {
  auto reply = PostDataReply::parse(pageBody());
  for (auto _ : state) {
    double total = 0;
    for (const auto& note : reply->rows) {
      auto message = std::make_shared<ChartMessage>();
      message->messageType = note["sender"] == 1001 ? 1 : 0;
      message->content = note["paperContent"].get<std::string>();
      ChartCellFrame frame;
      frame.setChartMessage(message);
      total += frame.cellHeight;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_BubbleGeometryAlone)->Unit(benchmark::kMillisecond);

void BM_ExchangeOpenedToItsTable(benchmark::State& state) {
  platform::test::ScopedTemporaryHome home;
  AppUserDefaults::setObject(1001, AppUserDefaults::kUserId);
  auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
  window->makeKeyAndVisible();
  for (auto _ : state) {
    auto screen = std::make_shared<Exchange>();
    screen->nickName = "Anna Smith";
    window->setRootViewController(std::make_shared<UINavigationController>(screen));
    screen->show(pageBody());
    state.PauseTiming();
    window->setRootViewController(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExchangeOpenedToItsTable)->Unit(benchmark::kMillisecond);

}  // namespace
