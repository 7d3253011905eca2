/*
 * Turns the application's render calls into work on the render manager, and joins each new
 * renderer to the channel or capture device that feeds it. Both AddRenderer overloads meet in
 * CreateAndRegister; the control calls go through OnRenderer, which keeps the render manager held
 * while the renderer is used. Failures detected here leave a last error in the shared data and
 * return -1. Where two managers are held together the render manager comes first, and a shared
 * hold on it has to end before a stream is added or removed, because both take it exclusively.
 */
#include "video_engine/source/ViERenderImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFrameProviderBase.h"
#include "video_engine/source/ViEInputManager.h"
#include "video_engine/source/ViERenderManager.h"
#include "video_engine/source/ViERenderer.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

namespace {
constexpr int kViEChannelRenderIdMax = 255;

// Both ends count as channels: 0 and 255 are looked up in the channel manager, while 256 and also
// -1 go to the input manager.
bool IsChannelRenderId(int render_id) { return render_id >= 0 && render_id <= kViEChannelRenderIdMax; }
}  // namespace

ViERenderImpl::ViERenderImpl(ViESharedData* shared_data)
    : ViEPartImpl(shared_data,
                  {"ViERender::Release()", "ViERender release too many times",
                   "ViERender reference count: %d"},
                  /*release_sets_error=*/false) {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViERenderImpl::ViERenderImpl() Ctor");
}

ViERenderImpl::~ViERenderImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViERenderImpl::~ViERenderImpl() Dtor");
}

// The manager keeps the module by pointer and does not take it over, so it has to stay alive until
// it is deregistered. A second module for the same window is refused.
int ViERenderImpl::RegisterVideoRenderModule(VideoRender& render_module) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s (&render_module: %p)", "RegisterVideoRenderModule",
             static_cast<void*>(&render_module));
  if (shared_data_->render_manager()->RegisterVideoRenderModule(render_module) != 0) {
    // The manager tells its reasons only in the trace; the application sees one general error for
    // them.
    shared_data_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

// Refused while the module still carries streams, so the renderers drawing through it are removed
// first.
int ViERenderImpl::DeRegisterVideoRenderModule(VideoRender& render_module) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s (&render_module: %p)", "DeRegisterVideoRenderModule",
             static_cast<void*>(&render_module));
  if (shared_data_->render_manager()->DeRegisterVideoRenderModule(render_module) != 0) {
    shared_data_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

// The hold ends on return, so the answer can be out of date at once. Two threads adding the same
// id may both pass here; AddRenderStream then checks again under its exclusive hold, and the loser
// gets kViERenderUnknownError instead of kViERenderAlreadyExists.
bool ViERenderImpl::RendererExists(int render_id, const char* function) const {
  ViERenderManagerScoped rs(*shared_data_->render_manager());
  if (rs.Renderer(render_id) == nullptr) return false;
  Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), render_id),
             "%s - Renderer already exist %d.", function, render_id);
  shared_data_->SetLastError(kViERenderAlreadyExists);
  return true;
}

// The provider is held only while `use` runs, so `use` must not let the pointer out; it returns a
// result instead. A missing provider is not reported here: `use` gets null and decides.
template <class Use>
int ViERenderImpl::WithProvider(int render_id, Use use) const {
  if (IsChannelRenderId(render_id)) {
    ViEChannelManagerScoped cs(*shared_data_->channel_manager());
    return use(cs.Channel(render_id));
  }
  ViEInputManagerScoped is(*shared_data_->input_manager());
  return use(is.FrameProvider(render_id));
}

// The provider is looked up twice, before and after the stream is made. With an id such as 3 and
// no channel 3, the first lookup ends the call before the render manager is asked for anything, so
// no render module is made for it.
template <class Setup>
int ViERenderImpl::CreateAndRegister(int render_id, void* window, unsigned int z_order,
                                     float left, float top, float right, float bottom,
                                     Setup setup) {
  // Shared by both lookups, so that a provider missing from the start and one deleted in between
  // give the caller the same error.
  auto missing = [&] {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), render_id),
               "%s: FrameProvider id %d doesn't exist", "AddRenderer", render_id);
    shared_data_->SetLastError(kViERenderInvalidRenderId);
    return -1;
  };
  // The render manager comes before the channel and input managers wherever both are held, and
  // the stream is made under its exclusive hold: so the stream is made first, then the provider
  // and the new renderer are looked up together to join them.
  if (WithProvider(render_id, [](ViEFrameProviderBase* provider) {
        // Only its presence is asked for here; the hold ends with this call, so the pointer would
        // be worthless afterwards.
        return provider != nullptr ? 0 : -1;
      }) != 0) {
    return missing();
  }
  // The returned renderer is only compared with null. Once the exclusive hold is over another
  // thread may remove it, which is why it is looked up again below.
  if (shared_data_->render_manager()->AddRenderStream(render_id, window, z_order, left, top, right,
                                                      bottom) == nullptr) {
    shared_data_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  // Carries the finding out of the block: RemoveRenderStream needs the manager exclusively and
  // cannot run while this thread still holds it shared.
  bool provider_gone = false;
  int result = -1;
  {
    // Held until the join is done, so the renderer cannot be deleted between its setup and its
    // registration.
    ViERenderManagerScoped rs(*shared_data_->render_manager());
    result = WithProvider(render_id, [&](ViEFrameProviderBase* provider) {
      ViERenderer* renderer = rs.Renderer(render_id);
      if (provider == nullptr) {
        provider_gone = true;
        return -1;
      }
      // Setup comes before registration, so that the first frame already finds the size callback
      // or the external renderer in place. The renderer is null when another thread removed the
      // stream since it was made.
      if (renderer == nullptr || setup(*renderer) != 0) {
        shared_data_->SetLastError(kViERenderUnknownError);
        return -1;
      }
      // From here on the provider has the renderer's pointer, which RemoveRenderer must take back
      // before deleting it. This result is returned to the application as it is.
      return provider->RegisterFrameCallback(render_id, renderer);
    });
  }
  // A provider deleted in between takes its stream with it.
  if (provider_gone) {
    shared_data_->render_manager()->RemoveRenderStream(render_id);
    return missing();
  }
  return result;
}

int ViERenderImpl::AddRenderer(int render_id, void* window, unsigned int z_order, float left,
                               float top, float right, float bottom, FrameSizeCallback callback) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s (render_id: %d,  window: 0x%p, z_order: %u, left: %f, top: %f, right: %f, "
             "bottom: %f)",
             "AddRenderer", render_id, window, z_order, left, top, right, bottom);
  if (!shared_data_->CheckInitialized("AddRenderer")) return -1;
  if (RendererExists(render_id, "AddRenderer")) return -1;
  // Only a channel's renderer reports the size of its pictures.
  const FrameSizeCallback size_callback = IsChannelRenderId(render_id) ? callback : nullptr;
  // A capture device's callback is dropped without an error: an id such as 300 with a callback is
  // set up with null.
  return CreateAndRegister(render_id, window, z_order, left, top, right, bottom,
                           [&](ViERenderer& renderer) {
                             return renderer.SetFrameSizeCallback(size_callback);
                           });
}

// The format is checked before the engine's state, so an unsupported format is reported as such
// even when the engine is not initialized.
int ViERenderImpl::AddRenderer(int render_id, RawVideoType video_input_format,
                               ExternalRenderer* external_renderer) {
  switch (video_input_format) {
    case kVideoI420:
    case kVideoYV12:
    case kVideoYUY2:
    case kVideoUYVY:
    case kVideoARGB:
    case kVideoRGB24:
    case kVideoRGB565:
    case kVideoARGB4444:
    case kVideoARGB1555:
      break;
    // Formats that the enumeration has but this list lacks, such as kVideoIYUV and kVideoNV12, end
    // here before anything is made.
    default:
      Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id()),
                 "%s: Unsupported video frame format requested", "AddRenderer");
      shared_data_->SetLastError(kViERenderInvalidFrameFormat);
      return -1;
  }
  if (!shared_data_->CheckInitialized("AddRenderer")) return -1;
  if (RendererExists(render_id, "AddRenderer")) return -1;
  // The manager finds modules by window, so external renderers look for the one whose window is
  // null. They get the full rectangle, 0 to 1 on both axes.
  return CreateAndRegister(render_id, nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f,
                           [&](ViERenderer& renderer) {
                             return renderer.SetExternalRenderer(render_id, video_input_format,
                                                                 external_renderer);
                           });
}

// Works in two steps: the provider forgets the renderer, then the manager deletes it. The second
// step also succeeds when another thread has removed the stream in between.
int ViERenderImpl::RemoveRenderer(int render_id) {
  const int32_t id = ViEId(shared_data_->instance_id(), render_id);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(render_id: %d)", "RemoveRenderer", render_id);
  if (!shared_data_->CheckInitialized("RemoveRenderer")) return -1;
  {
    ViERenderManagerScoped rs(*shared_data_->render_manager());
    ViERenderer* renderer = rs.Renderer(render_id);
    if (renderer == nullptr) {
      Trace::Add(kLevelWarning, kModuleVideo, id, "%s No render exist with render_id: %d",
                 "RemoveRenderer", render_id);
      shared_data_->SetLastError(kViERenderInvalidRenderId);
      return -1;
    }
    // The render manager is already held here, the same order as in CreateAndRegister; taking the
    // two the other way round could deadlock with it.
    if (IsChannelRenderId(render_id)) {
      ViEChannelManagerScoped cs(*shared_data_->channel_manager());
      ViEChannel* channel = cs.Channel(render_id);
      if (channel == nullptr) {
        Trace::Add(kLevelWarning, kModuleVideo, id, "%s: no channel with id %d exists ",
                   "RemoveRenderer", render_id);
        shared_data_->SetLastError(kViERenderInvalidRenderId);
        return -1;
      }
      // Without this the channel would go on delivering frames to a renderer that the removal
      // below deletes.
      channel->DeregisterFrameCallback(renderer);
    } else {
      ViEInputManagerScoped is(*shared_data_->input_manager());
      ViEFrameProviderBase* provider = is.FrameProvider(render_id);
      if (provider == nullptr) {
        Trace::Add(kLevelWarning, kModuleVideo, id, "%s: no provider with id %d exists ",
                   "RemoveRenderer", render_id);
        shared_data_->SetLastError(kViERenderInvalidRenderId);
        return -1;
      }
      provider->DeregisterFrameCallback(renderer);
    }
  }
  // The lookup's shared hold ends before the removal holds the manager exclusively.
  if (shared_data_->render_manager()->RemoveRenderStream(render_id) != 0) {
    shared_data_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

// The shared hold lasts through `use`, so the renderer cannot be removed in the middle of a
// control call.
template <class Use>
int ViERenderImpl::OnRenderer(int render_id, const char* function, const char* missing,
                              Use use) {
  ViERenderManagerScoped rs(*shared_data_->render_manager());
  ViERenderer* renderer = rs.Renderer(render_id);
  if (renderer == nullptr) {
    // `missing` is used as the format, so each text passed in needs a %s for the function and then
    // a %d for the id.
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), render_id), missing,
               function, render_id);
    shared_data_->SetLastError(kViERenderInvalidRenderId);
    return -1;
  }
  if (use(*renderer) != 0) {
    shared_data_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

// A separate step after AddRenderer, since CreateAndRegister makes no start call itself.
int ViERenderImpl::StartRender(int render_id) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), render_id),
             "%s(channel: %d)", "StartRender", render_id);
  return OnRenderer(render_id, "StartRender", "%s: No renderer with render Id %d exist.",
                    [](ViERenderer& renderer) { return renderer.StartRender(); });
}

// Leaves the renderer registered with its provider; only RemoveRenderer undoes that.
int ViERenderImpl::StopRender(int render_id) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), render_id),
             "%s(channel: %d)", "StopRender", render_id);
  return OnRenderer(render_id, "StopRender", "%s: No renderer with render_id %d exist.",
                    [](ViERenderer& renderer) { return renderer.StopRender(); });
}

int ViERenderImpl::ConfigureRender(int render_id, unsigned int z_order, float left, float top,
                                   float right, float bottom) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), render_id),
             "%s(channel: %d)", "ConfigureRender", render_id);
  return OnRenderer(render_id, "ConfigureRender", "%s: No renderer with render_id %d exist.",
                    [&](ViERenderer& renderer) {
                      // The values go on unchecked by this part. For example 0.5, 0.5, 1, 1 asks
                      // for the lower right quarter of the window.
                      return renderer.ConfigureRenderer(z_order, left, top, right, bottom);
                    });
}

int ViERenderImpl::MirrorRenderStream(int render_id, bool enable, bool mirror_xaxis,
                                      bool mirror_yaxis) {
  return OnRenderer(render_id, "MirrorRenderStream", "%s: No renderer with render_id %d exist.",
                    [&](ViERenderer& renderer) {
                      return renderer.EnableMirroring(render_id, enable, mirror_xaxis,
                                                      mirror_yaxis);
                    });
}

}  // namespace tessaromedia
