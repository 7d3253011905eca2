// The comment notices page holding 1,000 notices: a pull-up's ten new rows appended, the whole
// list measured again and the table reloaded, beside measuring the ten new rows alone. Budget:
// the pull-up under 50 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/social/CommentsViewController.h"
#include "app/social/PingLun.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace {

constexpr int kNotices = 1000;
constexpr int kPage = 10;

nlohmann::json rows(int first, int count) {
  nlohmann::json rows = nlohmann::json::array();
  for (int id = first; id < first + count; ++id) {
    const bool like = id % 3 == 0;
    rows.push_back({{"commentId", id},
                    {"commentContent", like ? ""
                                            : "Comment number " + std::to_string(id) +
                                                  " about the harbour at dusk, the boats "
                                                  "and the long light over the water."},
                    {"pcId", 800 + id},
                    {"createTime", "2016-05-01 08:00"},
                    {"type", like ? 1 : 2},
                    {"commenterName", "Anna"},
                    {"seenFlg", id % 2},
                    {"user", {{"headPic", ""}}}});
  }
  return rows;
}

// The page's view loaded without appearing, so that it asks the server for nothing.
struct Shown {
  platform::test::ScopedTemporaryHome home;
  std::shared_ptr<CommentsViewController> page = std::make_shared<CommentsViewController>();
  Shown() { page->view(); }
};

void BM_PullUpOverAThousandNotices(benchmark::State& state) {
  Shown shown;
  CommentsViewController& page = *shown.page;
  const nlohmann::json held = rows(1, kNotices);
  const nlohmann::json next = rows(kNotices + 1, kPage);
  for (auto _ : state) {
    state.PauseTiming();
    page.tableView1Arr1.clear();
    page.appendNotices(held);
    page.tableView1->layoutIfNeeded();
    state.ResumeTiming();
    page.appendNotices(next);
    page.tableView1->layoutIfNeeded();
    benchmark::DoNotOptimize(page.tableView1CellHeightArr3.data());
  }
  state.counters["rows"] = static_cast<double>(page.tableView1Arr1.size());
}
BENCHMARK(BM_PullUpOverAThousandNotices)->Unit(benchmark::kMillisecond);

void BM_MeasuringTheTenNewRowsAlone(benchmark::State& state) {
  const auto notices = PingLun::modelArrWithDics(rows(kNotices + 1, kPage));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CommentsViewController::measureAll(notices));
  }
}
BENCHMARK(BM_MeasuringTheTenNewRowsAlone)->Unit(benchmark::kMillisecond);

}  // namespace
