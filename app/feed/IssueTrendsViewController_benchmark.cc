// The head-picture chooser's "保存": rendering the framed square (750 x 750 pixels on a 375-point
// screen at scale 2) and encoding it as JPEG at quality 1.0, beside a bare libjpeg encode of the
// same pixels. Budget: the whole save within 1.5x of the bare encode, so that the toolkit's
// rendering adds no more than half of what the encoding costs.

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/feed/IssueTrendsViewController.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/ALAsset.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

namespace {

constexpr int kQuality = 100;

// RGB rows encoded by libjpeg alone.
std::vector<uint8_t> bareEncode(const std::vector<uint8_t>& rgb, int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(info.next_scanline) * width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// A photo-like picture: smooth colour gradients with fine stripes.
std::vector<uint8_t> gradient(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = &rgb[(size_t(y) * width + x) * 3];
      pixel[0] = uint8_t(x * 255 / width);
      pixel[1] = uint8_t(y * 255 / height);
      pixel[2] = uint8_t(((x / 3 + y / 5) % 2) * 60 + 100);
    }
  }
  return rgb;
}

struct Chooser {
  Chooser() {
    constexpr int kWidth = 1200;
    constexpr int kHeight = 800;
    // The preview shows the album picture's full-screen version, as the chooser does.
    const std::string path = platform::Folders::home() + "/photo.jpg";
    const std::vector<uint8_t> jpeg = bareEncode(gradient(kWidth, kHeight), kWidth, kHeight);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    picture = platform::ALAsset::fullScreenImageOfFile(path, CGSizeMake(750, 1334));
    screen = std::make_shared<IssueTrendsViewController>();
    screen->view();
    screen->photoImageView->image = picture;
    screen->setPhotoImageViewFrameAndScrollViewFrame();
  }
  platform::test::ScopedTemporaryHome home;
  std::shared_ptr<UIImage> picture;
  std::shared_ptr<IssueTrendsViewController> screen;
};

void BM_RenderSquareAndEncode(benchmark::State& state) {
  Chooser chooser;
  size_t bytes = 0;
  for (auto _ : state) {
    auto square = chooser.screen->renderSquare();
    std::vector<uint8_t> jpeg =
        UIImageJPEGRepresentation(square, IssueTrendsViewController::kJPEGQuality);
    bytes = jpeg.size();
    benchmark::DoNotOptimize(jpeg.data());
  }
  state.counters["jpeg_bytes"] = double(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderSquareAndEncode)->Unit(benchmark::kMillisecond);

void BM_BareJPEGEncodeOfTheSquare(benchmark::State& state) {
  Chooser chooser;
  auto square = chooser.screen->renderSquare();
  const int width = int(square->pixelWidth());
  const int height = int(square->pixelHeight());
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t argb = square->pixelAt(x, y);
      uint8_t* pixel = &rgb[(size_t(y) * width + x) * 3];
      pixel[0] = uint8_t(argb >> 16);
      pixel[1] = uint8_t(argb >> 8);
      pixel[2] = uint8_t(argb);
    }
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> jpeg = bareEncode(rgb, width, height);
    bytes = jpeg.size();
    benchmark::DoNotOptimize(jpeg.data());
  }
  state.counters["jpeg_bytes"] = double(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareJPEGEncodeOfTheSquare)->Unit(benchmark::kMillisecond);

}  // namespace
