/*
 * Plays an AVI file's video and L16 audio for a consumer that pulls them. Starting opens the file,
 * sets up the audio decoder unless only video is wanted, then the video decoder, and marks the
 * player as playing last. A video read fixes the frame's render time, fetches one chunk and either
 * copies it or passes it to the coding module, whose picture comes back through FrameToRender
 * within the same call. Audio goes through the base class, with ReadL16Block cutting the blocks.
 * Methods ending in Locked need lock_ held by their caller.
 */
#include "module/utility/source/VideoFilePlayerImpl.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoFrame.h"
#include "module/media_file/source/MediaFile.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/TickTime.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace {

constexpr uint8_t kFileVideoPayloadType = 96;
constexpr uint32_t kDefaultFrameRate = 30;
// Room for a coded frame: a raw picture and a margin, which no sane encoder exceeds.
constexpr uint32_t kCodedFrameMargin = 4096;
constexpr uint8_t kH264NalTypeIdr = 5;

uint32_t I420Bytes(const VideoCodec& codec) {
  return static_cast<uint32_t>(platform::media::I420Size(codec.width, codec.height));
}

// Whether an Annex B access unit holds an IDR slice.
bool HasIdrSlice(const uint8_t* data, uint32_t length) {
  // Adding 3 to i, rather than taking 3 from length, keeps short data from wrapping the unsigned
  // limit. A four-byte start code is found one byte later by its last three; the low five bits
  // hold the type, as in 0x65 & 0x1F = 5.
  for (uint32_t i = 0; i + 3 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
        (data[i + 3] & 0x1F) == kH264NalTypeIdr) {
      return true;
    }
  }
  return false;
}

bool IsKeyFrame(VideoCodecType type, const uint8_t* data, uint32_t length) {
  if (length == 0) return false;
  // A VP8 frame tag's lowest bit is 0 for a key frame.
  if (type == kVideoCodecVP8) return (data[0] & 0x01) == 0;
  return HasIdrSlice(data, length);
}

}  // namespace

VideoFilePlayerImpl::VideoFilePlayerImpl(uint32_t instanceId)
    : FilePlayerImpl(instanceId, MediaFileFormat::Avi),
      lock_(CriticalSectionWrapper::CreateCriticalSection()),
      vcm_(VideoCodingModule::Create(static_cast<int32_t>(instanceId))) {}

VideoFilePlayerImpl::~VideoFilePlayerImpl() {
  // Takes the receive callback off the module before the module and this object go.
  StopPlayingFile();
  VideoCodingModule::Destroy(vcm_);
}

int32_t VideoFilePlayerImpl::Get10msAudioFromFile(int16_t* outBuffer, int32_t& lengthInSamples,
                                                  int32_t frequencyHz) {
  // Held across the base class call; lock_ is recursive, so ReadL16Block can take it again on this
  // thread.
  CriticalSectionScoped hold(*lock_);
  return FilePlayerImpl::Get10msAudioFromFile(outBuffer, lengthInSamples, frequencyHz);
}

int32_t VideoFilePlayerImpl::StartPlayingVideoFile(const char* fileName, bool loop,
                                                   bool videoOnly) {
  CriticalSectionScoped hold(*lock_);
  if (videoPlaying_ && FileModule().IsPlaying()) {
    Trace::Add(kLevelWarning, kModuleVoice, InstanceId(),
               "VideoFilePlayerImpl::StartPlayingVideoFile() already playing");
    return -1;
  }
  // A file that reached its end stopped in the media file module; it may start again.
  if (videoPlaying_) {
    StopVideoLocked();
    FilePlayerImpl::StopPlayingFile();
  }
  if (FileModule().StartPlayingVideoFile(fileName, loop, videoOnly, MediaFileFormat::Avi) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, InstanceId(),
               "VideoFilePlayerImpl::StartPlayingVideoFile() failed to initialize file %s playout.",
               fileName);
    return -1;
  }
  if (!videoOnly) {
    CodecInst audio{};
    // Comparing four characters takes in the terminator, so "l16" passes and "L16x" does not.
    if (SetUpAudioDecoder() != 0 || FileCodec(audio) != 0 ||
        strncasecmp(audio.plname, "L16", 4) != 0) {
      Trace::Add(kLevelWarning, kModuleVoice, InstanceId(),
                 "VideoFilePlayerImpl::StartPlayingVideoFile() the audio of %s is not L16",
                 fileName);
      // The file is open by now, so a failed set-up has to stop it. The base class version is
      // enough because videoPlaying_ is still false.
      FilePlayerImpl::StopPlayingFile();
      return -1;
    }
  }
  if (SetUpVideoDecoderLocked() != 0) {
    FilePlayerImpl::StopPlayingFile();
    return -1;
  }
  // Zero makes the next video read start the clock; equal audio counters make the next audio read
  // fetch a chunk instead of using an earlier file's remains.
  framesRead_ = 0;
  audioChunkLength_ = 0;
  audioChunkRead_ = 0;
  videoPlaying_ = true;
  return 0;
}

int32_t VideoFilePlayerImpl::SetUpVideoDecoderLocked() {
  VideoCodec codec{};
  if (FileModule().VideoCodecInst(codec) != 0) return -1;
  if (codec.width == 0 || codec.height == 0 || codec.width > kMaxDimension ||
      codec.height > kMaxDimension) {
    Trace::Add(kLevelError, kModuleVoice, InstanceId(),
               "VideoFilePlayerImpl: video of %ux%u is not played", codec.width, codec.height);
    return -1;
  }
  // The due times divide by this rate, so it must not stay 0.
  if (codec.maxFramerate == 0) codec.maxFramerate = kDefaultFrameRate;
  codec.plType = kFileVideoPayloadType;
  uint32_t room = I420Bytes(codec);
  if (codec.codecType != kVideoCodecI420) {
    room += kCodedFrameMargin;
    if (vcm_->InitializeReceiver() < 0 || vcm_->RegisterReceiveCodec(&codec, 1) < 0 ||
        vcm_->RegisterReceiveCallback(this) < 0) {
      Trace::Add(kLevelError, kModuleVoice, InstanceId(),
                 "VideoFilePlayerImpl: no decoder for %s", codec.plName);
      return -1;
    }
  }
  // This size is also the capacity offered for each read: 320 x 240 gives 115200 bytes for I420
  // and 119296 for a coded stream.
  chunk_.resize(room);
  videoCodec_ = codec;
  return 0;
}

int32_t VideoFilePlayerImpl::StopPlayingFile() {
  CriticalSectionScoped hold(*lock_);
  StopVideoLocked();
  return FilePlayerImpl::StopPlayingFile();
}

void VideoFilePlayerImpl::StopVideoLocked() {
  if (!videoPlaying_) return;
  videoPlaying_ = false;
  // Has to look at the codec type before the next line resets it; an I420 file registered no
  // callback.
  if (videoCodec_.codecType != kVideoCodecI420) vcm_->RegisterReceiveCallback(nullptr);
  videoCodec_ = VideoCodec{};
  audioChunkLength_ = 0;
  audioChunkRead_ = 0;
}

int64_t VideoFilePlayerImpl::FrameDueTimeMsLocked(uint32_t frameNumber) const {
  // Counting from the start rather than adding intervals keeps rounding from piling up: at 15
  // frames a second the frames fall at 0, 66, 133 and 200 ms. The product is 64 bits wide, so a
  // large frame number does not overflow it.
  return startTimeMs_ + static_cast<int64_t>(frameNumber) * 1000 / videoCodec_.maxFramerate;
}

int32_t VideoFilePlayerImpl::TimeUntilNextVideoFrame() {
  CriticalSectionScoped hold(*lock_);
  if (!videoPlaying_) return -1;
  if (framesRead_ == 0) return 0;
  // Frames are numbered from 0, so framesRead_ is the number of the next one. The result is
  // negative when that frame is overdue.
  return static_cast<int32_t>(FrameDueTimeMsLocked(framesRead_) -
                              TickTime::MillisecondTimestamp());
}

int32_t VideoFilePlayerImpl::GetVideoFromFile(VideoFrame& videoFrame) {
  CriticalSectionScoped hold(*lock_);
  // A failed read leaves an empty frame, and DecodeChunkLocked relies on this to tell whether a
  // picture arrived.
  videoFrame.SetLength(0);
  if (!videoPlaying_) return -1;
  // The file's clock starts with its first frame: a file that waited for a consumer does not
  // hand out the frames it would have played meanwhile all at once.
  const int64_t nowMs = TickTime::MillisecondTimestamp();
  if (framesRead_ == 0) startTimeMs_ = nowMs;
  int64_t renderTimeMs = FrameDueTimeMsLocked(framesRead_);
  // A reader more than a frame behind (a slow decode, a busy machine) moves the file's clock on
  // instead of getting the frames it missed in a burst.
  if (nowMs - renderTimeMs > 1000 / videoCodec_.maxFramerate) {
    startTimeMs_ += nowMs - renderTimeMs;
    renderTimeMs = nowMs;
  }
  // Counted before the read, so a skipped chunk still uses up its time slot.
  ++framesRead_;
  return ReadFrameLocked(videoFrame, renderTimeMs);
}

int32_t VideoFilePlayerImpl::ReadFrameLocked(VideoFrame& videoFrame, int64_t renderTimeMs) {
  uint32_t length = static_cast<uint32_t>(chunk_.size());
  // At the end the media file module stops and tells its callback, which may stop this player.
  if (FileModule().PlayoutAVIVideoData(chunk_.data(), length) != 0 || length == 0 ||
      !videoPlaying_) {
    return -1;
  }
  if (videoCodec_.codecType != kVideoCodecI420) {
    return DecodeChunkLocked(length, videoFrame, renderTimeMs);
  }
  if (length != I420Bytes(videoCodec_)) {
    Trace::Add(kLevelWarning, kModuleVoice, InstanceId(),
               "VideoFilePlayerImpl: an I420 frame of %u bytes is skipped", length);
    return -1;
  }
  if (videoFrame.CopyFrame(length, reinterpret_cast<const uint8_t*>(chunk_.data())) != 0) {
    return -1;
  }
  videoFrame.SetWidth(videoCodec_.width);
  videoFrame.SetHeight(videoCodec_.height);
  videoFrame.SetRenderTime(renderTimeMs);
  // The 90 kHz RTP clock: 1000 ms become 90000 ticks, cut to 32 bits, so the value wraps.
  videoFrame.SetTimeStamp(static_cast<uint32_t>(90 * renderTimeMs));
  return 0;
}

int32_t VideoFilePlayerImpl::DecodeChunkLocked(uint32_t length, VideoFrame& videoFrame,
                                               int64_t renderTimeMs) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(chunk_.data());
  encoded_.VerifyAndAllocate(length);
  std::memcpy(encoded_.payloadData, bytes, length);
  encoded_.payloadSize = length;
  encoded_.payloadType = videoCodec_.plType;
  encoded_.timeStamp = static_cast<uint32_t>(90 * renderTimeMs);
  encoded_.renderTimeMs = renderTimeMs;
  encoded_.encodedWidth = videoCodec_.width;
  encoded_.encodedHeight = videoCodec_.height;
  encoded_.completeFrame = true;
  encoded_.missingFrame = false;
  encoded_.codec = videoCodec_.codecType;
  encoded_.frameType =
      IsKeyFrame(videoCodec_.codecType, bytes, length) ? kVideoFrameKey : kVideoFrameDelta;
  // FrameToRender writes to this during the decode call. Clearing it afterwards makes a later
  // callback fail instead of writing to a frame the caller may have released.
  decodeTarget_ = &videoFrame;
  const int32_t decoded = vcm_->DecodeFromStorage(encoded_);
  decodeTarget_ = nullptr;
  // A decode can succeed without a picture, or FrameToRender may have turned it down; the length
  // is then still 0.
  if (decoded < 0 || videoFrame.Length() == 0) return -1;
  videoFrame.SetRenderTime(renderTimeMs);
  videoFrame.SetTimeStamp(encoded_.timeStamp);
  return 0;
}

int32_t VideoFilePlayerImpl::FrameToRender(VideoFrame& videoFrame) {
  CriticalSectionScoped hold(*lock_);
  if (decodeTarget_ == nullptr) return -1;
  // A picture of another size than the stream declares, or cut short, is not handed on.
  if (videoFrame.Width() != videoCodec_.width || videoFrame.Height() != videoCodec_.height ||
      !HoldsI420Picture(videoFrame)) {
    Trace::Add(kLevelWarning, kModuleVoice, InstanceId(),
               "VideoFilePlayerImpl: a decoded picture of %ux%u is skipped", videoFrame.Width(),
               videoFrame.Height());
    return -1;
  }
  return decodeTarget_->CopyFrame(videoFrame);
}

int32_t VideoFilePlayerImpl::video_codec_info(VideoCodec& videoCodec) const {
  CriticalSectionScoped hold(*lock_);
  if (!videoPlaying_) return -1;
  videoCodec = videoCodec_;
  return 0;
}

int32_t VideoFilePlayerImpl::ReadL16Block(int8_t* buffer, uint32_t& bytes) {
  CriticalSectionScoped hold(*lock_);
  CodecInst codec{};
  FileCodec(codec);
  // 10 ms of 16-bit samples for one channel: 16000 Hz gives 160 samples, 320 bytes. On entry bytes
  // is the buffer's capacity, on return the amount filled, with 0 at the end of the audio.
  const uint32_t block = static_cast<uint32_t>(codec.plfreq / 100) * 2;
  if (block == 0 || block > bytes) return -1;
  if (audioChunk_.size() < kMaxAudioChunkBytes) audioChunk_.resize(kMaxAudioChunkBytes);
  uint32_t filled = 0;
  // Chunks and blocks need not line up. With 500-byte chunks the first block takes 320 bytes, the
  // second the remaining 180 and 140 from the next chunk.
  while (filled < block) {
    if (audioChunkRead_ == audioChunkLength_) {
      uint32_t length = kMaxAudioChunkBytes;
      if (FileModule().PlayoutAudioData(audioChunk_.data(), length) != 0 || length == 0) break;
      audioChunkLength_ = length;
      audioChunkRead_ = 0;
    }
    const uint32_t take = std::min(block - filled, audioChunkLength_ - audioChunkRead_);
    std::memcpy(buffer + filled, audioChunk_.data() + audioChunkRead_, take);
    filled += take;
    audioChunkRead_ += take;
  }
  if (filled == 0) {
    bytes = 0;
    return 0;
  }
  // The file's last block is completed with silence.
  std::fill(buffer + filled, buffer + block, int8_t{0});
  bytes = block;
  return 0;
}

}  // namespace tessaromedia
