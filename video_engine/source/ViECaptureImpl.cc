/*
 * Carries out the capture calls of the engine by finding the device or channel meant, passing the
 * work on and turning failures into -1 with a last error. The devices live in the input manager
 * reached through the shared data. Calls about cameras and allocation go straight to that manager,
 * mostly after a check that the engine is initialised. Calls on an allocated device run inside
 * OnCapturer, which holds the manager while the capturer is used. Connecting and disconnecting
 * also hold the channel manager, which is taken first.
 */
#include "video_engine/source/ViECaptureImpl.h"

#include "module/interface/CaptureCapability.h"
#include "module/interface/VideoCodec.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViECapturer.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEEncoder.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEInputManager.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

ViECaptureImpl::ViECaptureImpl(ViESharedData* shared_data)
    : ViEPartImpl(shared_data,
                  {"ViECapture::Release()", "ViECapture release too many times",
                   "ViECapture reference count: %d"},
                  /*release_sets_error=*/true) {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViECaptureImpl::ViECaptureImpl() Ctor");
}

// The trace still reads the shared data, so that must outlive this object.
ViECaptureImpl::~ViECaptureImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViECaptureImpl::~ViECaptureImpl() Dtor");
}

// Takes the caller's scoped hold as an argument because the returned pointer is good only while
// that hold lasts. On null the trace and the last error are already done, so callers just return
// -1.
ViECapturer* ViECaptureImpl::FindCapturer(const ViEInputManagerScoped& is, int capture_id,
                                          const char* function) const {
  ViECapturer* capturer = is.Capturer(capture_id);
  if (capturer == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), capture_id),
               "%s: Capture device %d doesn't exist", function, capture_id);
    shared_data_->SetLastError(kViECaptureDeviceDoesNotExist);
  }
  return capturer;
}

// Runs `use` on the device while the manager is held, so the capturer cannot be destroyed in the
// middle of the call. For the same reason `use` must not call anything that needs the manager's
// write side, such as DestroyCaptureDevice. The value `use` returns is passed on unchanged; a
// missing id gives -1 without running it.
template <class Use>
int ViECaptureImpl::OnCapturer(int capture_id, const char* function, Use use) {
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViECapturer* capturer = FindCapturer(is, capture_id, function);
  if (capturer == nullptr) return -1;
  return use(*capturer);
}

// Maps an inner result to the interface's convention: 0 stays 0 and leaves the last error alone,
// while any other value, positive ones included, stores `code` and becomes -1. Callers write
// Refused(-1, code) to fail on a condition they have found themselves.
int ViECaptureImpl::Refused(int result, int code) const {
  if (result == 0) return 0;
  shared_data_->SetLastError(code);
  return -1;
}

int ViECaptureImpl::NumberOfCaptureDevices() {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()), "%s",
             "NumberOfCaptureDevices");
  if (!shared_data_->CheckInitialized("NumberOfCaptureDevices")) return -1;
  // The count is returned as it is. Sending it through Refused would turn two cameras into -1.
  return shared_data_->input_manager()->NumberOfCaptureDevices();
}

int ViECaptureImpl::GetCaptureDevice(unsigned int list_number, char* device_nameUTF8,
                                     unsigned int device_nameUTF8Length, char* unique_idUTF8,
                                     unsigned int unique_idUTF8Length) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(list_number: %d)", "GetCaptureDevice", list_number);
  if (!shared_data_->CheckInitialized("GetCaptureDevice")) return -1;
  return shared_data_->input_manager()->GetDeviceName(
      list_number, device_nameUTF8, device_nameUTF8Length, unique_idUTF8, unique_idUTF8Length);
}

int ViECaptureImpl::AllocateCaptureDevice(const char* unique_idUTF8,
                                          unsigned int unique_idUTF8Length, int& capture_id) {
  // A null id is traced as an empty string, because %s must not be given a null pointer. The null
  // itself is refused further down, after the initialised check.
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(unique_idUTF8: %s)", "AllocateCaptureDevice",
             unique_idUTF8 ? unique_idUTF8 : "");
  if (!shared_data_->CheckInitialized("AllocateCaptureDevice")) return -1;
  if (unique_idUTF8 == nullptr) {
    shared_data_->SetLastError(kViECaptureDeviceDoesNotExist);
    return -1;
  }
  const int result = shared_data_->input_manager()->CreateCaptureDevice(
      unique_idUTF8, unique_idUTF8Length, capture_id);
  // The manager answers with 0 or with the error code itself, so the one value serves both as the
  // result to test and as the code to store.
  return Refused(result, result);
}

int ViECaptureImpl::AllocateExternalCaptureDevice(int& capture_id,
                                                  ViEExternalCapture*& external_capture) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()), "%s",
             "AllocateExternalCaptureDevice");
  if (!shared_data_->CheckInitialized("AllocateExternalCaptureDevice")) return -1;
  // The manager takes the external capture first and the id second, the reverse of this method's
  // own order.
  const int result =
      shared_data_->input_manager()->CreateExternalCaptureDevice(external_capture, capture_id);
  return Refused(result, result);
}

int ViECaptureImpl::AllocateCaptureDevice(VideoCaptureModule& capture_module, int& capture_id) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()), "%s",
             "AllocateCaptureDevice");
  if (!shared_data_->CheckInitialized("AllocateCaptureDevice")) return -1;
  const int result =
      shared_data_->input_manager()->CreateCaptureDevice(capture_module, capture_id);
  return Refused(result, result);
}

int ViECaptureImpl::ReleaseCaptureDevice(int capture_id) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(capture_id: %d)", "ReleaseCaptureDevice", capture_id);
  {
    // The lookup only gives an unknown id its trace and error code. The pointer is not kept, since
    // it means nothing once this block has ended.
    ViEInputManagerScoped is(*shared_data_->input_manager());
    if (FindCapturer(is, capture_id, "ReleaseCaptureDevice") == nullptr) return -1;
  }
  // Destruction takes the manager's write side, so the shared hold ends first.
  return shared_data_->input_manager()->DestroyCaptureDevice(capture_id);
}

// Joins a capture device to the encoder of a channel. The checks go from the device to the
// channel, then to whether the channel owns its encoder, then to whether that encoder already has
// a source. The first that fails decides the last error, and nothing has been connected by then.
int ViECaptureImpl::ConnectCaptureDevice(int capture_id, int video_channel) {
  const int32_t id = ViEId(shared_data_->instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(capture_id: %d, video_channel: %d)",
             "ConnectCaptureDevice", capture_id, video_channel);
  // The channel manager before the input manager, as every operation holding both takes them.
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  // Both holds last until the method returns, so they cover the joining as well as the lookups.
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViECapturer* capturer = FindCapturer(is, capture_id, "ConnectCaptureDevice");
  if (capturer == nullptr) return -1;
  ViEEncoder* encoder = cs.Encoder(video_channel);
  if (encoder == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Channel %d doesn't exist",
               "ConnectCaptureDevice", video_channel);
    return Refused(-1, kViECaptureDeviceInvalidChannelId);
  }
  // A receive only channel uses the encoder of the channel it was created from. If channel 1 was
  // made that way from channel 0, Encoder(1) has Owner() 0, and 0 != 1 refuses the connection.
  // Without this test the device would feed channel 0 instead.
  if (encoder->Owner() != video_channel) {
    Trace::Add(kLevelError, kModuleVideo, id,
               "Can't connect capture device to a receive only channel.");
    return Refused(-1, kViECaptureDeviceInvalidChannelId);
  }
  // An encoder takes frames from one provider at a time. The caller has to disconnect the present
  // one before connecting another.
  if (is.FrameProvider(encoder) != nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Channel %d already connected to a capture device.",
               "ConnectCaptureDevice", video_channel);
    return Refused(-1, kViECaptureDeviceAlreadyConnected);
  }
  // First offers the capturer the chance to deliver already encoded pictures, which needs the
  // encoder's current codec settings. When both calls return 0 the connection is complete and no
  // frame callback is registered here. A failure of either is no error: it stores no code and
  // falls through to the ordinary path.
  VideoCodec codec{};
  if (encoder->GetEncoder(codec) == 0 &&
      capturer->PreEncodeToViEEncoder(codec, *encoder, video_channel) == 0) {
    return 0;
  }
  // The ordinary path registers the encoder as a consumer of the device's frames, under the
  // channel's id.
  return Refused(capturer->RegisterFrameCallback(video_channel, encoder),
                 kViECaptureDeviceUnknownError);
}

// Works from the channel alone: its encoder leads to the provider that feeds it, so the caller
// need not know the capture id. The input manager is taken only once the channel is found, still
// after the channel manager.
int ViECaptureImpl::DisconnectCaptureDevice(int video_channel) {
  const int32_t id = ViEId(shared_data_->instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(video_channel: %d)", "DisconnectCaptureDevice",
             video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder = cs.Encoder(video_channel);
  if (encoder == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Channel %d doesn't exist",
               "DisconnectCaptureDevice", video_channel);
    return Refused(-1, kViECaptureDeviceInvalidChannelId);
  }
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViEFrameProviderBase* provider = is.FrameProvider(encoder);
  // The provider may be something other than a capture device, and its id tells which. Such a
  // source stays connected and the call reports that no capture device is. The null test has to
  // come first, as Id() is called on the provider.
  if (provider == nullptr || !ViEInputManager::IsCaptureId(provider->Id())) {
    Trace::Add(kLevelWarning, kModuleVideo, id, "%s: No capture device connected to channel %d",
               "DisconnectCaptureDevice", video_channel);
    return Refused(-1, kViECaptureDeviceNotConnected);
  }
  return Refused(provider->DeregisterFrameCallback(encoder), kViECaptureDeviceUnknownError);
}

int ViECaptureImpl::StartCapture(int capture_id, const CaptureCapability& capture_capability) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), capture_id),
             "%s(capture_id: %d)", "StartCapture", capture_id);
  return OnCapturer(capture_id, "StartCapture", [&](ViECapturer& capturer) {
    // Tested under the same hold as the start, so that a second start gets its own code and does
    // not reach the running device.
    if (capturer.Started()) return Refused(-1, kViECaptureDeviceAlreadyStarted);
    return Refused(capturer.Start(capture_capability), kViECaptureDeviceUnknownError);
  });
}

int ViECaptureImpl::StopCapture(int capture_id) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), capture_id),
             "%s(capture_id: %d)", "StopCapture", capture_id);
  return OnCapturer(capture_id, "StopCapture", [&](ViECapturer& capturer) {
    // Stopping an idle device counts as a failure, so a caller that stops twice gets -1 the second
    // time.
    if (!capturer.Started()) return Refused(-1, kViECaptureDeviceNotStarted);
    return Refused(capturer.Stop(), kViECaptureDeviceUnknownError);
  });
}

int ViECaptureImpl::SetRotateCapturedFrames(int capture_id, int rotation) {
  // Only the trace uses this. A rotation of 45 is logged as -1, yet 45 itself is what the capturer
  // receives, and its answer decides the result.
  const bool known = rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), capture_id),
             "%s(rotation: %d)", "SetRotateCapturedFrames", known ? rotation : -1);
  return OnCapturer(capture_id, "SetRotateCapturedFrames", [&](ViECapturer& capturer) {
    return Refused(capturer.SetRotateCapturedFrames(rotation), kViECaptureDeviceUnknownError);
  });
}

int ViECaptureImpl::SetCaptureDelay(int capture_id, unsigned int capture_delay_ms) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), capture_id),
             "%s(capture_id: %d, capture_delay_ms %u)", "SetCaptureDelay", capture_id,
             capture_delay_ms);
  return OnCapturer(capture_id, "SetCaptureDelay", [&](ViECapturer& capturer) {
    return Refused(capturer.SetCaptureDelay(static_cast<int32_t>(capture_delay_ms)),
                   kViECaptureDeviceUnknownError);
  });
}

int ViECaptureImpl::SetLocalVideoWindow(int capture_id, void* window) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), capture_id),
             "%s(local video window %p)", "SetLocalVideoWindow", window);
  return OnCapturer(capture_id, "SetLocalVideoWindow", [&](ViECapturer& capturer) {
    // Null is passed on like any other window, since it is a valid argument here.
    return Refused(capturer.SetLocalVideoWindow(window), kViECaptureDeviceUnknownError);
  });
}

// The length is left unnamed because it is not used: the id is read as a zero-terminated string,
// as the trace already does. The count is returned directly, since Refused would make -1 of any
// number but 0.
int ViECaptureImpl::NumberOfCapabilities(const char* unique_idUTF8, unsigned int) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(capture_device_name: %s)", "NumberOfCapabilities",
             unique_idUTF8 ? unique_idUTF8 : "");
  if (!shared_data_->CheckInitialized("NumberOfCapabilities")) return -1;
  return shared_data_->input_manager()->NumberOfCaptureCapabilities(unique_idUTF8);
}

int ViECaptureImpl::GetCaptureCapability(const char* unique_idUTF8, unsigned int,
                                         unsigned int capability_number,
                                         CaptureCapability& capability) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(capture_device_name: %s)", "GetCaptureCapability",
             unique_idUTF8 ? unique_idUTF8 : "");
  if (!shared_data_->CheckInitialized("GetCaptureCapability")) return -1;
  // Whatever non-zero result the manager gives, the caller sees -1 and the unknown error code, so
  // the reason is not told apart here.
  return Refused(shared_data_->input_manager()->GetCaptureCapability(
                     unique_idUTF8, capability_number, capability),
                 kViECaptureDeviceUnknownError);
}

int ViECaptureImpl::ShowCaptureSettingsDialogBox(const char* unique_idUTF8, unsigned int,
                                                 const char* dialog_title, void* parent_window,
                                                 unsigned int x, unsigned int y) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s capture_id (capture_device_name: %s)", "ShowCaptureSettingsDialogBox",
             unique_idUTF8 ? unique_idUTF8 : "");
  return shared_data_->input_manager()->DisplayCaptureSettingsDialogBox(
      unique_idUTF8, dialog_title, parent_window, x, y);
}

int ViECaptureImpl::GetOrientation(const char* unique_idUTF8, int& orientation) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s (capture_device_name: %s)", "GetOrientation",
             unique_idUTF8 ? unique_idUTF8 : "");
  if (!shared_data_->CheckInitialized("GetOrientation")) return -1;
  return Refused(shared_data_->input_manager()->GetOrientation(unique_idUTF8, orientation),
                 kViECaptureDeviceUnknownError);
}

int ViECaptureImpl::EnableBrightnessAlarm(int capture_id, bool enable) {
  return OnCapturer(capture_id, "EnableBrightnessAlarm", [&](ViECapturer& capturer) {
    return Refused(capturer.EnableBrightnessAlarm(enable), kViECaptureDeviceUnknownError);
  });
}

// A device has one observer at a time: a second is refused and the first stays. The observer type
// is abstract and cannot be copied, so the caller's object has to stay alive until it is
// deregistered.
int ViECaptureImpl::RegisterObserver(int capture_id, ViECaptureObserver& observer) {
  return OnCapturer(capture_id, "RegisterObserver", [&](ViECapturer& capturer) {
    if (capturer.IsObserverRegistered()) {
      Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), capture_id),
                 "%s: Observer already registered", "RegisterObserver");
      return Refused(-1, kViECaptureObserverAlreadyRegistered);
    }
    return Refused(capturer.RegisterObserver(observer), kViECaptureDeviceUnknownError);
  });
}

int ViECaptureImpl::DeregisterObserver(int capture_id) {
  return OnCapturer(capture_id, "DeregisterObserver", [&](ViECapturer& capturer) {
    // Deregistering with no observer present is an error of its own, but unlike a double
    // registration it writes no trace.
    if (!capturer.IsObserverRegistered()) {
      return Refused(-1, kViECaptureDeviceObserverNotRegistered);
    }
    return Refused(capturer.DeRegisterObserver(), kViECaptureDeviceUnknownError);
  });
}

int ViECaptureImpl::RegisterFrameCallback(int capture_id, ViEFrameCallback* callback) {
  return OnCapturer(capture_id, "RegisterFrameCallback", [&](ViECapturer& capturer) {
    if (callback == nullptr || capturer.IsFrameCallbackRegistered(callback)) {
      return Refused(-1, kViECaptureDeviceObserverNotRegistered);
    }
    // The callback is registered under the capture id, whereas ConnectCaptureDevice registers an
    // encoder under its channel id. Both go through the same capturer method.
    return Refused(capturer.RegisterFrameCallback(capture_id, callback),
                   kViECaptureDeviceUnknownError);
  });
}

// Takes away the consumer that was registered with this same pointer. A null pointer and one the
// device does not know are refused alike, and the null test comes first so that the lookup never
// receives null.
int ViECaptureImpl::DeregisterFrameCallback(int capture_id, ViEFrameCallback* callback) {
  return OnCapturer(capture_id, "DeregisterFrameCallback", [&](ViECapturer& capturer) {
    if (callback == nullptr || !capturer.IsFrameCallbackRegistered(callback)) {
      return Refused(-1, kViECaptureDeviceObserverNotRegistered);
    }
    return Refused(capturer.DeregisterFrameCallback(callback), kViECaptureDeviceUnknownError);
  });
}

}  // namespace tessaromedia
