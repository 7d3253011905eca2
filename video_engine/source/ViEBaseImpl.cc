/*
 * Implements the engine's base calls as a thin layer over shared_data_, which supplies the channel
 * manager, input manager, performance monitor and last error. A typical call traces itself, checks
 * its preconditions, finds the channel through a ViEChannelManagerScoped and passes the work to
 * the channel or manager. Failures come back as -1, with the inner result translated into one of
 * the kViEBase codes. Init has to come before channels are created, deleted or tied to audio.
 * Stopping reception and deleting a channel are refused on that channel's own decoding thread,
 * before a scoped manager is taken.
 */
#include "video_engine/source/ViEBaseImpl.h"

#include <cstring>
#include <string>

#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEEncoder.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFrameProviderBase.h"
#include "video_engine/source/ViEInputManager.h"

namespace tessaromedia {

namespace {
constexpr char kViEVersion[] = "VideoEngine 3.2.0\n";
constexpr size_t kViEVersionMaxMessageSize = 1024;
constexpr ViERefCount::ReleaseTexts kBaseReleaseTexts = {
    "ViEBase::Release()", "ViEBase release too many times", "ViEBase reference count: %d"};
}  // namespace

ViEBaseImpl::ViEBaseImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_.instance_id(),
             "ViEBaseImpl::ViEBaseImpl() Ctor");
}

ViEBaseImpl::~ViEBaseImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_.instance_id(),
             "ViEBaseImpl::ViEBaseImpl() Dtor");
}

int ViEBaseImpl::Release() { return ReleaseReference(shared_data_, kBaseReleaseTexts); }

// Callers return -1 straight after a false answer and set no code of their own. The start and stop
// calls don't ask; they depend on finding the channel, and this class creates one only after this
// check has passed.
bool ViEBaseImpl::CheckInitialized(const char* function) {
  return shared_data_.CheckInitialized(function);
}

// Looks the channel up and, when it is absent, does the trace and the error code, so that a caller
// only has to return -1. The lookup uses the caller's cs, which has to stay in scope for as long
// as the returned pointer is used.
ViEChannel* ViEBaseImpl::ExistingChannel(const ViEChannelManagerScoped& cs, int video_channel,
                                         const char* function) {
  ViEChannel* vie_channel = cs.Channel(video_channel);
  if (vie_channel == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_.instance_id(), video_channel),
               "%s: Channel %d does not exist", function, video_channel);
    shared_data_.SetLastError(kViEBaseInvalidChannelId);
  }
  return vie_channel;
}

int ViEBaseImpl::Init() {
  Trace::Add(kLevelApiCall, kModuleVideo, shared_data_.instance_id(), "Init");
  // A repeated call is harmless: it leaves a warning in the trace and still answers 0.
  if (shared_data_.Initialized()) {
    Trace::Add(kLevelWarning, kModuleVideo, shared_data_.instance_id(), "Init called twice");
    return 0;
  }
  shared_data_.SetInitialized();
  return 0;
}

int ViEBaseImpl::SetVoiceEngine(VoiceEngine* voice_engine) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_.instance_id()), "%s",
             "SetVoiceEngine");
  if (!CheckInitialized("SetVoiceEngine")) return -1;
  // Whatever the manager's failure was, the caller sees it as a voice engine failure.
  if (shared_data_.channel_manager()->SetVoiceEngine(voice_engine) != 0) {
    shared_data_.SetLastError(kViEBaseVoEFailure);
    return -1;
  }
  return 0;
}

int ViEBaseImpl::CreateChannel(int& video_channel) {
  const int32_t id = ViEId(shared_data_.instance_id());
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s", "CreateChannel");
  if (!CheckInitialized("CreateChannel")) return -1;
  if (shared_data_.channel_manager()->CreateChannel(&video_channel) == -1) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Could not create channel", "CreateChannel");
    // The output is overwritten on failure so that the caller cannot mistake a leftover value for
    // a channel id. The earlier return for an uninitialised engine leaves it untouched.
    video_channel = -1;
    shared_data_.SetLastError(kViEBaseChannelCreationFailed);
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s: channel created: %d", "CreateChannel",
             video_channel);
  return 0;
}

int ViEBaseImpl::CreateChannel(int& video_channel, int original_channel) {
  return CreateChannel(video_channel, original_channel, /*sender=*/true);
}

int ViEBaseImpl::CreateReceiveChannel(int& video_channel, int original_channel) {
  return CreateChannel(video_channel, original_channel, /*sender=*/false);
}

// Common path of the two public calls that build on an existing channel; only `sender` tells them
// apart, and both appear in the trace as CreateChannel. cs stays in scope from the check of the
// original channel until the new one has been made.
int ViEBaseImpl::CreateChannel(int& video_channel, int original_channel, bool sender) {
  const int32_t id = ViEId(shared_data_.instance_id());
  if (!CheckInitialized("CreateChannel")) return -1;
  ViEChannelManagerScoped cs(*shared_data_.channel_manager());
  if (cs.Channel(original_channel) == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s - original_channel does not exist.",
               "CreateChannel");
    shared_data_.SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  if (shared_data_.channel_manager()->CreateChannel(&video_channel, original_channel, sender) ==
      -1) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Could not create channel", "CreateChannel");
    video_channel = -1;
    shared_data_.SetLastError(kViEBaseChannelCreationFailed);
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s: channel created: %d", "CreateChannel",
             video_channel);
  return 0;
}

int ViEBaseImpl::DeleteChannel(int video_channel) {
  const int32_t id = ViEId(shared_data_.instance_id());
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(%d)", "DeleteChannel", video_channel);
  if (!CheckInitialized("DeleteChannel")) return -1;
  // Deleting waits for the decoding thread, so that thread cannot delete its own channel; it is
  // refused before any engine lock is taken, since the thread holds the coding module's lock.
  if (ViEChannel::OnDecodingThreadOf(shared_data_.instance_id(), video_channel)) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Could not delete channel %d", "DeleteChannel",
               video_channel);
    shared_data_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  {
    // This block ends before the manager's DeleteChannel is called, so neither scoped object is
    // still held while that call waits for the decoding thread.
    ViEChannelManagerScoped cs(*shared_data_.channel_manager());
    ViEChannel* vie_channel = cs.Channel(video_channel);
    if (vie_channel == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, id, "%s: channel %d doesn't exist", "DeleteChannel",
                 video_channel);
      shared_data_.SetLastError(kViEBaseInvalidChannelId);
      return -1;
    }
    ViEEncoder* vie_encoder = cs.Encoder(video_channel);
    // An encoder may be shared with receive-only channels. It is detached from its frame source
    // only when no such sharing is reported; otherwise the remaining channels would lose their
    // input.
    if (!cs.ChannelUsingViEEncoder(video_channel)) {
      ViEInputManagerScoped is(*shared_data_.input_manager());
      ViEFrameProviderBase* provider = is.FrameProvider(vie_encoder);
      // No provider means that no source is feeding the encoder, so there is nothing to detach.
      if (provider != nullptr) provider->DeregisterFrameCallback(vie_encoder);
    }
  }
  // The manager finds the channel again by its id, since vie_channel went out of scope with the
  // block. Its failure is reported as kViEBaseUnknownError, whereas an id missing in the lookup
  // above gives kViEBaseInvalidChannelId.
  if (shared_data_.channel_manager()->DeleteChannel(video_channel) == -1) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Could not delete channel %d", "DeleteChannel",
               video_channel);
    shared_data_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s: channel deleted: %d", "DeleteChannel",
             video_channel);
  return 0;
}

int ViEBaseImpl::ConnectAudioChannel(int video_channel, int audio_channel) {
  const int32_t id = ViEId(shared_data_.instance_id());
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(%d)", "ConnectAudioChannel", video_channel);
  if (!CheckInitialized("ConnectAudioChannel")) return -1;
  ViEChannelManagerScoped cs(*shared_data_.channel_manager());
  if (cs.Channel(video_channel) == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: channel %d doesn't exist", "ConnectAudioChannel",
               video_channel);
    shared_data_.SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  // The video channel was checked above, so a failure here is put down to the voice side, which
  // also covers an unusable audio_channel.
  if (shared_data_.channel_manager()->ConnectVoiceChannel(video_channel, audio_channel) != 0) {
    shared_data_.SetLastError(kViEBaseVoEFailure);
    return -1;
  }
  return 0;
}

int ViEBaseImpl::DisconnectAudioChannel(int video_channel) {
  const int32_t id = ViEId(shared_data_.instance_id());
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(%d)", "DisconnectAudioChannel", video_channel);
  if (!CheckInitialized("DisconnectAudioChannel")) return -1;
  ViEChannelManagerScoped cs(*shared_data_.channel_manager());
  if (cs.Channel(video_channel) == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: channel %d doesn't exist",
               "DisconnectAudioChannel", video_channel);
    shared_data_.SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  // As when connecting, a failure past the channel check is reported as a voice engine failure.
  if (shared_data_.channel_manager()->DisconnectVoiceChannel(video_channel) != 0) {
    shared_data_.SetLastError(kViEBaseVoEFailure);
    return -1;
  }
  return 0;
}

int ViEBaseImpl::StartSend(int video_channel) {
  const int32_t id = ViEId(shared_data_.instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(channel: %d)", "StartSend", video_channel);
  ViEChannelManagerScoped cs(*shared_data_.channel_manager());
  ViEChannel* vie_channel = ExistingChannel(cs, video_channel, "StartSend");
  if (vie_channel == nullptr) return -1;
  ViEEncoder* vie_encoder = cs.Encoder(video_channel);
  // A receive-only channel borrows the encoder of the channel it was made from. If channel 1 was
  // made that way from channel 0, the encoder's owner is 0, and 0 != 1 refuses the call before the
  // encoder is paused.
  if (vie_encoder->Owner() != video_channel) {
    Trace::Add(kLevelError, kModuleVideo, id, "Can't start ssend on a receive only channel.");
    shared_data_.SetLastError(kViEBaseReceiveOnlyChannel);
    return -1;
  }
  // The encoder is held while the channel switches to sending. From here on each way out has to
  // call Restart, or the encoder would stay paused.
  vie_encoder->Pause();
  const int32_t error = vie_channel->StartSend();
  if (error != 0) {
    // This also matters when the channel was already sending: the refused call must not leave a
    // running stream paused.
    vie_encoder->Restart();
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Could not start sending on channel %d",
               "StartSend", video_channel);
    // Only the already-sending code is passed on as it is; other channel errors are folded into
    // kViEBaseUnknownError.
    shared_data_.SetLastError(error == kViEBaseAlreadySending ? kViEBaseAlreadySending
                                                              : kViEBaseUnknownError);
    return -1;
  }
  // Asked for before the restart so that the stream can open with a key frame, which a receiver
  // can decode without having seen earlier frames.
  vie_encoder->SendKeyFrame();
  vie_encoder->Restart();
  return 0;
}

int ViEBaseImpl::StopSend(int video_channel) {
  const int32_t id = ViEId(shared_data_.instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(channel: %d)", "StopSend", video_channel);
  ViEChannelManagerScoped cs(*shared_data_.channel_manager());
  ViEChannel* vie_channel = ExistingChannel(cs, video_channel, "StopSend");
  if (vie_channel == nullptr) return -1;
  const int32_t error = vie_channel->StopSend();
  if (error != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Could not stop sending on channel %d",
               "StopSend", video_channel);
    // Stopping a channel that isn't sending is an error with its own code, not a silent success;
    // other failures become kViEBaseUnknownError.
    shared_data_.SetLastError(error == kViEBaseNotSending ? kViEBaseNotSending
                                                          : kViEBaseUnknownError);
    return -1;
  }
  return 0;
}

int ViEBaseImpl::StartReceive(int video_channel) {
  const int32_t id = ViEId(shared_data_.instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(channel: %d)", "StartReceive", video_channel);
  ViEChannelManagerScoped cs(*shared_data_.channel_manager());
  ViEChannel* vie_channel = ExistingChannel(cs, video_channel, "StartReceive");
  if (vie_channel == nullptr) return -1;
  // Tested separately because a failure of StartReceive below yields only kViEBaseUnknownError,
  // and the caller could not tell that reception was already running.
  if (vie_channel->Receiving()) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Channel %d already receive.", "StartReceive",
               video_channel);
    shared_data_.SetLastError(kViEBaseAlreadyReceiving);
    return -1;
  }
  if (vie_channel->StartReceive() != 0) {
    shared_data_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  return 0;
}

int ViEBaseImpl::StopReceive(int video_channel) {
  const int32_t id = ViEId(shared_data_.instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(channel: %d)", "StopReceive", video_channel);
  // Stopping waits for the decoding thread, so that thread cannot stop its own channel.
  if (ViEChannel::OnDecodingThreadOf(shared_data_.instance_id(), video_channel)) {
    shared_data_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  // Taken only after the thread check, the same order as in DeleteChannel.
  ViEChannelManagerScoped cs(*shared_data_.channel_manager());
  ViEChannel* vie_channel = ExistingChannel(cs, video_channel, "StopReceive");
  if (vie_channel == nullptr) return -1;
  if (vie_channel->StopReceive() != 0) {
    shared_data_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  return 0;
}

// One observer at a time: a second is refused, not swapped in, until DeregisterObserver has been
// called. The monitor is given the observer's address, so the caller keeps ownership and must keep
// the object alive while it is registered.
int ViEBaseImpl::RegisterObserver(ViEBaseObserver& observer) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_.instance_id()), "%s",
             "RegisterObserver");
  if (shared_data_.vie_performance_monitor()->ViEBaseObserverRegistered()) {
    shared_data_.SetLastError(kViEBaseObserverAlreadyRegistered);
    return -1;
  }
  return shared_data_.vie_performance_monitor()->Init(&observer);
}

int ViEBaseImpl::DeregisterObserver() {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_.instance_id()), "%s",
             "DeregisterObserver");
  // Deregistering with nothing registered is an error, so a second call in a row answers -1.
  if (!shared_data_.vie_performance_monitor()->ViEBaseObserverRegistered()) {
    shared_data_.SetLastError(kViEBaseObserverNotRegistered);
    Trace::Add(kLevelError, kModuleVideo, shared_data_.instance_id(), "%s No observer registered.",
               "DeregisterObserver");
    return -1;
  }
  shared_data_.vie_performance_monitor()->Terminate();
  return 0;
}

int ViEBaseImpl::GetVersion(char version[1024]) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_.instance_id()),
             "GetVersion(version=?)");
  // An array parameter is really a pointer, so null can arrive here, and the 1024 in the signature
  // is not enforced by the language; the caller has to provide that much room.
  if (version == nullptr) {
    shared_data_.SetLastError(kViEBaseInvalidArgument);
    return -1;
  }
  // The build information and the external-transport note are empty in this engine.
  const std::string text = kViEVersion;
  // The comparison is >= to leave room for the NUL: 1023 characters still fit in 1024 bytes, 1024
  // do not.
  if (text.size() >= kViEVersionMaxMessageSize) {
    shared_data_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  // The extra byte copies the terminating NUL: the 18 characters of the version text make 19
  // bytes.
  memcpy(version, text.c_str(), text.size() + 1);
  Trace::Add(kLevelStateInfo, kModuleVideo, ViEId(shared_data_.instance_id()), "GetVersion() => %s",
             version);
  return 0;
}

int ViEBaseImpl::LastError() { return shared_data_.LastErrorInternal(); }

}  // namespace tessaromedia
