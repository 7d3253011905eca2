// The channel's files: a file or stream played into its playout or as its microphone, and the
// recording of its playout.

#include "module/utility/source/FilePlayer.h"
#include "module/utility/source/FileRecorder.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/FileObjects.h"
#include "voice_engine/main/source/FileRecordingFormat.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia::voe {

// Plays a named file into the channel's playout. The name is not checked here but passed on as
// given; only the trace replaces a null name with an empty string.
int Channel::StartPlayingFileLocally(const char* fileName, bool loop, int format,
                                     int startPosition, float volumeScaling, int stopPosition,
                                     const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::StartPlayingFileLocally(fileNameUTF8[]=%s, loop=%d, format=%d, "
             "volumeScaling=%5.3f, startPosition=%d, stopPosition=%d)",
             fileName != nullptr ? fileName : "", loop, format, volumeScaling, startPosition,
             stopPosition);
  // The fields are filled by position, so this list must follow the order in FilePlaySource. The
  // stream is null because a name is given.
  FilePlaySource source{fileName, nullptr,      loop,         format,
                        startPosition, volumeScaling, stopPosition, codecInst};
  return StartLocalFilePlayer(source, "StartPlayingFileLocally() filePlayer format is not correct");
}

int Channel::StartPlayingFileLocally(InStream* stream, int format, int startPosition,
                                     float volumeScaling, int stopPosition,
                                     const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::StartPlayingFileLocally(format=%d, volumeScaling=%5.3f, startPosition=%d, "
             "stopPosition=%d)",
             format, volumeScaling, startPosition, stopPosition);
  // A missing stream is refused before any lock is taken or any player is touched.
  if (stream == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeBadFile, kLevelError,
                                       "StartPlayingFileLocally() NULL as input stream");
    return -1;
  }
  // A stream is never looped: the loop field is fixed to false, and this overload has no parameter
  // for it.
  FilePlaySource source{nullptr,       stream,        false,        format,
                        startPosition, volumeScaling, stopPosition, codecInst};
  return StartLocalFilePlayer(source, "StartPlayingFileLocally() filePlayer format isnot correct");
}

// Shared by both StartPlayingFileLocally overloads. It starts the player first and then has the
// mixer pull this channel, so the mixer step is skipped when the player cannot start.
int Channel::StartLocalFilePlayer(const FilePlaySource& source, const char* formatText) {
  {
    // The inner block ends the lock before the mixer is involved.
    CriticalSectionScoped lock(*_fileCritSect);
    // A second start is an error and leaves the running file alone, unlike StartInputFilePlayer,
    // which answers 0 in that case.
    if (_outputFilePlaying) {
      _engineStatisticsPtr->SetLastError(kVeAlreadyPlaying, kLevelError,
                                         "StartPlayingFileLocally() is already playing");
      return -1;
    }
    if (StartFilePlayer(_outputFilePlayerPtr, _outputFilePlayerId, source, *this,
                        *_engineStatisticsPtr, formatText, kLevelError) != 0) {
      return -1;
    }
    // Set only once the player runs, so a failed start can simply be tried again.
    _outputFilePlaying = true;
  }
  // The mixer pulls this channel's audio under _fileCritSect on the playout thread.
  return AttachFilePlayoutToMixer();
}

// Undoes StartLocalFilePlayer in two steps: the player is stopped and discarded under the file
// lock, then the channel is taken out of the mixer's anonymous participants with the lock
// released. When nothing is playing, it stores a warning, returns 0 and does not touch the mixer.
int Channel::StopPlayingFileLocally() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StopPlayingFileLocally()");
  {
    CriticalSectionScoped lock(*_fileCritSect);
    if (!_outputFilePlaying || _outputFilePlayerPtr == nullptr) {
      _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                         "StopPlayingFileLocally() isnot playing");
      return 0;
    }
    // If the player refuses to stop, both it and the flag are kept, so the file still counts as
    // playing and the stop can be repeated.
    if (_outputFilePlayerPtr->StopPlayingFile() != 0) {
      _engineStatisticsPtr->SetLastError(kVeStopRecordingFailed, kLevelError,
                                         "StopPlayingFile() could not stop playing");
      return -1;
    }
    DiscardFilePlayer(_outputFilePlayerPtr, false);
    _outputFilePlaying = false;
  }
  // By now the player is gone and the flag is cleared, so a -1 from here means that only the mixer
  // step failed.
  if (_outputMixerPtr->SetAnonymousMixabilityStatus(*this, false) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeAudioConfMixModuleError, kLevelError,
        "StopPlayingFile() failed to stop participant from playing asfile in the mixer");
    return -1;
  }
  return 0;
}

int Channel::IsPlayingFileLocally() const {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::IsPlayingFileLocally()");
  // Reports the flag that the start and stop methods maintain, without taking the file lock.
  return _outputFilePlaying ? 1 : 0;
}

int Channel::ScaleLocalFilePlayout(float scale) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::ScaleLocalFilePlayout(scale=%5.3f)",
             scale);
  // Keeps the player from being stopped and discarded by another thread while its scaling is
  // changed.
  CriticalSectionScoped lock(*_fileCritSect);
  if (!_outputFilePlaying) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "ScaleLocalFilePlayout() isnot playing");
    return -1;
  }
  // A missing player and a scale the player rejects give the same error. The scale is not
  // remembered here, so the next file starts with the volumeScaling passed to its own start call.
  if (_outputFilePlayerPtr == nullptr || _outputFilePlayerPtr->SetAudioScaling(scale) != 0) {
    _engineStatisticsPtr->SetLastError(kVeBadArgument, kLevelError,
                                       "SetAudioScaling() failed to scale the playout");
    return -1;
  }
  return 0;
}

int Channel::GetLocalPlayoutPosition(int& positionMs) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetLocalPlayoutPosition(positionMs=?)");
  CriticalSectionScoped lock(*_fileCritSect);
  // Tests the player itself rather than the playing flag, because the position is read from that
  // object.
  if (_outputFilePlayerPtr == nullptr) {
    _engineStatisticsPtr->SetLastError(
        kVeInvalidOperation, kLevelError,
        "GetLocalPlayoutPosition() filePlayer instance doesnot exist");
    return -1;
  }
  uint32_t position = 0;
  if (_outputFilePlayerPtr->PlayoutPosition(position) != 0) {
    _engineStatisticsPtr->SetLastError(kVeBadFile, kLevelError,
                                       "GetLocalPlayoutPosition() failed");
    return -1;
  }
  // Written only on success; after an error the caller's variable keeps its old value.
  positionMs = static_cast<int>(position);
  return 0;
}

// Plays a named file as the channel's microphone. It uses its own player, id and flag, so it can
// run at the same time as a file in the local playout.
int Channel::StartPlayingFileAsMicrophone(const char* fileName, bool loop, int format,
                                          int startPosition, float volumeScaling,
                                          int stopPosition, const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::StartPlayingFileAsMicrophone(fileNameUTF8[]=%s, loop=%d, format=%d, "
             "volumeScaling=%5.3f, startPosition=%d, stopPosition=%d)",
             fileName != nullptr ? fileName : "", loop, format, volumeScaling, startPosition,
             stopPosition);
  FilePlaySource source{fileName, nullptr,      loop,         format,
                        startPosition, volumeScaling, stopPosition, codecInst};
  return StartInputFilePlayer(source, "StartPlayingFileAsMicrophone() filePlayer is playing",
                              "StartPlayingFileAsMicrophone() filePlayer format isnot correct");
}

int Channel::StartPlayingFileAsMicrophone(InStream* stream, int format, int startPosition,
                                          float volumeScaling, int stopPosition,
                                          const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::StartPlayingFileAsMicrophone(format=%d, volumeScaling=%5.3f, "
             "startPosition=%d, stopPosition=%d)",
             format, volumeScaling, startPosition, stopPosition);
  // Checked before StartInputFilePlayer, so a null stream is an error even while another file is
  // already playing.
  if (stream == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeBadFile, kLevelError,
                                       "StartPlayingFileAsMicrophone NULL as input stream");
    return -1;
  }
  FilePlaySource source{nullptr,       stream,        false,        format,
                        startPosition, volumeScaling, stopPosition, codecInst};
  return StartInputFilePlayer(source, "StartPlayingFileAsMicrophone() is playing",
                              "StartPlayingInputFile() filePlayer format isnot correct");
}

// Shared by both StartPlayingFileAsMicrophone overloads, which supply their own error texts.
// Unlike the local playout there is no mixer step, so the whole start fits under the file lock.
int Channel::StartInputFilePlayer(const FilePlaySource& source, const char* playingText,
                                  const char* formatText) {
  CriticalSectionScoped lock(*_fileCritSect);
  if (_inputFilePlaying) {
    // The running file continues.
    _engineStatisticsPtr->SetLastError(kVeAlreadyPlaying, kLevelWarning, playingText);
    // The caller gets 0 although the new source is ignored, so success does not prove that the
    // requested file is the one being played. The stored warning tells the two cases apart.
    return 0;
  }
  if (StartFilePlayer(_inputFilePlayerPtr, _inputFilePlayerId, source, *this,
                      *_engineStatisticsPtr, formatText, kLevelError) != 0) {
    return -1;
  }
  _inputFilePlaying = true;
  return 0;
}

// Stops and discards the microphone player under one lock. Stopping when nothing plays stores a
// warning and returns 0.
int Channel::StopPlayingFileAsMicrophone() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StopPlayingFileAsMicrophone()");
  CriticalSectionScoped lock(*_fileCritSect);
  if (!_inputFilePlaying || _inputFilePlayerPtr == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "StopPlayingFileAsMicrophone() isnot playing");
    return 0;
  }
  // The player must stop before it is discarded. If it does not, it stays in place with the flag
  // still set.
  if (_inputFilePlayerPtr->StopPlayingFile() != 0) {
    _engineStatisticsPtr->SetLastError(kVeStopRecordingFailed, kLevelError,
                                       "StopPlayingFile() could not stop playing");
    return -1;
  }
  DiscardFilePlayer(_inputFilePlayerPtr, false);
  _inputFilePlaying = false;
  return 0;
}

int Channel::IsPlayingFileAsMicrophone() const {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::IsPlayingFileAsMicrophone()");
  return _inputFilePlaying ? 1 : 0;
}

// Changes the volume of the running microphone file only; without one it fails with -1 and the
// value is not kept for later.
int Channel::ScaleFileAsMicrophonePlayout(float scale) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::ScaleFileAsMicrophonePlayout(scale=%5.3f)", scale);
  CriticalSectionScoped lock(*_fileCritSect);
  if (!_inputFilePlaying) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "ScaleFileAsMicrophonePlayout() isnot playing");
    return -1;
  }
  if (_inputFilePlayerPtr == nullptr || _inputFilePlayerPtr->SetAudioScaling(scale) != 0) {
    _engineStatisticsPtr->SetLastError(kVeBadArgument, kLevelError,
                                       "SetAudioScaling() failed to scale playout");
    return -1;
  }
  return 0;
}

// Only records the choice: it neither starts nor stops a file, and it may be called whether or not
// one is playing.
void Channel::SetMixWithMicrophone(bool mix) { _mixFileWithMicrophone = mix; }

// Records the channel's playout to a named file. Exactly one target is handed on, so the stream is
// null here, and the name in the other overload.
int Channel::StartRecordingPlayout(const char* fileName, const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::StartRecordingPlayout(fileName=%s)", fileName != nullptr ? fileName : "");
  return StartPlayoutRecorder(fileName, nullptr, codecInst,
                              "StartRecordingAudioFile() failed to start file recording");
}

int Channel::StartRecordingPlayout(OutStream* stream, const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StartRecordingPlayout()");
  return StartPlayoutRecorder(nullptr, stream, codecInst,
                              "StartRecordingPlayout() failed to start file recording");
}

// Shared by both StartRecordingPlayout overloads. The codec is checked, a recording format is
// derived from it and the recorder is started, all under the file lock.
int Channel::StartPlayoutRecorder(const char* fileName, OutStream* stream,
                                  const CodecInst* codecInst, const char* startText) {
  CriticalSectionScoped lock(*_fileCritSect);
  // A second start leaves the current recording running and returns 0. This is only traced as a
  // warning; no error is stored for the caller to query.
  if (_outputFileRecording) {
    Trace::Add(kLevelWarning, kModuleVoice, VoEId(static_cast<int32_t>(_instanceId), -1),
               "StartRecordingPlayout() is already recording");
    return 0;
  }
  // Whether the target is a stream is part of the check, so a codec may be judged differently for
  // a stream and for a file. It comes before the recorder is touched, so a refusal leaves nothing
  // to undo.
  if (!ValidRecordingCompression(codecInst, stream != nullptr)) {
    _engineStatisticsPtr->SetLastError(kVeBadArgument, kLevelError,
                                       "StartRecordingPlayout() invalid compression");
    return -1;
  }
  const FileRecordingFormat recording = ChooseFileRecordingFormat(codecInst);
  if (StartFileRecorder(_outputFileRecorderPtr, _outputFileRecorderId, recording, fileName, stream,
                        *this, *_engineStatisticsPtr,
                        "StartRecordingPlayout() fileRecorder format isnot correct",
                        startText) != 0) {
    return -1;
  }
  // Raised only after the recorder has started; StopRecordingPlayout relies on it to know that
  // there is something to stop.
  _outputFileRecording = true;
  return 0;
}

int Channel::StopRecordingPlayout() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StopRecordingPlayout()");
  CriticalSectionScoped lock(*_fileCritSect);
  // Stopping without a recording returns -1 and is only traced, whereas the two file-playing stops
  // store a warning and return 0.
  if (!_outputFileRecording || _outputFileRecorderPtr == nullptr) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "StopRecordingPlayout() isnot recording");
    return -1;
  }
  // The recorder and the flag are both handed to the helper, whose result becomes the answer; this
  // method does not change the flag itself.
  return StopFileRecorder(_outputFileRecorderPtr, _outputFileRecording, *_engineStatisticsPtr,
                          "StopRecording() could not stop recording");
}

}  // namespace tessaromedia::voe
