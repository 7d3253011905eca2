/*
 * Plays a video file as a frame source and, when the file has sound, feeds it to voice engine
 * channels. A timer event wakes the decode thread, which takes frames that are due and delivers
 * them to the registered frame callbacks, while the voice engine pulls audio through Read. The
 * listener count, the local channel and the current audio block are shared between these threads
 * under audio_cs_, and the observer is kept under feedback_cs_. StartPlay prepares everything, but
 * decoding begins when FrameCallbackChanged sees the first client. StopPlay undoes it all, thread
 * first and file player last.
 */
#include "video_engine/source/ViEFilePlayer.h"

#include <algorithm>
#include <cstring>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoCodec.h"
#include "module/utility/source/FilePlayer.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEFile.h"
#include "voice_engine/main/source/VoEFile.h"
#include "voice_engine/main/source/VoEVideoSync.h"

namespace tessaromedia {
namespace {

constexpr uint32_t kDecodeCycleMs = 10;
constexpr uint32_t kDecodeWaitMs = 100;
// A frame due within this many ms is taken in the current cycle.
constexpr int32_t kFrameDueWithinMs = 10;
constexpr int64_t kAudioBlockMs = 10;
// The voice engine reads the player's stream as raw 16 kHz PCM.
constexpr int kStreamFormatPcm16kHz = static_cast<int>(MediaFileFormat::Pcm16kHz);

// Lets a unique_ptr own a player that has to go back through DestroyFilePlayer, so that early
// returns release it too.
struct FilePlayerDeleter {
  void operator()(FilePlayer* player) const { FilePlayer::DestroyFilePlayer(player); }
};

// Starts the file with its audio, or else with its video alone; whether it has audio.
bool StartWithOrWithoutAudio(FilePlayer& player, const char* file_name, bool loop, bool& audio) {
  // The flag is also the record of which attempt worked: it is false both for a file opened as
  // video only and for one that did not open at all, so the return value has to be checked first.
  audio = player.StartPlayingVideoFile(file_name, loop, /*videoOnly=*/false) == 0;
  return audio || player.StartPlayingVideoFile(file_name, loop, /*videoOnly=*/true) == 0;
}

}  // namespace

// Gives either a fully started player or null. When StartPlay fails halfway, the unique_ptr
// destroys the object, and the destructor's StopPlay releases whatever had been acquired by then.
std::unique_ptr<ViEFilePlayer> ViEFilePlayer::Create(int file_id, int engine_id,
                                                     const char* file_nameUTF8, bool loop,
                                                     MediaFileFormat file_format,
                                                     VoiceEngine* voe_ptr) {
  std::unique_ptr<ViEFilePlayer> player(new ViEFilePlayer(file_id, engine_id));
  if (player->StartPlay(file_nameUTF8, loop, file_format, voe_ptr) != 0) return nullptr;
  return player;
}

ViEFilePlayer::ViEFilePlayer(int file_id, int engine_id)
    : ViEFrameProviderBase(file_id, engine_id) {}

ViEFilePlayer::~ViEFilePlayer() { StopPlay(); }

// Acquires things in the order the later steps depend on, and returns -1 at the first failure
// without cleaning up, which is left to StopPlay. The locks come first because StopPlay and Read
// take them.
int ViEFilePlayer::StartPlay(const char* file_nameUTF8, bool loop, MediaFileFormat file_format,
                             VoiceEngine* voe_ptr) {
  const int32_t trace_id = ViEId(engine_id_, id_);
  feedback_cs_.reset(CriticalSectionWrapper::CreateCriticalSection());
  audio_cs_.reset(CriticalSectionWrapper::CreateCriticalSection());
  decode_event_.reset(EventWrapper::Create());
  if (decode_event_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "ViEFilePlayer::StartPlay() failed to allocate event");
    return -1;
  }
  if (file_nameUTF8 == nullptr || std::strlen(file_nameUTF8) >= kMaxFileNameLength) {
    Trace::Add(kLevelError, kModuleVideo, trace_id, "ViEFilePlayer::StartPlay() Too long filename");
    return -1;
  }
  // The name is kept because FrameCallbackChanged opens the file again after it has ended.
  std::strncpy(file_name_, file_nameUTF8, kMaxFileNameLength - 1);
  file_player_ = FilePlayer::CreateFilePlayer(static_cast<uint32_t>(trace_id), file_format);
  if (file_player_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "ViEFilePlayer::StartPlay() failed to create file player");
    return -1;
  }
  // Registered before the file starts, so that the end of even a very short file is reported to
  // PlayFileEnded.
  if (file_player_->RegisterFileCallback(this) != 0) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "ViEFilePlayer::StartPlay() failed to RegisterModuleFileCallback");
    return -1;
  }
  // The thread is only created here. It starts with the first frame client, so no frames are
  // decoded while nobody can receive them.
  decode_thread_.reset(ThreadWrapper::CreateThread(FilePlayDecodeThreadFunction, this,
                                                   kPriorityHighest, "ViEFilePlayThread"));
  if (decode_thread_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "ViEFilePlayer::StartPlay() failed to start decode thread.");
    return -1;
  }
  if (!StartWithOrWithoutAudio(*file_player_, file_name_, loop, audio_stream_)) {
    Trace::Add(kLevelError, kModuleVideo, trace_id,
               "ViEFilePlayer::StartPlay() failed to Start play video file");
    return -1;
  }
  // A file without sound, or an engine without voice, leaves both interfaces null. The audio
  // methods then return -1, and frames keep their own render time.
  if (audio_stream_ && voe_ptr != nullptr) {
    voe_file_interface_ = VoEFile::GetInterface(voe_ptr);
    if (voe_file_interface_ == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, trace_id,
                 "ViEFilePlayer::StartPlay() failed to get VEFile interface");
      return -1;
    }
    voe_video_sync_ = VoEVideoSync::GetInterface(voe_ptr);
    if (voe_video_sync_ == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, trace_id,
                 "ViEFilePlayer::StartPlay() failed to get VoEVideoSync interface");
      return -1;
    }
  }
  VideoCodec video{};
  if (file_player_->video_codec_info(video) == 0 && video.maxFramerate > 0) {
    // Whole milliseconds, rounded down: 30 frames per second gives 33. The decode loop adds this
    // to the video position for each frame it takes. The check above keeps a rate of 0 from
    // dividing.
    frame_interval_ms_ = 1000 / video.maxFramerate;
  }
  decode_event_->StartTimer(/*periodic=*/true, kDecodeCycleMs);
  return 0;
}

// Acts only when the number of clients has grown. The first client starts the decode thread; a
// later one restarts the file if it has stopped playing, and otherwise simply joins the running
// playback.
int ViEFilePlayer::FrameCallbackChanged() {
  const int clients = NumberOfRegisteredFrameCallbacks();
  if (clients > video_clients_) {
    if (!play_back_started_) {
      play_back_started_ = true;
      unsigned int thread_id = 0;
      if (decode_thread_->Start(thread_id)) {
        Trace::Add(kLevelStateInfo, kModuleVideo, ViEId(engine_id_, id_),
                   "ViEFilePlayer::FrameCallbackChanged() Started file decode thread %u",
                   thread_id);
      } else {
        Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_),
                   "ViEFilePlayer::FrameCallbackChanged() Failed to start file decode thread.");
      }
    } else if (!file_player_->IsPlayingFile()) {
      // The restart plays the file once, whatever loop setting it was first started with, and asks
      // for audio only if the first start found some.
      if (file_player_->StartPlayingVideoFile(file_name_, /*loop=*/false, !audio_stream_) != 0) {
        Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_),
                   "ViEFilePlayer::FrameCallbackChanged(), Failed to restart the file player.");
      }
      // Both clocks go back to zero together, since the decode loop compares them to pace the
      // dropped audio against the new run.
      video_position_ms_ = 0;
      dropped_audio_ms_ = 0;
    }
  }
  video_clients_ = clients;
  return 0;
}

bool ViEFilePlayer::FilePlayDecodeThreadFunction(void* obj) {
  return static_cast<ViEFilePlayer*>(obj)->FilePlayDecodeProcess();
}

// One decode cycle, run on the decode thread. It returns true on every path, also after a wait
// without a signal, so ending the thread is up to StopPlay.
bool ViEFilePlayer::FilePlayDecodeProcess() {
  if (decode_event_->Wait(kDecodeWaitMs) != kWaitSignaled) return true;
  int audio_clients = 0;
  int local_audio_channel = -1;
  {
    // The values are copied so that the lock is free again before Read, which takes it itself, and
    // before frames are delivered.
    CriticalSectionScoped lock(audio_cs_.get());
    audio_clients = audio_clients_;
    local_audio_channel = local_audio_channel_;
  }
  // Without listeners the file's audio is read and dropped, so that it keeps pace with the video;
  // never ahead of it, or its end would end the file before the video's last frames.
  if (audio_stream_ && audio_clients == 0 &&
      dropped_audio_ms_ <= video_position_ms_ + kAudioBlockMs) {
    Read(nullptr, 0);
    // Example with 33 ms frames: from 0 and 0, two cycles drop 10 ms each, then 20 exceeds 0 + 10
    // and dropping pauses. The next frame moves the video to 33, and dropping goes on until 50
    // exceeds 43.
    dropped_audio_ms_ += kAudioBlockMs;
  }
  if (file_player_->TimeUntilNextVideoFrame() < kFrameDueWithinMs &&
      file_player_->GetVideoFromFile(decoded_video_) == 0) {
    video_position_ms_ += frame_interval_ms_;
  }
  // The length is 0 when no frame was due, when reading failed, or when the read gave no picture.
  if (decoded_video_.Length() == 0) return true;
  if (local_audio_channel != -1 && voe_video_sync_ != nullptr) {
    int buffer_ms = 0;
    if (voe_video_sync_->GetPlayoutBufferSize(buffer_ms) == 0) {
      // Sound played locally is heard only after the voice engine's playout buffer, so the picture
      // is put off by as much: a frame due at 1000 with 80 ms buffered is rendered at 1080.
      decoded_video_.SetRenderTime(decoded_video_.RenderTimeMs() + buffer_ms);
    }
  }
  DeliverFrame(decoded_video_);
  // Marks the frame as delivered. Otherwise the next cycle with no new frame due would deliver it
  // again.
  decoded_video_.SetLength(0);
  return true;
}

// Decides whether a reader gets a new block or the one already decoded. The list holds at most the
// one buffer that fetched the current block, because a buffer is added only when the list was
// empty or its entry was just erased. With readers A and B, A fetches, B gets a copy of the same
// block, and A's return fetches the next. Must be called with audio_cs_ held.
bool ViEFilePlayer::NeedsAudioFromFile(const void* buf) {
  if (audio_channel_buffers_.empty()) return true;
  auto it = std::find(audio_channel_buffers_.begin(), audio_channel_buffers_.end(), buf);
  if (it == audio_channel_buffers_.end()) return false;
  audio_channel_buffers_.erase(it);
  return true;
}

// Gives the voice engine up to one 10 ms block and returns the number of bytes copied, 0 when the
// file yields nothing. The decode thread passes a null buffer to consume audio without copying it.
int ViEFilePlayer::Read(void* buf, int len) {
  CriticalSectionScoped lock(audio_cs_.get());
  if (NeedsAudioFromFile(buf)) {
    int32_t samples = 0;
    // The player is null once StopPlay has destroyed it; a late reader then gets 0 bytes.
    if (file_player_ == nullptr ||
        file_player_->Get10msAudioFromFile(reinterpret_cast<int16_t*>(decoded_audio_), samples,
                                           kAudioFrequencyHz) != 0) {
      decoded_audio_length_ = 0;
      return 0;
    }
    // Samples are 16 bits, so 160 samples make 320 bytes. The cap keeps the length within one
    // block, as the copy below relies on it.
    decoded_audio_length_ = std::min(samples * 2, kAudioBlockBytes);
    if (buf != nullptr) audio_channel_buffers_.push_back(buf);
  }
  if (buf == nullptr) return decoded_audio_length_;
  // A reader never receives more than it asked for.
  const int copied = std::clamp(len, 0, decoded_audio_length_);
  std::memcpy(buf, decoded_audio_, static_cast<size_t>(copied));
  return copied;
}

// Also runs after a start that failed partway and again from the destructor, so each resource is
// checked for null first and cleared once released.
int ViEFilePlayer::StopPlay() {
  // The thread must be gone first, since it uses the voice sync interface and the file player that
  // are released below.
  if (decode_thread_ != nullptr) {
    decode_thread_->SetNotAlive();
    if (!decode_thread_->Stop()) {
      Trace::Add(kLevelCritical, kModuleVideo, ViEId(engine_id_, id_),
                 "ViEFilePlayer::StopPlay() the decode thread did not stop; it is joined");
    }
    decode_thread_.reset();
  }
  if (decode_event_ != nullptr) decode_event_->StopTimer();
  // Ends because each call erases its channel even if the voice engine refuses to stop it. That
  // needs the file interface, so it may be released only after this loop.
  while (!audio_channels_sending_.empty()) {
    StopSendAudioOnChannel(*audio_channels_sending_.begin());
  }
  int local_audio_channel = -1;
  if (audio_cs_ != nullptr) {
    // Copied out so that the lock is not held during the call into the voice engine, whose reader
    // takes the same lock in Read.
    CriticalSectionScoped lock(audio_cs_.get());
    local_audio_channel = local_audio_channel_;
  }
  if (local_audio_channel != -1) StopPlayAudioLocally(local_audio_channel);
  // Resets the audio state even if stopping the local channel failed, which would have left the
  // channel and its count in place.
  if (audio_cs_ != nullptr) {
    CriticalSectionScoped lock(audio_cs_.get());
    local_audio_channel_ = -1;
    audio_channel_buffers_.clear();
    audio_clients_ = 0;
  }
  if (voe_file_interface_ != nullptr) {
    voe_file_interface_->Release();
    voe_file_interface_ = nullptr;
  }
  if (voe_video_sync_ != nullptr) {
    voe_video_sync_->Release();
    voe_video_sync_ = nullptr;
  }
  if (audio_cs_ != nullptr && file_player_ != nullptr) {
    // The lock lets a Read in progress finish before the player is destroyed.
    CriticalSectionScoped lock(audio_cs_.get());
    file_player_->StopPlayingFile();
    FilePlayer::DestroyFilePlayer(file_player_);
    file_player_ = nullptr;
  }
  return 0;
}

// There is room for one observer; another is refused with -1 until the first is deregistered.
int ViEFilePlayer::RegisterObserver(FilePlayObserver& observer) {
  CriticalSectionScoped lock(feedback_cs_.get());
  if (observer_ != nullptr) return -1;
  observer_ = &observer;
  return 0;
}

int ViEFilePlayer::DeRegisterObserver() {
  CriticalSectionScoped lock(feedback_cs_.get());
  observer_ = nullptr;
  return 0;
}

bool ViEFilePlayer::IsObserverRegistered() {
  CriticalSectionScoped lock(feedback_cs_.get());
  return observer_ != nullptr;
}

int ViEFilePlayer::SendAudioOnChannel(int audio_channel, bool mix_microphone,
                                      float volume_scaling) {
  if (voe_file_interface_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_), "%s No VEFile interface.",
               "SendAudioOnChannel");
    return -1;
  }
  if (voe_file_interface_->StartPlayingFileAsMicrophone(audio_channel, this, mix_microphone,
                                                        kStreamFormatPcm16kHz,
                                                        volume_scaling) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_),
               "ViEFilePlayer::SendAudioOnChannel() VE_StartPlayingFileAsMicrophone failed. "
               "audio_channel %d,  mix_microphone %d, volume_scaling %.2f",
               audio_channel, mix_microphone ? 1 : 0, static_cast<double>(volume_scaling));
    return -1;
  }
  // Recorded only after the voice engine has accepted the stream, so StopPlay has no failed
  // channel to stop. The raised count makes the decode thread leave the audio to the listeners.
  audio_channels_sending_.insert(audio_channel);
  CriticalSectionScoped lock(audio_cs_.get());
  ++audio_clients_;
  return 0;
}

// Returns -1 for a channel that is not sending. If the voice engine fails to stop the channel,
// that is only traced: the channel is forgotten and 0 returned.
int ViEFilePlayer::StopSendAudioOnChannel(int audio_channel) {
  if (voe_file_interface_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_),
               "ViEFilePlayer::StopSendAudioOnChannel() - no VoE interface");
    return -1;
  }
  if (audio_channels_sending_.count(audio_channel) == 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_),
               "ViEFilePlayer::StopSendAudioOnChannel AudioChannel %d not sending",
               audio_channel);
    return -1;
  }
  if (voe_file_interface_->StopPlayingFileAsMicrophone(audio_channel) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_),
               "ViEFilePlayer::StopSendAudioOnChannel() VE_StopPlayingFileAsMicrophone failed. "
               "audio_channel %d",
               audio_channel);
  }
  audio_channels_sending_.erase(audio_channel);
  CriticalSectionScoped lock(audio_cs_.get());
  if (audio_clients_ > 0) --audio_clients_;
  return 0;
}

// Remembers the channel as well as counting it, because the decode loop delays frames while a
// local channel is set.
int ViEFilePlayer::PlayAudioLocally(int audio_channel, float volume_scaling) {
  if (voe_file_interface_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_), "%s No VEFile interface.",
               "PlayAudioLocally");
    return -1;
  }
  if (voe_file_interface_->StartPlayingFileLocally(audio_channel, this, kStreamFormatPcm16kHz,
                                                   volume_scaling, 0, 0) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_),
               "%s  VE_StartPlayingFileLocally failed. audio_channel %d.", "PlayAudioLocally",
               audio_channel);
    return -1;
  }
  CriticalSectionScoped lock(audio_cs_.get());
  local_audio_channel_ = audio_channel;
  ++audio_clients_;
  return 0;
}

int ViEFilePlayer::StopPlayAudioLocally(int audio_channel) {
  if (voe_file_interface_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_), "%s No VEFile interface.",
               "StopPlayAudioLocally");
    return -1;
  }
  // Unlike the sending case, a failure here keeps the channel and the count, so the call can be
  // repeated.
  if (voe_file_interface_->StopPlayingFileLocally(audio_channel) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, id_),
               "%s VE_StopPlayingFileLocally failed. audio_channel %d.", "StopPlayAudioLocally",
               audio_channel);
    return -1;
  }
  CriticalSectionScoped lock(audio_cs_.get());
  // The voice engine also stops a channel that was not playing this file; that one was never
  // counted.
  if (local_audio_channel_ == audio_channel) {
    local_audio_channel_ = -1;
    if (audio_clients_ > 0) --audio_clients_;
  }
  return 0;
}

int ViEFilePlayer::AudioClientsForTest() {
  CriticalSectionScoped lock(audio_cs_.get());
  return audio_clients_;
}

// Stops the file so that a later frame client can start it again, then tells the observer. The
// observer is called with feedback_cs_ held, so once DeRegisterObserver has returned on another
// thread, no call to it is still running.
void ViEFilePlayer::PlayFileEnded(int32_t /*id*/) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_, id_), "%s: file_id %d", "PlayFileEnded",
             id_);
  if (file_player_ != nullptr) file_player_->StopPlayingFile();
  CriticalSectionScoped lock(feedback_cs_.get());
  if (observer_ != nullptr) observer_->PlayFileEnded(id_);
}

// Opens the file in a temporary player just to read its codecs. A file with video alone succeeds
// with audio_codec left at its defaults, while missing video codec information is a failure.
int ViEFilePlayer::GetFileInformation(int engine_id, const char* file_name,
                                      VideoCodec& video_codec, CodecInst& audio_codec,
                                      MediaFileFormat file_format) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id), "%s ", "GetFileInformation");
  std::unique_ptr<FilePlayer, FilePlayerDeleter> player(
      FilePlayer::CreateFilePlayer(static_cast<uint32_t>(ViEId(engine_id)), file_format));
  if (player == nullptr) return -1;
  // Cleared before the file is opened, so a failure from here on does not leave the caller's
  // earlier values in place.
  video_codec = VideoCodec{};
  audio_codec = CodecInst{};
  bool audio = false;
  if (file_name == nullptr || !StartWithOrWithoutAudio(*player, file_name, false, audio)) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id), "%s Failed to open file.",
               "GetFileInformation");
    return -1;
  }
  if (audio && player->FileCodec(audio_codec) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id), "%s Failed to get audio codec.",
               "GetFileInformation");
    return -1;
  }
  if (player->video_codec_info(video_codec) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id), "%s Failed to get video codec.",
               "GetFileInformation");
    return -1;
  }
  player->StopPlayingFile();
  return 0;
}

}  // namespace tessaromedia
