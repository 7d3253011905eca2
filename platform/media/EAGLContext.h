#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace platform {

class CAEAGLLayer;

enum EAGLRenderingAPI {
  kEAGLRenderingAPIOpenGLES1 = 1,
  kEAGLRenderingAPIOpenGLES2 = 2,
};

// An OpenGL ES 2 rendering context, made with Mesa's EGL on its surfaceless platform (the
// software rasteriser where there is no GPU): a context draws into framebuffers and
// renderbuffers of its own, never into a window. A renderbuffer gets its storage from a
// CAEAGLLayer (the layer's size in pixels), and presenting it makes its picture the layer's
// content. A context is current on one thread at a time. Any thread; GL calls on the thread
// where the context is current.
class EAGLContext : public std::enable_shared_from_this<EAGLContext> {
 public:
  // A new context, or null for an API other than ES 2 or when EGL offers no device. Blocks while
  // Mesa sets up: its first context in a process takes a fifth of a second of one core (loading
  // and starting the software rasteriser), each later one some hundredths, and many times that
  // on a busy machine.
  static std::shared_ptr<EAGLContext> initWithAPI(EAGLRenderingAPI api);
  // Makes a context as initWithAPI does on the GL layer's own set-up thread, one after another,
  // and hands it (or null) to `made` on the main queue. Returns at once. A set-up whose `wanted`
  // says false when its turn comes is left out, `made` not called: the set-ups queued after it
  // do not wait for a context nobody will use.
  static void initWithAPIOnMainQueue(EAGLRenderingAPI api,
                                     std::function<void(std::shared_ptr<EAGLContext>)> made,
                                     std::function<bool()> wanted = {});
  // Runs `hook` on the making thread before each context is made, until reset with an empty one:
  // a test's stand-in for a slow set-up.
  static void setSetUpHookForTest(std::function<void()> hook);
  // Makes `context` the calling thread's current context (null: none). False when EGL refuses,
  // for instance while the context is current on another thread.
  static bool setCurrentContext(const std::shared_ptr<EAGLContext>& context);
  static std::shared_ptr<EAGLContext> currentContext();

  ~EAGLContext();
  EAGLContext(const EAGLContext&) = delete;
  EAGLContext& operator=(const EAGLContext&) = delete;

  EAGLRenderingAPI API() const { return kEAGLRenderingAPIOpenGLES2; }

  // With this context current: gives the bound renderbuffer (`target` GL_RENDERBUFFER) RGBA
  // storage of `drawable`'s size in pixels and makes it the layer's renderbuffer; a null drawable
  // takes the storage away. False on a GL error or without a current context.
  bool renderbufferStorage(uint32_t target, CAEAGLLayer* drawable);
  // With this context current: makes the bound renderbuffer's picture the content of the layer
  // it was made for. False when the renderbuffer has no layer.
  bool presentRenderbuffer(uint32_t target);

  // The EGL context handle, for the layer's read-back.
  void* eglContext() const { return context_; }

  // Use initWithAPI; public for make_shared.
  explicit EAGLContext(void* context) : context_(context) {}

 private:
  void* context_;  // EGLContext
  // Renderbuffer -> the layer it was made for (gone when the layer is); current thread only.
  std::map<uint32_t, std::weak_ptr<CAEAGLLayer*>> layers_;
};

}  // namespace platform
