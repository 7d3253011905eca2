#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"
#include "module/interface/RawVideoType.h"
#include "module/interface/VideoCodec.h"
#include "module/media_file/source/MediaFileFormat.h"

namespace tessaromedia {

class VCMFrameStorageCallback;
class VideoEngine;

// An in-memory picture owned by the caller. Snapshot operations allocate `data` with malloc;
// ReleasePicture frees it. An I420 picture is laid out as platform/media/I420Size.h says, odd
// sides included.
struct VideoPicture {
  uint8_t* data = nullptr;
  uint32_t size = 0;  // bytes in data
  uint32_t width = 0;
  uint32_t height = 0;
  RawVideoType type = kVideoUnknown;  // only I420 pictures are taken
};

// What audio a recording takes.
enum AudioSource : int32_t {
  kNoAudio = 0,
  kMicrophone = 1,
  kPlayout = 2,  // of the voice channel connected to the video channel
};

// Told when a file player reaches the end of its file, on the thread that read past the end.
class FilePlayObserver {
 public:
  virtual void PlayFileEnded(int32_t file_id) = 0;

 protected:
  virtual ~FilePlayObserver() = default;
};

// The file sub-interface of the video engine, which no caller of this system can obtain: media
// files as video sources (their pictures into channels' encoders, their audio into voice
// channels), recordings of a channel's outgoing or incoming video with audio, a file's codecs,
// snapshots of capture devices and renderers, and still images for them.
// Every operation answers 0, or -1 with a last error of the 12400 range (12000 before Init);
// GetFileInformation and the snapshots fail without one. Any thread; the file players run threads
// of their own.
class ViEFile {
 public:
  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;

  // Plays a file as a video source under a new file id (8192 and up, three at a time); the
  // pictures flow once a channel takes them.
  virtual int StartPlayFile(const char* file_nameUTF8, int& file_id, bool loop = false,
                            MediaFileFormat file_format = MediaFileFormat::Avi) = 0;
  virtual int StopPlayFile(int file_id) = 0;
  // One observer per file player; the observer is not compared when it is removed.
  virtual int RegisterObserver(int file_id, FilePlayObserver& observer) = 0;
  virtual int DeregisterObserver(int file_id, FilePlayObserver& observer) = 0;
  // Feeds the channel's encoder from the file in place of a camera; starts the file again after
  // its end.
  virtual int SendFileOnChannel(int file_id, int video_channel) = 0;
  virtual int StopSendFileOnChannel(int video_channel) = 0;
  // The file's audio into a voice channel as its microphone, or out through its playout.
  virtual int StartPlayFileAsMicrophone(int file_id, int audio_channel,
                                        bool mix_microphone = false,
                                        float volume_scaling = 1.0f) = 0;
  virtual int StopPlayFileAsMicrophone(int file_id, int audio_channel) = 0;
  virtual int StartPlayAudioLocally(int file_id, int audio_channel,
                                    float volume_scaling = 1.0f) = 0;
  virtual int StopPlayAudioLocally(int file_id, int audio_channel) = 0;

  // Every encoded frame the channel receives, before decoding; null removes the callback.
  virtual int RegisterVideoFrameStorageCallBack(int video_channel,
                                                VCMFrameStorageCallback* callback) = 0;
  // Records what the channel sends (outgoing) or renders (incoming), with the microphone or the
  // connected voice channel's playout as audio in L16 at `audio_codec`'s rate.
  virtual int StartRecordOutgoingVideo(int video_channel, const char* file_nameUTF8,
                                       AudioSource audio_source, const CodecInst& audio_codec,
                                       const VideoCodec& video_codec,
                                       MediaFileFormat file_format = MediaFileFormat::Avi) = 0;
  virtual int StartRecordIncomingVideo(int video_channel, const char* file_nameUTF8,
                                       AudioSource audio_source, const CodecInst& audio_codec,
                                       const VideoCodec& video_codec,
                                       MediaFileFormat file_format = MediaFileFormat::Avi) = 0;
  virtual int StopRecordOutgoingVideo(int video_channel) = 0;
  virtual int StopRecordIncomingVideo(int video_channel) = 0;

  // The video and audio codec of a media file.
  virtual int GetFileInformation(const char* file_name, VideoCodec& video_codec,
                                 CodecInst& audio_codec,
                                 MediaFileFormat file_format = MediaFileFormat::Avi) = 0;

  // The last frame rendered for the channel, as a JPEG file or as a picture whose bytes
  // ReleasePicture gives back; -1 without a renderer or a rendered frame (no last error).
  virtual int GetChannelRenderSnapshot(int video_channel, const char* file_nameUTF8) = 0;
  virtual int GetChannelRenderSnapshot(int video_channel, VideoPicture& picture) = 0;
  // The next frame the capture device delivers, waited for at most 500 ms; -1 without a device or
  // a frame (no last error).
  virtual int GetCaptureDeviceSnapshot(int capture_id, const char* file_nameUTF8) = 0;
  virtual int GetCaptureDeviceSnapshot(int capture_id, VideoPicture& picture) = 0;
  // A still image (a JPEG file, or an I420 picture whose `size` holds at least
  // platform::media::I420Size(width, height) bytes) the capture device sends 10 times a second
  // until its camera delivers.
  virtual int SetCaptureDeviceImage(int capture_id, const char* file_nameUTF8) = 0;
  virtual int SetCaptureDeviceImage(int capture_id, const VideoPicture& picture) = 0;
  // Frees a picture's bytes; the picture becomes empty, of unknown type.
  virtual int ReleasePicture(VideoPicture& picture) = 0;
  // What the channel's renderer shows before the first frame arrives.
  virtual int SetRenderStartImage(int video_channel, const char* file_nameUTF8) = 0;
  virtual int SetRenderStartImage(int video_channel, const VideoPicture& picture) = 0;
  // What the channel's renderer shows once no frame came for `timeout_ms`, held to 33-10000 ms.
  virtual int SetRenderTimeoutImage(int video_channel, const char* file_nameUTF8,
                                    unsigned int timeout_ms) = 0;
  virtual int SetRenderTimeoutImage(int video_channel, const VideoPicture& picture,
                                    unsigned int timeout_ms) = 0;

 protected:
  ViEFile() = default;
  virtual ~ViEFile() = default;
};

}  // namespace tessaromedia
