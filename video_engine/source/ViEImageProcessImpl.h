#pragma once

#include "video_engine/source/ViEImageProcess.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

class ViECapturer;
class ViEChannel;
class ViEEncoder;

// The ViEImageProcess part of the engine object: finds the capture device, encoder or channel
// and hands the filter or switch on.
class ViEImageProcessImpl : public ViEPartImpl<ViEImageProcess> {
 public:
  explicit ViEImageProcessImpl(ViESharedData* shared_data);
  ~ViEImageProcessImpl() override;

  // ViEImageProcess
  int RegisterCaptureEffectFilter(int capture_id, EffectFilter& capture_filter) override;
  int DeregisterCaptureEffectFilter(int capture_id) override;
  int RegisterSendEffectFilter(int video_channel, EffectFilter& send_filter) override;
  int DeregisterSendEffectFilter(int video_channel) override;
  int RegisterRenderEffectFilter(int video_channel, EffectFilter& render_filter) override;
  int DeregisterRenderEffectFilter(int video_channel) override;
  int EnableDeflickering(int capture_id, bool enable) override;
  int EnableDenoising(int capture_id, bool enable) override;
  int EnableColorEnhancement(int video_channel, bool enable) override;

 private:
  // `use`(capturer) under the input manager's hold; 12801 when there is none. A nonzero answer
  // of `use` becomes `refusal`.
  template <class Use>
  int OnCapturer(int capture_id, const char* function, int refusal, Use use);
  // `use`(channel, encoder) under the channel manager's hold; 12800 when the object `use` needs
  // is missing. A nonzero answer becomes `refusal`.
  template <class Use>
  int OnChannel(int video_channel, const char* function, bool needs_channel, int refusal,
                Use use);
};

}  // namespace tessaromedia
