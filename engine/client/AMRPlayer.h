#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/media/AudioQueue.h"

// Plays an AMR-NB file ("#!AMR\n" and frames) straight through an output queue, decoding up to
// ten frames into each of three 6400-byte buffers as the queue asks for sound. It stands by
// itself: nothing in the engine makes one (voice messages play through a decoded WAV file).
// At the file's end the queue runs dry; the player neither stops it nor reports the end.
//
// startPlay, StopQueue and PauseQueue come from one thread; once the queue has started, the
// file and the decoder are used only on the queue's thread.
class AMRPlayer {
 public:
  static constexpr int kNumberBuffers = 3;
  static constexpr int kFramesPerBuffer = 10;
  static constexpr int kSamplesPerFrame = 160;

  AMRPlayer();
  ~AMRPlayer();
  AMRPlayer(const AMRPlayer&) = delete;
  AMRPlayer& operator=(const AMRPlayer&) = delete;

  // Opens the file and starts playing; false (no queue made) when the file cannot be opened or
  // does not begin with "#!AMR\n".
  bool startPlay(const char* path);
  // Opens the file and reads its magic; the file stays open only when the magic is there.
  void initFile(const char* path);
  void StartQueue();
  // Decodes up to ten frames into `buffer` and enqueues it; the frames put in, 0 at the end. A
  // frame cut short by the file's end is not decoded.
  int readPacketsIntoBuffer(AudioQueueBufferRef buffer);
  void StopQueue();
  void PauseQueue();

  AudioQueueRef queue() const { return queue_; }
  void setQueue(AudioQueueRef queue) { queue_ = queue; }
  bool hasFile() const { return amrFile_ != nullptr; }

 private:
  static void audioQueueOutputWithQueue(void* player, AudioQueueRef queue,
                                        AudioQueueBufferRef buffer);

  AudioStreamBasicDescription format_{};
  AudioQueueRef queue_ = nullptr;
  AudioQueueBufferRef buffers_[kNumberBuffers] = {};
  void* decoder_ = nullptr;
  FILE* amrFile_ = nullptr;
  int64_t bytesRead_ = 0;
};
