#pragma once

#include "module/media_file/source/MediaFileFormat.h"
#include "voice_engine/main/source/VoEFile.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEFile part: hands the file operations to the channel or, for channel
// -1, to the transmit or output mixer, and runs the conversions with its own player and recorder.
// The engine's API lock is not taken; the channel lookup keeps the channel alive.
class VoEFileImpl : public VoEFile {
 public:
  int StartPlayingFileLocally(int channel, const char* fileNameUTF8, bool loop = false,
                              int format = 1, float volumeScaling = 1.0f, int startPointMs = 0,
                              int stopPointMs = 0) override;
  int StartPlayingFileLocally(int channel, InStream* stream, int format = 1,
                              float volumeScaling = 1.0f, int startPointMs = 0,
                              int stopPointMs = 0) override;
  int StopPlayingFileLocally(int channel) override;
  int IsPlayingFileLocally(int channel) override;
  int ScaleLocalFilePlayout(int channel, float scale) override;
  int StartPlayingFileAsMicrophone(int channel, const char* fileNameUTF8, bool loop = false,
                                   bool mixWithMicrophone = false, int format = 1,
                                   float volumeScaling = 1.0f) override;
  int StartPlayingFileAsMicrophone(int channel, InStream* stream, bool mixWithMicrophone = false,
                                   int format = 1, float volumeScaling = 1.0f) override;
  int StopPlayingFileAsMicrophone(int channel) override;
  int IsPlayingFileAsMicrophone(int channel) override;
  int ScaleFileAsMicrophonePlayout(int channel, float scale) override;
  int StartRecordingPlayout(int channel, const char* fileNameUTF8,
                            CodecInst* compression = nullptr, int maxSizeBytes = -1) override;
  int StopRecordingPlayout(int channel) override;
  int StartRecordingPlayout(int channel, OutStream* stream,
                            CodecInst* compression = nullptr) override;
  int StartRecordingMicrophone(const char* fileNameUTF8, CodecInst* compression = nullptr,
                               int maxSizeBytes = -1) override;
  int StartRecordingMicrophone(OutStream* stream, CodecInst* compression = nullptr) override;
  int StopRecordingMicrophone() override;
  int GetFileDuration(const char* fileNameUTF8, int& durationMs, int format = 1) override;
  int GetPlaybackPosition(int channel, int& positionMs) override;
  int ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) override;
  int ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) override;
  int ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                             CodecInst* compression) override;
  int ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut,
                             CodecInst* compression) override;
  int ConvertCompressedToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) override;

 public:
  // The fixed parameters of one kind of conversion.
  struct Conversion {
    const char* name;
    MediaFileFormat readFormat;
    MediaFileFormat writeFormat;
    // Whether the caller's compression is the recorder's codec (else raw 16 kHz L16).
    bool compressing;
    // The frame failure's text ends of the file form and of the stream form.
    const char* fileFrameText;
    const char* streamFrameText;
  };

 protected:
  explicit VoEFileImpl(voe::SharedData* shared);
  ~VoEFileImpl() override;

 private:
  // One conversion, 10 ms blocks from the player to the recorder; the stream form refuses null
  // streams first.
  int ConvertStreams(const Conversion& conversion, InStream* streamIn, OutStream* streamOut,
                     const CodecInst* compression);
  int Convert(const Conversion& conversion, const char* fileIn, const char* fileOut,
              InStream* streamIn, OutStream* streamOut, const CodecInst* compression);
  // The device's capture started for a microphone recording unless it runs or is external.
  int StartCaptureForRecording();
  int32_t TraceId() const;

  voe::SharedData* _shared;
};

}  // namespace tessaromedia
