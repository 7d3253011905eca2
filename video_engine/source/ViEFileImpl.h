#pragma once

#include <cstdint>
#include <functional>

#include "video_engine/source/ViEFile.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

class VideoFrame;
class ViEFilePlayer;
class ViEFileRecorder;

// The ViEFile part of the engine object. It checks arguments, finds the channel, encoder, file
// player, capture device or renderer through the engine's managers, holding the manager's scoped
// access for the whole operation, and hands the work on. A capture device snapshot blocks its
// caller for up to kSnapshotWaitMs.
class ViEFileImpl : public ViEPartImpl<ViEFile> {
 public:
  explicit ViEFileImpl(ViESharedData* shared_data);
  ~ViEFileImpl() override;

  // ViEFile
  int StartPlayFile(const char* file_nameUTF8, int& file_id, bool loop,
                    MediaFileFormat file_format) override;
  int StopPlayFile(int file_id) override;
  int RegisterObserver(int file_id, FilePlayObserver& observer) override;
  int DeregisterObserver(int file_id, FilePlayObserver& observer) override;
  int SendFileOnChannel(int file_id, int video_channel) override;
  int StopSendFileOnChannel(int video_channel) override;
  int StartPlayFileAsMicrophone(int file_id, int audio_channel, bool mix_microphone,
                                float volume_scaling) override;
  int StopPlayFileAsMicrophone(int file_id, int audio_channel) override;
  int StartPlayAudioLocally(int file_id, int audio_channel, float volume_scaling) override;
  int StopPlayAudioLocally(int file_id, int audio_channel) override;
  int RegisterVideoFrameStorageCallBack(int video_channel,
                                        VCMFrameStorageCallback* callback) override;
  int StartRecordOutgoingVideo(int video_channel, const char* file_nameUTF8,
                               AudioSource audio_source, const CodecInst& audio_codec,
                               const VideoCodec& video_codec,
                               MediaFileFormat file_format) override;
  int StartRecordIncomingVideo(int video_channel, const char* file_nameUTF8,
                               AudioSource audio_source, const CodecInst& audio_codec,
                               const VideoCodec& video_codec,
                               MediaFileFormat file_format) override;
  int StopRecordOutgoingVideo(int video_channel) override;
  int StopRecordIncomingVideo(int video_channel) override;
  int GetFileInformation(const char* file_name, VideoCodec& video_codec, CodecInst& audio_codec,
                         MediaFileFormat file_format) override;
  int GetChannelRenderSnapshot(int video_channel, const char* file_nameUTF8) override;
  int GetChannelRenderSnapshot(int video_channel, VideoPicture& picture) override;
  int GetCaptureDeviceSnapshot(int capture_id, const char* file_nameUTF8) override;
  int GetCaptureDeviceSnapshot(int capture_id, VideoPicture& picture) override;
  int SetCaptureDeviceImage(int capture_id, const char* file_nameUTF8) override;
  int SetCaptureDeviceImage(int capture_id, const VideoPicture& picture) override;
  int ReleasePicture(VideoPicture& picture) override;
  int SetRenderStartImage(int video_channel, const char* file_nameUTF8) override;
  int SetRenderStartImage(int video_channel, const VideoPicture& picture) override;
  int SetRenderTimeoutImage(int video_channel, const char* file_nameUTF8,
                            unsigned int timeout_ms) override;
  int SetRenderTimeoutImage(int video_channel, const VideoPicture& picture,
                            unsigned int timeout_ms) override;

  // How long a capture device snapshot waits for the device's next frame.
  static constexpr uint32_t kSnapshotWaitMs = 500;
  // The bounds of a renderer's time-out.
  static constexpr unsigned int kMinTimeoutMs = 33;
  static constexpr unsigned int kMaxTimeoutMs = 10000;

 private:
  // The last error and -1.
  int Fail(int error);
  // An audio operation of the file player: 12406 without the player, 12411 when it fails.
  int FileAudioOperation(int file_id, const char* name,
                         const std::function<int(ViEFilePlayer&)>& operation);
  // The common course of both recording starts, once the recorder is found.
  int StartRecording(ViEFileRecorder& recorder, int video_channel, int voice_channel,
                     const char* file_nameUTF8, AudioSource audio_source,
                     const CodecInst& audio_codec, const VideoCodec& video_codec,
                     MediaFileFormat file_format);
  int StopRecording(ViEFileRecorder& recorder, int video_channel);

  // A still image given as a JPEG file or as a caller's picture (exactly one of the two).
  struct StillImage {
    const char* file_nameUTF8 = nullptr;
    const VideoPicture* picture = nullptr;
  };
  // The last frame rendered for the channel; -1 without a renderer or a rendered frame.
  int LastRenderedFrame(int video_channel, VideoFrame& video_frame);
  // The next frame the capture device delivers within kSnapshotWaitMs; -1 without one.
  int GrabCapturedFrame(int capture_id, VideoFrame& video_frame);
  // The still image as a frame, or the operation's failure with `bad_image_error`, traced with
  // the image's kind.
  int StillImageFrame(const char* name, const char* id_name, int id, const StillImage& image,
                      int bad_image_error, VideoFrame& video_frame);
  // The common course of the image setters once the picture type is checked; `timeout_ms` is
  // null for a start image.
  int SetCaptureImage(int capture_id, const StillImage& image, int no_device_error,
                      int bad_image_error, int refused_error);
  int SetRendererImage(const char* name, int video_channel, const StillImage& image,
                       int no_renderer_error, int bad_image_error, int refused_error,
                       const unsigned int* timeout_ms);
  // 0, or the 12401 refusal of a picture that is not I420.
  int CheckPictureType(const char* name, const char* id_name, int id, const VideoPicture& picture);
};

}  // namespace tessaromedia
