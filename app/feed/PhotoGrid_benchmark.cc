// The photo grid's busy paths, each beside the bare work under it. Budgets: scrolling a grid of
// 1,000 photos (loaded from the loopback server in pages of 24) lays out its cells at least half
// as fast as the toolkit's bare collection view with plain image cells (`ratio` <= 2); 24
// thumbnails come out of the image cache decoded within 1.3 times bare libjpeg decoding of the
// same files (`ratio` <= 1.3).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/feed/AmericaViewController.h"
#include "app/feed/ShouYe.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/ImageCache.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScrollThrough.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using platform::uikit::test::scrollThrough;

using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 1000;
constexpr int kThumbnails = 24;
// The longest wait for replies. Running out of time does not fail a benchmark, so the `photos` and
// `loaded` counters tell whether the figures rest on the full set.
constexpr auto kWait = std::chrono::seconds(30);

double seconds(Clock::duration spent) { return std::chrono::duration<double>(spent).count(); }

// A home, the loopback server with kPhotos hosts' photos, and a key window.
struct World {
  World() {
    // Set before a benchmark makes its first screen, so that the grid's requests go to the
    // loopback server.
    settings.set(PostDataRequest::kBaseURLSetting, server.baseURL());
    nlohmann::json scenario = {
        {"accounts", {{{"userId", 2001}, {"mobile", "anna@palvor.test"}, {"password", "p"}}}},
        {"photos", nlohmann::json::array()}};
    for (int id = 1; id <= kPhotos; ++id) scenario["photos"].push_back({{"userId", 2001}});
    server.setScenario(std::make_shared<testbed::ScenarioStore>(scenario));
    window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
  }
  // The order sets the lifetimes: members are destroyed from the last to the first, so the
  // window's pointer is released while the server still runs, and the home and the settings
  // outlast the server.
  platform::test::ScopedTemporaryHome home;
  app::test::ScopedSettings settings;
  testbed::AppServer server;
  std::shared_ptr<UIWindow> window;
};

// The counterpart of the app's photo cell: one image view and no loading.
class PlainCell : public UICollectionViewCell {
 public:
  explicit PlainCell(CGRect frame) : UICollectionViewCell(frame) {
    image = std::make_shared<UIImageView>(frame);
    contentView()->addSubview(image);
  }
  std::shared_ptr<UIImageView> image;
};

// Answers with a fixed count and puts the same picture, made once, in each cell. What is left in
// the bare time is the collection view's own layout and cell reuse.
class PlainGrid : public UICollectionViewDataSource {
 public:
  int64_t collectionViewNumberOfItemsInSection(UICollectionView&, int64_t) override {
    return kPhotos;
  }
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView& view, const NSIndexPath& indexPath) override {
    auto cell = std::dynamic_pointer_cast<PlainCell>(
        view.dequeueReusableCellWithReuseIdentifier("plain", indexPath));
    cell->image->image = picture;
    return cell;
  }
  std::shared_ptr<UIImage> picture = UIImage::imageNamed("morentupian");
};

void BM_PhotoGridScroll(benchmark::State& state) {
  World world;
  auto grid = std::make_shared<AmericaViewController>();
  world.window->setRootViewController(grid);
  auto& loop = platform::RunLoop::main();
  // Showing the grid starts the first load. A size of 24 means page 1 is in, since no poster is
  // blocked here, and the pull-ups below go on from page 2.
  loop.runUntil([&] { return grid->collectionArr.size() == 24; }, kWait);
  while (grid->collectionArr.size() < kPhotos) {
    const size_t before = grid->collectionArr.size();
    // One page at a time: loadMoreData reads `page` when called, so two calls without a reply
    // between them would ask for the same page. The 1,000 photos take page 1 and 41 pull-ups: 41
    // full pages make 984, and the last brings 16.
    grid->loadMoreData();
    if (!loop.runUntil([&] { return grid->collectionArr.size() > before; }, kWait)) break;
  }
  auto& photos = *grid->collectionView;
  auto plainSource = std::make_shared<PlainGrid>();
  // Takes the grid's frame and its very layout object, so both sides place cells of the same size
  // in the same rows.
  auto plain = std::make_shared<UICollectionView>(photos.frame(), photos.collectionViewLayout());
  plain->registerClass<PlainCell>("plain");
  plain->setDataSource(plainSource);
  world.window->addSubview(plain);
  scrollThrough(photos);  // the pictures come into the cache once
  // The condition is never true, so this simply runs the loop for 200 ms and gives the loads
  // started by the scroll time to finish outside the measured part.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(200));

  Clock::duration feed{}, bare{};
  int64_t cells = 0;
  // Both sides run in each iteration, so a change in the machine's load touches both. Their times
  // are summed by hand, because the benchmark's own time covers the two together.
  for (auto _ : state) {
    auto start = Clock::now();
    cells += scrollThrough(photos);
    feed += Clock::now() - start;
    start = Clock::now();
    benchmark::DoNotOptimize(scrollThrough(*plain));
    bare += Clock::now() - start;
  }
  state.SetItemsProcessed(cells);
  state.counters["photos"] = static_cast<double>(grid->collectionArr.size());
  // Total over total: 30 ms for the grid against 20 ms for the bare view gives 1.5.
  state.counters["ratio"] = seconds(feed) / seconds(bare);
}
BENCHMARK(BM_PhotoGridScroll)->Unit(benchmark::kMillisecond);

// Decodes through libjpeg into one packed buffer, as the baseline. The standard error handler ends
// the process on a fatal error, so a broken file stops the run.
std::vector<uint8_t> decodeBare(const std::string& jpeg) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  // Must stand between jpeg_read_header, which sets the default colour space, and
  // jpeg_start_decompress, which fixes the output format. It gives four bytes a pixel, as the
  // buffer below expects.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  // The output size is known only after jpeg_start_decompress. A picture of 300 by 200 takes 300 *
  // 200 * 4 = 240,000 bytes.
  std::vector<uint8_t> pixels(size_t(info.output_width) * info.output_height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + size_t(info.output_scanline) * info.output_width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

void BM_ThumbnailDecode(benchmark::State& state) {
  World world;
  auto& cache = platform::ImageCache::sharedImageCache();
  std::vector<std::string> urls;
  for (int id = 1; id <= kThumbnails; ++id) {
    urls.push_back("http://127.0.0.1:" + std::to_string(world.server.port()) +
                   testbed::FeedStore::kFileRoute + std::to_string(id) + ".jpg");
  }
  int loaded = 0;
  for (const std::string& url : urls) {
    // `!!data` adds 1 only for a load that brought data, so one failed load keeps the count below
    // 24 and the wait below runs its full time.
    cache.loadImageWithURL(url, [&](std::shared_ptr<const std::string> data) { loaded += !!data; });
  }
  platform::RunLoop::main().runUntil([&] { return loaded == kThumbnails; }, kWait);

  Clock::duration cached{}, bare{};
  for (auto _ : state) {
    auto start = Clock::now();
    for (const std::string& url : urls) {
      // The cache hands back the encoded file, so decoding falls inside both timed parts, and both
      // pay for the lookup. This side also pays for the copy into a vector and for the UIImage.
      auto data = cache.imageFromMemoryCacheForKey(url);
      if (!data) continue;
      benchmark::DoNotOptimize(
          UIImage::imageWithData(std::vector<uint8_t>(data->begin(), data->end())));
    }
    cached += Clock::now() - start;
    start = Clock::now();
    for (const std::string& url : urls) {
      auto data = cache.imageFromMemoryCacheForKey(url);
      // A missing file is skipped here as in the loop above, so both times cover the same set.
      if (data) benchmark::DoNotOptimize(decodeBare(*data));
    }
    bare += Clock::now() - start;
  }
  state.SetItemsProcessed(state.iterations() * kThumbnails);
  state.counters["loaded"] = loaded;
  state.counters["ratio"] = seconds(cached) / seconds(bare);
}
BENCHMARK(BM_ThumbnailDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
