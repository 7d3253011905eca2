// Frames through a render module, its stream thread, the OpenGL channel and the display view
// (Mesa's GLES 2) into the window's picture, against a reference made with libyuv: the picture
// fitted into the view with its aspect ratio kept and black bars.

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/video_render/main/source/VideoRender.h"
#include "module/video_render/test/RenderTestSupport.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "system_wrappers/test/PlatformDrivenClock.h"
#include "testing/media/CommandOutput.h"

namespace tessaromedia {
namespace {

using namespace std::chrono_literals;
using test::I420Picture;

// The channel comes back as a signed int, so that two of them can be subtracted without wrapping.
// Shift 16 is red, 8 is green and 0 is blue.
int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// Ties a module's life to its scope, so a test that leaves early at a failed ASSERT still hands
// the module to DestroyVideoRender.
struct RenderDeleter {
  void operator()(VideoRender* module) const { VideoRender::DestroyVideoRender(module); }
};
using RenderPtr = std::unique_ptr<VideoRender, RenderDeleter>;

// The rectangle the display fits a picture into, in view pixels (as its fit computes it).
struct Quad {
  int x, y, width, height;
};

// Fills the view's shorter side first and derives the other from the picture's aspect ratio; if
// that overflows, the longer side is filled and the first one shrunk. Each step truncates to int,
// and these truncations decide which pixels count as bars. A 176x144 picture in a 320x480 view
// gives h = 320 * 144 / 176 = 261, so the quad is {0, 109, 320, 261}.
Quad FitOf(int viewWidth, int viewHeight, int pictureWidth, int pictureHeight) {
  int w;
  int h;
  if (viewWidth <= viewHeight) {
    w = viewWidth;
    h = static_cast<int>(w * (pictureHeight / static_cast<float>(pictureWidth)));
    if (h > viewHeight) {
      w = static_cast<int>(w * (viewHeight / static_cast<float>(h)));
      h = viewHeight;
    }
  } else {
    h = viewHeight;
    w = static_cast<int>(h * (pictureWidth / static_cast<float>(pictureHeight)));
    if (w > viewWidth) {
      // Scales by the already truncated w, not by the exact ratio. 1280x720 in 480x320 first gives
      // w = 568, then h = 320 * 480 / 568 = 270 and the quad {0, 25, 480, 270}.
      h = static_cast<int>(h * (viewWidth / static_cast<float>(w)));
      w = viewWidth;
    }
  }
  return {(viewWidth - w) / 2, (viewHeight - h) / 2, w, h};
}

// libyuv's ARGB of `picture` scaled into the quad of a black view.
std::vector<uint32_t> Reference(const I420Picture& picture, int viewWidth, int viewHeight) {
  std::vector<uint32_t> argb(static_cast<size_t>(picture.width) * picture.height);
  // libyuv's ARGB is a little-endian word, so each uint32_t reads as 0xAARRGGBB, the layout that
  // Channel's shifts expect. Strides are in bytes, hence the width times 4.
  libyuv::I420ToARGB(picture.Y(), picture.width, picture.U(), picture.ChromaWidth(), picture.V(),
                     picture.ChromaWidth(), reinterpret_cast<uint8_t*>(argb.data()),
                     picture.width * 4, picture.width, picture.height);
  const Quad quad = FitOf(viewWidth, viewHeight, picture.width, picture.height);
  std::vector<uint32_t> scaled(static_cast<size_t>(quad.width) * quad.height);
  libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(argb.data()), picture.width * 4, picture.width,
                    picture.height, reinterpret_cast<uint8_t*>(scaled.data()), quad.width * 4,
                    quad.width, quad.height, libyuv::kFilterBilinear);
  // The view starts as opaque black, which leaves the bars in place around the copied quad.
  std::vector<uint32_t> view(static_cast<size_t>(viewWidth) * viewHeight, 0xFF000000u);
  for (int row = 0; row < quad.height; ++row) {
    // Rows are copied one at a time because the quad's rows lie viewWidth apart in the view but
    // only quad.width apart in `scaled`.
    std::copy_n(scaled.begin() + static_cast<ptrdiff_t>(row) * quad.width, quad.width,
                view.begin() + static_cast<ptrdiff_t>(quad.y + row) * viewWidth + quad.x);
  }
  return view;
}

// Holds the steps the tests share: Open makes a running module on a view, Show pushes one picture
// through it, Pixels reads back what the view displays. Time moves by hand through clock_, so a
// draw that waits for the display link needs an explicit advance.
class VideoRenderToPng : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    UIApplication::sharedApplication()->becomeActive();
  }

  // A render module on `view` with stream 1 started.
  RenderPtr Open(const std::shared_ptr<UIView>& view, VideoRenderCallback** sink) {
    // The module gets a bare pointer to the view, so the caller must keep the view alive longer
    // than the module; the tests declare the view first for that reason. next_ gives each module
    // of a test its own id.
    RenderPtr module(
        VideoRender::CreateVideoRender(next_++, view.get(), false, kRenderDefault, mediaClock_));
    *sink = module->AddIncomingRenderStream(1, 2, 0, 0, 1, 1);
    // EXPECT is used here because ASSERT would return without a value, which a function returning
    // RenderPtr cannot do.
    EXPECT_NE(*sink, nullptr);
    EXPECT_EQ(module->StartRender(1), 0);
    // The display is made apart (its GL set-up off the main thread) and put into the view.
    EXPECT_TRUE(runUntil([&] { return !view->subviews().empty(); }));
    // The first draw makes the view's storage and fresh, empty picture slots.
    clock_.advanceAndRun(70ms);
    return module;
  }
  // Gives `picture` to the stream and waits until it was shown and drawn.
  void Show(VideoRender& module, VideoRenderCallback& sink, const I420Picture& picture) {
    // CopyFrame takes only the bytes and their count, so the picture's size has to be set
    // separately.
    VideoFrame frame;
    frame.CopyFrame(static_cast<uint32_t>(picture.bytes.size()), picture.bytes.data());
    frame.SetWidth(picture.width);
    frame.SetHeight(picture.height);
    // The render time also serves as the frame's mark: the wait below ends once the last rendered
    // frame carries it. A frame with the same time as the one before it would end the wait too
    // early.
    const int64_t renderTime = mediaClock_.MillisecondTimestamp();
    frame.SetRenderTime(renderTime);
    ASSERT_EQ(sink.RenderFrame(1, frame), 0);
    VideoFrame last;
    ASSERT_TRUE(runUntil([&] {
      module.GetLastRenderedFrame(1, last);
      return last.RenderTimeMs() == renderTime;
    }));
    clock_.advanceAndRun(70ms);  // the display link's next draw
  }
  // Returns the pixels row by row without padding. The tests index the result with the view's
  // width in points, which requires a snapshot of one pixel per point.
  std::vector<uint32_t> Pixels(UIView& view) {
    std::shared_ptr<UIImage> image = platform::uikit::Snapshot::imageOfView(view);
    std::vector<uint32_t> pixels(static_cast<size_t>(image->pixelWidth()) * image->pixelHeight());
    for (int64_t y = 0; y < image->pixelHeight(); ++y) {
      for (int64_t x = 0; x < image->pixelWidth(); ++x) {
        pixels[static_cast<size_t>(y * image->pixelWidth() + x)] = image->pixelAt(x, y);
      }
    }
    return pixels;
  }

  // Declared before mediaClock_, so it is constructed first and destroyed last. Both outlive the
  // modules, which are locals of the test bodies.
  platform::test::ScopedManualClock clock_;
  test::PlatformDrivenClock mediaClock_;
  int32_t next_ = 10;
};

// Measures only the pixels inside `quad`, over red, green and blue together; alpha is left out.
// Both pictures must be viewWidth wide, and the quad must lie within them and not be empty, since
// the mean divides by the sample count.
double QuadPsnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int viewWidth,
                const Quad& quad) {
  double squares = 0;
  int64_t count = 0;
  for (int row = quad.y; row < quad.y + quad.height; ++row) {
    for (int x = quad.x; x < quad.x + quad.width; ++x) {
      const uint32_t p = a[static_cast<size_t>(row) * viewWidth + x];
      const uint32_t q = b[static_cast<size_t>(row) * viewWidth + x];
      for (int shift : {16, 8, 0}) {
        const double d = Channel(p, shift) - Channel(q, shift);
        squares += d * d;
        ++count;
      }
    }
  }
  const double mse = squares / static_cast<double>(count);
  // Equal pictures would divide by zero, so they get 99 dB. The 30 dB asked for by the fitting
  // test is a mean square error of 65025 / 1000, about 65, or roughly 8 levels per channel.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One module per view shape shows all five pictures in turn, so the stream also changes its
// picture size while running.
TEST_F(VideoRenderToPng, PicturesFitTheViewWithBlackBars) {
  const std::pair<int, int> pictures[] = {
      {176, 144}, {352, 288}, {640, 480}, {1280, 720}, {161, 121}};
  // The two shapes take the two branches of FitOf. In the wide view only 1280x720 is too wide at
  // full height and gets bars above and below; the other four get them left and right.
  const std::pair<int, int> views[] = {{320, 480}, {480, 320}};
  for (auto [viewWidth, viewHeight] : views) {
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, viewWidth, viewHeight));
    window->addSubview(parent);
    VideoRenderCallback* sink = nullptr;
    RenderPtr module = Open(parent, &sink);
    for (auto [width, height] : pictures) {
      const std::string name = std::to_string(width) + "x" + std::to_string(height) + "-in-" +
                               std::to_string(viewWidth) + "x" + std::to_string(viewHeight);
      SCOPED_TRACE(name);
      const I420Picture picture = test::MovingSoftShape(width, height, 2);
      Show(*module, *sink, picture);
      const std::string png = artifactPath(name + ".png");
      ASSERT_TRUE(platform::uikit::Snapshot::writePNG(*parent, png));
      const std::vector<uint32_t> shown = Pixels(*parent);
      const std::vector<uint32_t> reference = Reference(picture, viewWidth, viewHeight);
      const Quad quad = FitOf(viewWidth, viewHeight, width, height);
      // The quad's edge pixels are blended; compare inside them.
      const Quad inside{quad.x + 2, quad.y + 2, quad.width - 4, quad.height - 4};
      const double psnr = QuadPsnr(shown, reference, viewWidth, inside);
      std::printf("%s: %.1f dB in the quad\n", name.c_str(), psnr);
      EXPECT_GE(psnr, 30.0);
      // Counted over the whole view and checked once, so a wrong fit gives a single failure with
      // the number of stray pixels.
      int litBarPixels = 0;
      for (int row = 0; row < viewHeight; ++row) {
        for (int x = 0; x < viewWidth; ++x) {
          // The quad is widened by one pixel on each side to spare its blended edge. For 640x480
          // in 480x320 the quad starts at x = 27 and is 426 wide, so columns 26 to 453 are exempt
          // and the others must be black.
          const bool inQuad = x >= quad.x - 1 && x <= quad.x + quad.width && row >= quad.y - 1 &&
                              row <= quad.y + quad.height;
          if (!inQuad && (shown[static_cast<size_t>(row) * viewWidth + x] & 0xFFFFFF) != 0) {
            ++litBarPixels;
          }
        }
      }
      EXPECT_EQ(litBarPixels, 0) << "the bars are black";
      // Checked only where ffprobe is installed. The PNG must have the view's size, not the
      // picture's: "png,320,480" for each picture in the tall view.
      if (testbed::ProgramPresent("ffprobe")) {
        EXPECT_EQ(testbed::CommandOutput("ffprobe -v error -show_entries stream=codec_name,width,"
                                         "height -of csv=p=0 " +
                                         png),
                  "png," + std::to_string(viewWidth) + "," + std::to_string(viewHeight) + "\n");
      }
    }
    // The module is stopped and the run loop drained while the view is still in the window; the
    // view is taken out before the next shape's turn.
    ASSERT_EQ(module->StopRender(1), 0);
    drainRunLoop();
    parent->removeFromSuperview();
  }
}

TEST_F(VideoRenderToPng, FlatPatchesKeepTheShaderColourAndMirroringFlips) {
  auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
  window->addSubview(parent);
  VideoRenderCallback* sink = nullptr;
  RenderPtr module = Open(parent, &sink);
  struct Patch {
    uint8_t y, u, v;
  };
  // Three strong colours and a mid grey. With U and V swapped, the first patch would turn from red
  // to blue, which the grey one could not reveal.
  for (const Patch patch :
       {Patch{81, 90, 240}, Patch{145, 54, 34}, Patch{41, 240, 110}, Patch{128, 128, 128}}) {
    I420Picture picture(161, 121, patch.y, patch.u, patch.v);
    Show(*module, *sink, picture);
    const std::vector<uint32_t> shown = Pixels(*parent);
    // Index 240 * 320 + 160 is the view's centre. A 161x121 picture covers rows 120 to 359 there,
    // so the sample is far from the bars and blended edges.
    EXPECT_TRUE(
        test::NearColour(shown[240 * 320 + 160], test::ShaderColour(patch.y, patch.u, patch.v), 3))
        << std::hex << shown[240 * 320 + 160];
  }
  // Left half dark, right half bright; mirrored left to right it shows the other way round.
  I420Picture halves(160, 120, 30);
  for (int row = 0; row < 120; ++row) {
    for (int x = 80; x < 160; ++x) halves.YAt(x, row) = 220;
  }
  // The last two flags pick the direction: false, true swaps left and right, while true, false,
  // used further down, turns the picture upside down.
  ASSERT_EQ(module->MirrorRenderStream(1, true, false, true), 0);
  Show(*module, *sink, halves);
  std::vector<uint32_t> shown = Pixels(*parent);
  // By ShaderColour's formula luma 30 gives about 16 and luma 220 about 238, so the limits 60 and
  // 150 tell the halves apart with room to spare. Columns 40 and 280 lie in the left and right
  // quarter.
  EXPECT_GT(Channel(shown[240 * 320 + 40], 8), 150) << "bright on the left";
  EXPECT_LT(Channel(shown[240 * 320 + 280], 8), 60);
  ASSERT_EQ(module->MirrorRenderStream(1, true, true, false), 0);
  I420Picture top(160, 120, 30);
  for (int row = 0; row < 60; ++row) {
    for (int x = 0; x < 160; ++x) top.YAt(x, row) = 220;
  }
  Show(*module, *sink, top);
  shown = Pixels(*parent);
  // The quad's middle is row 240, so rows 200 and 280 fall on either side of it. `top` is uniform
  // across its width, so a left-to-right flip could not produce this result.
  EXPECT_LT(Channel(shown[200 * 320 + 160], 8), 60) << "the bright top turned to the bottom";
  EXPECT_GT(Channel(shown[280 * 320 + 160], 8), 150);
  ASSERT_EQ(module->StopRender(1), 0);
  drainRunLoop();
}

TEST_F(VideoRenderToPng, ThreeModulesInOneWindow) {
  // The remote party full screen, the own preview at a quarter size above it, a member beside.
  auto remote = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
  auto preview = std::make_shared<UIView>(CGRectMake(240, 0, 80, 120));
  auto member = std::make_shared<UIView>(CGRectMake(0, 0, 80, 120));
  window->addSubview(remote);
  window->addSubview(preview);
  window->addSubview(member);
  struct Party {
    std::shared_ptr<UIView> view;
    I420Picture picture;
    RenderPtr module;
    VideoRenderCallback* sink = nullptr;
  };
  // The pictures are 2:3, as are all three views, so each fills its view without bars and any
  // inner point shows the party's colour.
  Party parties[] = {{remote, I420Picture(160, 240, 81, 90, 240), nullptr},
                     {preview, I420Picture(160, 240, 145, 54, 34), nullptr},
                     {member, I420Picture(160, 240, 41, 240, 110), nullptr}};
  // All three modules are running before the first picture is shown, so the snapshot has to hold
  // the output of three live channels at once.
  for (Party& party : parties) party.module = Open(party.view, &party.sink);
  for (Party& party : parties) Show(*party.module, *party.sink, party.picture);
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("three.png")));
  const std::vector<uint32_t> shown = Pixels(*window);
  const int windowWidth = static_cast<int>(window->bounds().size.width);
  auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * windowWidth + x]; };
  // The point (160, 300) lies below both small views; (280, 60) and (40, 60) are the centres of
  // the preview and the member, where the remote picture must be covered.
  EXPECT_TRUE(test::NearColour(at(160, 300), test::ShaderColour(81, 90, 240), 3))
      << std::hex << at(160, 300);
  EXPECT_TRUE(test::NearColour(at(280, 60), test::ShaderColour(145, 54, 34), 3))
      << std::hex << at(280, 60);
  EXPECT_TRUE(test::NearColour(at(40, 60), test::ShaderColour(41, 240, 110), 3))
      << std::hex << at(40, 60);
  for (Party& party : parties) ASSERT_EQ(party.module->StopRender(1), 0);
  drainRunLoop();
}

}  // namespace
}  // namespace tessaromedia
