/*
 * Runs the display against a real GL context that draws into an offscreen renderbuffer. Each test
 * gives the display a picture, draws it, and then checks the geometry snapshot, a pixel read back
 * from the renderbuffer, or the recorded traces. The fixture keeps the context current for its
 * whole life, and a display created beside it relies on that context too.
 */
#include "module/video_render/main/source/ios/opengles_display.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "module/video_render/test/RenderTestSupport.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/media/EAGLContext.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

using test::I420Picture;

// A current GL context drawing into an RGBA renderbuffer of the view's size, with a display
// record initialised for that size.
class GlDisplay {
 public:
  GlDisplay(int width, int height) : width_(width), height_(height) {
    context_ = platform::EAGLContext::initWithAPI(platform::kEAGLRenderingAPIOpenGLES2);
    // Without a context the display stays null and ready() is false, so each test asserts ready()
    // before it draws.
    if (!context_ || !platform::EAGLContext::setCurrentContext(context_)) return;
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
    display_ = ogl_display_new();
    ogl_display_init(display_, width, height);
  }
  ~GlDisplay() {
    if (display_ != nullptr) {
      // Textures and program are deleted while the context is still current; only then are the
      // record freed and the context released.
      ogl_display_uninit(display_, true);
      ogl_display_free(display_);
    }
    glDeleteRenderbuffers(1, &renderbuffer_);
    glDeleteFramebuffers(1, &framebuffer_);
    platform::EAGLContext::setCurrentContext(nullptr);
  }
  bool ready() const { return display_ != nullptr; }
  opengles_display* display() { return display_; }

  void Show(const I420Picture& picture, int orientation = 0) {
    ogl_display_set_yuv(display_,
                        {picture.bytes.data(), static_cast<int32_t>(picture.bytes.size()),
                         picture.width, picture.height},
                        0);
    ogl_display_render(display_, orientation);
    // Waits until GL has finished drawing before the caller looks at the result.
    glFinish();
  }
  // The pixel at (x, y) from the top-left, as 0xRRGGBB.
  uint32_t Pixel(int x, int y) const {
    uint8_t rgba[4] = {};
    // GL counts rows from the bottom, so y is flipped: in a view 64 high, row 32 from the top is
    // row 31 for GL.
    glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return static_cast<uint32_t>(rgba[0]) << 16 | rgba[1] << 8 | rgba[2];
  }

 private:
  int width_;
  int height_;
  std::shared_ptr<platform::EAGLContext> context_;
  GLuint framebuffer_ = 0;
  GLuint renderbuffer_ = 0;
  opengles_display* display_ = nullptr;
};

TEST(opengles_display, FitsThePictureKeepingItsShape) {
  struct Case {
    const char* what;
    int viewWidth, viewHeight, pictureWidth, pictureHeight, orientation;
    float left, right, bottom, top;
  };
  // The expected edges are fractions of the fitted sides. In the first case 640 x 480 becomes 320
  // x 240, and 240 of 480 centred on 0 runs from -0.25 to 0.25. In the last case drawing returns
  // before the snapshot is written, so the quad keeps its initial zeros.
  const Case cases[] = {
      {"640x480 in a 320x480 view: full width, half height", 320, 480, 640, 480, 0, -0.5f, 0.5f,
       -0.25f, 0.25f},
      {"480x640 in a 320x480 view: 320 x 426", 320, 480, 480, 640, 0, -0.5f, 0.5f, -213.0f / 480,
       213.0f / 480},
      {"640x480 in a 480x320 view: 426 x 320", 480, 320, 640, 480, 0, -213.0f / 480, 213.0f / 480,
       -0.5f, 0.5f},
      {"turned a quarter: fitted in the exchanged sides, as in a 480x320 view", 320, 480, 640, 480,
       90, -213.0f / 480, 213.0f / 480, -0.5f, 0.5f},
      {"a view of no size: nothing to fit into, no quad", 0, 0, 640, 480, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlDisplay gl(c.viewWidth, c.viewHeight);
    ASSERT_TRUE(gl.ready());
    gl.Show(test::Gradient(c.pictureWidth, c.pictureHeight), c.orientation);
    const ogl_display_state state = ogl_display_state_for_test(gl.display());
    // The corners are stored as x, y pairs, so 0 and 2 are the left and right x, 1 is the bottom y
    // and 5 the y of the top left corner.
    EXPECT_FLOAT_EQ(state.quad[0], c.left);
    EXPECT_FLOAT_EQ(state.quad[2], c.right);
    EXPECT_FLOAT_EQ(state.quad[1], c.bottom);
    EXPECT_FLOAT_EQ(state.quad[5], c.top);
  }
}

TEST(opengles_display, TexturesArePowersOfTwo) {
  GlDisplay gl(320, 480);
  ASSERT_TRUE(gl.ready());
  gl.Show(test::Gradient(176, 144), 90);
  const ogl_display_state state = ogl_display_state_for_test(gl.display());
  EXPECT_EQ(state.allocatedWidth, 256);
  EXPECT_EQ(state.allocatedHeight, 256);
  // 176 and 144 both round up to 256, and the divisor is one more than that.
  EXPECT_FLOAT_EQ(state.uvx, 176.0f / 257);
  EXPECT_FLOAT_EQ(state.uvy, 144.0f / 257);
  // A quarter turn computed with the display's own 6.28314; the result differs from pi / 2 by more
  // than EXPECT_FLOAT_EQ tolerates.
  EXPECT_FLOAT_EQ(state.rotation, 1.570785f);
}

TEST(opengles_display, FlatPicturesOfEverySizeDrawTheShaderColour) {
  // Odd widths upload rows that are not 4-byte aligned; chroma of ((w + 1) / 2) columns.
  for (auto [width, height] : {std::pair{3, 3}, std::pair{161, 121}, std::pair{176, 144}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    GlDisplay gl(64, 64);
    ASSERT_TRUE(gl.ready());
    // Each plane holds a single value, so the expected colour does not depend on where the shader
    // samples. A wrong plane offset or row length would mix other values in.
    I420Picture picture(width, height, 100, 90, 170);
    gl.Show(picture);
    // The centre pixel lies inside the fitted quad for all three shapes; the margin of 3 leaves
    // room for rounding.
    EXPECT_TRUE(test::NearColour(gl.Pixel(32, 32), test::ShaderColour(100, 90, 170), 3))
        << std::hex << gl.Pixel(32, 32) << " against " << test::ShaderColour(100, 90, 170);
  }
}

TEST(opengles_display, RefusesShortPicturesAndSkipsEmptyOnes) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  // Never initialised, so it has no slots and no GL resources and can be freed directly.
  opengles_display* unready = ogl_display_new();
  // A picture given before the slots exist only raises the new-picture flag; the fresh empty
  // slot of 0 x 0 is then not uploaded.
  const I420Picture picture(4, 4, 80);
  // 4 x 4 needs 16 + 4 + 4 = 24 bytes, so this picture passes the size check.
  ogl_display_set_yuv(unready, {picture.bytes.data(), 24, 4, 4}, 0);
  // Supplies the current context that the second display below needs for its own initialisation
  // and drawing.
  GlDisplay gl(16, 16);
  ASSERT_TRUE(gl.ready());
  ogl_display_free(unready);

  opengles_display* display = ogl_display_new();
  ogl_display_set_yuv(display, {picture.bytes.data(), 24, 4, 4}, 0);
  ogl_display_init(display, 16, 16);
  ogl_display_render(display, 0);
  // The raised flag makes the draw try the empty slot, which traces the size once and lowers the
  // flag.
  EXPECT_EQ(traces.CountEndingWith("Incoherent image size: 0x0\n"), 1);

  // 3 x 3 needs 17 bytes: 13 are refused, the display keeps what it had.
  const I420Picture small(3, 3, 200, 128, 128);
  ogl_display_set_yuv(display, {small.bytes.data(), 13, 3, 3}, 0);
  ogl_display_render(display, 0);
  // The refused picture did not raise the flag, so this draw attempts no upload and the count
  // stays at 1.
  EXPECT_EQ(traces.CountEndingWith("Incoherent image size: 0x0\n"), 1) << "nothing new uploaded";
  ogl_display_uninit(display, true);
  ogl_display_free(display);
  // A null display is reported by name in the trace and otherwise ignored.
  ogl_display_set_yuv(nullptr, {picture.bytes.data(), 24, 4, 4}, 0);
  EXPECT_EQ(traces.CountEndingWith("ogl_display_set_yuv called with null struct opengles_display"),
            1);
}

}  // namespace
}  // namespace tessaromedia
