// The photo library's loading: an album reported with its thumbnails, and the picker's list of
// every picture. Budget: an album of ten 220-byte JPEGs claiming 5792 x 5792, or of four
// 12-megapixel photos, appears within 0.5 s; the list of all of them within 10 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/ALAssetsGroup.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/uikit/UIImage.h"
#include "testing/hostile/PictureBombs.h"

namespace {

using platform::ALAssetsLibrary;

// A photo-like 4000 x 3000 JPEG at quality 0.9: colour gradients with fine stripes.
std::vector<uint8_t> photo() {
  constexpr int kWidth = 4000;
  constexpr int kHeight = 3000;
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t stripe = ((x / 3 + y / 5) % 2) * 60 + 100;
      pixels[size_t(y) * kWidth + x] = 0xFF000000u | uint32_t(x * 255 / kWidth) << 16 |
                                       uint32_t(y * 255 / kHeight) << 8 | stripe;
    }
  }
  return UIImageJPEGRepresentation(UIImage::imageWithPixels(kWidth, kHeight, pixels), 0.9);
}

struct Library {
  explicit Library(int64_t kind) {
    if (kind == 0) {
      const auto cut = testbed::CutGreyJpeg(5792, 5792, 76, /*endMarker=*/false);
      for (int i = 0; i < 10; ++i)
        platform::test::addAlbumFile("Cut", std::to_string(i) + ".jpg", cut);
    } else {
      const auto large = photo();
      for (int i = 0; i < 4; ++i)
        platform::test::addAlbumFile("Photos", std::to_string(i) + ".jpg", large);
    }
  }
  platform::test::ScopedTemporaryHome home;
};

// Enumerates the library until its end; the number of pictures the albums hold.
int64_t enumerateAll() {
  auto ended = std::make_shared<bool>(false);
  auto pictures = std::make_shared<int64_t>(0);
  ALAssetsLibrary().enumerateGroupsWithTypes(
      platform::ALAssetsGroupAll,
      [ended, pictures](const std::shared_ptr<platform::ALAssetsGroup>& group, bool&) {
        if (group) *pictures += group->numberOfAssets();
        *ended = !group;
      },
      {});
  platform::RunLoop::main().runUntil([&] { return *ended; }, std::chrono::seconds(60));
  return *pictures;
}

// Argument 0: ten cut 5792 x 5792 JPEGs; 1: four 4000 x 3000 photos.
void BM_AlbumAppears(benchmark::State& state) {
  Library library(state.range(0));
  int64_t pictures = 0;
  for (auto _ : state) {
    pictures = enumerateAll();
    benchmark::DoNotOptimize(pictures);
  }
  state.counters["pictures"] = double(pictures);
}
BENCHMARK(BM_AlbumAppears)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureList(benchmark::State& state) {
  Library library(state.range(0));
  size_t listed = 0;
  for (auto _ : state) {
    const std::vector<std::string> paths = ALAssetsLibrary::allPicturePaths();
    listed = paths.size();
    benchmark::DoNotOptimize(paths.data());
  }
  state.counters["listed"] = double(listed);
}
BENCHMARK(BM_PictureList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
