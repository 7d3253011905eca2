/*
 * Feeds an audio output queue with speech decoded from an AMR file. startPlay opens and checks the
 * file, makes the queue and its buffers and fills them before the start; from then on the queue
 * hands buffers back to the callback, which refills them by the same method. File position and
 * decoder state run on from buffer to buffer, so frames must be read in file order.
 */
#include "engine/client/AMRPlayer.h"

#include <opencore-amrnb/interf_dec.h>

#include <cstring>

#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/CAStreamBasicDescription.h"

namespace {

// 10 frames of 160 two-byte samples: 3200 bytes, or 200 ms at AMR-NB's 8 kHz.
constexpr uint32_t kBufferBytes =
    AMRPlayer::kFramesPerBuffer * AMRPlayer::kSamplesPerFrame * sizeof(int16_t);

}  // namespace

AMRPlayer::AMRPlayer() : decoder_(Decoder_Interface_init()) {}

AMRPlayer::~AMRPlayer() {
  // The queue goes before the decoder and the file, since its callback uses both.
  if (queue_) AudioQueueDispose(queue_, true);
  Decoder_Interface_exit(decoder_);
  if (amrFile_) std::fclose(amrFile_);
}

void AMRPlayer::initFile(const char* path) {
  bytesRead_ = 0;
  if (amrFile_) std::fclose(amrFile_);
  amrFile_ = path ? std::fopen(path, "rb") : nullptr;
  if (!amrFile_) return;
  uint8_t magic[sizeof(kAmrMagic)];
  bytesRead_ += static_cast<int64_t>(std::fread(magic, 1, sizeof magic, amrFile_));
  // A file shorter than the magic fails on the count, before memcmp can look at bytes that were
  // not read.
  if (bytesRead_ != sizeof magic || std::memcmp(magic, kAmrMagic, sizeof magic) != 0) {
    std::fclose(amrFile_);
    amrFile_ = nullptr;
  }
}

bool AMRPlayer::startPlay(const char* path) {
  initFile(path);
  if (!amrFile_) return false;
  format_ = CAStreamBasicDescription::voicePcm();
  if (queue_) AudioQueueDispose(queue_, true);
  queue_ = nullptr;
  if (AudioQueueNewOutput(&format_, audioQueueOutputWithQueue, this, nullptr, nullptr, 0,
                          &queue_) != 0) {
    return false;
  }
  for (AudioQueueBufferRef& buffer : buffers_) {
    if (AudioQueueAllocateBuffer(queue_, kBufferBytes, &buffer) != 0) return false;
  }
  AudioQueueSetParameter(queue_, kAudioQueueParam_Volume, 1.0f);
  StartQueue();
  return true;
}

void AMRPlayer::StartQueue() {
  // A file of 12 frames fills two buffers with 10 and 2 frames; the third gets none and is not
  // enqueued.
  for (AudioQueueBufferRef buffer : buffers_) {
    if (readPacketsIntoBuffer(buffer) == 0) break;
  }
  AudioQueueStart(queue_, nullptr);
}

int AMRPlayer::readPacketsIntoBuffer(AudioQueueBufferRef buffer) {
  if (!amrFile_ || !buffer || buffer->mAudioDataBytesCapacity < kBufferBytes) return 0;
  auto* samples = static_cast<int16_t*>(buffer->mAudioData);
  int frames = 0;
  while (frames < kFramesPerBuffer) {
    // The decoder reads as many bytes as the header's type calls for, so each frame sits in a
    // cleared buffer of the largest frame's size.
    uint8_t frame[kAmrMaxFrameSize] = {};
    if (std::fread(frame, 1, 1, amrFile_) != 1) break;
    ++bytesRead_;
    // 0x04 calls for 12 more bytes; 0x7C calls for none and still fills 160 samples.
    const size_t following = amrFrameSize(frame[0]) - 1;
    const size_t read = std::fread(frame + 1, 1, following, amrFile_);
    bytesRead_ += static_cast<int64_t>(read);
    if (read != following) break;
    Decoder_Interface_Decode(decoder_, frame, samples + frames * kSamplesPerFrame, 0);
    ++frames;
  }
  if (frames == 0) return 0;
  buffer->mAudioDataByteSize = frames * kSamplesPerFrame * sizeof(int16_t);
  buffer->mPacketDescriptionCount = frames * kSamplesPerFrame;
  AudioQueueEnqueueBuffer(queue_, buffer, 0, nullptr);
  return frames;
}

void AMRPlayer::audioQueueOutputWithQueue(void* player, AudioQueueRef, AudioQueueBufferRef buffer) {
  // `player` is the `this` that startPlay gave to AudioQueueNewOutput.
  static_cast<AMRPlayer*>(player)->readPacketsIntoBuffer(buffer);
}

void AMRPlayer::StopQueue() {
  if (!queue_ || AudioQueueStop(queue_, true) != 0) std::printf("ERROR STOPPING QUEUE!\n");
}

void AMRPlayer::PauseQueue() {
  if (queue_) AudioQueuePause(queue_);
}
