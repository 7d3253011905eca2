#include "module/video_render/main/source/ios/ECIOSDisplay.h"

#include <gtest/gtest.h>

#include <chrono>

#include "module/video_render/main/source/ios/opengles_display.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/media/CAEAGLLayer.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace tessaromedia {
namespace {

using namespace std::chrono_literals;

// The parent is built at the size of the display, 320 by 480, so pixel positions in the tests are
// the same in both. setImageView only names the parent; the start puts the display into it.
class ECIOSDisplayTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Nothing is drawn in the background, as a later test checks, so the application must be
    // active before any refresh counts.
    UIApplication::sharedApplication()->becomeActive();
    parent = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    display = ECIOSDisplay::initWithFrame(CGRectMake(0, 0, 320, 480));
    display->setImageView(parent);
  }
  void TearDown() override {
    // The display is null here when a test has released it. A stop after a stop does nothing, so
    // tests may leave the view in either state.
    if (display) display->stopRendering(nullptr);
    display.reset();
    ScreenTest::TearDown();
  }

  // Declared before the views, so it is constructed before them and destroyed after them.
  platform::test::ScopedManualClock clock;
  std::shared_ptr<UIView> parent;
  std::shared_ptr<ECIOSDisplay> display;
};

// The presented image is read from a GL layer, so the display must bring its own layer kind, while
// a plain UIView must not have it.
TEST_F(ECIOSDisplayTest, NamesItsLayerKind) {
  EXPECT_NE(dynamic_cast<platform::CAEAGLLayer*>(&display->layer()), nullptr);
  EXPECT_EQ(dynamic_cast<platform::CAEAGLLayer*>(&parent->layer()), nullptr);
}

// A start puts the display into its parent and a stop takes it out again. The second start and the
// second stop check that both may be repeated.
TEST_F(ECIOSDisplayTest, StartsOnceInsideAWindow) {
  window->addSubview(parent);
  display->startRendering(nullptr);
  EXPECT_EQ(display->superview(), parent);
  EXPECT_TRUE(display->displayLinkForTest());
  display->startRendering(nullptr);
  EXPECT_TRUE(display->animatingForTest());
  display->stopRendering(nullptr);
  EXPECT_FALSE(display->animatingForTest());
  EXPECT_FALSE(display->displayLinkForTest());
  EXPECT_EQ(display->superview(), nullptr);
  display->stopRendering(nullptr);  // nothing happens
  EXPECT_FALSE(display->animatingForTest());
}

// The display link is sought at the start only: moving the parent into a window later does not add
// one, and neither does a second start while animating. A stop followed by a start does.
TEST_F(ECIOSDisplayTest, OutsideAWindowAnimatesWithoutADisplayLink) {
  display->startRendering(nullptr);
  EXPECT_TRUE(display->animatingForTest());
  EXPECT_FALSE(display->displayLinkForTest()) << "no window, no screen";
  window->addSubview(parent);
  display->startRendering(nullptr);
  EXPECT_FALSE(display->displayLinkForTest()) << "a second start does nothing";
  display->stopRendering(nullptr);
  window->addSubview(parent);
  display->startRendering(nullptr);
  EXPECT_TRUE(display->displayLinkForTest());
}

// Ownership runs from parent to display. The test gives up its own pointer first, then the parent,
// and the weak pointer shows which of the two releases ends the display.
TEST_F(ECIOSDisplayTest, AStartedViewGoesWithTheViewItIsIn) {
  window->addSubview(parent);
  display->startRendering(nullptr);
  ASSERT_TRUE(display->displayLinkForTest());
  const std::weak_ptr<ECIOSDisplay> started = display;
  display.reset();
  EXPECT_FALSE(started.expired()) << "its parent holds it";
  parent->removeFromSuperview();
  parent.reset();
  EXPECT_TRUE(started.expired())
      << "neither its display link nor the view it was put into keeps it";
}

// Fifteen draws a second are about 66.7 ms apart, so each step of 70 ms takes in one draw.
TEST_F(ECIOSDisplayTest, DrawsTheLatestPictureFifteenTimesASecond) {
  window->addSubview(parent);
  display->startRendering(nullptr);
  // The first draw makes the storage and fresh, empty picture slots; pictures come after it.
  clock.advanceAndRun(70ms);
  const test::I420Picture red(64, 48, 81, 90, 240);
  ogl_display_set_yuv(display->helper,
                      {red.bytes.data(), static_cast<int32_t>(red.bytes.size()), 64, 48}, 0);
  clock.advanceAndRun(70ms);  // the fourth refresh
  std::shared_ptr<UIImage> shown = display->glLayer().presentedImage();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->pixelWidth(), 320);
  const uint32_t middle = shown->pixelAt(160, 240);
  EXPECT_GT((middle >> 16) & 0xFF, 200u) << std::hex << middle;
  // A 64 by 48 picture fitted into 320 by 480 becomes 320 by 240 and leaves bars of (480 - 240) /
  // 2 = 120 rows, so row 10 is in the upper bar and row 240 in the picture.
  EXPECT_EQ(shown->pixelAt(160, 10) & 0xFFFFFF, 0u) << "a black bar above";
  std::shared_ptr<UIImage> snapshot = platform::uikit::Snapshot::imageOfView(*window);
  EXPECT_EQ(snapshot->pixelAt(160, 240), middle) << "the window shows the presented picture";

  UIApplication::sharedApplication()->enterBackground();
  const test::I420Picture blue(64, 48, 41, 240, 110);
  ogl_display_set_yuv(display->helper,
                      {blue.bytes.data(), static_cast<int32_t>(blue.bytes.size()), 64, 48}, 0);
  // 200 ms would take in about three draws, so an unchanged middle pixel shows that the waiting
  // blue picture was held back.
  clock.advanceAndRun(200ms);
  EXPECT_EQ(display->glLayer().presentedImage()->pixelAt(160, 240), middle)
      << "nothing is drawn in the background";
}

// The display is drawn in software here: a refresh draws only when it would change what is
// presented (a new picture, new storage, a start after a stop).
TEST_F(ECIOSDisplayTest, RefreshesDrawOnlyWhatChanged) {
  window->addSubview(parent);
  display->startRendering(nullptr);
  clock.advanceAndRun(70ms);
  EXPECT_EQ(display->rendersForTest(), 1) << "the first refresh draws the new storage";
  // Long enough for several refreshes, so a draw made without need would raise the count.
  clock.advanceAndRun(200ms);
  EXPECT_EQ(display->rendersForTest(), 1) << "nothing new";

  const test::I420Picture red(64, 48, 81, 90, 240);
  const ogl_display_picture picture{red.bytes.data(), static_cast<int32_t>(red.bytes.size()), 64,
                                    48};
  ogl_display_set_yuv(display->helper, picture, 0);
  clock.advanceAndRun(70ms);
  EXPECT_EQ(display->rendersForTest(), 2);
  const uint32_t middle = display->glLayer().presentedImage()->pixelAt(160, 240);
  EXPECT_GT((middle >> 16) & 0xFF, 200u) << std::hex << middle;
  clock.advanceAndRun(200ms);
  EXPECT_EQ(display->rendersForTest(), 2) << "the same picture stands";
  EXPECT_EQ(display->glLayer().presentedImage()->pixelAt(160, 240), middle);

  ogl_display_set_yuv(display->helper, picture, 0);
  clock.advanceAndRun(70ms);
  EXPECT_EQ(display->rendersForTest(), 3) << "a picture set again is drawn again";

  // The new frame halves both sides, which moves the middle from (160, 240) to (80, 120). The
  // slots start empty again, so the picture is set once more before the colour is checked.
  display->setFrame(CGRectMake(0, 0, 160, 240));
  clock.advanceAndRun(70ms);
  EXPECT_EQ(display->rendersForTest(), 4) << "new storage, fresh picture slots";
  EXPECT_EQ(display->glLayer().presentedImage()->pixelWidth(), 160);

  ogl_display_set_yuv(display->helper, picture, 0);
  clock.advanceAndRun(70ms);
  display->stopRendering(nullptr);
  EXPECT_EQ(display->glLayer().presentedImage()->pixelAt(80, 120) & 0xFFFFFF, 0u)
      << "a stopped view is cleared";
  // Read after the stop, so that only draws made by the restart are compared.
  const int rendersBeforeRestart = display->rendersForTest();
  window->addSubview(parent);
  display->startRendering(nullptr);
  clock.advanceAndRun(70ms);
  EXPECT_EQ(display->rendersForTest(), rendersBeforeRestart + 1)
      << "a restarted view draws its kept picture over the clearing";
  EXPECT_GT((display->glLayer().presentedImage()->pixelAt(80, 120) >> 16) & 0xFF, 200u);
}

}  // namespace
}  // namespace tessaromedia
