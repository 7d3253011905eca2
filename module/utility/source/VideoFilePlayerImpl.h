#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "module/interface/EncodedVideoData.h"
#include "module/interface/VideoCodec.h"
#include "module/utility/source/FilePlayerImpl.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class VideoCodingModule;

// The AVI file player: the file's video ("VP80", "H264" in Annex B, "I420") as I420 frames at
// the file's frame rate, decoded through a video coding module of its own (copied for I420), and
// its L16 audio in 10 ms blocks whatever the size of the file's audio chunks. Frames are due
// from the first frame read on, one frame interval apart; the caller paces itself with
// TimeUntilNextVideoFrame. Files are outside input: a frame larger than the stream declares, or
// an I420 chunk of the wrong size, is skipped. Video and audio may be read on two threads; the
// player's lock guards its state and is taken before the media file module's.
class VideoFilePlayerImpl : public FilePlayerImpl, private VCMReceiveCallback {
 public:
  // The largest width and height played.
  static constexpr uint16_t kMaxDimension = 4096;
  // The largest audio chunk read: one second of 48 kHz.
  static constexpr uint32_t kMaxAudioChunkBytes = 96000;

  explicit VideoFilePlayerImpl(uint32_t instanceId);
  ~VideoFilePlayerImpl() override;

  VideoFilePlayerImpl(const VideoFilePlayerImpl&) = delete;
  VideoFilePlayerImpl& operator=(const VideoFilePlayerImpl&) = delete;

  // FilePlayer
  // Under the player's lock: the file may end and stop on the video's thread meanwhile.
  int32_t Get10msAudioFromFile(int16_t* outBuffer, int32_t& lengthInSamples,
                               int32_t frequencyHz) override;
  int32_t StartPlayingVideoFile(const char* fileName, bool loop, bool videoOnly) override;
  int32_t StopPlayingFile() override;
  int32_t TimeUntilNextVideoFrame() override;
  int32_t GetVideoFromFile(VideoFrame& videoFrame) override;
  int32_t video_codec_info(VideoCodec& videoCodec) const override;
  using FilePlayer::GetVideoFromFile;

 protected:
  // FilePlayerImpl: the AVI's audio chunks cut into 10 ms blocks.
  int32_t ReadL16Block(int8_t* buffer, uint32_t& bytes) override;

 private:
  // VCMReceiveCallback: a decoded picture, on the thread that asked for it.
  int32_t FrameToRender(VideoFrame& videoFrame) override;

  int32_t SetUpVideoDecoderLocked();
  void StopVideoLocked();
  int64_t FrameDueTimeMsLocked(uint32_t frameNumber) const;
  // The next chunk into the frame, copied or decoded; -1 when none came out.
  int32_t ReadFrameLocked(VideoFrame& videoFrame, int64_t renderTimeMs);
  int32_t DecodeChunkLocked(uint32_t length, VideoFrame& videoFrame, int64_t renderTimeMs);

  const std::unique_ptr<CriticalSectionWrapper> lock_;  // recursive
  VideoCodingModule* const vcm_;                        // owned
  // Guarded by lock_.
  bool videoPlaying_ = false;
  VideoCodec videoCodec_{};
  int64_t startTimeMs_ = 0;
  uint32_t framesRead_ = 0;
  std::vector<int8_t> chunk_;
  EncodedVideoData encoded_;
  VideoFrame* decodeTarget_ = nullptr;  // set only while a chunk is decoded
  std::vector<int8_t> audioChunk_;
  uint32_t audioChunkLength_ = 0;
  uint32_t audioChunkRead_ = 0;
};

}  // namespace tessaromedia
