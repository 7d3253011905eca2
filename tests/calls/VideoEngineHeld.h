/*
 * Counts what is left in the engine by probing: every id in the channel range and then in the
 * capture range is tried, and a call that returns 0 counts as one held object.
 */
#pragma once

#include <string>

#include "module/interface/VideoCodec.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEInputManager.h"
#include "video_engine/source/ViERender.h"

namespace videocall {

// What this process's video engine still holds: channels, capture devices and renderers (none
// without an engine). Probing a renderer stops it: for checks once a call has ended.
struct VideoEngineHeld {
  int channels = 0;
  int captures = 0;
  // Summed over both id ranges, since a renderer is looked for under channel ids and capture ids
  // alike.
  int renderers = 0;

  // Two channels, one capture and three renderers give "2 1 3".
  std::string text() const {
    return std::to_string(channels) + " " + std::to_string(captures) + " " +
           std::to_string(renderers);
  }
};

inline VideoEngineHeld HeldByVideoEngine() {
  VideoEngineHeld held;
  tessaromedia::VideoEngine* engine = ECMediaVideoEngineForTest();
  if (engine == nullptr) return held;
  tessaromedia::ViECodec* codec = tessaromedia::ViECodec::GetInterface(engine);
  tessaromedia::ViECapture* capture = tessaromedia::ViECapture::GetInterface(engine);
  tessaromedia::ViERender* render = tessaromedia::ViERender::GetInterface(engine);
  // All three interfaces are needed before any probe runs; otherwise the counts stay 0.
  if (codec != nullptr && capture != nullptr && render != nullptr) {
    using Inputs = tessaromedia::ViEInputManager;
    for (int channel = tessaromedia::kViEChannelIdBase;
         channel < tessaromedia::kViEChannelIdBase + tessaromedia::kViEMaxNumberOfChannels;
         ++channel) {
      tessaromedia::VideoCodec sent{};
      if (codec->GetSendCodec(channel, sent) == 0) ++held.channels;
      if (render->StopRender(channel) == 0) ++held.renderers;
    }
    for (int id = Inputs::kViECaptureIdBase;
         id < Inputs::kViECaptureIdBase + Inputs::kViEMaxCaptureDevices; ++id) {
      // Only the result matters here, but a device that is found is left with its brightness alarm
      // off.
      if (capture->EnableBrightnessAlarm(id, false) == 0) ++held.captures;
      if (render->StopRender(id) == 0) ++held.renderers;
    }
  }
  // Each interface obtained is released on its own, even when another was null and the probing was
  // skipped.
  if (codec != nullptr) codec->Release();
  if (capture != nullptr) capture->Release();
  if (render != nullptr) render->Release();
  return held;
}

}  // namespace videocall
