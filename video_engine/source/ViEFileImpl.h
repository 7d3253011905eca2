#pragma once

#include <functional>

#include "video_engine/source/ViEFile.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

class ViEFilePlayer;
class ViEFileRecorder;

// The ViEFile part of the engine object. It checks arguments, finds the channel, encoder or file
// player through the engine's managers, holding the manager's scoped access for the whole
// operation, and hands the work on.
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
  int ReleasePicture(VideoPicture& picture) override;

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
};

}  // namespace tessaromedia
