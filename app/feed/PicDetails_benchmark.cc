// A photo with 200 comments of 10 replies each: the comment page's reply read into the picture
// details, its table built and scrolled end to end. Budget: within 2x measuring the same texts
// alone (the heights' text measuring, the baseline below).
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/feed/PicDetailsViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataReply.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr int kComments = 200;
constexpr int kReplies = 10;

std::string sentence(int n) {
  return "Comment number " + std::to_string(n) +
         " about the harbour at dusk, the boats and the long light over the water.";
}

// The comment page as the server sends it.
const std::string& pageBody() {
  // Built on the first call and kept for the life of the process, so later calls cost no more than
  // handing back a reference.
  static const std::string body = [] {
    nlohmann::json rows = nlohmann::json::array();
    for (int c = 0; c < kComments; ++c) {
      nlohmann::json replies = nlohmann::json::array();
      for (int r = 0; r < kReplies; ++r) {
        // Reply ids run from 10000 to 11999, clear of the comment ids 1 to 200: comment c = 3,
        // reply r = 4 gets 10000 + 30 + 4 = 10034.
        replies.push_back({{"commentId", 10000 + c * kReplies + r},
                           {"commentContent", sentence(r)},
                           {"commenterNickName", "Anna"},
                           {"commentedNickName", "Chen"},
                           {"user", {{"userId", 2001}, {"nickName", "Anna"}}}});
      }
      rows.push_back({{"commentId", c + 1},
                      {"commentContent", sentence(c)},
                      {"dateTime", "2016-05-01 08:00"},
                      {"user", {{"userId", 1002}, {"nickName", "Chen"}}},
                      {"tuserPicComments", replies}});
    }
    return nlohmann::json{{"success", true}, {"total", kComments}, {"rows", rows}}.dump();
  }();
  return body;
}

// The screen without its load sequence: the benchmark hands it the reply.
class Details : public PicDetailsViewController {
 public:
  // Calls the base class directly, stepping over PicDetailsViewController's own viewDidLoad.
  void viewDidLoad() override { BaseViewController::viewDidLoad(); }
  void show(const std::string& body) {
    auto reply = PostDataReply::parse(body);
    readPhoto(nlohmann::json{{"picId", 88}, {"likeCount", 3}, {"user", {{"nickName", "Anna"}}}});
    appendComments(reply->rows);
    tableView();
    // Marks each section open under its decimal index, "0" to "199", before the reload, so that
    // the reload already sees the flags.
    for (int64_t section = 0; section < kComments; ++section)
      _isOpen[std::to_string(section)] = "1";
    _tableView->reloadData();
    const double end = _tableView->contentSize.height;
    const double step = _tableView->bounds().size.height;
    // Moves down one visible height at a time: an end of 1000 and a step of 400 visit 0, 400 and
    // 800. The table needs a height above zero by now, or y would never advance.
    for (double y = 0; y < end; y += step) {
      _tableView->setContentOffset(CGPointMake(0, y));
      // Forces the layout at this offset; without it the offsets would only leave a layout pending
      // and the rows between would not be built.
      _tableView->layoutIfNeeded();
    }
  }
};

void BM_MeasuringTheTextsAlone(benchmark::State& state) {
  // Parsed before the loop, so the baseline does not time the JSON parsing.
  auto reply = PostDataReply::parse(pageBody());
  const double w = UIScreen::mainScreen()->bounds().size.width;
  for (auto _ : state) {
    double total = 0;
    for (const auto& comment : reply->rows) {
      // The two widths differ by the replies' deeper inset: a 375 point screen gives 297 for a
      // comment and 279 for a reply. One iteration measures 200 + 200 * 10 = 2200 texts.
      total += Helper::textHeightFromTextString(comment["commentContent"].get<std::string>(),
                                                w - 78, 14);
      for (const auto& answer : comment["tuserPicComments"]) {
        total += Helper::textHeightFromTextString(answer["commentContent"].get<std::string>(),
                                                  w - 96, 14);
      }
    }
    // Uses the sum, so that the compiler cannot drop the measuring as dead code.
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_MeasuringTheTextsAlone)->Unit(benchmark::kMillisecond);

void BM_CommentPageToTableScrolled(benchmark::State& state) {
  // Declared first, so it outlives the window and the screens made below.
  platform::test::ScopedTemporaryHome home;
  auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
  window->makeKeyAndVisible();
  for (auto _ : state) {
    // A new screen for each iteration, so no table or open flags carry over from the last one.
    auto screen = std::make_shared<Details>();
    window->setRootViewController(std::make_shared<UINavigationController>(screen));
    screen->show(pageBody());
    // Taking the old root off the window is kept out of the measured time.
    state.PauseTiming();
    window->setRootViewController(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CommentPageToTableScrolled)->Unit(benchmark::kMillisecond);

}  // namespace
