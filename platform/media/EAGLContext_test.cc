/*
 * Checks which API a GL context accepts, how a drawn renderbuffer reaches a view's layer, and what
 * a process exit does to context set-ups. The picture test follows one path: storage taken from
 * the layer, drawing, presenting, then pixels read back from a snapshot of the window. The exit
 * test runs in a child process and judges it by its exit code and by the lines its set-up hook
 * prints to stderr.
 */
#include "platform/media/EAGLContext.h"

#include <GLES2/gl2.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/media/CAEAGLLayer.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace platform {
namespace {

// A view whose layer kind is the GL layer.
class GlView : public UIView {
 public:
  // The layer factory goes to the base constructor, so the view's layer is a CAEAGLLayer; the
  // static_cast in glLayer() relies on that.
  explicit GlView(CGRect frame) : UIView(frame, &GlView::layerClass) {}
  static std::unique_ptr<CALayer> layerClass(UIView& view) {
    return std::make_unique<CAEAGLLayer>(&view);
  }
  CAEAGLLayer& glLayer() { return static_cast<CAEAGLLayer&>(layer()); }
};

class EAGLContextTest : public uikit::test::ScreenTest {};

TEST_F(EAGLContextTest, OnlyOpenGlEs2) {
  EXPECT_EQ(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES1), nullptr);
  std::shared_ptr<EAGLContext> context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_NE(context, nullptr) << "Mesa's EGL has a device here";
  EXPECT_TRUE(EAGLContext::setCurrentContext(context));
  EXPECT_EQ(EAGLContext::currentContext(), context);
  // Starts as true, so the check passes only if the other thread wrote a refusal; join() comes
  // before the read.
  bool elsewhere = true;
  std::thread other([&] { elsewhere = EAGLContext::setCurrentContext(context); });
  other.join();
  EXPECT_FALSE(elsewhere) << "current on one thread at a time";
  EXPECT_TRUE(EAGLContext::setCurrentContext(nullptr));
  EXPECT_EQ(EAGLContext::currentContext(), nullptr);
}

TEST_F(EAGLContextTest, APresentedRenderbufferIsTheLayersPicture) {
  auto view = std::make_shared<GlView>(CGRectMake(10, 20, 64, 32));
  window->addSubview(view);
  std::shared_ptr<EAGLContext> context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(EAGLContext::setCurrentContext(context));
  GLuint framebuffer = 0;
  GLuint renderbuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &renderbuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER)) << "no storage from a layer yet";
  ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, &view->glLayer()));
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  GLint width = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(view->glLayer().presentedImage(), nullptr) << "nothing presented yet";

  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The top half green: GL's rows count from the bottom.
  glEnable(GL_SCISSOR_TEST);
  // Rows 16 to 31 from the bottom are the upper half of the 32-row picture; the red of the first
  // clear stays in rows 0 to 15.
  glScissor(0, 16, 64, 16);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));

  std::shared_ptr<UIImage> window_picture = uikit::Snapshot::imageOfView(*window);
  // The view sits at (10, 20), so window row 25 is its row 5, above the middle at 16, and window
  // row 45 is its row 25, below it. The mask leaves out the top byte and compares colour alone.
  EXPECT_EQ(window_picture->pixelAt(40, 25) & 0xFFFFFF, 0x00FF00u) << "top half";
  EXPECT_EQ(window_picture->pixelAt(40, 45) & 0xFFFFFF, 0xFF0000u) << "bottom half";
  ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, nullptr));
  EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER)) << "the layer let go";
  EAGLContext::setCurrentContext(nullptr);
}

// Mesa's teardown at the exit crashes a context's set-up under way on another thread: the exit
// waits for the set-up under way, and those queued after it do not start.
TEST(EAGLContextDeathTest, AnExitWaitsForTheSetUpUnderWayAndStartsNoOther) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::mutex lock;
        static std::condition_variable changed;
        static int begun = 0;
        EAGLContext::setSetUpHookForTest([] {
          // The count is copied under the lock, so each set-up prints its own number even when
          // hooks overlap.
          int number = 0;
          {
            std::lock_guard<std::mutex> hold(lock);
            number = ++begun;
            changed.notify_all();
          }
          std::fprintf(stderr, "set-up %d began\n", number);
          // A slow set-up: far longer than an exit that does not wait for it.
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          std::fprintf(stderr, "set-up %d ended\n", number);
        });
        for (int i = 0; i < 2; ++i) {
          // Two are queued so that a second can be waiting while the first runs. The wait below
          // holds the exit back until a set-up has begun; an earlier exit could leave nothing to
          // wait for.
          EAGLContext::initWithAPIOnMainQueue(kEAGLRenderingAPIOpenGLES2,
                                              [](std::shared_ptr<EAGLContext>) {});
        }
        {
          std::unique_lock<std::mutex> hold(lock);
          changed.wait(hold, [] { return begun > 0; });
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::HasSubstr("set-up 1 ended"),
                       ::testing::Not(::testing::HasSubstr("set-up 2 began"))));
}

}  // namespace
}  // namespace platform
