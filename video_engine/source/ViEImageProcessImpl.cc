/*
 * Turns calls that name a capture device or a channel by id into calls on the object behind that
 * id, to set or clear an effect filter or flip a picture switch. A public method traces the call
 * and then goes through OnCapturer or OnChannel, which hold the manager, look the object up, run
 * the given lambda on it and reduce the outcome to 0 or -1. The reason for a failure goes into the
 * shared data's last error. Capture filters, deflickering and denoising land on the capturer, send
 * filters on the encoder, render filters and colour enhancement on the channel.
 */
#include "video_engine/source/ViEImageProcessImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViECapturer.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEEncoder.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEInputManager.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

// The third text is a printf format that takes one int. The base is constructed before this body
// runs, so shared_data_ can already be used for the trace.
ViEImageProcessImpl::ViEImageProcessImpl(ViESharedData* shared_data)
    : ViEPartImpl(shared_data,
                  {"ViEImageProcess::Release()", "ViEImageProcess release too many times",
                   "ViEImageProcess reference count: %d"},
                  /*release_sets_error=*/true) {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViEImageProcessImpl::ViEImageProcessImpl() Ctor");
}

ViEImageProcessImpl::~ViEImageProcessImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViEImageProcessImpl::~ViEImageProcessImpl() Dtor");
}

// The template can be defined here because its callers are in this file; a caller elsewhere would
// need the definition too. `refusal` is recorded only when the capturer was found and `use`
// answered nonzero, so a missing device and a refused request leave different last errors. Success
// leaves the last error as it was.
template <class Use>
int ViEImageProcessImpl::OnCapturer(int capture_id, const char* function, int refusal,
                                    Use use) {
  // Has to stay in scope until `use` has returned: the capturer is a raw pointer into the
  // manager's map, and DestroyCaptureDevice takes the manager's write lock before it removes an
  // entry.
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViECapturer* capturer = is.Capturer(capture_id);
  if (capturer == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id()),
               "%s: Capture device %d doesn't exist", function, capture_id);
    shared_data_->SetLastError(kViEImageProcessInvalidCaptureId);
    return -1;
  }
  // The nonzero value itself is dropped; the caller sees -1 and reads the reason from the last
  // error.
  if (use(*capturer) != 0) {
    shared_data_->SetLastError(refusal);
    return -1;
  }
  return 0;
}

// Looks up both objects but checks only the one `needs_channel` selects. The other pointer may be
// null when `use` runs, so a lambda must touch only the object its flag asked for.
template <class Use>
int ViEImageProcessImpl::OnChannel(int video_channel, const char* function, bool needs_channel,
                                   int refusal, Use use) {
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = cs.Channel(video_channel);
  ViEEncoder* encoder = cs.Encoder(video_channel);
  // With needs_channel false an encoder is enough, even if `channel` is null; with true it is the
  // other way round.
  if (needs_channel ? channel == nullptr : encoder == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id()),
               "%s: Channel %d doesn't exist", function, video_channel);
    shared_data_->SetLastError(kViEImageProcessInvalidChannelId);
    return -1;
  }
  if (use(channel, encoder) != 0) {
    shared_data_->SetLastError(refusal);
    return -1;
  }
  return 0;
}

int ViEImageProcessImpl::RegisterCaptureEffectFilter(int capture_id,
                                                     EffectFilter& capture_filter) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(capture_id: %d)", "RegisterCaptureEffectFilter", capture_id);
  // Tested before the lookup, so on an engine that is not initialized even an unknown capture id
  // does not end in kViEImageProcessInvalidCaptureId.
  if (!shared_data_->CheckInitialized("RegisterCaptureEffectFilter")) return -1;
  // The capturer is given the filter's address, not a copy, so the caller has to keep the filter
  // alive while it is registered.
  return OnCapturer(capture_id, "RegisterCaptureEffectFilter", kViEImageProcessFilterExists,
                    [&](ViECapturer& capturer) {
                      return capturer.RegisterEffectFilter(&capture_filter);
                    });
}

// A null filter means "take it off". The capturer refuses that when it has none, so a second call
// in a row returns -1 with kViEImageProcessFilterDoesNotExist.
int ViEImageProcessImpl::DeregisterCaptureEffectFilter(int capture_id) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(capture_id: %d)", "DeregisterCaptureEffectFilter", capture_id);
  return OnCapturer(capture_id, "DeregisterCaptureEffectFilter",
                    kViEImageProcessFilterDoesNotExist,
                    [](ViECapturer& capturer) { return capturer.RegisterEffectFilter(nullptr); });
}

// Works on the encoder, so the filter sees pictures on the sending side; the channel pointer is
// ignored and may be null.
int ViEImageProcessImpl::RegisterSendEffectFilter(int video_channel, EffectFilter& send_filter) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(video_channel: %d)", "RegisterSendEffectFilter", video_channel);
  return OnChannel(video_channel, "RegisterSendEffectFilter", /*needs_channel=*/false,
                   kViEImageProcessFilterExists, [&](ViEChannel*, ViEEncoder* encoder) {
                     return encoder->RegisterEffectFilter(&send_filter);
                   });
}

int ViEImageProcessImpl::DeregisterSendEffectFilter(int video_channel) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(video_channel: %d)", "DeregisterSendEffectFilter", video_channel);
  return OnChannel(video_channel, "DeregisterSendEffectFilter", /*needs_channel=*/false,
                   kViEImageProcessFilterDoesNotExist, [](ViEChannel*, ViEEncoder* encoder) {
                     return encoder->RegisterEffectFilter(nullptr);
                   });
}

// Works on the channel instead of the encoder, hence needs_channel is true and the encoder pointer
// stays unused.
int ViEImageProcessImpl::RegisterRenderEffectFilter(int video_channel,
                                                    EffectFilter& render_filter) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(video_channel: %d)", "RegisterRenderEffectFilter", video_channel);
  return OnChannel(video_channel, "RegisterRenderEffectFilter", /*needs_channel=*/true,
                   kViEImageProcessFilterExists, [&](ViEChannel* channel, ViEEncoder*) {
                     return channel->RegisterEffectFilter(&render_filter);
                   });
}

int ViEImageProcessImpl::DeregisterRenderEffectFilter(int video_channel) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(video_channel: %d)", "DeregisterRenderEffectFilter", video_channel);
  return OnChannel(video_channel, "DeregisterRenderEffectFilter", /*needs_channel=*/true,
                   kViEImageProcessFilterDoesNotExist, [](ViEChannel* channel, ViEEncoder*) {
                     return channel->RegisterEffectFilter(nullptr);
                   });
}

// The refusal code follows the requested direction: switching on what is on gives AlreadyEnabled,
// switching off what is off gives AlreadyDisabled.
int ViEImageProcessImpl::EnableDeflickering(int capture_id, bool enable) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(capture_id: %d, enable: %d)", "EnableDeflickering", capture_id, enable);
  return OnCapturer(capture_id, "EnableDeflickering",
                    enable ? kViEImageProcessAlreadyEnabled : kViEImageProcessAlreadyDisabled,
                    [&](ViECapturer& capturer) { return capturer.EnableDeflickering(enable); });
}

// The codes match EnableDeflickering, but they apply only if the capturer answers nonzero;
// switching denoising on twice returns 0 both times.
int ViEImageProcessImpl::EnableDenoising(int capture_id, bool enable) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(capture_id: %d, enable: %d)", "EnableDenoising", capture_id, enable);
  return OnCapturer(capture_id, "EnableDenoising",
                    enable ? kViEImageProcessAlreadyEnabled : kViEImageProcessAlreadyDisabled,
                    [&](ViECapturer& capturer) { return capturer.EnableDenoising(enable); });
}

int ViEImageProcessImpl::EnableColorEnhancement(int video_channel, bool enable) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(video_channel: %d, enable: %d)", "EnableColorEnhancement", video_channel,
             enable);
  return OnChannel(video_channel, "EnableColorEnhancement", /*needs_channel=*/true,
                   enable ? kViEImageProcessAlreadyEnabled : kViEImageProcessAlreadyDisabled,
                   [&](ViEChannel* channel, ViEEncoder*) {
                     return channel->EnableColorEnhancement(enable);
                   });
}

}  // namespace tessaromedia
