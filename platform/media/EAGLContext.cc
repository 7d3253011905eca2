#include "platform/media/EAGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/CAEAGLLayer.h"

namespace platform {

namespace {

// The process's one EGL display on Mesa's surfaceless platform; EGL_NO_DISPLAY when there is
// none (no Mesa driver).
EGLDisplay Display() {
  static EGLDisplay display = [] {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    EGLDisplay made =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (made == EGL_NO_DISPLAY || !eglInitialize(made, &major, &minor)) return EGL_NO_DISPLAY;
    return made;
  }();
  return display;
}

thread_local std::shared_ptr<EAGLContext> t_current;

std::mutex g_hookLock;
std::function<void()> g_setUpHook;  // Guarded by g_hookLock.

void RunSetUpHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(g_hookLock);
    hook = g_setUpHook;
  }
  if (hook) hook();
}

// The set-ups of initWithAPIOnMainQueue under way. Mesa's teardown at the process's exit crashes
// a set-up under way on another thread (7 of 45 exits 0-300 ms into one, in a probe), so the
// exit waits for it and no set-up starts once the exit began.
struct SetUps {
  std::mutex lock;
  std::condition_variable idle;
  bool running = false;  // Guarded by lock.
  bool exiting = false;  // Guarded by lock.
};

SetUps& RunningSetUps() {
  static SetUps* const setUps = new SetUps();  // never destroyed: the exit waits on it
  return *setUps;
}

void AwaitSetUpsAtExit() {
  SetUps& setUps = RunningSetUps();
  std::unique_lock<std::mutex> hold(setUps.lock);
  setUps.exiting = true;
  setUps.idle.wait(hold, [&] { return !setUps.running; });
}

// Whether a set-up may start; false once the process exits.
bool BeginSetUp() {
  SetUps& setUps = RunningSetUps();
  std::lock_guard<std::mutex> hold(setUps.lock);
  if (setUps.exiting) return false;
  setUps.running = true;
  return true;
}

void EndSetUp() {
  SetUps& setUps = RunningSetUps();
  std::lock_guard<std::mutex> hold(setUps.lock);
  setUps.running = false;
  setUps.idle.notify_all();
}

// The thread contexts are made on for initWithAPIOnMainQueue. Never destroyed: a context may be in
// the making when the process ends.
std::shared_ptr<DispatchQueue>* MakeSetUpQueue() {
  // Registered before this thread first loads Mesa, whose teardown then comes after it (none of
  // 180 exits of that probe crashed).
  std::atexit(AwaitSetUpsAtExit);
  return new std::shared_ptr<DispatchQueue>(DispatchQueue::createSerial("GLSetUp"));
}

DispatchQueue& SetUpQueue() {
  static std::shared_ptr<DispatchQueue>* const queue = MakeSetUpQueue();
  return **queue;
}

}  // namespace

void EAGLContext::setSetUpHookForTest(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(g_hookLock);
  g_setUpHook = std::move(hook);
}

void EAGLContext::initWithAPIOnMainQueue(EAGLRenderingAPI api,
                                         std::function<void(std::shared_ptr<EAGLContext>)> made,
                                         std::function<bool()> wanted) {
  SetUpQueue().async([api, made = std::move(made), wanted = std::move(wanted)]() mutable {
    if (wanted && !wanted()) return;
    if (!BeginSetUp()) return;
    std::shared_ptr<EAGLContext> context = initWithAPI(api);
    EndSetUp();
    DispatchQueue::main().async(
        [made = std::move(made), context = std::move(context)] { made(context); });
  });
}

std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(EAGLRenderingAPI api) {
  if (api != kEAGLRenderingAPIOpenGLES2) return nullptr;
  RunSetUpHook();
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_ES_API)) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return nullptr;
  return std::make_shared<EAGLContext>(context);
}

bool EAGLContext::setCurrentContext(const std::shared_ptr<EAGLContext>& context) {
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY) return context == nullptr;
  const EGLContext egl = context ? static_cast<EGLContext>(context->context_) : EGL_NO_CONTEXT;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl)) return false;
  t_current = context;
  return true;
}

std::shared_ptr<EAGLContext> EAGLContext::currentContext() { return t_current; }

EAGLContext::~EAGLContext() {
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY) return;
  if (eglGetCurrentContext() == context_) {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display, static_cast<EGLContext>(context_));
}

bool EAGLContext::renderbufferStorage(uint32_t target, CAEAGLLayer* drawable) {
  if (eglGetCurrentContext() != context_ || target != GL_RENDERBUFFER) return false;
  GLint bound = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
  if (bound == 0) return false;
  const auto renderbuffer = static_cast<uint32_t>(bound);
  while (glGetError() != GL_NO_ERROR) {
  }
  if (drawable == nullptr) {
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 0, 0);
    layers_.erase(renderbuffer);
    return glGetError() == GL_NO_ERROR;
  }
  const int width = drawable->pixelWidth();
  const int height = drawable->pixelHeight();
  if (width <= 0 || height <= 0) return false;
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
  if (glGetError() != GL_NO_ERROR) return false;
  layers_[renderbuffer] = drawable->handle();
  drawable->setStorage(shared_from_this(), renderbuffer, width, height);
  return true;
}

bool EAGLContext::presentRenderbuffer(uint32_t target) {
  if (eglGetCurrentContext() != context_ || target != GL_RENDERBUFFER) return false;
  GLint bound = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
  auto it = layers_.find(static_cast<uint32_t>(bound));
  if (it == layers_.end()) return false;
  std::shared_ptr<CAEAGLLayer*> layer = it->second.lock();
  if (!layer || *layer == nullptr) {
    layers_.erase(it);
    return false;
  }
  glFlush();
  (*layer)->present();
  return true;
}

}  // namespace platform
