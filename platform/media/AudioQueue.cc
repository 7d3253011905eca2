/*
 * Records 16-bit mono audio from the virtual sound card into the caller's buffers, or plays such
 * buffers on it, with one thread per started queue. The input thread captures 10 ms blocks, claims
 * enqueued buffers, fills them and hands full ones to the callback. The output side gives buffers
 * to the device at once, and its thread returns them when their end time has passed. A mutex
 * guards what callers and thread share; callbacks run without it, so they can call into the queue.
 * A stop from another thread joins the queue's thread; one from the callback leaves that to a
 * later call.
 */
#include "platform/media/AudioQueue.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/media/ClockWaiter.h"
#include "platform/media/VirtualAudioDevice.h"

using platform::Clock;

namespace {

// The sound card's period: the queue records in steps of 10 ms.
constexpr int kCyclesPerSecond = 100;

// Amplitude relative to full scale in decibels: 0.5 gives 20 * log10(0.5), about -6.02. Zero is
// split off because its logarithm is minus infinity.
float levelDb(double value) {
  return value > 0 ? std::max(kAudioQueueMeterFloorDb, static_cast<float>(20 * std::log10(value)))
                   : kAudioQueueMeterFloorDb;
}

}  // namespace

// One queue of either direction. The format, the callbacks and userData do not change once the
// creating call has returned, so they are read without the lock.
struct OpaqueAudioQueue {
  AudioStreamBasicDescription format{};
  AudioQueueInputCallback callback = nullptr;
  AudioQueueOutputCallback outputCallback = nullptr;  // set for an output queue
  void* userData = nullptr;

  // Not recursive, so it must be released before a callback runs: the callback may enqueue its
  // buffer again, which takes this lock.
  std::mutex lock;
  std::deque<AudioQueueBufferRef> enqueued;                // Guarded by lock.
  // These two own the allocated buffers and their sample memory until the queue is deleted; the
  // pointers in the deques and in current only borrow.
  std::vector<std::unique_ptr<AudioQueueBuffer>> buffers;  // Guarded by lock.
  std::vector<std::unique_ptr<int16_t[]>> storage;         // Guarded by lock.
  bool running = false;                                    // Guarded by lock.
  bool flushRequested = false;                             // Guarded by lock.
  bool metering = false;                                   // Guarded by lock.
  AudioQueueLevelMeterState level{kAudioQueueMeterFloorDb, kAudioQueueMeterFloorDb};  // lock
  float volume = 1.0f;  // Guarded by lock.
  uint64_t sound = 0;   // an output queue's stream on the device, 0: none; guarded by lock
  // An output queue's buffers on the device with the times their sound ends; guarded by lock.
  std::deque<std::pair<AudioQueueBufferRef, Clock::TimePoint>> sounding;
  Clock::TimePoint playedUntil{};  // Guarded by lock.

  // The recording thread's own state.
  std::thread thread;
  // Written by each new thread before its first callback and read by other threads, hence atomic.
  // Before the first start it matches no thread.
  std::atomic<std::thread::id> threadId{};
  platform::media::ClockWaiter waiter;
  // The part-filled buffer, already taken off enqueued; null between buffers.
  AudioQueueBufferRef current = nullptr;
  // Frame position, counted from the start, at which the current buffer begins; lost audio counts
  // too.
  double recordedFrames = 0;

  bool onQueueThread() const { return std::this_thread::get_id() == threadId; }

  // An output queue hands each buffer to the device's stream as soon as it has it (the
  // stream sounds them back to back) and back to the callback once the clock passed its end.
  // Lock held.
  void SoundLocked(AudioQueueBufferRef buffer, Clock::TimePoint now) {
    const uint32_t frames = buffer->mAudioDataByteSize / 2;
    platform::media::VirtualAudioDevice::shared().appendToSound(
        sound, static_cast<const int16_t*>(buffer->mAudioData), frames);
    // Sound still playing is extended from its end, an idle queue starts from now. 800 frames at
    // 8000 Hz last 0.1 s: with playedUntil at 5.00 s and now at 4.95 s the end is 5.10 s; with now
    // at 5.30 s it is 5.40 s.
    playedUntil = std::max(playedUntil, now) +
                  std::chrono::duration_cast<Clock::Duration>(
                      std::chrono::duration<double>(frames / format.mSampleRate));
    sounding.emplace_back(buffer, playedUntil);
  }

  // Returns buffers in the order they were sounded, at most one per turn; if several are over, the
  // next turns wait for times already passed.
  void RunOutput() {
    pthread_setname_np(pthread_self(), "AudioQueueOut");
    threadId = std::this_thread::get_id();
    const auto cycle = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(1.0 / kCyclesPerSecond));
    Clock::TimePoint due = Clock::current().now();
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (!running) return;
        // Enqueueing does not signal this thread, so with nothing sounding it looks again every 10
        // ms; otherwise it sleeps until the first buffer ends.
        due = sounding.empty() ? due + cycle : sounding.front().second;
      }
      Clock::TimePoint now;
      if (!waiter.waitUntil(due, now, /*stopWhenClockReplaced=*/false)) return;
      AudioQueueBufferRef played = nullptr;
      {
        // Checked again after the wait, since a stop may meanwhile have moved the sounding buffers
        // back to enqueued.
        std::lock_guard<std::mutex> hold(lock);
        if (!running) return;
        if (!sounding.empty() && sounding.front().second <= now) {
          played = sounding.front().first;
          sounding.pop_front();
        }
      }
      if (played) outputCallback(userData, this, played);
    }
  }

  // Handles one 10 ms block per turn. Deadlines are counted from the start, not from the previous
  // wake-up, so late wake-ups do not add up.
  void Run(Clock::TimePoint start) {
    pthread_setname_np(pthread_self(), "AudioQueueIn");
    threadId = std::this_thread::get_id();
    // 8000 Hz gives blocks of 80 frames; the lowest accepted rate, 1000 Hz, gives 10.
    const uint32_t framesPerCycle =
        std::max<uint32_t>(1, static_cast<uint32_t>(format.mSampleRate / kCyclesPerSecond));
    const auto period = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(1.0 / kCyclesPerSecond));
    std::vector<int16_t> captured(framesPerCycle);
    std::vector<AudioQueueBufferRef> claimed;
    for (int64_t cycle = 1;; ++cycle) {
      Clock::TimePoint now;
      if (!waiter.waitUntil(start + period * cycle, now, /*stopWhenClockReplaced=*/false)) return;
      {
        // One step under the lock: a buffer enqueued once the device has captured a block
        // records from the next block.
        std::lock_guard<std::mutex> hold(lock);
        if (!running) return;
        platform::media::VirtualAudioDevice::shared().Capture(captured.data(), framesPerCycle,
                                                              format.mSampleRate);
        ClaimLocked(framesPerCycle, claimed);
      }
      // Metering comes first, so a callback that reads the level sees the block that completed its
      // buffer.
      Meter(captured);
      Record(captured.data(), framesPerCycle, claimed);
      bool flush;
      {
        // Reading and clearing the request in one step keeps a later flush for the next block. If
        // a stop ends the loop here, the part-filled buffer stays in current for AudioQueueStop.
        std::lock_guard<std::mutex> hold(lock);
        if (!running) return;
        flush = flushRequested;
        flushRequested = false;
      }
      if (flush) Deliver();
    }
  }

  // Takes the peak and the root mean square of one block. The sums need no lock, only the stored
  // level does.
  void Meter(const std::vector<int16_t>& samples) {
    double peak = 0, squares = 0;
    for (int16_t s : samples) {
      peak = std::max(peak, std::abs(static_cast<double>(s)));
      squares += static_cast<double>(s) * s;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (!metering) return;
    level.mPeakPower = levelDb(peak / 32768.0);
    level.mAveragePower = levelDb(std::sqrt(squares / samples.size()) / 32768.0);
  }

  // Takes from the enqueued buffers as many as `frames` fill beyond the current one. Lock held.
  void ClaimLocked(uint32_t frames, std::vector<AudioQueueBufferRef>& claimed) {
    // Counted in frames of two bytes. With 30 frames left in the current buffer, a block of 80 and
    // enqueued buffers of 100, one is claimed and room becomes 130.
    uint32_t room =
        current ? (current->mAudioDataBytesCapacity - current->mAudioDataByteSize) / 2 : 0;
    while (room < frames && !enqueued.empty()) {
      claimed.push_back(enqueued.front());
      enqueued.pop_front();
      room += claimed.back()->mAudioDataBytesCapacity / 2;
    }
  }

  // Copies the samples into the current buffer and then the claimed ones, handing each to the
  // callback when full; samples that find no buffer are lost.
  void Record(const int16_t* samples, uint32_t frames,
              std::vector<AudioQueueBufferRef>& claimed) {
    size_t next = 0;
    while (frames > 0) {
      if (!current) {
        if (next == claimed.size()) break;
        current = claimed[next++];
        // A buffer enqueued again still has its old size, so recording restarts at its beginning.
        current->mAudioDataByteSize = 0;
      }
      const uint32_t room = (current->mAudioDataBytesCapacity - current->mAudioDataByteSize) / 2;
      const uint32_t take = std::min(room, frames);
      std::memcpy(static_cast<uint8_t*>(current->mAudioData) + current->mAudioDataByteSize, samples,
                  take * 2);
      current->mAudioDataByteSize += take * 2;
      samples += take;
      frames -= take;
      // Capacities are whole samples, so less than two bytes left means full.
      if (current->mAudioDataBytesCapacity - current->mAudioDataByteSize < 2) Deliver();
    }
    claimed.clear();
    // Whatever is left in frames found no buffer. Counting it keeps later start times in step with
    // the device: after 1600 delivered and 1200 lost frames the next buffer starts at 2800.
    recordedFrames += frames;
  }

  // Hands over the current buffer, full or not, and does nothing if it holds no samples. Called
  // without the lock, on the queue's thread or after that thread was joined.
  void Deliver() {
    if (!current || current->mAudioDataByteSize == 0) return;
    AudioQueueBufferRef buffer = current;
    // Cleared before the callback, which may stop the queue or enqueue this buffer again.
    current = nullptr;
    const uint32_t packets = buffer->mAudioDataByteSize / format.mBytesPerPacket;
    const AudioTimeStamp time{recordedFrames, 0};
    recordedFrames += packets;
    callback(userData, this, buffer, &time, packets, nullptr);
  }

  // Ends the queue's thread; a callback under way returns first unless this is its thread.
  void StopThread() {
    uint64_t stream = 0;
    {
      std::lock_guard<std::mutex> hold(lock);
      running = false;
      stream = sound;
      // Zeroed under the lock, so a repeated stop skips the removal and AudioQueueSetParameter no
      // longer addresses the stream.
      sound = 0;
      // Buffers not played to their end wait for the next start.
      for (auto it = sounding.rbegin(); it != sounding.rend(); ++it) enqueued.push_front(it->first);
      // The backward walk with push_front kept the order: sounding A, B ends up as A, B at the
      // front of enqueued.
      sounding.clear();
    }
    if (stream) platform::media::VirtualAudioDevice::shared().removeSound(stream);
    // Has to come before the join, which could otherwise last until the clock reached the thread's
    // due time.
    waiter.stop();
    if (thread.joinable() && !onQueueThread()) thread.join();
  }
};

OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat,
                            AudioQueueInputCallback inCallbackProc, void* inUserData,
                            void* inCallbackRunLoop, void* inCallbackRunLoopMode, uint32_t,
                            AudioQueueRef* outAQ) {
  if (!inFormat || !inCallbackProc || !outAQ || inCallbackRunLoop || inCallbackRunLoopMode) {
    return kAudioQueueErr_InvalidParameter;
  }
  const AudioStreamBasicDescription& f = *inFormat;
  // These checks let the other code treat sample, frame and packet as the same two bytes. The
  // negated rate comparison also refuses NaN.
  if (f.mFormatID != kAudioFormatLinearPCM || f.mChannelsPerFrame != 1 || f.mBitsPerChannel != 16 ||
      f.mBytesPerFrame != 2 || f.mBytesPerPacket != 2 || f.mFramesPerPacket != 1 ||
      !(f.mFormatFlags & kAudioFormatFlagIsSignedInteger) || !(f.mSampleRate >= 1000) ||
      f.mSampleRate > 192000) {
    return static_cast<OSStatus>(kAudioFormatUnsupportedDataFormatError);
  }
  auto* queue = new OpaqueAudioQueue;
  queue->format = f;
  queue->callback = inCallbackProc;
  queue->userData = inUserData;
  *outAQ = queue;
  return 0;
}

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat,
                             AudioQueueOutputCallback inCallbackProc, void* inUserData,
                             void* inCallbackRunLoop, void* inCallbackRunLoopMode, uint32_t inFlags,
                             AudioQueueRef* outAQ) {
  // Checked here because the shared check sees only the placeholder callback passed below.
  if (!inCallbackProc) return kAudioQueueErr_InvalidParameter;
  // The input check of the format and arguments serves both directions.
  const OSStatus status = AudioQueueNewInput(
      inFormat,
      [](void*, AudioQueueRef, AudioQueueBufferRef, const AudioTimeStamp*, uint32_t,
         const AudioStreamPacketDescription*) {},
      inUserData, inCallbackRunLoop, inCallbackRunLoopMode, inFlags, outAQ);
  if (status == 0) (*outAQ)->outputCallback = inCallbackProc;
  return status;
}

OSStatus AudioQueuePause(AudioQueueRef inAQ) {
  if (!inAQ) return kAudioQueueErr_InvalidParameter;
  // The buffer under way is dropped from the speaker; the enqueued ones wait for the next start.
  inAQ->StopThread();
  return 0;
}

OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, uint32_t inBufferByteSize,
                                  AudioQueueBufferRef* outBuffer) {
  if (!inAQ || !outBuffer || inBufferByteSize < 2) return kAudioQueueErr_InvalidParameter;
  // An odd size is rounded down to whole samples: 1601 becomes 1600.
  const uint32_t capacity = inBufferByteSize / 2 * 2;
  auto data = std::make_unique<int16_t[]>(capacity / 2);
  auto buffer = std::unique_ptr<AudioQueueBuffer>(
      new AudioQueueBuffer{capacity, data.get(), 0, nullptr, 0, nullptr, 0});
  std::lock_guard<std::mutex> hold(inAQ->lock);
  *outBuffer = buffer.get();
  inAQ->buffers.push_back(std::move(buffer));
  inAQ->storage.push_back(std::move(data));
  return 0;
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer, uint32_t,
                                 const AudioStreamPacketDescription*) {
  if (!inAQ) return kAudioQueueErr_InvalidParameter;
  std::lock_guard<std::mutex> hold(inAQ->lock);
  // The pointer is compared but not followed, so a null or foreign one is refused without being
  // read.
  const bool owned = std::any_of(inAQ->buffers.begin(), inAQ->buffers.end(),
                                 [&](const auto& b) { return b.get() == inBuffer; });
  if (!owned) return kAudioQueueErr_InvalidBuffer;
  if (inAQ->outputCallback && inAQ->running) {
    inAQ->SoundLocked(inBuffer, Clock::current().now());
  } else {
    inAQ->enqueued.push_back(inBuffer);
  }
  return 0;
}

OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp*) {
  if (!inAQ) return kAudioQueueErr_InvalidParameter;
  if (inAQ->onQueueThread()) return kAudioQueueErr_InvalidRunState;
  {
    std::lock_guard<std::mutex> hold(inAQ->lock);
    if (inAQ->running) return 0;
  }
  // A stop from the callback leaves its thread unjoined. It must have ended before its fields are
  // reset, and assigning to a joinable std::thread would terminate the program.
  if (inAQ->thread.joinable()) inAQ->thread.join();
  {
    std::lock_guard<std::mutex> hold(inAQ->lock);
    inAQ->running = true;
    inAQ->flushRequested = false;
  }
  inAQ->current = nullptr;
  inAQ->recordedFrames = 0;
  inAQ->waiter.start();
  const Clock::TimePoint start = Clock::current().now();
  if (inAQ->outputCallback) {
    {
      std::lock_guard<std::mutex> hold(inAQ->lock);
      inAQ->sound = platform::media::VirtualAudioDevice::shared().addStream(
          static_cast<uint32_t>(inAQ->format.mSampleRate), inAQ->volume);
      // Waiting buffers sound back to back from here: two of 0.1 s end 0.1 s and 0.2 s after the
      // start.
      inAQ->playedUntil = start;
      for (AudioQueueBufferRef buffer : inAQ->enqueued) inAQ->SoundLocked(buffer, start);
      inAQ->enqueued.clear();
    }
    inAQ->thread = std::thread([inAQ] { inAQ->RunOutput(); });
  } else {
    inAQ->thread = std::thread([inAQ, start] { inAQ->Run(start); });
  }
  return 0;
}

// The part-filled buffer is delivered on the caller's thread, which works because StopThread has
// joined the queue's thread. From the callback no such join is possible, and nothing is delivered.
OSStatus AudioQueueStop(AudioQueueRef inAQ, bool inImmediate) {
  if (!inAQ) return kAudioQueueErr_InvalidParameter;
  inAQ->StopThread();
  if (!inImmediate && !inAQ->onQueueThread()) inAQ->Deliver();
  inAQ->current = nullptr;
  return 0;
}

// Leaves a request that the recording thread serves after its next block, whose samples are then
// included. On a stopped queue it does nothing and returns 0.
OSStatus AudioQueueFlush(AudioQueueRef inAQ) {
  if (!inAQ) return kAudioQueueErr_InvalidParameter;
  std::lock_guard<std::mutex> hold(inAQ->lock);
  inAQ->flushRequested = inAQ->running;
  return 0;
}

// Refused from the callback, since the queue's thread goes on using the object after the callback
// returns. Deleting also frees the buffers.
OSStatus AudioQueueDispose(AudioQueueRef inAQ, bool) {
  if (!inAQ) return kAudioQueueErr_InvalidParameter;
  if (inAQ->onQueueThread()) return kAudioQueueErr_InvalidRunState;
  inAQ->StopThread();
  delete inAQ;
  return 0;
}

// Refuses volumes outside 0 to 1, NaN included. The value is kept for streams opened by later
// starts and applied at once to an open one.
OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue inValue) {
  if (!inAQ) return kAudioQueueErr_InvalidParameter;
  if (inParamID != kAudioQueueParam_Volume || !(inValue >= 0 && inValue <= 1)) {
    return kAudioQueueErr_InvalidParameter;
  }
  std::lock_guard<std::mutex> hold(inAQ->lock);
  inAQ->volume = inValue;
  if (inAQ->sound)
    platform::media::VirtualAudioDevice::shared().setSoundVolume(inAQ->sound, inValue);
  return 0;
}

OSStatus AudioQueueGetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue* outValue) {
  if (!inAQ || !outValue || inParamID != kAudioQueueParam_Volume) {
    return kAudioQueueErr_InvalidParameter;
  }
  std::lock_guard<std::mutex> hold(inAQ->lock);
  *outValue = inAQ->volume;
  return 0;
}

OSStatus AudioQueueGetPropertySize(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                   uint32_t* outDataSize) {
  if (!inAQ || !outDataSize) return kAudioQueueErr_InvalidParameter;
  switch (inID) {
    case kAudioQueueProperty_EnableLevelMetering:
    case kAudioQueueProperty_MaximumOutputPacketSize:
      *outDataSize = 4;
      return 0;
    case kAudioQueueProperty_CurrentLevelMeterDB:
      *outDataSize = sizeof(AudioQueueLevelMeterState) * inAQ->format.mChannelsPerFrame;
      return 0;
    case kAudioQueueProperty_MagicCookie:
      *outDataSize = 0;
      return 0;
    default:
      return kAudioQueueErr_InvalidProperty;
  }
}

// The size query also sorts out unknown properties. ioDataSize brings the room at outData and
// returns the bytes written.
OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData,
                               uint32_t* ioDataSize) {
  if (!inAQ || !outData || !ioDataSize) return kAudioQueueErr_InvalidParameter;
  uint32_t size = 0;
  if (OSStatus status = AudioQueueGetPropertySize(inAQ, inID, &size); status != 0) return status;
  if (*ioDataSize < size) return kAudioQueueErr_InvalidPropertySize;
  std::lock_guard<std::mutex> hold(inAQ->lock);
  switch (inID) {
    case kAudioQueueProperty_EnableLevelMetering: {
      const uint32_t on = inAQ->metering ? 1 : 0;
      std::memcpy(outData, &on, 4);
      break;
    }
    case kAudioQueueProperty_MaximumOutputPacketSize:
      std::memcpy(outData, &inAQ->format.mBytesPerPacket, 4);
      break;
    case kAudioQueueProperty_CurrentLevelMeterDB:
      if (!inAQ->metering) return kAudioQueueErr_InvalidRunState;
      std::memcpy(outData, &inAQ->level, sizeof inAQ->level);
      break;
    // The magic cookie ends up here: its size is 0, so there is nothing to copy.
    default:
      break;
  }
  *ioDataSize = size;
  return 0;
}

OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, const void* inData,
                               uint32_t inDataSize) {
  if (!inAQ || !inData) return kAudioQueueErr_InvalidParameter;
  if (inID != kAudioQueueProperty_EnableLevelMetering) return kAudioQueueErr_InvalidProperty;
  if (inDataSize != 4) return kAudioQueueErr_InvalidPropertySize;
  uint32_t on;
  std::memcpy(&on, inData, 4);
  std::lock_guard<std::mutex> hold(inAQ->lock);
  inAQ->metering = on != 0;
  // Without the reset, switching metering on again would show an old level until the next block.
  if (!inAQ->metering) inAQ->level = {kAudioQueueMeterFloorDb, kAudioQueueMeterFloorDb};
  return 0;
}
