/*
 * Puts one lock in front of a single platform renderer and a map of incoming streams, and routes
 * each render call to whichever of the two holds the answer. A frame enters through the callback
 * that AddIncomingRenderStream returns, passes through that stream's own object and thread, and
 * leaves through the sink the renderer made for the same id. A stream has to be added before it
 * can be started, stopped or given images. Streams are added only while a renderer exists, so a
 * module without one has an empty map. Streams point at sinks the renderer owns, so wherever both
 * go or change, the streams are dealt with first. The return value for a missing renderer or
 * stream differs from method to method, and callers see those differences.
 */
#include "module/video_render/main/source/ModuleVideoRenderImpl.h"

#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/video_render/main/source/IVideoRender.h"
#include "module/video_render/main/source/IncomingVideoStream.h"
#include "module/video_render/main/source/VideoRenderExternalImpl.h"
#include "module/video_render/main/source/ios/VideoRenderIPhoneImpl.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

VideoRender* VideoRender::CreateVideoRender(int32_t id, void* window, bool fullscreen,
                                            VideoRenderType videoRenderType) {
  return CreateVideoRender(id, window, fullscreen, videoRenderType, *Clock::GetRealTimeClock());
}

// Only kRenderDefault is translated, to kRenderiOS; other values reach the constructor unchanged,
// even those it has no renderer for. The caller owns the result and gives it back through
// DestroyVideoRender. The clock is kept by reference and handed to each stream, so it must outlive
// the module.
VideoRender* VideoRender::CreateVideoRender(int32_t id, void* window, bool fullscreen,
                                            VideoRenderType videoRenderType, Clock& clock) {
  const VideoRenderType type = videoRenderType == kRenderDefault ? kRenderiOS : videoRenderType;
  return new ModuleVideoRenderImpl(id, type, window, fullscreen, clock);
}

void VideoRender::DestroyVideoRender(VideoRender* module) { delete module; }

// A type that is neither external nor iOS leaves ptrRenderer_ null. The object is still usable
// then: its methods answer with their own "no renderer" value, and a later ChangeWindow gives it
// an iOS renderer.
ModuleVideoRenderImpl::ModuleVideoRenderImpl(int32_t id, VideoRenderType videoRenderType,
                                             void* window, bool fullscreen, Clock& clock)
    : id_(id),
      moduleCrit_(*CriticalSectionWrapper::CreateCriticalSection()),
      ptrWindow_(window),
      renderType_(videoRenderType),
      fullScreen_(fullscreen),
      clock_(clock) {
  if (renderType_ == kRenderExternal) {
    ptrRenderer_ = std::make_unique<VideoRenderExternalImpl>(id_, window, fullscreen);
  } else if (renderType_ == kRenderiOS) {
    ptrRenderer_ = std::make_unique<VideoRenderIPhoneImpl>(id_, kRenderiOS, window, fullscreen);
  }
  // A renderer that fails to initialise is kept: it works as far as it can.
  if (ptrRenderer_) (void)ptrRenderer_->Init();
}

ModuleVideoRenderImpl::~ModuleVideoRenderImpl() {
  // Streams first: their threads deliver to the renderer's sinks.
  streamRenderMap_.clear();
  ptrRenderer_.reset();
  // The lock is created on the heap and held as a reference, so it is deleted by address. It goes
  // last and is not taken here: no other call on the module may still be in progress.
  delete &moduleCrit_;
}

// The caller must already hold moduleCrit_, because ptrRenderer_ and id_ are read without taking
// it. The same holds for StreamLocked.
bool ModuleVideoRenderImpl::HasRendererLocked(const char* function) const {
  if (ptrRenderer_) return true;
  Trace::Add(kLevelError, kModuleVideoRenderer, id_, "%s: No renderer", function);
  return false;
}

// The map keeps ownership, so the pointer may be used only while the lock is held: a delete on
// another thread could otherwise destroy the stream in the middle of a call.
IncomingVideoStream* ModuleVideoRenderImpl::StreamLocked(uint32_t streamId,
                                                         const char* function) const {
  auto it = streamRenderMap_.find(streamId);
  if (it == streamRenderMap_.end()) {
    Trace::Add(kLevelError, kModuleVideoRenderer, id_, "%s: stream doesn't exist", function);
    return nullptr;
  }
  return it->second.get();
}

// The renderer is told of the new id, and streams added from now on are built with it. Streams
// already in the map are not touched by this call.
int32_t ModuleVideoRenderImpl::ChangeUniqueId(int32_t id) {
  CriticalSectionScoped hold(moduleCrit_);
  id_ = id;
  if (ptrRenderer_) ptrRenderer_->ChangeUniqueId(id_);
  return 0;
}

void* ModuleVideoRenderImpl::Window() {
  CriticalSectionScoped hold(moduleCrit_);
  return ptrWindow_;
}

// The new renderer is built completely beside the old one, then each stream is moved over, and
// only then is the old one replaced. The result is always an iOS renderer, even for a module that
// began with the external one or with none.
int32_t ModuleVideoRenderImpl::ChangeWindow(void* window) {
  CriticalSectionScoped hold(moduleCrit_);
  auto renderer = std::make_unique<VideoRenderIPhoneImpl>(id_, kRenderiOS, window, fullScreen_);
  (void)renderer->Init();
  bool anyRunning = false;
  for (auto& [streamId, stream] : streamRenderMap_) {
    // Starting values are layer 0 and the full area from 0 to 1. The old renderer is asked to
    // replace them with the stream's own placing, so a stream added at left 0.5 is added to the
    // new renderer at 0.5.
    uint32_t zOrder = 0;
    float left = 0, top = 0, right = 1, bottom = 1;
    if (ptrRenderer_) {
      ptrRenderer_->GetIncomingRenderStreamProperties(streamId, zOrder, left, top, right, bottom);
    }
    // Taken under the stream's thread lock: once set, no delivery reaches the old sink.
    stream->SetRenderCallback(
        renderer->AddIncomingRenderStream(streamId, zOrder, left, top, right, bottom));
    // One running stream is enough to start the new renderer, since its StartRender takes no
    // stream id and serves them all.
    anyRunning = anyRunning || stream->Running();
  }
  // The old view leaves its window before its renderer goes.
  if (anyRunning && ptrRenderer_) ptrRenderer_->StopRender();
  // The assignment destroys the old renderer and with it the old sinks, so it must stay after the
  // loop that repoints the streams.
  ptrRenderer_ = std::move(renderer);
  renderType_ = kRenderiOS;
  if (anyRunning) ptrRenderer_->StartRender();
  // By now the switch is complete. A failure here, such as the -1 for a null window, is only
  // reported: the new renderer stays in place.
  return ptrRenderer_->ChangeWindow(window);
}

// Two callbacks are involved. The platform sink comes from the renderer and is where the stream
// delivers; the one returned is the stream's own entry, where the caller puts frames in. The
// returned pointer belongs to the stream and must not be used once the stream is deleted.
VideoRenderCallback* ModuleVideoRenderImpl::AddIncomingRenderStream(uint32_t streamId,
                                                                    uint32_t zOrder, float left,
                                                                    float top, float right,
                                                                    float bottom) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("AddIncomingRenderStream")) return nullptr;
  // Checked before the renderer is asked, so a repeated id leaves the first stream and its sink as
  // they were.
  if (streamRenderMap_.count(streamId) != 0) {
    Trace::Add(kLevelError, kModuleVideoRenderer, id_, "%s: stream already exists",
               "AddIncomingRenderStream");
    return nullptr;
  }
  VideoRenderCallback* platformSink =
      ptrRenderer_->AddIncomingRenderStream(streamId, zOrder, left, top, right, bottom);
  if (platformSink == nullptr) {
    Trace::Add(kLevelError, kModuleVideoRenderer, id_,
               "%s: Can't create incoming stream in renderer", "AddIncomingRenderStream");
    return nullptr;
  }
  auto stream = std::make_unique<IncomingVideoStream>(id_, streamId, clock_);
  // Undone in reverse order on failure: the stream goes before the sink it may point to, and
  // nothing has entered the map yet.
  if (stream->SetRenderCallback(platformSink) == -1) {
    Trace::Add(kLevelError, kModuleVideoRenderer, id_, "%s: Can't set render callback",
               "AddIncomingRenderStream");
    stream.reset();
    ptrRenderer_->DeleteIncomingRenderStream(streamId);
    return nullptr;
  }
  // Fetched before the move, which leaves `stream` null.
  VideoRenderCallback* moduleSink = stream->ModuleCallback();
  streamRenderMap_[streamId] = std::move(stream);
  return moduleSink;
}

int32_t ModuleVideoRenderImpl::DeleteIncomingRenderStream(uint32_t streamId) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("DeleteIncomingRenderStream")) return -1;
  auto it = streamRenderMap_.find(streamId);
  if (it == streamRenderMap_.end()) {
    Trace::Add(kLevelError, kModuleVideoRenderer, id_, "%s: stream doesn't exist",
               "DeleteIncomingRenderStream");
    return -1;
  }
  // Stops the stream's thread before its sink goes.
  it->second.reset();
  ptrRenderer_->DeleteIncomingRenderStream(streamId);
  // Between the reset and this line the entry holds a null stream. The lock keeps other methods
  // from finding it in that state.
  streamRenderMap_.erase(it);
  return 0;
}

// Needs no renderer check, since a stream in the map implies a renderer. A null `renderObject` is
// passed on to the stream like any other value.
int32_t ModuleVideoRenderImpl::AddExternalRenderCallback(uint32_t streamId,
                                                         VideoRenderCallback* renderObject) {
  CriticalSectionScoped hold(moduleCrit_);
  IncomingVideoStream* stream = StreamLocked(streamId, "AddExternalRenderCallback");
  if (stream == nullptr) return -1;
  return stream->SetExternalCallback(renderObject);
}

// The stream map is not consulted: the renderer decides whether it knows the id, and its result is
// returned as it is.
int32_t ModuleVideoRenderImpl::GetIncomingRenderStreamProperties(uint32_t streamId,
                                                                 uint32_t& zOrder, float& left,
                                                                 float& top, float& right,
                                                                 float& bottom) const {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("GetIncomingRenderStreamProperties")) return -1;
  return ptrRenderer_->GetIncomingRenderStreamProperties(streamId, zOrder, left, top, right,
                                                         bottom);
}

// A result of 0 can mean an unknown stream as well as a stream whose rate is 0.
uint32_t ModuleVideoRenderImpl::GetIncomingFrameRate(uint32_t streamId) {
  CriticalSectionScoped hold(moduleCrit_);
  IncomingVideoStream* stream = StreamLocked(streamId, "GetIncomingFrameRate");
  return stream == nullptr ? 0 : stream->IncomingRate();
}

uint32_t ModuleVideoRenderImpl::GetNumIncomingRenderStreams() const {
  CriticalSectionScoped hold(moduleCrit_);
  return static_cast<uint32_t>(streamRenderMap_.size());
}

bool ModuleVideoRenderImpl::HasIncomingRenderStream(uint32_t streamId) const {
  CriticalSectionScoped hold(moduleCrit_);
  return streamRenderMap_.count(streamId) != 0;
}

// Not supported: the answer is -1 whatever the arguments, so no lock is needed.
int32_t ModuleVideoRenderImpl::RegisterRawFrameCallback(uint32_t, VideoRenderCallback*) {
  return -1;
}

// An unknown stream gives 0 and leaves `frame` as it was, while a missing renderer gives -1. A
// caller that must tell "no stream" from "frame copied" has to ask HasIncomingRenderStream.
int32_t ModuleVideoRenderImpl::GetLastRenderedFrame(uint32_t streamId, VideoFrame& frame) const {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("GetLastRenderedFrame")) return -1;
  IncomingVideoStream* stream = StreamLocked(streamId, "GetLastRenderedFrame");
  if (stream == nullptr) return 0;
  return stream->GetLastRenderedFrame(frame);
}

// The stream starts first, so an unknown id or a stream that fails to start leaves the renderer
// untouched.
int32_t ModuleVideoRenderImpl::StartRender(uint32_t streamId) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("StartRender")) return -1;
  auto it = streamRenderMap_.find(streamId);
  if (it == streamRenderMap_.end()) return -1;
  if (it->second->Start() == -1) return -1;
  if (ptrRenderer_->StartRender() == -1) return -1;
  return 0;
}

// The renderer's stop takes no stream id and acts on the view all streams share, before the stream
// is looked up. Its result is dropped; the return value speaks for the stream alone.
int32_t ModuleVideoRenderImpl::StopRender(uint32_t streamId) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!ptrRenderer_) {
    Trace::Add(kLevelError, kModuleVideoRenderer, id_, "%s(%d): No renderer", "StopRender",
               static_cast<int>(streamId));
    return -1;
  }
  (void)ptrRenderer_->StopRender();
  auto it = streamRenderMap_.find(streamId);
  if (it == streamRenderMap_.end()) return -1;
  return it->second->Stop() == -1 ? -1 : 0;
}

// A failure does not end the loop. With three streams of which the second fails, the third is
// still reset and the result is -1. With no streams it is 0.
int32_t ModuleVideoRenderImpl::ResetRender() {
  CriticalSectionScoped hold(moduleCrit_);
  int32_t result = 0;
  for (auto& [streamId, stream] : streamRenderMap_) {
    if (stream->Reset() == -1) result = -1;
  }
  return result;
}

// Having no renderer is a normal answer here, so it is not traced and I420 is given.
RawVideoType ModuleVideoRenderImpl::PreferredVideoType() const {
  CriticalSectionScoped hold(moduleCrit_);
  return ptrRenderer_ ? ptrRenderer_->PreferredVideoType() : kVideoI420;
}

// Asks the renderer and not fullScreen_, so the answer without a renderer is false even if full
// screen was requested.
bool ModuleVideoRenderImpl::IsFullScreen() {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("IsFullScreen")) return false;
  return ptrRenderer_->FullScreen();
}

// Without a renderer the result is 0 and both outputs keep the caller's values, so callers should
// initialise them.
int32_t ModuleVideoRenderImpl::GetScreenResolution(uint32_t& screenWidth,
                                                   uint32_t& screenHeight) const {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("GetScreenResolution")) return 0;
  return ptrRenderer_->GetScreenResolution(screenWidth, screenHeight);
}

uint32_t ModuleVideoRenderImpl::RenderFrameRate(uint32_t streamId) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("RenderFrameRate")) return 0;
  return ptrRenderer_->RenderFrameRate(streamId);
}

// Gives 0 without a renderer, as do ConfigureRenderer and SetTransparentBackground; only the trace
// shows that nothing was applied.
int32_t ModuleVideoRenderImpl::SetStreamCropping(uint32_t streamId, float left, float top,
                                                 float right, float bottom) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("SetStreamCropping")) return 0;
  return ptrRenderer_->SetStreamCropping(streamId, left, top, right, bottom);
}

int32_t ModuleVideoRenderImpl::ConfigureRenderer(uint32_t streamId, uint32_t zOrder, float left,
                                                 float top, float right, float bottom) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("ConfigureRenderer")) return 0;
  return ptrRenderer_->ConfigureRenderer(streamId, zOrder, left, top, right, bottom);
}

int32_t ModuleVideoRenderImpl::SetTransparentBackground(bool enable) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("SetTransparentBackground")) return 0;
  return ptrRenderer_->SetTransparentBackground(enable);
}

int32_t ModuleVideoRenderImpl::FullScreenRender(void*, bool) { return -1; }

// Unlike the cropping and placing calls, SetBitmap and SetText report a missing renderer as -1.
int32_t ModuleVideoRenderImpl::SetBitmap(const void* bitMap, uint8_t pictureId,
                                         const void* colorKey, float left, float top, float right,
                                         float bottom) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("SetBitmap")) return -1;
  return ptrRenderer_->SetBitmap(bitMap, pictureId, colorKey, left, top, right, bottom);
}

int32_t ModuleVideoRenderImpl::SetText(uint8_t textId, const uint8_t* text, int32_t textLength,
                                       uint32_t textColorRef, uint32_t backgroundColorRef,
                                       float left, float top, float right, float bottom) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("SetText")) return -1;
  return ptrRenderer_->SetText(textId, text, textLength, textColorRef, backgroundColorRef, left,
                               top, right, bottom);
}

// The image is kept by the stream, not the renderer, so the stream must have been added first; an
// unknown id gives -1. SetTimeoutImage follows the same rule.
int32_t ModuleVideoRenderImpl::SetStartImage(uint32_t streamId, const VideoFrame& videoFrame) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("SetStartImage")) return -1;
  IncomingVideoStream* stream = StreamLocked(streamId, "SetStartImage");
  if (stream == nullptr) return -1;
  return stream->SetStartImage(videoFrame);
}

int32_t ModuleVideoRenderImpl::SetTimeoutImage(uint32_t streamId, const VideoFrame& videoFrame,
                                               uint32_t timeout) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("SetTimeoutImage")) return -1;
  IncomingVideoStream* stream = StreamLocked(streamId, "SetTimeoutImage");
  if (stream == nullptr) return -1;
  return stream->SetTimeoutImage(videoFrame, timeout);
}

// `renderId` is a stream id with a sign: it is cast to match the map's key, so -1 looks for
// 4294967295. An unknown stream gives 0, not the -1 of a missing renderer.
int32_t ModuleVideoRenderImpl::MirrorRenderStream(int renderId, bool enable, bool mirrorXAxis,
                                                  bool mirrorYAxis) {
  CriticalSectionScoped hold(moduleCrit_);
  if (!HasRendererLocked("MirrorRenderStream")) return -1;
  IncomingVideoStream* stream = StreamLocked(static_cast<uint32_t>(renderId), "MirrorRenderStream");
  if (stream == nullptr) return 0;
  return stream->EnableMirroring(enable, mirrorXAxis, mirrorYAxis);
}

}  // namespace tessaromedia
