/*
 * Ties three resources together for one recording: the platform's input queue, the process-wide
 * encoder and the output file. BeginRecording builds the format, queue, buffers and file before it
 * starts the queue. From then on OnInputBuffer takes each filled buffer on the queue's thread,
 * passes it to EncodeChunk piece by piece, adds to the counters and hands the buffer back while
 * `running` is set. EndRecording undoes this in the order flag, queue, file, because the callback
 * uses the file without a lock.
 */
#include "engine/client/KVDRecorder.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "engine/client/CAX4CCString.h"
#include "engine/client/CAXException.h"
#include "servicecore/source/serphone_core_interface.h"

namespace {

// Turns a platform status into an exception, so that the long start sequence needs only one place
// for its cleanup. `operation` becomes the text that PrintError shows.
void Check(OSStatus status, const char* operation) {
  if (status != 0) throw CAXException(operation, status);
}

void PrintError(const CAXException& e) {
  // FormatError writes into the caller's buffer; its longest hexadecimal form, such as 0xfffcf2c0,
  // takes 10 characters and a terminator.
  char status[16];
  std::fprintf(stderr, "Error: %s (%s)\n", e.mOperation, e.FormatError(status));
}

}  // namespace

// One level state and the channel list {0} already fit a mono format, so BeginRecording leaves
// both alone for voice PCM. The encoder lives as long as the recorder, not just for one recording.
KVDRecorder::KVDRecorder()
    : levelStates(1), channelList(std::make_shared<std::vector<int>>(std::vector<int>{0})) {
  amrEncoderCreate();
  amrEncoderInit(0);
}

KVDRecorder::~KVDRecorder() {
  // The queue goes first: its callback uses both the encoder and the file released below.
  DisposeQueue();
  amrEncoderFree();
  if (amrFile) std::fclose(amrFile);
}

void KVDRecorder::SetRecordFormat(uint32_t formatId) {
  recordFormat = CAStreamBasicDescription();
  recordFormat.mFormatID = formatId;
  // For PCM the whole description is replaced, the format ID set above included.
  if (formatId == kAudioFormatLinearPCM) recordFormat = CAStreamBasicDescription::voicePcm();
}

int KVDRecorder::RecordBufferSize(const AudioStreamBasicDescription& format, double seconds) {
  // Rounds up, so that a buffer holds at least the time asked for. For 0.5 s at 8000 Hz this gives
  // 4000 frames, which at 2 bytes each make 8000 bytes.
  const int frames = static_cast<int>(std::ceil(seconds * format.mSampleRate));
  // A fixed frame size settles the matter without asking the queue; the rest serves formats whose
  // frames vary in size.
  if (format.mBytesPerFrame > 0) return frames * static_cast<int>(format.mBytesPerFrame);
  try {
    uint32_t maxPacketSize = format.mBytesPerPacket;
    if (maxPacketSize == 0) {
      uint32_t size = sizeof maxPacketSize;
      Check(AudioQueueGetProperty(inputQueue, kAudioQueueProperty_MaximumOutputPacketSize,
                                  &maxPacketSize, &size),
            "couldn't get queue's maximum output packet size");
    }
    // Without a fixed number of frames per packet, each frame is counted as a packet of its own.
    int packets =
        format.mFramesPerPacket > 0 ? frames / static_cast<int>(format.mFramesPerPacket) : frames;
    // The division rounds down, so a packet longer than the requested time would otherwise give a
    // buffer of no size.
    if (packets == 0) packets = 1;
    return packets * static_cast<int>(maxPacketSize);
  } catch (const CAXException& e) {
    PrintError(e);
    return 0;
  }
}

void KVDRecorder::BeginRecording(const std::string& path) {
  try {
    SetRecordFormat(kAudioFormatLinearPCM);
    // `this` travels as the callback's user data, so the recorder has to stay at its address until
    // the queue is disposed.
    Check(AudioQueueNewInput(&recordFormat, OnInputBuffer, this, nullptr, nullptr, 0, &inputQueue),
          "AudioQueueNewInput failed");
    recordPacketCount = 0;
    recordedSeconds = 0;
    const int bufferBytes = RecordBufferSize(recordFormat, 0.5);
    for (AudioQueueBufferRef& buffer : queueBuffers) {
      Check(AudioQueueAllocateBuffer(inputQueue, bufferBytes, &buffer),
            "AudioQueueAllocateBuffer failed");
      // An input queue fills only buffers it has been given, so all of them are handed over before
      // the start.
      Check(AudioQueueEnqueueBuffer(inputQueue, buffer, 0, nullptr),
            "AudioQueueEnqueueBuffer failed");
    }
    // The file is open before the queue starts, so the first chunks are kept and the callback
    // never sees the handle change.
    amrFile = std::fopen(path.c_str(), "wb+");
    // The 1 is no platform status; it only fills the place of one in the printed message.
    if (!amrFile) throw CAXException("Amr file create failed", 1);
    static const char kMagic[] = "#!AMR\n";
    // Six bytes leave out the string's terminating zero, which must not reach the file.
    std::fwrite(kMagic, 1, 6, amrFile);
    outputPath = path;

    // Set before the start, because the first callback hands its buffer back only if it finds the
    // flag set.
    running = true;
    AudioQueueFlush(inputQueue);
    AudioQueueSetParameter(inputQueue, kAudioQueueParam_Volume, 0.8f);
    uint32_t on = 1;
    AudioQueueSetProperty(inputQueue, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on);
    if (recordFormat.mChannelsPerFrame != channelList->size()) {
      SetChannelList(std::make_shared<std::vector<int>>(
          recordFormat.mChannelsPerFrame < 2 ? std::vector<int>{0} : std::vector<int>{0, 1}));
      levelStates.resize(recordFormat.mChannelsPerFrame);
    }
    Check(AudioQueueStart(inputQueue, nullptr), "AudioQueueStart failed");
  } catch (const CAXException& e) {
    PrintError(e);
    // A start that fails leaves nothing running: the stop then finds no recording.
    running = false;
    DisposeQueue();
    if (amrFile) {
      std::fclose(amrFile);
      amrFile = nullptr;
    }
    outputPath.reset();
  } catch (...) {
    std::fprintf(stderr, "An unknown error occurred\n");
    running = false;
    DisposeQueue();
  }
}

void KVDRecorder::OnInputBuffer(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer,
                                const AudioTimeStamp*, uint32_t packets,
                                const AudioStreamPacketDescription*) {
  // No exception may travel into the queue's thread, so both handlers below end it here with a
  // message.
  auto* self = static_cast<KVDRecorder*>(user);
  try {
    if (packets > 0) {
      const auto* samples = static_cast<const int16_t*>(buffer->mAudioData);
      const int filled = static_cast<int>(buffer->mAudioDataByteSize / 2);
      // A full buffer of 8000 bytes holds 4000 samples and gives 25 chunks; a buffer that ends
      // within a chunk passes on a shorter last piece.
      for (int start = 0; start < filled; start += kSamplesPerChunk) {
        self->EncodeChunk(samples + start, std::min(kSamplesPerChunk, filled - start));
      }
      self->recordPacketCount += packets;
      // Published only after the chunks are encoded and written, so a thread that sees the new
      // seconds knows the callback has dealt with that audio. With one frame per PCM packet, 4000
      // packets at 8000 Hz add 0.5 s.
      self->recordedSeconds = static_cast<double>(self->recordPacketCount) *
                              self->recordFormat.mFramesPerPacket / self->recordFormat.mSampleRate;
    }
    if (self->running) {
      Check(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), "AudioQueueEnqueueBuffer failed");
    }
  } catch (const CAXException& e) {
    PrintError(e);
  } catch (...) {
    std::fprintf(stderr, "An unknown error occurred\n");
  }
}

void KVDRecorder::EncodeChunk(const int16_t* samples, int count) {
  // Zeroed first, so that a short last piece is filled up with silence: the encoder is given 160
  // samples each time. `count` must not exceed that size.
  int16_t chunk[kSamplesPerChunk] = {};
  std::memcpy(chunk, samples, count * sizeof(int16_t));
  uint8_t encoded[kEncodedAreaBytes] = {};
  const int16_t bytes = amrEncode(chunk, kSamplesPerChunk, encoded, 0);
  if (amrFile && bytes > 0) std::fwrite(encoded, 1, bytes, amrFile);
}

void KVDRecorder::CopyCookieToFile() {
  // Linear PCM has no magic cookie, and the recorder keeps no audio file to copy one into: the
  // query only confirms that there is nothing to copy.
  uint32_t size = 0;
  AudioQueueGetPropertySize(inputQueue, kAudioQueueProperty_MagicCookie, &size);
}

void KVDRecorder::EndRecording() {
  // Cleared before the stop, so that a callback during it no longer hands its buffer back.
  running = false;
  // Without a queue a status is made up, so a stop with no recording throws like a failed one,
  // before the file is touched.
  Check(inputQueue ? AudioQueueStop(inputQueue, true) : kAudioQueueErr_InvalidRunState,
        "AudioQueueStop failed");
  CopyCookieToFile();
  outputPath.reset();
  DisposeQueue();
  if (amrFile) {
    std::fclose(amrFile);
    amrFile = nullptr;
  }
}

void KVDRecorder::DisposeQueue() {
  if (!inputQueue) return;
  AudioQueueDispose(inputQueue, true);
  inputQueue = nullptr;
  // The buffers belong to the queue and went with it; only the stale pointers are left to clear.
  for (AudioQueueBufferRef& buffer : queueBuffers) buffer = nullptr;
}

float KVDRecorder::PeakPowerDb() {
  if (!inputQueue) return 0;
  uint32_t size = static_cast<uint32_t>(sizeof(AudioQueueLevelMeterState) * channelList->size());
  // The query writes one state per listed channel, so the storage must have grown to that number
  // first.
  if (levelStates.size() < channelList->size()) levelStates.resize(channelList->size());
  if (AudioQueueGetProperty(inputQueue, kAudioQueueProperty_CurrentLevelMeterDB, levelStates.data(),
                            &size) != 0) {
    return 0;
  }
  const int listed = static_cast<int>(channelList->size());
  for (int channel : *channelList) {
    // The bound keeps the index inside the states just read. With the list {5, 0} two states are
    // read, 5 is passed over and channel 0 gives the level.
    if (channel < listed && channel <= 127 && channel >= 0) return levelStates[channel].mPeakPower;
  }
  return 0;
}

// The list must not be null, as BeginRecording and PeakPowerDb read it without a test.
void KVDRecorder::SetChannelList(std::shared_ptr<std::vector<int>> list) {
  channelList = std::move(list);
}
