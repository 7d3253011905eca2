/*
 * Answers every call a platform renderer can get without drawing anything. No record of streams is
 * kept, so stream calls succeed for any id, and the object returned as a stream's sink is the
 * renderer itself, whose RenderFrame takes a frame and leaves it alone. The only state that shapes
 * an answer is the fullscreen flag from construction; the other results are constants. Calls hold
 * the renderer's lock for their whole body, except GetGraphicsMemory, which touches no member.
 */
#include "module/video_render/main/source/VideoRenderExternalImpl.h"

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

// The lock comes from a factory as a pointer and is kept as a reference, so this object owns it
// and the destructor deletes it through its address.
VideoRenderExternalImpl::VideoRenderExternalImpl(int32_t id, void* window, bool fullscreen)
    : id_(id),
      critSect_(*CriticalSectionWrapper::CreateCriticalSection()),
      window_(window),
      fullscreen_(fullscreen) {}

// No call may be running or still to come on any thread, sinks handed out included, since each
// would take the deleted lock.
VideoRenderExternalImpl::~VideoRenderExternalImpl() { delete &critSect_; }

int32_t VideoRenderExternalImpl::Init() {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

int32_t VideoRenderExternalImpl::ChangeUniqueId(int32_t id) {
  CriticalSectionScoped hold(critSect_);
  id_ = id;
  return 0;
}

// The new window is not stored; window_ keeps the pointer given at construction.
int32_t VideoRenderExternalImpl::ChangeWindow(void* /*window*/) {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

// The same sink serves every stream, so adding an id twice succeeds too. The pointer is valid only
// as long as the renderer.
VideoRenderCallback* VideoRenderExternalImpl::AddIncomingRenderStream(uint32_t, uint32_t, float,
                                                                      float, float, float) {
  CriticalSectionScoped hold(critSect_);
  return this;
}

int32_t VideoRenderExternalImpl::DeleteIncomingRenderStream(uint32_t) {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

// Success with zeros, also for ids that were never added; the values passed to
// AddIncomingRenderStream are not remembered.
int32_t VideoRenderExternalImpl::GetIncomingRenderStreamProperties(uint32_t, uint32_t& zOrder,
                                                                   float& left, float& top,
                                                                   float& right,
                                                                   float& bottom) const {
  CriticalSectionScoped hold(critSect_);
  zOrder = 0;
  left = top = right = bottom = 0;
  return 0;
}

int32_t VideoRenderExternalImpl::StartRender() {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

int32_t VideoRenderExternalImpl::StopRender() {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

VideoRenderType VideoRenderExternalImpl::RenderType() {
  CriticalSectionScoped hold(critSect_);
  return kRenderExternal;
}

RawVideoType VideoRenderExternalImpl::PreferredVideoType() {
  CriticalSectionScoped hold(critSect_);
  return kVideoI420;
}

bool VideoRenderExternalImpl::FullScreen() {
  CriticalSectionScoped hold(critSect_);
  return fullscreen_;
}

// Unlike the other queries this one reports failure, with both outputs still set to 0.
int32_t VideoRenderExternalImpl::GetGraphicsMemory(uint64_t& totalGraphicsMemory,
                                                   uint64_t& availableGraphicsMemory) const {
  totalGraphicsMemory = 0;
  availableGraphicsMemory = 0;
  return -1;
}

// Returns 0 with a 0 x 0 screen, so a caller must check the size before dividing by it.
int32_t VideoRenderExternalImpl::GetScreenResolution(uint32_t& screenWidth,
                                                     uint32_t& screenHeight) const {
  CriticalSectionScoped hold(critSect_);
  screenWidth = 0;
  screenHeight = 0;
  return 0;
}

uint32_t VideoRenderExternalImpl::RenderFrameRate(uint32_t) {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

int32_t VideoRenderExternalImpl::SetStreamCropping(uint32_t, float, float, float, float) {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

int32_t VideoRenderExternalImpl::ConfigureRenderer(uint32_t, uint32_t, float, float, float, float) {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

int32_t VideoRenderExternalImpl::SetTransparentBackground(bool) {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

int32_t VideoRenderExternalImpl::SetText(uint8_t, const uint8_t*, int32_t, uint32_t, uint32_t,
                                         float, float, float, float) {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

int32_t VideoRenderExternalImpl::SetBitmap(const void*, uint8_t, const void*, float, float, float,
                                           float) {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

// Reports the frame as taken but neither reads nor swaps it, so the caller keeps its picture and
// buffer.
int32_t VideoRenderExternalImpl::RenderFrame(uint32_t, VideoFrame&) {
  CriticalSectionScoped hold(critSect_);
  return 0;
}

}  // namespace tessaromedia
