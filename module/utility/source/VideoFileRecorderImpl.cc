/*
 * Records pictures and sound into one AVI file, either copying raw I420 pictures or encoding them
 * first. Starting opens the file and then, unless the codec is I420, creates the encoder. A coded
 * picture goes in through AddVideoFrame, comes back during that call as payloads in SendData,
 * gathers in picture_ and is written as one chunk. Start, stop and picture recording hold the
 * recorder's lock, and stopping destroys the encoder before the base class ends the recording.
 */
#include "module/utility/source/VideoFileRecorderImpl.h"

#include <algorithm>
#include <iterator>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoFrame.h"
#include "module/media_file/source/MediaFile.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace {

constexpr uint8_t kRecordingPayloadType = 96;
// A recording is kept, not sent: without a rate from the caller it is coded generously.
constexpr uint32_t kDefaultRecordingKbit = 2000;
constexpr uint8_t kDefaultRecordingFps = 30;
constexpr uint32_t kRecordingMaxPayloadBytes = 1400;
constexpr uint8_t kH264NalTypeMask = 0x1F;
constexpr uint8_t kH264FuA = 28;
constexpr uint8_t kH264FuStart = 0x80;
constexpr uint8_t kAnnexBStartCode[] = {0, 0, 0, 1};

}  // namespace

VideoFileRecorderImpl::VideoFileRecorderImpl(uint32_t instanceId)
    : FileRecorderImpl(instanceId, MediaFileFormat::Avi) {}

// In a destructor this call resolves to this class's own StopRecording, so an encoder still
// running is destroyed here.
VideoFileRecorderImpl::~VideoFileRecorderImpl() { StopRecording(); }

int32_t VideoFileRecorderImpl::StartRecordingVideoFile(const char* fileName,
                                                       const CodecInst& audioCodecInst,
                                                       const VideoCodec& videoCodecInst,
                                                       bool videoOnly) {
  CriticalSectionScoped hold(RecorderLock());
  // videoRecording_ covers only recordings begun here; the file module is asked too, as it may be
  // busy with another.
  if (videoRecording_ || FileModule().IsRecording()) {
    Trace::Add(kLevelWarning, kModuleVoice, InstanceId(),
               "VideoFileRecorderImpl::StartRecordingVideoFile() already recording");
    return -1;
  }
  if (FileModule().StartRecordingVideoFile(fileName, MediaFileFormat::Avi, audioCodecInst,
                                           videoCodecInst, videoOnly) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, InstanceId(),
               "FileRecorder::StartRecording() failed to initialize file %s for recording.",
               fileName);
    return -1;
  }
  // The file is already open, so an encoder failure has to close it; otherwise the next start
  // would find the module recording and be refused.
  if (SetUpVideoEncoderLocked(videoCodecInst) != 0) {
    FileModule().StopRecording();
    return -1;
  }
  if (!videoOnly) SetRecordingCodec(audioCodecInst);
  // Keeps the caller's description, without the defaults filled in for the encoder. Its size and
  // type steer RecordVideoToFile and SendData.
  videoCodec_ = videoCodecInst;
  videoRecording_ = true;
  return 0;
}

int32_t VideoFileRecorderImpl::SetUpVideoEncoderLocked(const VideoCodec& videoCodecInst) {
  // vcm_ stays null for I420, which tells RecordVideoToFile to copy pictures unchanged.
  if (videoCodecInst.codecType == kVideoCodecI420) return 0;
  VideoCodec codec = videoCodecInst;
  codec.plType = kRecordingPayloadType;
  if (codec.startBitrate == 0) codec.startBitrate = kDefaultRecordingKbit;
  if (codec.maxFramerate == 0) codec.maxFramerate = kDefaultRecordingFps;
  // Widens the limits to take in the start rate: all zeros become start 2000, max 2000, min 0, and
  // a start of 500 with a max of 300 raises the max to 500.
  codec.maxBitrate = std::max(codec.maxBitrate, codec.startBitrate);
  codec.minBitrate = std::min(codec.minBitrate, codec.startBitrate);
  codec.numberOfSimulcastStreams = 0;
  vcm_ = VideoCodingModule::Create(InstanceId());
  if (vcm_->InitializeSender() < 0 ||
      vcm_->RegisterSendCodec(&codec, 1, kRecordingMaxPayloadBytes) < 0 ||
      vcm_->RegisterTransportCallback(this) < 0) {
    Trace::Add(kLevelError, kModuleVoice, InstanceId(),
               "VideoFileRecorderImpl: no encoder for %s", codec.plName);
    // vcm_ must end up null: a leftover module would send a later I420 recording down the encoding
    // path.
    VideoCodingModule::Destroy(vcm_);
    vcm_ = nullptr;
    return -1;
  }
  // Every picture is kept: a recording has no network to spare.
  vcm_->EnableFrameDropper(false);
  return 0;
}

int32_t VideoFileRecorderImpl::StopRecording() {
  CriticalSectionScoped hold(RecorderLock());
  videoRecording_ = false;
  if (vcm_ != nullptr) {
    VideoCodingModule::Destroy(vcm_);
    vcm_ = nullptr;
  }
  videoCodec_ = VideoCodec{};
  return FileRecorderImpl::StopRecording();
}

int32_t VideoFileRecorderImpl::RecordVideoToFile(const VideoFrame& videoFrame) {
  CriticalSectionScoped hold(RecorderLock());
  if (!videoRecording_) return -1;
  const auto bytes =
      static_cast<uint32_t>(platform::media::I420Size(videoCodec_.width, videoCodec_.height));
  if (videoFrame.Width() != videoCodec_.width || videoFrame.Height() != videoCodec_.height ||
      !HoldsI420Picture(videoFrame)) {
    Trace::Add(kLevelWarning, kModuleVoice, InstanceId(),
               "VideoFileRecorderImpl: a picture of %ux%u is not of the recording's %ux%u",
               videoFrame.Width(), videoFrame.Height(), videoCodec_.width, videoCodec_.height);
    return -1;
  }
  if (vcm_ == nullptr) {
    return FileModule().IncomingAVIVideoData(reinterpret_cast<const int8_t*>(videoFrame.Buffer()),
                                             bytes);
  }
  // SendData only appends, so without this the chunk would begin with the previous picture's
  // bytes.
  picture_.clear();
  if (vcm_->AddVideoFrame(videoFrame) < 0) return -1;
  // The encoder may skip a picture; nothing is written for it.
  if (picture_.empty()) return 0;
  return FileModule().IncomingAVIVideoData(reinterpret_cast<const int8_t*>(picture_.data()),
                                           static_cast<uint32_t>(picture_.size()));
}

int32_t VideoFileRecorderImpl::SendData(PayloadFrameType /*frameType*/, uint8_t /*payloadType*/,
                                        uint32_t /*timeStamp*/, const uint8_t* payloadData,
                                        uint32_t payloadSize,
                                        const RTPFragmentationHeader& /*fragmentationHeader*/,
                                        const RTPVideoHeader* /*rtpVideoHdr*/) {
  // Also guarantees AppendH264Payload the first byte it reads unchecked.
  if (payloadData == nullptr || payloadSize == 0) return 0;
  if (videoCodec_.codecType == kVideoCodecH264) {
    AppendH264Payload(payloadData, payloadSize);
  } else {
    picture_.insert(picture_.end(), payloadData, payloadData + payloadSize);
  }
  return 0;
}

// The H.264 encoder hands out RTP payloads: whole NAL units, or FU-A fragments of one. The file
// keeps the units in Annex B, each behind a start code.
void VideoFileRecorderImpl::AppendH264Payload(const uint8_t* payload, uint32_t size) {
  // The low five bits are the type: 0x65 gives 5, a whole unit, while 0x7C gives 28, a fragment.
  if ((payload[0] & kH264NalTypeMask) != kH264FuA) {
    picture_.insert(picture_.end(), std::begin(kAnnexBStartCode), std::end(kAnnexBStartCode));
    picture_.insert(picture_.end(), payload, payload + size);
    return;
  }
  // A fragment starts with two header bytes; a shorter one carries nothing.
  if (size < 2) return;
  // Only the first fragment opens a unit. Its header byte is rebuilt from both: 0x7C and 0x85 give
  // 0x60 | 0x05 = 0x65.
  if ((payload[1] & kH264FuStart) != 0) {
    picture_.insert(picture_.end(), std::begin(kAnnexBStartCode), std::end(kAnnexBStartCode));
    picture_.push_back(
        static_cast<uint8_t>((payload[0] & ~kH264NalTypeMask) | (payload[1] & kH264NalTypeMask)));
  }
  // Later fragments add just their data, so they must arrive in order.
  picture_.insert(picture_.end(), payload + 2, payload + size);
}

}  // namespace tessaromedia
