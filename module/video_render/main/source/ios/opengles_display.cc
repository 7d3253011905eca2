/*
 * Keeps the latest I420 picture of each of two slots and draws a slot as a textured quad with
 * OpenGL ES 2. Setting a picture copies its bytes under the mutex and raises the slot's flag; the
 * next draw of that slot uploads the planes into three luminance textures, lowers the flag, fits a
 * quad to the view and lets the fragment shader turn YUV into RGB. Initialisation must come first,
 * since it creates the slots, textures and program, and the GL context has to be current for it,
 * for drawing and for freeing GL resources. Texture sizes, texture extents and picture sizes stay
 * in the record between draws, so a redraw without a new picture reuses the last upload.
 */
#include "module/video_render/main/source/ios/opengles_display.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "module/videojpegyuv/source/YuvHelpers.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr int kSlots = 2;
// Bounds the loop in CheckGlErrors, which would otherwise spin for as long as glGetError kept
// reporting an error.
constexpr int kMaxGlErrors = 10;
constexpr float kTwoPi = 6.28314f;  // as the rotation has always been computed
// The three texture entries must stay adjacent and in Y, U, V order: upload and drawing reach them
// as kTextureY + plane, with plane also serving as the texture unit.
enum Uniform { kProjMatrix, kRotation, kTextureY, kTextureU, kTextureV, kUniformCount };
enum Attribute { kPosition = 0, kUv = 1 };

// The rotation is applied before the projection, in the quad's own units, where the drawn part of
// the view spans -0.5 to 0.5 on both axes. The mat3 is given column by column, so a positive angle
// turns the quad counter-clockwise.
constexpr const char* kVertexShader = R"(
attribute vec2 position;
attribute vec2 uv;
uniform mat4 proj_matrix;
uniform float rotation;
varying vec2 uvVarying;

void main() {
  mat3 rot = mat3(vec3(cos(rotation), sin(rotation), 0.0),
                  vec3(-sin(rotation), cos(rotation), 0.0),
                  vec3(0.0, 0.0, 1.0));
  gl_Position = proj_matrix * vec4(rot * vec3(position.xy, 0.0), 1.0);
  uvVarying = uv;
}
)";

// A luminance texture returns its sample in .r. Luma is offset by 0.0625 and stretched, and chroma
// is centred on 0.5, so a sample of (0.0625, 0.5, 0.5) comes out black. The clamps are needed
// because many YUV triples fall outside the RGB cube.
constexpr const char* kFragmentShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D t_texture_y;
uniform sampler2D t_texture_u;
uniform sampler2D t_texture_v;
varying vec2 uvVarying;

void main() {
  float y = 1.16438355 * (texture2D(t_texture_y, uvVarying).r - 0.0625);
  float u = texture2D(t_texture_u, uvVarying).r - 0.5;
  float v = texture2D(t_texture_v, uvVarying).r - 0.5;
  gl_FragColor = vec4(clamp(y + 1.596 * v, 0.0, 1.0),
                      clamp(y - 0.391 * u - 0.813 * v, 0.0, 1.0),
                      clamp(y + 2.018 * u, 0.0, 1.0),
                      1.0);
}
)";

// One slot's copy of a picture: Y, U and V planes back to back without padding. A size of 0 x 0
// marks a slot that has been created but not yet filled, and UpdateTexturesWithLatestPicture
// refuses to upload it.
struct Picture {
  std::vector<uint8_t> data;
  int32_t width = 0;
  int32_t height = 0;
};

// Drains the pending GL errors, since glGetError hands back one flag per call. The number in the
// trace counts down, so the first error after a call shows as [10] and the next as [ 9]. Each
// break leaves the switch and not the loop; the loop ends at GL_NO_ERROR or after kMaxGlErrors
// rounds.
void CheckGlErrors(const char* context) {
  for (int i = kMaxGlErrors; i > 0; --i) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    switch (error) {
      case GL_INVALID_ENUM:
        Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "[%2d]GL error: '%s' -> GL_INVALID_ENUM\n",
                   i, context);
        break;
      case GL_INVALID_VALUE:
        Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "[%2d]GL error: '%s' -> GL_INVALID_VALUE\n",
                   i, context);
        break;
      case GL_INVALID_OPERATION:
        Trace::Add(kLevelInfo, kModuleVideoRenderer, 0,
                   "[%2d]GL error: '%s' -> GL_INVALID_OPERATION\n", i, context);
        break;
      case GL_OUT_OF_MEMORY:
        Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "[%2d]GL error: '%s' -> GL_OUT_OF_MEMORY\n",
                   i, context);
        break;
      case GL_INVALID_FRAMEBUFFER_OPERATION:
        Trace::Add(kLevelInfo, kModuleVideoRenderer, 0,
                   "[%2d]GL error: '%s' -> GL_INVALID_FRAMEBUFFER_OPERATION\n", i, context);
        break;
      default:
        Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "[%2d]GL error: '%s' -> %x\n", i, context,
                   error);
        break;
    }
  }
}

// Runs the call and then traces its errors together with the call's source text. It expands to two
// statements, so as the body of an if or a loop it needs braces.
#define GL_OPERATION(call) \
  call;                    \
  CheckGlErrors(#call)

// On a compile failure the shader object is already deleted when this returns false, so the caller
// has to clean up only the other objects it made.
bool CompileShader(GLuint* shader, GLenum type, const char* source) {
  if (source == nullptr) {
    Trace::Add(kLevelError, kModuleVideoRenderer, 0, "Failed to load vertex shader");
    return false;
  }
  *shader = glCreateShader(type);
  GL_OPERATION(glShaderSource(*shader, 1, &source, nullptr));
  GL_OPERATION(glCompileShader(*shader));
  GLint logLength = 0;
  glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &logLength);
  // The length counts the terminating zero, so 1 means an empty log. A log can also hold mere
  // warnings, which is why the compile status below, and not the log, decides success.
  if (logLength > 1) {
    std::vector<char> log(static_cast<size_t>(logLength));
    glGetShaderInfoLog(*shader, logLength, &logLength, log.data());
    Trace::Add(kLevelError, kModuleVideoRenderer, 0, "Shader compile log:\n%s", log.data());
  }
  GLint status = 0;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
  if (status == 0) {
    Trace::Add(kLevelError, kModuleVideoRenderer, 0, "Failed to compile shader\n");
    glDeleteShader(*shader);
    return false;
  }
  return true;
}

bool LinkProgram(GLuint program) {
  GL_OPERATION(glLinkProgram(program));
  GLint logLength = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 1) {
    std::vector<char> log(static_cast<size_t>(logLength));
    glGetProgramInfoLog(program, logLength, &logLength, log.data());
    Trace::Add(kLevelError, kModuleVideoRenderer, 0, "Program link log:\n%s", log.data());
  }
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status == 0) {
    Trace::Add(kLevelError, kModuleVideoRenderer, 0, "Failed to link program %d",
               static_cast<int>(program));
    return false;
  }
  return true;
}

// Builds the program in the order GL demands: attribute locations take effect at the next link, so
// they are bound before it, and uniform locations can be queried only after a successful link.
bool LoadShaders(GLuint* program, GLint* uniforms) {
  *program = glCreateProgram();
  GLuint vertex = 0;
  GLuint fragment = 0;
  if (!CompileShader(&vertex, GL_VERTEX_SHADER, kVertexShader)) return false;
  if (!CompileShader(&fragment, GL_FRAGMENT_SHADER, kFragmentShader)) {
    glDeleteShader(vertex);
    return false;
  }
  GL_OPERATION(glAttachShader(*program, vertex));
  GL_OPERATION(glAttachShader(*program, fragment));
  GL_OPERATION(glBindAttribLocation(*program, kPosition, "position"));
  GL_OPERATION(glBindAttribLocation(*program, kUv, "uv"));
  if (!LinkProgram(*program)) {
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return false;
  }
  uniforms[kProjMatrix] = glGetUniformLocation(*program, "proj_matrix");
  uniforms[kRotation] = glGetUniformLocation(*program, "rotation");
  uniforms[kTextureY] = glGetUniformLocation(*program, "t_texture_y");
  uniforms[kTextureU] = glGetUniformLocation(*program, "t_texture_u");
  uniforms[kTextureV] = glGetUniformLocation(*program, "t_texture_v");
  // The shaders are attached, so deleting them here only flags them; GL releases them once the
  // program itself is deleted.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  return true;
}

// The smallest power of two not below `value`; 0 when there is none.
int32_t PowerOfTwoAtLeast(int32_t value) {
  // The 64-bit counter lets p reach 2^31 without overflow. A value of 176 gives 256, 256 stays
  // 256, and anything above 2^30 gives 0, because 2^31 does not fit the result type.
  for (int64_t p = 1; p <= (int64_t{1} << 31); p <<= 1) {
    if (p >= value) return p > INT32_MAX ? 0 : static_cast<int32_t>(p);
  }
  return 0;
}

// OpenGL's glOrtho, column-major.
void Orthographic(float left, float right, float bottom, float top, float nearValue, float farValue,
                  float* matrix) {
  // Entries not assigned below must be zero. For the unzoomed window of -0.5 to 0.5 with depth 0
  // to 0.5, the x and y scales are 2 and the z offset is -1, so a corner at (0.5, 0.5, 0) lands at
  // (1, 1, -1), just on the near plane and still drawn.
  std::memset(matrix, 0, 16 * sizeof(float));
  matrix[0] = 2 / (right - left);
  matrix[5] = 2 / (top - bottom);
  matrix[10] = -2 / (farValue - nearValue);
  matrix[12] = -(right + left) / (right - left);
  matrix[13] = -(top + bottom) / (top - bottom);
  matrix[14] = -(farValue + nearValue) / (farValue - nearValue);
  matrix[15] = 1;
}

// `value` rounded toward zero and kept in [low, high]; NaN gives `low`. A float outside the
// range of int32_t has no defined conversion, and fractions from callers are not checked.
int32_t TruncateInto(float value, int32_t low, int32_t high) {
  // Written as a negated comparison so that NaN, for which every ordering is false, takes this
  // branch.
  if (!(value > static_cast<float>(low))) return low;
  // INT32_MAX becomes 2147483648.0 as a float, so the test has to be >=; the next smaller float is
  // below INT32_MAX and converts without trouble.
  if (value >= static_cast<float>(high)) return high;
  return static_cast<int32_t>(value);
}

}  // namespace

struct opengles_display {
  std::mutex yuv_mutex;
  // Null before initialisation and after uninitialisation; drawing returns early on a null slot.
  std::unique_ptr<Picture> yuv[kSlots];  // Guarded by yuv_mutex.
  // Raised when a picture is set and lowered by the draw that handles it, so an unchanged picture
  // is uploaded once however often it is drawn.
  bool new_yuv_image[kSlots] = {};       // Guarded by yuv_mutex.
  bool glResourcesInitialized = false;
  GLuint program = 0;
  GLuint textures[kSlots][3] = {};
  GLint uniforms[kUniformCount] = {};
  // Width and height of the slot's Y texture, both powers of two; the chroma textures have half of
  // each. 0 x 0 means no storage yet, which makes the first upload allocate.
  int32_t allocatedTexturesSize[kSlots][2] = {};
  int32_t backingWidth = 0;
  int32_t backingHeight = 0;
  // How far the picture reaches into its texture horizontally, as a texture coordinate; uvy is the
  // same for the vertical axis.
  float uvx[kSlots] = {};
  float uvy[kSlots] = {};
  // Size of the last picture uploaded. It stays 0 x 0 until an upload succeeds, and drawing stops
  // before the quad while it is.
  int32_t yuvSize[kSlots][2] = {};
  float zoom_factor = 1;
  float zoom_cx = 0;
  float zoom_cy = 0;
  ogl_display_state last = {};
};

namespace {

// Guard for the entry points: traces the caller's name and returns false on a null record, so that
// they can return without touching it.
bool Present(const opengles_display* gldisp, const char* function) {
  if (gldisp != nullptr) return true;
  Trace::Add(kLevelError, kModuleVideoRenderer, 0, "%s called with null struct opengles_display",
             function);
  return false;
}

void AllocateGlTextures(opengles_display* gldisp, int32_t width, int32_t height, int slot) {
  // Chroma gets half of each side, so 256 x 128 comes with 128 x 64. The lower bound of 1 matters
  // for a picture one pixel wide or high, whose halved side would be 0.
  const int32_t sizes[3][2] = {{width, height},
                               {std::max(1, width >> 1), std::max(1, height >> 1)},
                               {std::max(1, width >> 1), std::max(1, height >> 1)}};
  for (int plane = 0; plane < 3; ++plane) {
    GL_OPERATION(glActiveTexture(GL_TEXTURE0 + plane));
    GL_OPERATION(glBindTexture(GL_TEXTURE_2D, gldisp->textures[slot][plane]));
    GL_OPERATION(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    // The default minifying filter expects mipmaps. Only level 0 is ever given storage, so without
    // this setting the texture would be incomplete and could not be sampled.
    GL_OPERATION(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
    GL_OPERATION(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    GL_OPERATION(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    // A null pointer reserves storage with undefined contents. The later sub-image upload fills
    // just the picture's corner, and the uvx and uvy extents keep drawing to that corner.
    GL_OPERATION(glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, sizes[plane][0], sizes[plane][1], 0,
                              GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr));
  }
  gldisp->allocatedTexturesSize[slot][0] = width;
  gldisp->allocatedTexturesSize[slot][1] = height;
  Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "%s: allocated new textures[%d] (%d x %d)\n",
             "allocate_gl_textures", slot, width, height);
}

// Uploads the slot's picture into its textures; yuv_mutex held.
bool UpdateTexturesWithLatestPicture(opengles_display* gldisp, int slot) {
  // The caller has checked that the slot is not null.
  const Picture& picture = *gldisp->yuv[slot];
  const int32_t w = picture.width;
  const int32_t h = picture.height;
  if (w == 0 || h == 0) {
    Trace::Add(kLevelWarning, kModuleVideoRenderer, 0, "Incoherent image size: %dx%d\n", w, h);
    return false;
  }
  const int32_t aw = PowerOfTwoAtLeast(w);
  const int32_t ah = PowerOfTwoAtLeast(h);
  // Storage is replaced only when the rounded size changes: going from 176 x 144 to 200 x 150
  // keeps the 256 x 256 textures and merely overwrites part of them.
  if (aw != gldisp->allocatedTexturesSize[slot][0] ||
      ah != gldisp->allocatedTexturesSize[slot][1]) {
    AllocateGlTextures(gldisp, aw, ah, slot);
  }
  // Dividing by one more than the texture's side puts the quad's edge slightly inside the picture.
  // For 176 columns in 256 it is 176 / 257, or about 175.3 texels, so linear filtering of luma
  // does not blend in the unwritten column beyond.
  gldisp->uvx[slot] = w / static_cast<float>(gldisp->allocatedTexturesSize[slot][0] + 1);
  gldisp->uvy[slot] = h / static_cast<float>(gldisp->allocatedTexturesSize[slot][1] + 1);

  const I420Layout layout(w, h);
  // ogl_display_set_yuv stored exactly the number of bytes this layout describes, which keeps all
  // three plane pointers and their uploads within the vector.
  const uint8_t* planes[3] = {picture.data.data(), picture.data.data() + layout.ySize,
                              picture.data.data() + layout.ySize + layout.uvSize};
  const auto chromaWidth = static_cast<int32_t>(layout.uvStride);
  const auto chromaHeight = static_cast<int32_t>(platform::media::I420ChromaSide(h));
  const int32_t sizes[3][2] = {{w, h}, {chromaWidth, chromaHeight}, {chromaWidth, chromaHeight}};
  // Rows of odd widths are not 4-byte aligned.
  GL_OPERATION(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  for (int plane = 0; plane < 3; ++plane) {
    GL_OPERATION(glActiveTexture(GL_TEXTURE0 + plane));
    GL_OPERATION(glBindTexture(GL_TEXTURE_2D, gldisp->textures[slot][plane]));
    GL_OPERATION(glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sizes[plane][0], sizes[plane][1],
                                 GL_LUMINANCE, GL_UNSIGNED_BYTE, planes[plane]));
    // Sets a uniform of the program in use, so ogl_display_render_type has to call glUseProgram
    // before it gets here.
    GL_OPERATION(glUniform1i(gldisp->uniforms[kTextureY + plane], plane));
  }
  gldisp->yuvSize[slot][0] = w;
  gldisp->yuvSize[slot][1] = h;
  // The test snapshot describes slot 0, even when the picture just uploaded belongs to the other
  // slot.
  gldisp->last.allocatedWidth = gldisp->allocatedTexturesSize[0][0];
  gldisp->last.allocatedHeight = gldisp->allocatedTexturesSize[0][1];
  gldisp->last.uvx = gldisp->uvx[0];
  gldisp->last.uvy = gldisp->uvy[0];
  return true;
}

// Keeps the zoom window inside the picture along one axis.
float ClampZoomCentre(float centre, float half, float low, float high) {
  // A quad no larger than the window is centred. Otherwise the centre moves back just far enough:
  // with half 0.25, a range of -0.5 to 0.5 and a centre of 0.4, the window would end at 0.65, so
  // the centre becomes 0.25.
  if (2 * half >= high - low) return 0;
  if (centre - half < low) return centre + (low - (centre - half));
  if (centre + half > high) return centre - ((centre + half) - high);
  return centre;
}

}  // namespace

opengles_display* ogl_display_new() {
  auto* result = new (std::nothrow) opengles_display();
  if (result == nullptr) {
    Trace::Add(kLevelError, kModuleVideoRenderer, 0,
               "Could not allocate OpenGL display structure\n");
  }
  return result;
}

// No other thread may still be using the record, because its mutex is destroyed with it.
void ogl_display_free(opengles_display* gldisp) {
  if (!Present(gldisp, "ogl_display_free")) return;
  delete gldisp;
}

void ogl_display_init(opengles_display* gldisp, int32_t width, int32_t height) {
  if (!Present(gldisp, "ogl_display_init")) return;
  {
    std::lock_guard<std::mutex> hold(gldisp->yuv_mutex);
    // Each slot restarts as an empty 0 x 0 picture. ogl_display_set_yuv stores bytes only in a
    // slot that is not null, so this has to happen before pictures can be kept.
    for (auto& slot : gldisp->yuv) slot = std::make_unique<Picture>();
  }
  Trace::Add(kLevelInfo, kModuleVideoRenderer, 0,
             "init opengles_display (%d x %d, gl initialized:%d)", width, height,
             gldisp->glResourcesInitialized ? 1 : 0);
  GL_OPERATION(glDisable(GL_DEPTH_TEST));
  gldisp->backingWidth = width;
  gldisp->backingHeight = height;
  // A repeated call with GL resources in place stops here, having only emptied the slots and taken
  // over the new view size.
  if (gldisp->glResourcesInitialized) return;

  for (int slot = 0; slot < kSlots; ++slot) {
    GL_OPERATION(glGenTextures(3, gldisp->textures[slot]));
    gldisp->allocatedTexturesSize[slot][0] = 0;
    gldisp->allocatedTexturesSize[slot][1] = 0;
  }
  static std::atomic<bool> versionTraced{false};
  // The flag is shared by all displays, and exchange returns its former value, so the GL
  // description is traced once per process.
  if (!versionTraced.exchange(true)) {
    auto text = [](GLenum name) {
      const GLubyte* value = glGetString(name);
      // glGetString returns null on error, and a null argument for %s would be undefined.
      return value != nullptr ? reinterpret_cast<const char*>(value) : "";
    };
    Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "OpenGL version string: %s", text(GL_VERSION));
    Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "OpenGL extensions: %s", text(GL_EXTENSIONS));
    Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "OpenGL vendor: %s", text(GL_VENDOR));
    Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "OpenGL renderer: %s", text(GL_RENDERER));
    Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "OpenGL version: %s", text(GL_VERSION));
    Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "OpenGL GLSL version: %s",
               text(GL_SHADING_LANGUAGE_VERSION));
  }
  LoadShaders(&gldisp->program, gldisp->uniforms);
  gldisp->glResourcesInitialized = true;
}

void ogl_display_uninit(opengles_display* gldisp, bool freeGlResources) {
  if (!Present(gldisp, "ogl_display_uninit")) return;
  Trace::Add(kLevelInfo, kModuleVideoRenderer, 0, "uninit opengles_display (gl initialized:%d)\n",
             gldisp->glResourcesInitialized ? 1 : 0);
  {
    std::lock_guard<std::mutex> hold(gldisp->yuv_mutex);
    // With the slots gone, ogl_display_render_type returns before any GL call until the next
    // initialisation.
    for (auto& slot : gldisp->yuv) slot.reset();
  }
  if (gldisp->glResourcesInitialized && freeGlResources) {
    for (int slot = 0; slot < kSlots; ++slot) {
      GL_OPERATION(glDeleteTextures(3, gldisp->textures[slot]));
      // The names no longer have storage behind them; a size of zero makes the first upload into
      // newly generated textures allocate again.
      gldisp->allocatedTexturesSize[slot][0] = 0;
      gldisp->allocatedTexturesSize[slot][1] = 0;
    }
    GL_OPERATION(glDeleteProgram(gldisp->program));
  }
  gldisp->glResourcesInitialized = false;
}

void ogl_display_set_yuv(opengles_display* gldisp, const ogl_display_picture& picture,
                         int32_t slot) {
  if (!Present(gldisp, "ogl_display_set_yuv")) return;
  if (slot < 0 || slot >= kSlots) return;
  // The order of the tests matters. The sides are checked before I420Layout is built from them,
  // and the size is known not to be negative before the cast, which would turn -1 into a huge
  // count. A 3 x 3 picture needs 9 + 4 + 4 = 17 bytes.
  const bool whole =
      picture.data != nullptr && picture.width > 0 && picture.height > 0 &&
      picture.width <= kMaxPictureSide && picture.height <= kMaxPictureSide && picture.size >= 0 &&
      static_cast<size_t>(picture.size) >= I420Layout(picture.width, picture.height).size;
  std::lock_guard<std::mutex> hold(gldisp->yuv_mutex);
  if (!whole) return;  // a picture shorter than its size would be read past its end
  if (gldisp->yuv[slot]) {
    Picture& stored = *gldisp->yuv[slot];
    const size_t size = I420Layout(picture.width, picture.height).size;
    // Copies the bytes the layout needs and ignores any beyond them. The caller's buffer may be
    // reused as soon as this function returns.
    stored.data.assign(picture.data, picture.data + size);
    stored.width = picture.width;
    stored.height = picture.height;
  }
  gldisp->new_yuv_image[slot] = true;
}

bool ogl_display_has_new_picture(opengles_display* gldisp, int32_t slot) {
  if (!Present(gldisp, "ogl_display_has_new_picture")) return false;
  if (slot < 0 || slot >= kSlots) return false;
  std::lock_guard<std::mutex> hold(gldisp->yuv_mutex);
  return gldisp->new_yuv_image[slot];
}

void ogl_display_render(opengles_display* gldisp, int32_t orientation) {
  // The centre (0, 0) is the middle of the view, as quad coordinates run from -0.5 to 0.5 and not
  // from a corner.
  ogl_display_render_type(gldisp, 0, true, orientation, 0, 0, 1, 1);
}

void ogl_display_render_type(opengles_display* gldisp, int32_t slot, bool clear,
                             int32_t orientation, float x, float y, float width, float height) {
  if (!Present(gldisp, "ogl_display_render_type")) return;
  if (slot < 0 || slot >= kSlots) return;
  {
    std::lock_guard<std::mutex> hold(gldisp->yuv_mutex);
    if (!gldisp->yuv[slot] || !gldisp->glResourcesInitialized) return;
    GL_OPERATION(glUseProgram(gldisp->program));
    if (gldisp->new_yuv_image[slot]) {
      // The lock is held for the whole upload, so another thread cannot replace the vector while
      // GL reads from it.
      UpdateTexturesWithLatestPicture(gldisp, slot);
      // Lowered even when the upload was refused, so an empty slot is traced once and not on every
      // draw.
      gldisp->new_yuv_image[slot] = false;
    }
  }
  const float uvx = gldisp->uvx[slot];
  const float uvy = gldisp->uvy[slot];
  // In the same corner order as squareVertices. The picture's first row is stored at v = 0, so the
  // top corners take 0 and the bottom ones uvy, which shows the picture upright.
  const GLfloat squareUvs[] = {0.0f, uvy, uvx, uvy, 0.0f, 0.0f, uvx, 0.0f};

  // Comes before the early return below, so a view without a picture still turns black. With clear
  // off, the slot is drawn over what the view already shows.
  if (clear) {
    GL_OPERATION(glViewport(0, 0, gldisp->backingWidth, gldisp->backingHeight));
    GL_OPERATION(glClearColor(0, 0, 0, 1));
    GL_OPERATION(glClear(GL_COLOR_BUFFER_BIT));
  }

  int32_t screenW = gldisp->backingWidth;
  int32_t screenH = gldisp->backingHeight;
  // After a quarter turn the quad's x axis runs along the view's height, so the picture is fitted
  // to the exchanged sides and the shader's rotation brings it back into the view.
  if (orientation == 90 || orientation == 270) std::swap(screenW, screenH);
  const int32_t pw = gldisp->yuvSize[slot][0];
  const int32_t ph = gldisp->yuvSize[slot][1];
  // No picture uploaded yet, or no backing: there is no shape to keep and nothing to fit into.
  if (pw <= 0 || ph <= 0 || screenW <= 0 || screenH <= 0) return;
  int32_t w;
  int32_t h;
  int32_t centreX;
  int32_t centreY;
  if (screenW <= screenH) {
    // Starts from the width and derives the height, truncating both: 480 x 640 in a 320 x 480 view
    // gives 320 x 426. If the height overshoots, both shrink: 480 x 1280 first gives 320 x 853,
    // then 180 x 480.
    const float ratio = ph / static_cast<float>(pw);
    w = TruncateInto(screenW * width, 0, INT32_MAX);
    h = TruncateInto(w * ratio, 0, INT32_MAX);
    if (h > screenH) {
      w = TruncateInto(w * (screenH / static_cast<float>(h)), 0, INT32_MAX);
      h = screenH;
    }
    centreX = TruncateInto(x * gldisp->backingWidth, INT32_MIN, INT32_MAX);
    centreY = TruncateInto(y * gldisp->backingHeight, INT32_MIN, INT32_MAX);
  } else {
    // The mirror case starts from the height: 640 x 480 in a 480 x 320 view gives 426 x 320.
    const float ratio = pw / static_cast<float>(ph);
    h = TruncateInto(screenH * height, 0, INT32_MAX);
    w = TruncateInto(h * ratio, 0, INT32_MAX);
    if (w > screenW) {
      h = TruncateInto(h * (screenW / static_cast<float>(w)), 0, INT32_MAX);
      w = screenW;
    }
    centreX = TruncateInto(x * screenW, INT32_MIN, INT32_MAX);
    centreY = TruncateInto(y * screenH, INT32_MIN, INT32_MAX);
  }
  const auto edge = [](double centre, double half, double side) {
    return static_cast<GLfloat>((centre - half) / side);
  };
  // Halving as a double keeps the half pixel of an odd side. A width of 426 on a side of 480 with
  // centre 0 gives edges at -213/480 and 213/480, and the negated half yields the opposite edge.
  const GLfloat left = edge(centreX, w / 2.0, screenW);
  const GLfloat right = edge(centreX, -w / 2.0, screenW);
  const GLfloat bottom = edge(centreY, h / 2.0, screenH);
  const GLfloat top = edge(centreY, -h / 2.0, screenH);
  const GLfloat squareVertices[] = {left, bottom, right, bottom, left, top, right, top};

  GL_OPERATION(glViewport(0, 0, gldisp->backingWidth, gldisp->backingHeight));
  GLfloat projection[16];
  if (slot == 0) {
    // Half the side of the visible window in quad units: zoom 1 gives 0.5, which shows the whole
    // view, and zoom 2 would give 0.25. Only slot 0 is zoomed.
    const float half = (1 / gldisp->zoom_factor) / 2;
    gldisp->zoom_cx = ClampZoomCentre(gldisp->zoom_cx, half, left, right);
    gldisp->zoom_cy = ClampZoomCentre(gldisp->zoom_cy, half, bottom, top);
    Orthographic(gldisp->zoom_cx - half, gldisp->zoom_cx + half, gldisp->zoom_cy - half,
                 gldisp->zoom_cy + half, 0, 0.5f, projection);
  } else {
    Orthographic(-0.5f, 0.5f, -0.5f, 0.5f, 0, 0.5f, projection);
  }
  const GLfloat rotation = kTwoPi * orientation / 360.0f;
  GL_OPERATION(glUniformMatrix4fv(gldisp->uniforms[kProjMatrix], 1, GL_FALSE, projection));
  GL_OPERATION(glUniform1f(gldisp->uniforms[kRotation], rotation));
  // Bound on every draw, because an upload happens only for new pictures and the units may still
  // hold the other slot's textures.
  for (int plane = 0; plane < 3; ++plane) {
    GL_OPERATION(glActiveTexture(GL_TEXTURE0 + plane));
    GL_OPERATION(glBindTexture(GL_TEXTURE_2D, gldisp->textures[slot][plane]));
    GL_OPERATION(glUniform1i(gldisp->uniforms[kTextureY + plane], plane));
  }
  // GL keeps the pointer and reads the corners at glDrawArrays, so both arrays must stay alive
  // until that call. Four corners in this order make two triangles sharing the diagonal from
  // bottom right to top left.
  GL_OPERATION(glVertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, 0, squareVertices));
  GL_OPERATION(glEnableVertexAttribArray(kPosition));
  GL_OPERATION(glVertexAttribPointer(kUv, 2, GL_FLOAT, GL_TRUE, 0, squareUvs));
  GL_OPERATION(glEnableVertexAttribArray(kUv));
  GL_OPERATION(glDrawArrays(GL_TRIANGLE_STRIP, 0, 4));

  if (slot == 0) {
    std::memcpy(gldisp->last.quad, squareVertices, sizeof(squareVertices));
    std::memcpy(gldisp->last.texture, squareUvs, sizeof(squareUvs));
    std::memcpy(gldisp->last.projection, projection, sizeof(projection));
    gldisp->last.rotation = rotation;
  }
}

ogl_display_state ogl_display_state_for_test(const opengles_display* gldisp) {
  return gldisp != nullptr ? gldisp->last : ogl_display_state{};
}

}  // namespace tessaromedia
