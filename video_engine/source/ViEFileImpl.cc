/*
 * Implements the file interface as a thin layer over the engine's managers. An operation looks up
 * a channel, player, capturer or renderer through a scoped access object, calls it while that
 * object lives, and turns a refusal into a last error and -1. Shared helpers carry the paired
 * operations: FileAudioOperation for a player's audio, StartRecording and StopRecording for both
 * directions, SetCaptureImage and SetRendererImage for still images. Where channels and inputs are
 * both needed, the channel manager is entered first. Pixel and JPEG work is left to ViEFileImage.
 */
#include "video_engine/source/ViEFileImpl.h"

#include <cstdlib>
#include <functional>

#include "module/interface/VideoFrame.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/CaptureSnapshotCallback.h"
#include "video_engine/source/ViECapturer.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEEncoder.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFileImage.h"
#include "video_engine/source/ViEFilePlayer.h"
#include "video_engine/source/ViEFileRecorder.h"
#include "video_engine/source/ViEFrameProviderBase.h"
#include "video_engine/source/ViEInputManager.h"
#include "video_engine/source/ViERenderManager.h"
#include "video_engine/source/ViERenderer.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

// The base class does the reference counting with the three texts given here. The last argument
// makes one Release too many set a last error as well as return -1.
ViEFileImpl::ViEFileImpl(ViESharedData* shared_data)
    : ViEPartImpl(
          shared_data,
          {"ViEFile::Release()", "ViEFile release too many times", "ViEFile reference count: %d"},
          /*release_sets_error=*/true) {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViEFileImpl::ViEFileImpl() Ctor");
}

ViEFileImpl::~ViEFileImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViEFileImpl::~ViEFileImpl() Dtor");
}

// Returns -1 so that a failing branch can be written as one return statement. Success does not
// clear the earlier error, so the last error means something only after a -1.
int ViEFileImpl::Fail(int error) {
  shared_data_->SetLastError(error);
  return -1;
}

// The input manager creates the player and fills in `file_id`. No channel is involved yet:
// SendFileOnChannel connects the pictures, and the audio operations connect the sound.
int ViEFileImpl::StartPlayFile(const char* file_nameUTF8, int& file_id, bool loop,
                               MediaFileFormat file_format) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s", "StartPlayFile");
  if (!shared_data_->Initialized()) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance), "%s - ViE instance %d not initialized",
               "StartPlayFile", instance);
    return Fail(kViENotInitialized);
  }
  // May be null when no voice engine is set, a case StartRecording tests for. It is passed on as
  // it is, so that playing a file does not depend on one here.
  VoiceEngine* voice = shared_data_->channel_manager()->GetVoiceEngine();
  // CreateFilePlayer answers 0 or a last-error code, not -1, so its result goes straight into
  // Fail.
  const int error = shared_data_->input_manager()->CreateFilePlayer(file_nameUTF8, loop,
                                                                    file_format, voice, file_id);
  return error == 0 ? 0 : Fail(error);
}

// The player is looked up first so that an unknown id is answered with 12406. After that the
// result of DestroyFilePlayer is returned as it is, without a last error being set here.
int ViEFileImpl::StopPlayFile(int file_id) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s(file_id: %d)", "StopPlayFile",
             file_id);
  {
    ViEInputManagerScoped is(*shared_data_->input_manager());
    if (is.FilePlayer(file_id) == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, ViEId(instance), "%s: File with id %d is not playing.",
                 "StopPlayFile", file_id);
      return Fail(kViEFileNotPlaying);
    }
  }
  // The destruction takes the manager's exclusive hold: the scoped access has ended.
  return shared_data_->input_manager()->DestroyFilePlayer(file_id);
}

// A player has room for one observer, and a second one is refused with 12407, not swapped in. The
// observer is passed by reference and has to live until it is deregistered or the player is gone.
int ViEFileImpl::RegisterObserver(int file_id, FilePlayObserver& observer) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s(file_id: %d)", "RegisterObserver",
             file_id);
  // Has to stay in scope for as long as `player` is used: destroying a player needs the manager's
  // exclusive hold, which this access keeps off.
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViEFilePlayer* player = is.FilePlayer(file_id);
  if (player == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance), "%s: File with id %d is not playing.",
               "RegisterObserver", file_id);
    return Fail(kViEFileNotPlaying);
  }
  if (player->IsObserverRegistered()) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, file_id),
               "%s: Observer already registered", "RegisterObserver");
    return Fail(kViEFileObserverAlreadyRegistered);
  }
  if (player->RegisterObserver(observer) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, file_id),
               "%s: Failed to register observer", "RegisterObserver");
    return Fail(kViEFileUnknownError);
  }
  return 0;
}

// The observer argument is ignored: whichever observer the player holds is removed. A player
// without one gives 12408.
int ViEFileImpl::DeregisterObserver(int file_id, FilePlayObserver& /*observer*/) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s(file_id: %d)",
             "DeregisterObserver", file_id);
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViEFilePlayer* player = is.FilePlayer(file_id);
  if (player == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance), "%s: File with id %d is not playing.",
               "DeregisterObserver", file_id);
    return Fail(kViEFileNotPlaying);
  }
  if (!player->IsObserverRegistered()) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, file_id), "%s: No Observer registered",
               "DeregisterObserver");
    return Fail(kViEFileObserverNotRegistered);
  }
  if (player->DeRegisterObserver() != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, file_id),
               "%s: Failed to deregister observer", "DeregisterObserver");
    return Fail(kViEFileUnknownError);
  }
  return 0;
}

// Connects the file's pictures to the channel's encoder by registering the encoder as a frame
// callback of the player. The checks run in a fixed order, channel, then free input, then file, so
// with several things wrong the first of these decides the error.
int ViEFileImpl::SendFileOnChannel(int file_id, int video_channel) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s(file_id: %d)", "SendFileOnChannel",
             file_id);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder = cs.Encoder(video_channel);
  if (encoder == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Channel %d doesn't exist", "SendFileOnChannel", video_channel);
    return Fail(kViEFileInvalidChannelId);
  }
  // Entered after the channel manager, as in StopSendFileOnChannel. Keep this order in new code
  // that needs both, since two threads taking them in opposite orders could block each other.
  ViEInputManagerScoped is(*shared_data_->input_manager());
  // An encoder takes one source at a time. A camera or another file that already feeds it has to
  // be disconnected first.
  if (is.FrameProvider(encoder) != nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Channel %d already connected to a capture device or file.",
               "SendFileOnChannel", video_channel);
    return Fail(kViEFileInputAlreadyConnected);
  }
  ViEFilePlayer* player = is.FilePlayer(file_id);
  if (player == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance), "%s: File with id %d is not playing.",
               "SendFileOnChannel", file_id);
    return Fail(kViEFileNotPlaying);
  }
  if (player->RegisterFrameCallback(video_channel, encoder) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Failed to register frame callback.", "SendFileOnChannel");
    return Fail(kViEFileUnknownError);
  }
  return 0;
}

// Takes no file id: the file is found from the encoder it feeds. The player itself goes on
// existing until StopPlayFile.
int ViEFileImpl::StopSendFileOnChannel(int video_channel) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s(video_channel: %d)",
             "StopSendFileOnChannel", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder = cs.Encoder(video_channel);
  if (encoder == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Channel %d doesn't exist", "StopSendFileOnChannel", video_channel);
    return Fail(kViEFileInvalidChannelId);
  }
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViEFrameProviderBase* provider = is.FrameProvider(encoder);
  // A camera can also be the encoder's provider. The id range tells them apart, so a channel fed
  // by a camera gets 12410 and keeps its camera.
  if (provider == nullptr || provider->Id() < ViEInputManager::kViEFileIdBase ||
      provider->Id() > ViEInputManager::kViEFileIdMax) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: No file connected to Channel %d", "StopSendFileOnChannel", video_channel);
    return Fail(kViEFileNotConnected);
  }
  // Called through the provider base class, so the player need not be looked up by its id.
  if (provider->DeregisterFrameCallback(encoder) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Failed to deregister file from channel %d", "StopSendFileOnChannel",
               video_channel);
    // A refusal reported as a failure, not only traced.
    return Fail(kViEFileUnknownError);
  }
  return 0;
}

// Common path of the four audio operations: finds the player, runs the operation on it and turns a
// non-zero answer into 12411. The operation runs before this returns and under the scoped access,
// so the callers' lambdas may capture their arguments by reference, and the player cannot be
// destroyed meanwhile.
int ViEFileImpl::FileAudioOperation(int file_id, const char* name,
                                    const std::function<int(ViEFilePlayer&)>& operation) {
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViEFilePlayer* player = is.FilePlayer(file_id);
  if (player == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id()),
               "%s: File with id %d is not playing.", name, file_id);
    return Fail(kViEFileNotPlaying);
  }
  return operation(*player) == 0 ? 0 : Fail(kViEFileVoEFailure);
}

// `audio_channel` is a voice channel, not a video channel. It is not checked here; if the player
// refuses it, the caller sees 12411, while an unknown file id gives 12406.
int ViEFileImpl::StartPlayFileAsMicrophone(int file_id, int audio_channel, bool mix_microphone,
                                           float volume_scaling) {
  return FileAudioOperation(file_id, "StartPlayFileAsMicrophone", [&](ViEFilePlayer& player) {
    return player.SendAudioOnChannel(audio_channel, mix_microphone, volume_scaling);
  });
}

int ViEFileImpl::StopPlayFileAsMicrophone(int file_id, int audio_channel) {
  return FileAudioOperation(file_id, "StopPlayFileAsMicrophone", [&](ViEFilePlayer& player) {
    return player.StopSendAudioOnChannel(audio_channel);
  });
}

// Plays the sound out through the voice channel instead of sending it, so there is no microphone
// to mix with.
int ViEFileImpl::StartPlayAudioLocally(int file_id, int audio_channel, float volume_scaling) {
  return FileAudioOperation(file_id, "StartPlayAudioLocally", [&](ViEFilePlayer& player) {
    return player.PlayAudioLocally(audio_channel, volume_scaling);
  });
}

int ViEFileImpl::StopPlayAudioLocally(int file_id, int audio_channel) {
  return FileAudioOperation(file_id, "StopPlayAudioLocally", [&](ViEFilePlayer& player) {
    return player.StopPlayAudioLocally(audio_channel);
  });
}

// A null callback is passed on like any other and removes the current one. Stopping an incoming
// recording also leaves the channel without a frame-storage callback, so one that is still wanted
// has to be registered again afterwards.
int ViEFileImpl::RegisterVideoFrameStorageCallBack(int video_channel,
                                                   VCMFrameStorageCallback* callback) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s video_channel: %d)",
             "RegisterVideoFrameStorageCallBack", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = cs.Channel(video_channel);
  if (channel == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Channel %d doesn't exist", "RegisterVideoFrameStorageCallBack", video_channel);
    return Fail(kViEFileInvalidChannelId);
  }
  channel->RegisterVideoFrameStorageCallBack(callback);
  return 0;
}

// Shared by both directions; the recorder passed in decides which pictures are recorded. It
// belongs to the encoder or the channel, so the caller must keep its channel manager access until
// this returns.
int ViEFileImpl::StartRecording(ViEFileRecorder& recorder, int video_channel, int voice_channel,
                                const char* file_nameUTF8, AudioSource audio_source,
                                const CodecInst& audio_codec, const VideoCodec& video_codec,
                                MediaFileFormat file_format) {
  const int instance = shared_data_->instance_id();
  if (recorder.IsRecordingActive()) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Already recording outgoing video on channel %d", "StartRecording",
               video_channel);
    return Fail(kViEFileAlreadyRecording);
  }
  VoiceEngine* voice = shared_data_->channel_manager()->GetVoiceEngine();
  // The voice engine is needed only for sound: a recording with kNoAudio starts without one, and
  // any other source without one gives 12403.
  if (audio_source != kNoAudio && voice == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Can't access voice engine. Have SetVoiceEngine been called?",
               "StartRecording");
    return Fail(kViEFileVoENotSet);
  }
  const bool with_audio = audio_source != kNoAudio;
  // Without audio the recorder gets voice channel -1 and a null engine, even if a voice channel is
  // connected and an engine is set. The file name and the codecs are not checked here, so a bad
  // one shows up only as the recorder's failure, 12419.
  if (recorder.StartRecording(file_nameUTF8, video_codec, audio_source,
                              with_audio ? voice_channel : -1, audio_codec,
                              with_audio ? voice : nullptr, file_format) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Failed to start recording. Check arguments.", "StartRecording");
    return Fail(kViEFileUnknownError);
  }
  return 0;
}

int ViEFileImpl::StartRecordOutgoingVideo(int video_channel, const char* file_nameUTF8,
                                          AudioSource audio_source, const CodecInst& audio_codec,
                                          const VideoCodec& video_codec,
                                          MediaFileFormat file_format) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s video_channel: %d)",
             "StartRecordOutgoingVideo", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  // Both are needed: the encoder owns the recorder of outgoing video, while the channel knows
  // which voice channel is connected to it.
  ViEEncoder* encoder = cs.Encoder(video_channel);
  ViEChannel* channel = cs.Channel(video_channel);
  if (encoder == nullptr || channel == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Channel %d doesn't exist", "StartRecordOutgoingVideo", video_channel);
    return Fail(kViEFileInvalidChannelId);
  }
  return StartRecording(encoder->GetOutgoingFileRecorder(), video_channel, channel->VoiceChannel(),
                        file_nameUTF8, audio_source, audio_codec, video_codec, file_format);
}

// Needs the channel alone, which holds both the recorder of incoming video and the connected voice
// channel.
int ViEFileImpl::StartRecordIncomingVideo(int video_channel, const char* file_nameUTF8,
                                          AudioSource audio_source, const CodecInst& audio_codec,
                                          const VideoCodec& video_codec,
                                          MediaFileFormat file_format) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s video_channel: %d)",
             "StartRecordIncomingVideo", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = cs.Channel(video_channel);
  if (channel == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Channel %d doesn't exist", "StartRecordIncomingVideo", video_channel);
    return Fail(kViEFileInvalidChannelId);
  }
  return StartRecording(channel->GetIncomingFileRecorder(), video_channel, channel->VoiceChannel(),
                        file_nameUTF8, audio_source, audio_codec, video_codec, file_format);
}

// Counterpart of StartRecording for both directions. Stopping an idle recorder is an error, 12404,
// so a second stop in a row fails even though the first one worked.
int ViEFileImpl::StopRecording(ViEFileRecorder& recorder, int video_channel) {
  const int instance = shared_data_->instance_id();
  if (!recorder.IsRecordingActive()) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Channel %d is not recording.", "StopRecording", video_channel);
    return Fail(kViEFileNotRecording);
  }
  if (recorder.StopRecording() != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Failed to stop recording of channel %d.", "StopRecording", video_channel);
    return Fail(kViEFileUnknownError);
  }
  return 0;
}

// Unlike the start, this needs no voice channel, so the encoder alone is looked up.
int ViEFileImpl::StopRecordOutgoingVideo(int video_channel) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s video_channel: %d)",
             "StopRecordOutgoingVideo", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder = cs.Encoder(video_channel);
  if (encoder == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Channel %d doesn't exist", "StopRecordOutgoingVideo", video_channel);
    return Fail(kViEFileInvalidChannelId);
  }
  return StopRecording(encoder->GetOutgoingFileRecorder(), video_channel);
}

int ViEFileImpl::StopRecordIncomingVideo(int video_channel) {
  const int instance = shared_data_->instance_id();
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(instance), "%s video_channel: %d)",
             "StopRecordIncomingVideo", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = cs.Channel(video_channel);
  if (channel == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(instance, video_channel),
               "%s: Channel %d doesn't exist", "StopRecordIncomingVideo", video_channel);
    return Fail(kViEFileInvalidChannelId);
  }
  // The result is kept while the recorder is released, because the release has to follow the stop
  // and must also happen when the stop failed. With an idle recorder the caller still gets -1 and
  // 12404, and the release runs all the same.
  const int result = StopRecording(channel->GetIncomingFileRecorder(), video_channel);
  // Whatever the outcome, the channel's coding module keeps no frame-storage callback.
  channel->ReleaseIncomingFileRecorder();
  return result;
}

// A static function of the player class does the work, so no player is created and no file id is
// used up. Its answer is returned unchanged, without a last error set here.
int ViEFileImpl::GetFileInformation(const char* file_name, VideoCodec& video_codec,
                                    CodecInst& audio_codec, MediaFileFormat file_format) {
  return ViEFilePlayer::GetFileInformation(shared_data_->instance_id(), file_name, video_codec,
                                           audio_codec, file_format);
}

// First half of both render snapshots. The access to the render manager ends on return, so the
// slower JPEG writing or copying that follows does not hold it.
int ViEFileImpl::LastRenderedFrame(int video_channel, VideoFrame& video_frame) {
  ViERenderManagerScoped rs(*shared_data_->render_manager());
  ViERenderer* renderer = rs.Renderer(video_channel);
  if (renderer == nullptr) return -1;
  // A renderer that has shown nothing yet gives an empty frame.
  if (renderer->GetLastRenderedFrame(video_channel, video_frame) != 0 ||
      video_frame.Length() == 0) {
    return -1;
  }
  return 0;
}

// First half of both capture snapshots: hooks a temporary callback into the device, waits for one
// frame and unhooks it. The input manager stays held during the whole wait, so StopPlayFile on
// another thread may have to wait as long before it can destroy its player.
int ViEFileImpl::GrabCapturedFrame(int capture_id, VideoFrame& video_frame) {
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViECapturer* capturer = is.Capturer(capture_id);
  if (capturer == nullptr) return -1;
  CaptureSnapshotCallback snapshot;
  // -1 stands in for a channel id, since no channel takes part in a snapshot.
  capturer->RegisterFrameCallback(-1, &snapshot);
  // The outcome is stored and not acted on at once, because the callback lives on this stack and
  // must be deregistered on both paths.
  const bool taken = snapshot.WaitForFrame(video_frame, kSnapshotWaitMs);
  // After this no delivery is inside the callback, which may go.
  capturer->DeregisterFrameCallback(&snapshot);
  if (!taken) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), capture_id),
               "%s: no frame from capture device %d within %u ms", "GetCaptureDeviceSnapshot",
               capture_id, kSnapshotWaitMs);
    return -1;
  }
  return 0;
}

// The frame is a local one, so it does not matter that WriteJPEGFile spends its buffer.
int ViEFileImpl::GetChannelRenderSnapshot(int video_channel, const char* file_nameUTF8) {
  VideoFrame video_frame;
  if (LastRenderedFrame(video_channel, video_frame) != 0) return -1;
  return ViEFileImage::WriteJPEGFile(ViEId(shared_data_->instance_id(), video_channel),
                                     file_nameUTF8, video_frame);
}

// On success the picture owns memory from malloc, to be given back with ReleasePicture. On failure
// the picture is left as it was.
int ViEFileImpl::GetChannelRenderSnapshot(int video_channel, VideoPicture& picture) {
  VideoFrame video_frame;
  if (LastRenderedFrame(video_channel, video_frame) != 0) return -1;
  return ViEFileImage::FrameToPicture(video_frame, picture);
}

// Waits for a new frame, unlike the render snapshot, which uses one already shown. It can
// therefore block the caller for up to kSnapshotWaitMs.
int ViEFileImpl::GetCaptureDeviceSnapshot(int capture_id, const char* file_nameUTF8) {
  VideoFrame video_frame;
  if (GrabCapturedFrame(capture_id, video_frame) != 0) return -1;
  return ViEFileImage::WriteJPEGFile(ViEId(shared_data_->instance_id(), capture_id), file_nameUTF8,
                                     video_frame);
}

int ViEFileImpl::GetCaptureDeviceSnapshot(int capture_id, VideoPicture& picture) {
  VideoFrame video_frame;
  if (GrabCapturedFrame(capture_id, video_frame) != 0) return -1;
  return ViEFileImage::FrameToPicture(video_frame, picture);
}

// Runs before any manager is entered, so a picture of another type gets 12401 even when the device
// or renderer does not exist either. `id_name` serves only the trace text.
int ViEFileImpl::CheckPictureType(const char* name, const char* id_name, int id,
                                  const VideoPicture& picture) {
  if (picture.type == kVideoI420) return 0;
  Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), id),
             "%s(%s: %d) Not a valid picture type.", name, id_name, id);
  return Fail(kViEFileInvalidArgument);
}

// Makes a frame from whichever source the StillImage carries: a null `picture` means the file name
// is to be used. Both sources fail with the caller's `bad_image_error`, while the cause itself is
// traced by ViEFileImage.
int ViEFileImpl::StillImageFrame(const char* name, const char* id_name, int id,
                                 const StillImage& image, int bad_image_error,
                                 VideoFrame& video_frame) {
  const int trace_id = ViEId(shared_data_->instance_id(), id);
  if (image.picture == nullptr) {
    if (ViEFileImage::ConvertJPEGToVideoFrame(trace_id, image.file_nameUTF8, video_frame) == 0) {
      return 0;
    }
    Trace::Add(kLevelError, kModuleVideo, trace_id, "%s(%s: %d) Failed to open file.", name,
               id_name, id);
    return Fail(bad_image_error);
  }
  if (ViEFileImage::ConvertPictureToVideoFrame(trace_id, *image.picture, video_frame) == 0) {
    return 0;
  }
  Trace::Add(kLevelError, kModuleVideo, trace_id, "%s(%s: %d) Failed to use picture.", name,
             id_name, id);
  return Fail(bad_image_error);
}

// The error codes are parameters because the two public forms answer differently. A missing device
// gives 12416 for a file name and 12417 for a picture; a refusal by the device gives 12417 and
// 12414. An unusable image is 12413 for both.
int ViEFileImpl::SetCaptureImage(int capture_id, const StillImage& image, int no_device_error,
                                 int bad_image_error, int refused_error) {
  const char* name = "SetCaptureDeviceImage";
  // Held until the end, since `capturer` is used again after the image has been converted. The
  // device is looked up first, so a missing one costs no decoding.
  ViEInputManagerScoped is(*shared_data_->input_manager());
  ViECapturer* capturer = is.Capturer(capture_id);
  if (capturer == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), capture_id),
               "%s(capture_id: %d) Capture device doesn't exist.", name, capture_id);
    return Fail(no_device_error);
  }
  VideoFrame video_frame;
  if (StillImageFrame(name, "capture_id", capture_id, image, bad_image_error, video_frame) != 0) {
    return -1;
  }
  if (capturer->SetCaptureDeviceImage(video_frame) != 0) return Fail(refused_error);
  return 0;
}

int ViEFileImpl::SetCaptureDeviceImage(int capture_id, const char* file_nameUTF8) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()), "%s(capture_id: %d)",
             "SetCaptureDeviceImage", capture_id);
  return SetCaptureImage(capture_id, StillImage{file_nameUTF8, nullptr}, kViEFileInvalidCaptureId,
                         kViEFileInvalidFile, kViEFileSetCaptureImageError);
}

// The picture is only borrowed: its bytes are copied into a frame, so the caller may release it as
// soon as this returns.
int ViEFileImpl::SetCaptureDeviceImage(int capture_id, const VideoPicture& picture) {
  const char* name = "SetCaptureDeviceImage";
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()), "%s(capture_id: %d)",
             name, capture_id);
  if (CheckPictureType(name, "capture_id", capture_id, picture) != 0) return -1;
  return SetCaptureImage(capture_id, StillImage{nullptr, &picture}, kViEFileSetCaptureImageError,
                         kViEFileInvalidFile, kViEFileInvalidCapture);
}

// Serves the start image and the timeout image; a null `timeout_ms` selects the start image. The
// error codes come from the caller. A missing renderer, for example, is 12412, except for a
// timeout image given as a picture, where it is 12415.
int ViEFileImpl::SetRendererImage(const char* name, int video_channel, const StillImage& image,
                                  int no_renderer_error, int bad_image_error, int refused_error,
                                  const unsigned int* timeout_ms) {
  const int trace_id = ViEId(shared_data_->instance_id(), video_channel);
  ViERenderManagerScoped rs(*shared_data_->render_manager());
  ViERenderer* renderer = rs.Renderer(video_channel);
  if (renderer == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, trace_id, "%s(video_channel: %d) No renderer.", name,
               video_channel);
    return Fail(no_renderer_error);
  }
  VideoFrame video_frame;
  if (StillImageFrame(name, "video_channel", video_channel, image, bad_image_error, video_frame) !=
      0) {
    return -1;
  }
  int result;
  if (timeout_ms == nullptr) {
    result = renderer->SetRenderStartImage(video_frame);
  } else {
    // A time outside the limits is moved to the nearer one with a warning, and the call goes on.
    // With limits of 33 and 10000 ms, 20 becomes 33 and 20000 becomes 10000. The result is small
    // enough for the signed types it is cast to.
    unsigned int bounded = *timeout_ms;
    if (bounded < kMinTimeoutMs || bounded > kMaxTimeoutMs) {
      bounded = bounded < kMinTimeoutMs ? kMinTimeoutMs : kMaxTimeoutMs;
      Trace::Add(kLevelWarning, kModuleVideo, trace_id,
                 "%s(video_channel: %d) Invalid timeout_ms, using %d.", name, video_channel,
                 static_cast<int>(bounded));
    }
    result = renderer->SetTimeoutImage(video_frame, static_cast<int32_t>(bounded));
  }
  return result == 0 ? 0 : Fail(refused_error);
}

// An unreadable JPEG is reported as 12413 and an image the renderer refuses as 12418, so the
// caller can tell a bad file from a refusal.
int ViEFileImpl::SetRenderStartImage(int video_channel, const char* file_nameUTF8) {
  const char* name = "SetRenderStartImage";
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(video_channel: %d)", name, video_channel);
  return SetRendererImage(name, video_channel, StillImage{file_nameUTF8, nullptr},
                          kViEFileInvalidRenderId, kViEFileInvalidFile, kViEFileSetStartImageError,
                          nullptr);
}

// Here an unusable picture gives 12414, where the file form answers 12413.
int ViEFileImpl::SetRenderStartImage(int video_channel, const VideoPicture& picture) {
  const char* name = "SetRenderStartImage";
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(video_channel: %d)", name, video_channel);
  if (CheckPictureType(name, "video_channel", video_channel, picture) != 0) return -1;
  return SetRendererImage(name, video_channel, StillImage{nullptr, &picture},
                          kViEFileInvalidRenderId, kViEFileInvalidCapture,
                          kViEFileSetStartImageError, nullptr);
}

int ViEFileImpl::SetRenderTimeoutImage(int video_channel, const char* file_nameUTF8,
                                       unsigned int timeout_ms) {
  const char* name = "SetRenderTimeoutImage";
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(video_channel: %d)", name, video_channel);
  // The address of the parameter is enough, because SetRendererImage reads it before returning and
  // does not keep it.
  return SetRendererImage(name, video_channel, StillImage{file_nameUTF8, nullptr},
                          kViEFileInvalidRenderId, kViEFileInvalidFile,
                          kViEFileSetRenderTimeoutError, &timeout_ms);
}

int ViEFileImpl::SetRenderTimeoutImage(int video_channel, const VideoPicture& picture,
                                       unsigned int timeout_ms) {
  const char* name = "SetRenderTimeoutImage";
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(video_channel: %d)", name, video_channel);
  if (CheckPictureType(name, "video_channel", video_channel, picture) != 0) return -1;
  // A missing renderer and a refused image both give 12415 here, so only the trace tells them
  // apart.
  return SetRendererImage(name, video_channel, StillImage{nullptr, &picture},
                          kViEFileSetRenderTimeoutError, kViEFileInvalidCapture,
                          kViEFileSetRenderTimeoutError, &timeout_ms);
}

// Only for pictures whose bytes came from malloc, as the snapshots make them; one that points into
// the caller's own array must not be passed. free accepts null, and `data` is null afterwards, so
// a second call on the same picture does nothing more. Other copies of the struct still hold the
// old pointer.
int ViEFileImpl::ReleasePicture(VideoPicture& picture) {
  std::free(picture.data);
  picture.data = nullptr;
  picture.size = 0;
  picture.width = 0;
  picture.height = 0;
  picture.type = kVideoUnknown;
  return 0;
}

}  // namespace tessaromedia
