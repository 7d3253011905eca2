/*
 * Puts the render module's interface in front of the view manager: most calls take the renderer's
 * lock and go on to the manager. The manager exists only from Init on, so each forwarding method
 * first checks for it and chooses its own answer when it is absent. The window and the id are kept
 * here as well, so that values changed before Init are the ones Init uses. Operations this
 * renderer does not carry out return a constant without the lock.
 */
#include "module/video_render/main/source/ios/VideoRenderIPhoneImpl.h"

#include "module/video_render/main/source/ios/VideoChannelNSOpenGL.h"
#include "module/video_render/main/source/ios/VideoRenderNSGLManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIScreen.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

// The lock is made on the heap and held by reference, so the destructor has to delete it. The
// window is only recorded here; no view work begins before Init.
VideoRenderIPhoneImpl::VideoRenderIPhoneImpl(int32_t id, VideoRenderType /*videoRenderType*/,
                                             void* window, bool fullscreen)
    : id_(id),
      renderIPhoneCritsect_(*CriticalSectionWrapper::CreateCriticalSection()),
      fullScreen_(fullscreen),
      ptrWindow_(window) {
  Trace::Add(kLevelInfo, kModuleVideoRenderer, id_, "Constructor %s:%d", "VideoRenderIPhoneImpl",
             __LINE__);
}

VideoRenderIPhoneImpl::~VideoRenderIPhoneImpl() {
  Trace::Add(kLevelInfo, kModuleVideoRenderer, id_, "Destructor %s:%d", "~VideoRenderIPhoneImpl",
             __LINE__);
  // The manager goes before the lock, while the members it was built beside still exist. The
  // destructor does not take the lock, so no other call may be under way.
  ptrIphoneRender_.reset();
  delete &renderIPhoneCritsect_;
}

// The manager is made before the window is checked. With a null window the result is -1, yet the
// manager stays, and a later ChangeWindow can give it a view to cover.
int32_t VideoRenderIPhoneImpl::Init() {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  Trace::Add(kLevelInfo, kModuleVideoRenderer, id_, "%s:%d", "Init", __LINE__);
  ptrIphoneRender_ = std::make_unique<VideoRenderNSGLManager>(ptrWindow_, fullScreen_, id_);
  if (ptrWindow_ == nullptr) {
    Trace::Add(kLevelWarning, kModuleVideoRenderer, id_, "Constructor %s:%d", "Init", __LINE__);
    return -1;
  }
  ptrIphoneRender_->Init();
  return 0;
}

int32_t VideoRenderIPhoneImpl::ChangeUniqueId(int32_t id) {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  Trace::Add(kLevelInfo, kModuleVideoRenderer, id_, "%s", "ChangeUniqueId");
  // The trace above still carries the old id; later ones carry the new id.
  id_ = id;
  if (ptrIphoneRender_) ptrIphoneRender_->ChangeUniqueId(id_);
  return 0;
}

// Null is refused and the previous window stays in use. Before Init the new window is only stored,
// and Init then builds the manager with it.
int32_t VideoRenderIPhoneImpl::ChangeWindow(void* window) {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  Trace::Add(kLevelInfo, kModuleVideoRenderer, id_, "%s changing ID to ", "ChangeWindow");
  if (window == nullptr) return -1;
  ptrWindow_ = window;
  if (ptrIphoneRender_) (void)ptrIphoneRender_->ChangeWindow(ptrWindow_);
  return 0;
}

// The returned callback belongs to the manager and is valid until its stream is deleted or the
// manager goes. The result is null before Init and for a stream id that already has a channel.
VideoRenderCallback* VideoRenderIPhoneImpl::AddIncomingRenderStream(uint32_t streamId,
                                                                    uint32_t zOrder, float left,
                                                                    float top, float right,
                                                                    float bottom) {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  Trace::Add(kLevelDebug, kModuleVideoRenderer, id_, "%s", "AddIncomingRenderStream");
  if (!ptrIphoneRender_) return nullptr;
  return ptrIphoneRender_->CreateNSGLChannel(
      static_cast<int32_t>(streamId), static_cast<int32_t>(zOrder), left, top, right, bottom);
}

// The manager answers -1 for an unknown stream, but that is dropped here, so deleting a stream
// twice returns 0 both times.
int32_t VideoRenderIPhoneImpl::DeleteIncomingRenderStream(uint32_t streamId) {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  Trace::Add(kLevelDebug, kModuleVideoRenderer, id_, "Constructor %s:%d",
             "DeleteIncomingRenderStream", __LINE__);
  if (ptrIphoneRender_) (void)ptrIphoneRender_->DeleteNSGLChannel(static_cast<int32_t>(streamId));
  return 0;
}

// Gives -1 before Init or for an unknown stream, and then leaves the output values as they were.
int32_t VideoRenderIPhoneImpl::GetIncomingRenderStreamProperties(uint32_t streamId,
                                                                 uint32_t& zOrder, float& left,
                                                                 float& top, float& right,
                                                                 float& bottom) const {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  if (!ptrIphoneRender_) return -1;
  return ptrIphoneRender_->GetChannelProperties(streamId, zOrder, left, top, right, bottom);
}

// Returns 0 before Init too, but nothing is remembered then, so a start has to come after Init to
// have effect.
int32_t VideoRenderIPhoneImpl::StartRender() {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  return ptrIphoneRender_ ? ptrIphoneRender_->StartRender() : 0;
}

int32_t VideoRenderIPhoneImpl::StopRender() {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  return ptrIphoneRender_ ? ptrIphoneRender_->StopRender() : 0;
}

// No figures are gathered: both outputs are set to zero, and the call still succeeds.
int32_t VideoRenderIPhoneImpl::GetGraphicsMemory(uint64_t& totalGraphicsMemory,
                                                 uint64_t& availableGraphicsMemory) const {
  totalGraphicsMemory = 0;
  availableGraphicsMemory = 0;
  return 0;
}

int32_t VideoRenderIPhoneImpl::GetScreenResolution(uint32_t& screenWidth,
                                                   uint32_t& screenHeight) const {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  CGRect frame;
  // The block writes to a local variable by reference, which is sound only because sync waits
  // until the block has run.
  platform::DispatchQueue::main().sync([&] { frame = UIScreen::mainScreen()->applicationFrame(); });
  // Sizes are in the units of the application frame, with any fraction cut off: 320.5 becomes 320.
  screenWidth = static_cast<uint32_t>(frame.size.width);
  screenHeight = static_cast<uint32_t>(frame.size.height);
  return 0;
}

// This and the next three settings accept their arguments, change nothing and report 0.
uint32_t VideoRenderIPhoneImpl::RenderFrameRate(uint32_t) { return 0; }

int32_t VideoRenderIPhoneImpl::SetStreamCropping(uint32_t, float, float, float, float) { return 0; }

int32_t VideoRenderIPhoneImpl::ConfigureRenderer(uint32_t, uint32_t, float, float, float, float) {
  return 0;
}

int32_t VideoRenderIPhoneImpl::SetTransparentBackground(bool) { return 0; }

// The text goes on to the manager, which accepts it with 0 and draws nothing, so the result is 0
// with or without a manager.
int32_t VideoRenderIPhoneImpl::SetText(uint8_t textId, const uint8_t* text, int32_t textLength,
                                       uint32_t textColorRef, uint32_t backgroundColorRef,
                                       float left, float top, float right, float bottom) {
  CriticalSectionScoped hold(renderIPhoneCritsect_);
  if (!ptrIphoneRender_) return 0;
  return ptrIphoneRender_->SetText(textId, text, textLength, textColorRef, backgroundColorRef, left,
                                   top, right, bottom);
}

int32_t VideoRenderIPhoneImpl::SetBitmap(const void*, uint8_t, const void*, float, float, float,
                                         float) {
  return 0;
}

int32_t VideoRenderIPhoneImpl::FullScreenRender(void*, bool) { return -1; }

}  // namespace tessaromedia
