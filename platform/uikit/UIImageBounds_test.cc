// Every picture decode is bounded: a file whose header gives a picture over the toolkit's bounds,
// or whose chunk claims more bytes than the file holds, is refused like an undecodable file before
// the decoder reserves memory for it, and so is a file whose data ends before its pixels; data
// past a picture's last pixel is not decoded. The files are small and would decode to gigabytes.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/internal/PictureBounds.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/PictureBombs.h"

namespace {

using platform::uikit::kMaxPicturePixels;
using platform::uikit::kMaxPictureSide;

struct Case {
  const char* what;
  std::vector<uint8_t> bytes;
};

// Each file gives no picture, and decoding it raises the peak memory by less than 32 MiB (far
// below the 0.1 to 2 GiB any of them would take if decoded).
template <size_t N>
void expectRefusedInLittleMemory(const Case (&cases)[N]) {
  constexpr int64_t kSmallGrowth = int64_t{32} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<UIImage> image;
    const int64_t growth =
        testbed::PeakMemoryGrowth([&] { image = UIImage::imageWithData(c.bytes); });
    EXPECT_FALSE(image) << "decoded to " << image->pixelWidth() << " x " << image->pixelHeight();
    ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
    EXPECT_LT(growth, kSmallGrowth);
  }
}

TEST(UIImageBounds, FilesClaimingHugePicturesOrChunksAreRefusedWithoutTheirMemory) {
  const Case cases[] = {
      {"a text chunk claiming 2 GiB", testbed::PngClaimingAHugeChunk()},
      {"a PNG of 20000 x 20000", testbed::ZeroPng(20000, 20000)},
      {"a JPEG of 20000 x 20000", testbed::GreyJpeg(20000, 20000)},
      {"a GIF screen of 12000 x 12000", testbed::DotGif(12000, 12000)},
      {"a PNG one row over the area", testbed::ZeroPng(8192, kMaxPicturePixels / 8192 + 1)},
      {"a PNG one pixel over the side", testbed::ZeroPng(kMaxPictureSide + 1, 1)},
  };
  expectRefusedInLittleMemory(cases);
}

// libjpeg fills what a scan lacks with grey (and shows a progressive file cut after a scan
// blurred), and a GIF decoder may leave missing pixels blank, each after making the whole
// claimed picture; such files are refused as undecodable.
TEST(UIImageBounds, PicturesWhoseDataEndsBeforeTheirPixelsAreRefused) {
  const std::vector<uint8_t> progressive =
      testbed::JpegWithScans(testbed::GreyJpeg(5792, 5792), testbed::JpegScans::kProgressive);
  const Case cases[] = {
      {"a progressive JPEG of 5792 x 5792 cut after its first scan",
       testbed::FirstScansOf(progressive, 1, /*endMarker=*/false)},
      {"the same ended by its end marker", testbed::FirstScansOf(progressive, 1, true)},
      {"the same cut before its last scan", testbed::FirstScansOf(progressive, 9, true)},
      {"a JPEG of one scan per component cut after the first",
       testbed::FirstScansOf(testbed::JpegWithScans(testbed::GreyJpeg(5792, 5792),
                                                    testbed::JpegScans::kOnePerComponent),
                             1, true)},
      {"a 220-byte JPEG claiming 5792 x 5792", testbed::CutGreyJpeg(5792, 5792, 76, false)},
      {"the same ended by its end marker", testbed::CutGreyJpeg(5792, 5792, 74, true)},
      {"a JPEG of 64 x 48 one byte short", testbed::CutGreyJpeg(64, 48, 17, false)},
      {"a GIF of 5000 x 5000 with one pixel's LZW data", testbed::ShortGif(5000, 5000)},
      {"a GIF of 3 x 2 with one pixel's LZW data", testbed::ShortGif(3, 2)},
      {"a GIF screen of 5000 x 5000 whose image has no rows",
       testbed::OnePixelGif(5000, 5000, 5000, 0)},
      {"a GIF screen of 5000 x 5000 whose image has no columns",
       testbed::OnePixelGif(5000, 5000, 0, 5000)},
  };
  expectRefusedInLittleMemory(cases);
}

// CPU seconds used by the calling thread.
double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The pages the calling thread touched for the first time while `work` ran.
template <class Work>
long minorPageFaults(Work work) {
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  work();
  getrusage(RUSAGE_THREAD, &after);
  return after.ru_minflt - before.ru_minflt;
}

// The same makers within the bounds give pictures: the refusals above are the bounds' own. A
// decode stops at the picture's last pixel: image data past it, which would take seconds to
// inflate, is never inflated; such a small picture decodes in about a millisecond of CPU time,
// held here to a guard of a tenth of a second (the guard only catches the seconds).
TEST(UIImageBounds, PicturesWithinTheBoundsDecode) {
  constexpr double kSmallPictureGuard = 0.1;
  struct Within {
    Case file;
    int width, height;
    bool small = false;  // whatever else the file holds, the decode has 256 pixels' work
  };
  const Within cases[] = {
      {{"a PNG of 16 x 16 whose image data inflates to 1 GiB past its rows",
        testbed::ZeroPng(16, 16, uint64_t{1} << 30)},
       16,
       16,
       true},
      {{"a PNG of 16 x 16 whose image data inflates to 200 MB past its rows",
        testbed::ZeroPng(16, 16, uint64_t{200} << 20)},
       16,
       16,
       true},
      {{"a PNG as wide as the side", testbed::ZeroPng(kMaxPictureSide, 1)}, 16384, 1},
      {{"a JPEG", testbed::GreyJpeg(64, 48)}, 64, 48},
      {{"a JPEG whose data is whole but lacks its end marker",
        testbed::CutGreyJpeg(64, 48, 18, false)},
       64,
       48},
      {{"a GIF", testbed::DotGif(3, 2)}, 3, 2},
      {{"a GIF of 5792 x 5792 in a few kilobytes", testbed::HalvesGif(5792, 5792)}, 5792, 5792},
      {{"a progressive JPEG of 5792 x 5792",
        testbed::JpegWithScans(testbed::GreyJpeg(5792, 5792), testbed::JpegScans::kProgressive)},
       5792,
       5792},
  };
  for (const Within& c : cases) {
    SCOPED_TRACE(c.file.what);
    const double started = threadCpuSeconds();
    std::shared_ptr<UIImage> image = UIImage::imageWithData(c.file.bytes);
    const double spent = threadCpuSeconds() - started;
    if (c.small) {
      EXPECT_LT(spent, kSmallPictureGuard) << "CPU seconds";
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
  }
}

// A JPEG's scans each pass over every block of their components: a file whose scans repeat,
// or are many, asks for that work again and again from a few bytes each (an arithmetic-coded
// scan of zero blocks takes a few bytes whatever the picture's size). Such files are refused
// before their work is done, a progressive scan asking again for bits given already is refused
// as it comes, and pictures of usual scans decode: each row decodes or is refused within a tenth
// of a second of CPU time, on the plain build (the 2048 x 2048 pictures decode in 10 to 35 ms).
TEST(UIImageBounds, ScanWorkIsBoundedByThePicturesBlocks) {
  constexpr double kBound = 0.1;
  using testbed::JpegCoding;
  using testbed::JpegScans;
  using testbed::JpegWithScanRepeated;
  using testbed::JpegWithScans;
  const std::vector<uint8_t> grey = testbed::GreyJpeg(2048, 2048);
  const std::vector<uint8_t> progressive = JpegWithScans(grey, JpegScans::kProgressive);
  const std::vector<uint8_t> arithmetic =
      JpegWithScans(grey, JpegScans::kProgressive, JpegCoding::kArithmetic);
  struct Row {
    Case file;
    bool decodes;
  };
  const Row rows[] = {
      {{"libjpeg's progressive scans of 2048 x 2048", progressive}, true},
      {{"the same arithmetic-coded", arithmetic}, true},
      {{"one scan per component",
        JpegWithScans(grey, JpegScans::kOnePerComponent, JpegCoding::kArithmetic)},
       true},
      {{"the progressive file with its first AC scan repeated 1000 times",
        JpegWithScanRepeated(progressive, 1, 1000)},
       false},
      {{"with its last scan repeated 20 times", JpegWithScanRepeated(progressive, 9, 20)}, false},
      {{"with its last scan repeated twice", JpegWithScanRepeated(progressive, 9, 2)}, false},
      {{"the arithmetic-coded one with its DC scan repeated 1000 times",
        JpegWithScanRepeated(arithmetic, 0, 1000)},
       false},
      {{"the luma scan of one scan per component repeated 1000 times",
        JpegWithScanRepeated(
            JpegWithScans(grey, JpegScans::kOnePerComponent, JpegCoding::kArithmetic), 0, 1000)},
       false},
      {{"a valid progression of 576 scans at 1024 x 1024",
        JpegWithScans(testbed::GreyJpeg(1024, 1024), JpegScans::kEveryBitApart)},
       false},
      {{"libjpeg's progressive scans of 4096 x 4096, arithmetic-coded, the last repeated 1000 "
        "times",
        JpegWithScanRepeated(JpegWithScans(testbed::GreyJpeg(4096, 4096), JpegScans::kProgressive,
                                           JpegCoding::kArithmetic),
                             9, 1000)},
       false},
  };
  // The first decodes of a picture this size take fresh pages from the kernel (the allocator
  // maps the picture's memory, then grows its heap for it), and on a loaded machine their first
  // touch costs more than the decode (4000 pages, 0.1 s of the thread's time): decodes first,
  // untimed, until one takes no fresh page.
  constexpr int kMostWarmingDecodes = 5;
  for (int warming = 0; warming < kMostWarmingDecodes; ++warming) {
    if (minorPageFaults([&] { UIImage::imageWithData(progressive); }) == 0) break;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file.what);
    const double started = threadCpuSeconds();
    std::shared_ptr<UIImage> image = UIImage::imageWithData(row.file.bytes);
    const double spent = threadCpuSeconds() - started;
    std::printf("%-90s %7zu bytes %8.3f s %s\n", row.file.what, row.file.bytes.size(), spent,
                image ? "decoded" : "refused");
    EXPECT_EQ(image != nullptr, row.decodes);
    if (platform::test::kRealTimeFiguresMeasured) {
      EXPECT_LT(spent, kBound) << "CPU seconds";
    }
  }
}

}  // namespace
