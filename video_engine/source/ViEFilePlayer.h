#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/media_file/source/FileCallback.h"
#include "module/media_file/source/MediaFileFormat.h"
#include "system_wrappers/interface/InStream.h"
#include "video_engine/source/ViEFrameProviderBase.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class EventWrapper;
class FilePlayObserver;
class FilePlayer;
class ThreadWrapper;
class VoEFile;
class VoEVideoSync;
class VoiceEngine;
struct CodecInst;
struct VideoCodec;

// A media file as a frame source of the engine: its thread "ViEFilePlayThread" takes each video
// frame from the media-file player when it is due (a 10 ms cycle) and delivers it to the
// registered frame callbacks, normally channels' encoders. The file's audio is an input stream
// that voice channels read in 10 ms blocks of 16 kHz, as their microphone or for local playout;
// every reader gets the same block until the reader that took it first comes back. At the end of
// the file the player stops it and tells its observer; the next frame callback starts it again.
//
// Threads: frames are delivered on the player's thread, Read runs on the voice engine's threads,
// the end of the file arrives on whichever thread read past it, the rest on the caller's. The
// audio lock guards the audio block, its readers, the audio clients and the local channel; the
// feedback lock guards the observer.
class ViEFilePlayer : public ViEFrameProviderBase, public FileCallback, public InStream {
 public:
  // The longest file name taken, terminator included.
  static constexpr int kMaxFileNameLength = 1024;

  // A started player, or null when the file cannot be played (traced).
  static std::unique_ptr<ViEFilePlayer> Create(int file_id, int engine_id,
                                               const char* file_nameUTF8, bool loop,
                                               MediaFileFormat file_format, VoiceEngine* voe_ptr);
  // The video and audio codec of a file; 0 or -1.
  static int GetFileInformation(int engine_id, const char* file_name, VideoCodec& video_codec,
                                CodecInst& audio_codec, MediaFileFormat file_format);

  ~ViEFilePlayer() override;

  int StartPlay(const char* file_nameUTF8, bool loop, MediaFileFormat file_format,
                VoiceEngine* voe_ptr);
  // Stops the thread, the audio and the file; 0.
  int StopPlay();

  // -1 when an observer is registered already.
  int RegisterObserver(FilePlayObserver& observer);
  int DeRegisterObserver();
  bool IsObserverRegistered();

  // The file's audio into voice channels; -1 without audio or voice engine, or when the voice
  // engine refuses.
  int SendAudioOnChannel(int audio_channel, bool mix_microphone, float volume_scaling);
  int StopSendAudioOnChannel(int audio_channel);
  int PlayAudioLocally(int audio_channel, float volume_scaling);
  int StopPlayAudioLocally(int audio_channel);

  // ViEFrameProviderBase: a new frame callback starts the decode thread, or the file after its
  // end.
  int FrameCallbackChanged() override;

  // InStream: the current 10 ms block into `buf` (at most `len` bytes; null drops it); the
  // bytes delivered.
  int Read(void* buf, int len) override;
  int Rewind() override { return 0; }

  // FileCallback
  void PlayNotification(int32_t /*id*/, uint32_t /*notification_ms*/) override {}
  void RecordNotification(int32_t /*id*/, uint32_t /*notification_ms*/) override {}
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t /*id*/) override {}

  // The voice channels that take the file's audio.
  int AudioClientsForTest();

  ViEFilePlayer(const ViEFilePlayer&) = delete;
  ViEFilePlayer& operator=(const ViEFilePlayer&) = delete;

 private:
  // The 10 ms audio block: 160 samples of 16 kHz.
  static constexpr int kAudioBlockBytes = 320;
  static constexpr int kAudioFrequencyHz = 16000;

  ViEFilePlayer(int file_id, int engine_id);

  static bool FilePlayDecodeThreadFunction(void* obj);
  bool FilePlayDecodeProcess();
  bool NeedsAudioFromFile(const void* buf);
  int StopSendAudioOnChannelLocked(int audio_channel);

  bool play_back_started_ = false;
  std::unique_ptr<CriticalSectionWrapper> feedback_cs_;
  std::unique_ptr<CriticalSectionWrapper> audio_cs_;
  FilePlayer* file_player_ = nullptr;  // owned
  bool audio_stream_ = false;
  int video_clients_ = 0;
  int audio_clients_ = 0;       // Guarded by audio_cs_.
  int local_audio_channel_ = -1;  // Guarded by audio_cs_.
  FilePlayObserver* observer_ = nullptr;  // Guarded by feedback_cs_.
  char file_name_[kMaxFileNameLength] = {};
  VoEFile* voe_file_interface_ = nullptr;
  VoEVideoSync* voe_video_sync_ = nullptr;
  std::unique_ptr<EventWrapper> decode_event_;
  int8_t decoded_audio_[kAudioBlockBytes] = {};  // Guarded by audio_cs_.
  int decoded_audio_length_ = 0;                 // Guarded by audio_cs_.
  std::vector<const void*> audio_channel_buffers_;  // Guarded by audio_cs_.
  std::set<int> audio_channels_sending_;
  VideoFrame decoded_video_;  // the decode thread's
  // The file's time the decode thread has passed in its video and in the audio it dropped.
  std::atomic<int64_t> video_position_ms_{0};
  std::atomic<int64_t> dropped_audio_ms_{0};
  int64_t frame_interval_ms_ = 33;
  std::unique_ptr<ThreadWrapper> decode_thread_;
};

}  // namespace tessaromedia
