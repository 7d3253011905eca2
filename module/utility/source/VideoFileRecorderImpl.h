#pragma once

#include <cstdint>
#include <vector>

#include "module/interface/VideoCodec.h"
#include "module/utility/source/FileRecorderImpl.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"

namespace tessaromedia {

class VideoCodingModule;

// The AVI file recorder: I420 pictures encoded through a video coding module of its own into
// "VP80" or "H264" (Annex B) chunks, or copied into "I420" chunks, one chunk per picture the
// encoder gives out, beside the L16 audio that RecordAudioToFile writes. Pictures must have the
// recording's size. Any thread; the recorder's lock serialises pictures, audio, start and stop.
class VideoFileRecorderImpl : public FileRecorderImpl, private VCMPacketizationCallback {
 public:
  explicit VideoFileRecorderImpl(uint32_t instanceId);
  ~VideoFileRecorderImpl() override;

  VideoFileRecorderImpl(const VideoFileRecorderImpl&) = delete;
  VideoFileRecorderImpl& operator=(const VideoFileRecorderImpl&) = delete;

  // FileRecorder
  int32_t StartRecordingVideoFile(const char* fileName, const CodecInst& audioCodecInst,
                                  const VideoCodec& videoCodecInst,
                                  bool videoOnly = false) override;
  int32_t StopRecording() override;
  int32_t RecordVideoToFile(const VideoFrame& videoFrame) override;
  using FileRecorder::RecordVideoToFile;

 private:
  // VCMPacketizationCallback: the payloads of one picture, during its encoding.
  int32_t SendData(PayloadFrameType frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payloadData, uint32_t payloadSize,
                   const RTPFragmentationHeader& fragmentationHeader,
                   const RTPVideoHeader* rtpVideoHdr) override;

  int32_t SetUpVideoEncoderLocked(const VideoCodec& videoCodecInst);
  void AppendH264Payload(const uint8_t* payload, uint32_t size);

  VideoCodingModule* vcm_ = nullptr;  // owned while a coded recording runs
  // Guarded by RecorderLock().
  bool videoRecording_ = false;
  VideoCodec videoCodec_{};
  std::vector<uint8_t> picture_;  // the chunk of the picture being encoded
};

}  // namespace tessaromedia
