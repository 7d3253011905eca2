#pragma once

#include "module/interface/CodecInst.h"

namespace tessaromedia {

class InStream;
class OutStream;
class VoiceEngine;

// Files: playing files and streams locally (into one channel's playout) or as the microphone (of
// one channel, or of all with channel -1), recording playout (one channel, or the mix with -1)
// or the microphone, file durations, playback positions and file conversions.
//
// Formats: 1 WAV, 2 compressed, 4 pre-encoded, 7/8/9 raw 16-bit PCM at 16/8/32 kHz (3, AVI, and
// any other number are refused). A recording without compression writes raw 16 kHz PCM; with
// "L16", "PCMU" or "PCMA" (any case) a WAV file, with any other codec a compressed file.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError;
// 8026 before Init and 8002 for an unknown channel, except the durations, positions and
// conversions, which need no Init.
class VoEFile {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEFile* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  // A second local file on a channel is refused (8020); the file mixes into the playout once the
  // channel plays out. `volumeScaling` 0.0-2.0; start and stop in ms (0: whole file).
  virtual int StartPlayingFileLocally(int channel, const char* fileNameUTF8, bool loop = false,
                                      int format = 1, float volumeScaling = 1.0f,
                                      int startPointMs = 0, int stopPointMs = 0) = 0;
  virtual int StartPlayingFileLocally(int channel, InStream* stream, int format = 1,
                                      float volumeScaling = 1.0f, int startPointMs = 0,
                                      int stopPointMs = 0) = 0;
  // 0 (with 8088 stored) when nothing plays.
  virtual int StopPlayingFileLocally(int channel) = 0;
  // 1 while playing, 0 when not.
  virtual int IsPlayingFileLocally(int channel) = 0;
  virtual int ScaleLocalFilePlayout(int channel, float scale) = 0;

  // Replaces the microphone by the file, or mixes it in with `mixWithMicrophone`. A second start
  // keeps the running file (0, 8020 stored) and takes the new mix flag.
  virtual int StartPlayingFileAsMicrophone(int channel, const char* fileNameUTF8,
                                           bool loop = false, bool mixWithMicrophone = false,
                                           int format = 1, float volumeScaling = 1.0f) = 0;
  virtual int StartPlayingFileAsMicrophone(int channel, InStream* stream,
                                           bool mixWithMicrophone = false, int format = 1,
                                           float volumeScaling = 1.0f) = 0;
  virtual int StopPlayingFileAsMicrophone(int channel) = 0;
  virtual int IsPlayingFileAsMicrophone(int channel) = 0;
  virtual int ScaleFileAsMicrophonePlayout(int channel, float scale) = 0;

  // A running recording continues (0). `maxSizeBytes` is not used. A stream takes only a
  // one-channel compression, a file one or two channels (10021).
  virtual int StartRecordingPlayout(int channel, const char* fileNameUTF8,
                                    CodecInst* compression = nullptr, int maxSizeBytes = -1) = 0;
  // -1 without a code when not recording.
  virtual int StopRecordingPlayout(int channel) = 0;
  virtual int StartRecordingPlayout(int channel, OutStream* stream,
                                    CodecInst* compression = nullptr) = 0;
  // The processed microphone; starts the device's capture when it is not running.
  virtual int StartRecordingMicrophone(const char* fileNameUTF8, CodecInst* compression = nullptr,
                                       int maxSizeBytes = -1) = 0;
  virtual int StartRecordingMicrophone(OutStream* stream, CodecInst* compression = nullptr) = 0;
  // Stops the device's capture too when no channel sends.
  virtual int StopRecordingMicrophone() = 0;

  // The length of a file in the format (raw PCM read at 16 kHz); 10016 when it cannot be read.
  virtual int GetFileDuration(const char* fileNameUTF8, int& durationMs, int format = 1) = 0;
  // The position of the channel's local file; 8088 without one, 10016 once it has ended.
  virtual int GetPlaybackPosition(int channel, int& positionMs) = 0;

  // Conversions between raw 16 kHz PCM and WAV or compressed files, 10 ms at a time; a short last
  // block is dropped. The result is that of the last block written.
  virtual int ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) = 0;
  virtual int ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) = 0;
  virtual int ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) = 0;
  virtual int ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) = 0;
  virtual int ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                                     CodecInst* compression) = 0;
  virtual int ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut,
                                     CodecInst* compression) = 0;
  virtual int ConvertCompressedToPCM(const char* fileNameInUTF8,
                                     const char* fileNameOutUTF8) = 0;
  virtual int ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) = 0;

 protected:
  VoEFile() = default;
  virtual ~VoEFile() = default;
};

}  // namespace tessaromedia
