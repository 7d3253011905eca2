#pragma once

#include <atomic>
#include <cstdint>

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/FileRecordingFormat.h"

namespace tessaromedia {

class FileCallback;
class FilePlayer;
class FileRecorder;
class InStream;
class OutStream;
struct CodecInst;

namespace voe {

class Statistics;

// The file players and recorders of the channels and mixers: made, started and thrown away the
// same way everywhere. The caller holds the lock that guards the pointer it passes.

// Unregisters the callback of a left-over player or recorder, destroys it and clears the pointer;
// `stop` stops it first.
void DiscardFilePlayer(FilePlayer*& player, bool stop);
void DiscardFileRecorder(FileRecorder*& recorder, bool stop);

// What to play: a file (with `loop`) or, when `stream` is set, a stream.
struct FilePlaySource {
  const char* fileName = nullptr;
  InStream* stream = nullptr;
  bool loop = false;
  int format = 0;
  int startPosition = 0;
  float volumeScaling = 1.0f;
  int stopPosition = 0;
  const CodecInst* codec = nullptr;
};

// Replaces `player` (a left-over one is discarded) by a new one with `id`, started on `source`,
// with `callback` registered; 0. A format that yields no player stores 8005 with `formatText` at
// `formatLevel`; a failed start stores 10016 "StartPlayingFile() failed to start file playout";
// both answer -1 and leave `player` null.
int32_t StartFilePlayer(FilePlayer*& player, int32_t id, const FilePlaySource& source,
                        FileCallback& callback, Statistics& statistics, const char* formatText,
                        TraceLevel formatLevel);

// True when `codec` (null: the default) suits a recording: one channel for a stream, one or two
// for a file.
bool ValidRecordingCompression(const CodecInst* codec, bool toStream);

// Replaces `recorder` (a left-over one is discarded) by a new one with `id` for `recording`,
// started on the file or, when `stream` is set, the stream, with `callback` registered; 0. No
// recorder for the format stores 8005 with `formatText`; a failed start 10016 with `startText`;
// both answer -1 and leave `recorder` null.
int32_t StartFileRecorder(FileRecorder*& recorder, int32_t id, const FileRecordingFormat& recording,
                          const char* fileName, OutStream* stream, FileCallback& callback,
                          Statistics& statistics, const char* formatText, const char* startText);

// Stops the recording and discards the recorder, clearing `recording`; 0. When the recorder
// reports a failure (its file could not be finished) 8030 is stored with `failedText` and -1
// answered; the recorder is discarded all the same once it no longer records, so that a new
// recording can start.
int32_t StopFileRecorder(FileRecorder*& recorder, std::atomic<bool>& recording,
                         Statistics& statistics, const char* failedText);

}  // namespace voe
}  // namespace tessaromedia
