/*
 * Runs the life cycle of file players and recorders through references to the owner's pointer, so
 * that the pointer is null whenever no object is left behind it. Both start functions follow one
 * path: discard what is there, create, start, and register the callback last; a failure on the way
 * records an error in the statistics. Stopping a recorder is separate because a failed stop may
 * leave it running.
 */
#include "voice_engine/main/source/FileObjects.h"

#include "module/interface/CodecInst.h"
#include "module/utility/source/FilePlayer.h"
#include "module/utility/source/FileRecorder.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

namespace {
constexpr int32_t kAmrPackingMode = 2;
}  // namespace

void DiscardFilePlayer(FilePlayer*& player, bool stop) {
  if (player == nullptr) return;
  // The callback goes first, so that stopping or destroying the player can't notify an owner that
  // is giving it up.
  player->RegisterFileCallback(nullptr);
  if (stop) player->StopPlayingFile();
  FilePlayer::DestroyFilePlayer(player);
  player = nullptr;
}

void DiscardFileRecorder(FileRecorder*& recorder, bool stop) {
  if (recorder == nullptr) return;
  recorder->RegisterFileCallback(nullptr);
  if (stop) recorder->StopRecording();
  FileRecorder::DestroyFileRecorder(recorder);
  recorder = nullptr;
}

int32_t StartFilePlayer(FilePlayer*& player, int32_t id, const FilePlaySource& source,
                        FileCallback& callback, Statistics& statistics, const char* formatText,
                        TraceLevel formatLevel) {
  // A player left from an earlier run is dropped without an explicit stop; the owner is expected
  // to have dealt with one that still plays.
  DiscardFilePlayer(player, false);
  // The voice engine plays audio files only; the AVI player serves the video engine.
  const auto format = static_cast<MediaFileFormat>(source.format);
  player = format == MediaFileFormat::Avi
               ? nullptr
               : FilePlayer::CreateFilePlayer(static_cast<uint32_t>(id), format);
  if (player == nullptr) {
    statistics.SetLastError(kVeInvalidArgument, formatLevel, formatText);
    return -1;
  }
  const uint32_t notification = 0;
  const auto start = static_cast<uint32_t>(source.startPosition);
  const auto stop = static_cast<uint32_t>(source.stopPosition);
  const int32_t started =
      source.stream != nullptr
          ? player->StartPlayingFile(*source.stream, start, source.volumeScaling, notification,
                                     stop, source.codec)
          : player->StartPlayingFile(source.fileName, source.loop, start, source.volumeScaling,
                                     notification, stop, source.codec);
  if (started != 0) {
    statistics.SetLastError(kVeBadFile, kLevelError,
                            "StartPlayingFile() failed to start file playout");
    // The player exists but didn't start, so it is stopped and destroyed here; this also puts the
    // caller's pointer back to null.
    DiscardFilePlayer(player, true);
    return -1;
  }
  // Registered only after a successful start, so the owner gets no callbacks from a start that is
  // reported as failed.
  player->RegisterFileCallback(&callback);
  return 0;
}

bool ValidRecordingCompression(const CodecInst* codec, bool toStream) {
  if (codec == nullptr) return true;
  return toStream ? codec->channels == 1 : codec->channels == 1 || codec->channels == 2;
}

// The stream wins when both a stream and a file name are given. The codec comes from the chosen
// recording format, so the channel check of ValidRecordingCompression, if wanted, has to happen
// before this call.
int32_t StartFileRecorder(FileRecorder*& recorder, int32_t id, const FileRecordingFormat& recording,
                          const char* fileName, OutStream* stream, FileCallback& callback,
                          Statistics& statistics, const char* formatText, const char* startText) {
  DiscardFileRecorder(recorder, false);
  recorder = FileRecorder::CreateFileRecorder(static_cast<uint32_t>(id), recording.format);
  if (recorder == nullptr) {
    statistics.SetLastError(kVeInvalidArgument, kLevelError, formatText);
    return -1;
  }
  const int32_t started =
      stream != nullptr ? recorder->StartRecording(*stream, recording.codec, 0, kAmrPackingMode)
                        : recorder->StartRecording(fileName, recording.codec, 0, kAmrPackingMode);
  if (started != 0) {
    statistics.SetLastError(kVeBadFile, kLevelError, startText);
    DiscardFileRecorder(recorder, true);
    return -1;
  }
  recorder->RegisterFileCallback(&callback);
  return 0;
}

// The recorder must not be null, as it is used without a check. The caller's flag and pointer
// change together: either both are cleared or, when the recorder goes on recording, both stay as
// they were.
int32_t StopFileRecorder(FileRecorder*& recorder, std::atomic<bool>& recording,
                         Statistics& statistics, const char* failedText) {
  const int32_t stopped = recorder->StopRecording();
  if (stopped != 0) {
    statistics.SetLastError(kVeStopRecordingFailed, kLevelError, failedText);
    // A recorder that still records is kept, so the caller can try to stop it again.
    if (recorder->IsRecording()) return -1;
  }
  // No second stop is needed here: the recorder has either stopped properly or reports that it no
  // longer records.
  DiscardFileRecorder(recorder, false);
  recording = false;
  return stopped != 0 ? -1 : 0;
}

}  // namespace tessaromedia::voe
