#pragma once

#include <cstdint>

namespace tessaromedia {

// A caller's frame filter: sees an I420 picture (and may change its pixels in place) before it
// is encoded or after it is decoded. Its result is not read.
class EffectFilter {
 public:
  virtual int FilterFrame(int size, unsigned char* frameBuffer, unsigned int timeStamp90KHz,
                          unsigned int width, unsigned int height) = 0;

 protected:
  virtual ~EffectFilter() = default;
};

// The image-process sub-interface of the video engine; no caller can obtain it. It hangs a
// caller's filter into a capture device's frames, a channel's frames before encoding or its
// decoded frames, and switches deflickering, denoising and colour enhancement. Operations return
// 0 or -1 with a last error (ViEErrors.h); any thread. Filters must outlive their registration.
class ViEImageProcess {
 public:
  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;

  virtual int RegisterCaptureEffectFilter(int capture_id, EffectFilter& capture_filter) = 0;
  virtual int DeregisterCaptureEffectFilter(int capture_id) = 0;
  virtual int RegisterSendEffectFilter(int video_channel, EffectFilter& send_filter) = 0;
  virtual int DeregisterSendEffectFilter(int video_channel) = 0;
  virtual int RegisterRenderEffectFilter(int video_channel, EffectFilter& render_filter) = 0;
  virtual int DeregisterRenderEffectFilter(int video_channel) = 0;
  virtual int EnableDeflickering(int capture_id, bool enable) = 0;
  virtual int EnableDenoising(int capture_id, bool enable) = 0;
  virtual int EnableColorEnhancement(int video_channel, bool enable) = 0;

 protected:
  ViEImageProcess() = default;
  virtual ~ViEImageProcess() = default;
};

}  // namespace tessaromedia
