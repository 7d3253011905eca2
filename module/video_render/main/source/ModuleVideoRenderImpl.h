#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "module/video_render/main/source/VideoRender.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class IVideoRender;
class IncomingVideoStream;

// The render module: a platform renderer for the window (the iOS renderer, the external one, or
// none for other types) and the incoming streams by id. All streams of a module share its one
// view, which shows the last picture any of them delivered.
class ModuleVideoRenderImpl : public VideoRender {
 public:
  ModuleVideoRenderImpl(int32_t id, VideoRenderType videoRenderType, void* window, bool fullscreen,
                        Clock& clock);
  ~ModuleVideoRenderImpl() override;

  ModuleVideoRenderImpl(const ModuleVideoRenderImpl&) = delete;
  ModuleVideoRenderImpl& operator=(const ModuleVideoRenderImpl&) = delete;

  // Module
  int32_t ChangeUniqueId(int32_t id) override;

  // VideoRender
  void* Window() override;
  // A new iOS renderer for `window`, initialised, with a new platform sink for every stream
  // (started again when the streams were), before the old renderer goes: no stream delivers to a
  // deleted sink. The new renderer's ChangeWindow result; the stored window stays as it was.
  int32_t ChangeWindow(void* window) override;
  VideoRenderCallback* AddIncomingRenderStream(uint32_t streamId, uint32_t zOrder, float left,
                                               float top, float right, float bottom) override;
  int32_t DeleteIncomingRenderStream(uint32_t streamId) override;
  int32_t AddExternalRenderCallback(uint32_t streamId, VideoRenderCallback* renderObject) override;
  int32_t GetIncomingRenderStreamProperties(uint32_t streamId, uint32_t& zOrder, float& left,
                                            float& top, float& right, float& bottom) const override;
  uint32_t GetIncomingFrameRate(uint32_t streamId) override;
  uint32_t GetNumIncomingRenderStreams() const override;
  bool HasIncomingRenderStream(uint32_t streamId) const override;
  int32_t RegisterRawFrameCallback(uint32_t streamId, VideoRenderCallback* callbackObj) override;
  int32_t GetLastRenderedFrame(uint32_t streamId, VideoFrame& frame) const override;
  int32_t StartRender(uint32_t streamId) override;
  int32_t StopRender(uint32_t streamId) override;
  int32_t ResetRender() override;
  RawVideoType PreferredVideoType() const override;
  bool IsFullScreen() override;
  int32_t GetScreenResolution(uint32_t& screenWidth, uint32_t& screenHeight) const override;
  uint32_t RenderFrameRate(uint32_t streamId) override;
  int32_t SetStreamCropping(uint32_t streamId, float left, float top, float right,
                            float bottom) override;
  int32_t ConfigureRenderer(uint32_t streamId, uint32_t zOrder, float left, float top, float right,
                            float bottom) override;
  int32_t SetTransparentBackground(bool enable) override;
  int32_t FullScreenRender(void* window, bool enable) override;
  int32_t SetBitmap(const void* bitMap, uint8_t pictureId, const void* colorKey, float left,
                    float top, float right, float bottom) override;
  int32_t SetText(uint8_t textId, const uint8_t* text, int32_t textLength, uint32_t textColorRef,
                  uint32_t backgroundColorRef, float left, float top, float right,
                  float bottom) override;
  int32_t SetStartImage(uint32_t streamId, const VideoFrame& videoFrame) override;
  int32_t SetTimeoutImage(uint32_t streamId, const VideoFrame& videoFrame,
                          uint32_t timeout) override;
  int32_t MirrorRenderStream(int renderId, bool enable, bool mirrorXAxis,
                             bool mirrorYAxis) override;

 private:
  // The stream of `streamId`, or null (traced as "%s: stream doesn't exist" with `function`).
  IncomingVideoStream* StreamLocked(uint32_t streamId, const char* function) const;
  // False (traced as "%s: No renderer" with `function`) without a platform renderer.
  bool HasRendererLocked(const char* function) const;

  int32_t id_;
  CriticalSectionWrapper& moduleCrit_;
  void* ptrWindow_;
  VideoRenderType renderType_;
  bool fullScreen_;
  Clock& clock_;
  std::unique_ptr<IVideoRender> ptrRenderer_;  // Guarded by moduleCrit_.
  std::map<uint32_t, std::unique_ptr<IncomingVideoStream>> streamRenderMap_;  // moduleCrit_
};

}  // namespace tessaromedia
