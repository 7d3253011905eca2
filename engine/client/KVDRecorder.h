#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/CAStreamBasicDescription.h"
#include "platform/media/AudioQueue.h"

// Records a voice message from the microphone straight into an AMR file ("#!AMR\n" and 13-byte
// 4.75 kbit/s frames, 650 bytes a second): the platform's input queue delivers 0.5 s buffers of
// 16-bit PCM at 8000 Hz, each cut into 20 ms chunks that the core's process-wide AMR encoder
// denoises and encodes. The encoder is the core's one instance, so one recorder exists at a time.
//
// BeginRecording, EndRecording, PeakPowerDb and SetChannelList are called on one thread (the
// message manager's); the input callback runs on the queue's thread. EndRecording clears the
// running flag and stops the queue at once, returning after a callback under way, so that no
// callback writes to the file it then closes.
class KVDRecorder {
 public:
  KVDRecorder();
  ~KVDRecorder();
  KVDRecorder(const KVDRecorder&) = delete;
  KVDRecorder& operator=(const KVDRecorder&) = delete;

  // Starts recording into `outputPath`. Failures are printed to the standard error stream as
  // "Error: <operation> (<status>)"; a start that fails leaves no queue and `IsRunning` false.
  void BeginRecording(const std::string& outputPath);
  // Stops at once and closes the file; a failure to stop the queue is thrown as CAXException
  // (and leaves the recording as it was).
  void EndRecording();
  bool IsRunning() const { return running; }
  CAStreamBasicDescription DataFormat() const { return recordFormat; }
  // The current peak level in dB of the first listed channel that exists, 0 when the level
  // cannot be read (no queue, or a stopped one).
  float PeakPowerDb();
  void SetChannelList(std::shared_ptr<std::vector<int>> list);

  // Seconds recorded since the start, updated with every buffer (any thread).
  double recordedSecondsNow() const { return recordedSeconds; }

 private:
  static constexpr int kNumberRecordBuffers = 3;
  static constexpr int kSamplesPerChunk = 160;
  static constexpr size_t kEncodedAreaBytes = 640;

  void SetRecordFormat(uint32_t formatId);
  int RecordBufferSize(const AudioStreamBasicDescription& format, double seconds);
  static void OnInputBuffer(void* recorder, AudioQueueRef queue, AudioQueueBufferRef buffer,
                            const AudioTimeStamp* startTime, uint32_t packets,
                            const AudioStreamPacketDescription* descriptions);
  void EncodeChunk(const int16_t* samples, int count);
  void CopyCookieToFile();
  void DisposeQueue();

  std::atomic<double> recordedSeconds{0};
  FILE* amrFile = nullptr;  // written by the callback while the queue runs
  std::vector<AudioQueueLevelMeterState> levelStates;
  std::shared_ptr<std::vector<int>> channelList;
  std::optional<std::string> outputPath;
  AudioQueueRef inputQueue = nullptr;  // none before a start and after a dispose
  AudioQueueBufferRef queueBuffers[kNumberRecordBuffers] = {};
  std::atomic<int64_t> recordPacketCount{0};
  CAStreamBasicDescription recordFormat;
  std::atomic<bool> running{false};
};
