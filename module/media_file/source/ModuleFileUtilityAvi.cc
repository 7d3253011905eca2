// The AVI operations of ModuleFileUtility.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "module/media_file/source/AviFile.h"
#include "module/media_file/source/ModuleFileUtility.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

// Opens the file for playback, video first. Unless videoOnly is set, the same file is opened a
// second time through a separate AviFile for the audio, so the two streams are read independently.
// The video format goes to videoCodec_ and the audio format to codec_; reading_ is raised only
// when all requested streams are understood.
int32_t ModuleFileUtility::InitAviReading(const char* fileName, bool videoOnly, bool loop) {
  reading_ = false;
  aviVideoInFile_ = std::make_unique<AviFile>();
  if (aviVideoInFile_->OpenAVIFile(AviFile::AviStreamKind::Video, fileName, loop) == -1) {
    Trace::Add(kLevelError, kModuleVideo, -1, "Unable to open AVI file (video)");
    return -1;
  }
  AviFile::AviStreamHeader videoHeader;
  AviFile::BitmapInfoHeader bitmapInfo;
  // The codec configuration is received in local storage and is not kept after this call.
  uint8_t config[AviFile::kCodecConfigMax];
  int32_t configLength = 0;
  if (aviVideoInFile_->GetVideoStreamInfo(videoHeader, bitmapInfo, config, configLength) != 0) {
    return -1;
  }
  // Starting from an all-zero structure keeps plName terminated, because the copy below leaves its
  // last byte alone.
  videoCodec_ = VideoCodec{};
  videoCodec_.width = static_cast<uint16_t>(videoHeader.right);
  videoCodec_.height = static_cast<uint16_t>(videoHeader.bottom);
  videoCodec_.maxFramerate = static_cast<uint8_t>(videoHeader.rate);
  const char* name = nullptr;
  // The compression code in the bitmap header decides the codec. A file with a code other than
  // these three is refused, even if its audio could be played.
  if (bitmapInfo.compression == AviFile::MakeFourCc('I', '4', '2', '0')) {
    name = "I420";
    videoCodec_.codecType = kVideoCodecI420;
  } else if (bitmapInfo.compression == AviFile::MakeFourCc('V', 'P', '8', '0')) {
    name = "VP8";
    videoCodec_.codecType = kVideoCodecVP8;
  } else if (bitmapInfo.compression == AviFile::MakeFourCc('H', '2', '6', '4')) {
    name = "H264";
    videoCodec_.codecType = kVideoCodecH264;
  } else {
    return -1;
  }
  std::strncpy(videoCodec_.plName, name, sizeof(videoCodec_.plName) - 1);
  if (!videoOnly) {
    aviAudioInFile_ = std::make_unique<AviFile>();
    if (aviAudioInFile_->OpenAVIFile(AviFile::AviStreamKind::Audio, fileName, loop) == -1) {
      Trace::Add(kLevelError, kModuleVideo, -1, "Unable to open AVI file (audio)");
      return -1;
    }
    AviFile::WaveFormat wave;
    if (aviAudioInFile_->GetAudioStreamInfo(wave) != 0) return -1;
    // Uses the same mapping as WAV files, so the audio must be PCM at a listed rate, A-law or
    // mu-law. codec_info then describes the AVI audio.
    if (SetWavCodecInfo(static_cast<int32_t>(wave.samplesPerSec), wave.channels, wave.bitsPerSample,
                        wave.formatTag) != 0) {
      return -1;
    }
  }
  reading_ = true;
  return 0;
}

int32_t ModuleFileUtility::ReadAviAudioData(int8_t* outBuffer, uint32_t bufferLengthInBytes) {
  if (aviAudioInFile_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, -1, "AVI file not opened.");
    return -1;
  }
  // A capacity above INT32_MAX would turn negative in the signed type, so 3000000000 is cut to
  // 2147483647 first.
  int32_t length = static_cast<int32_t>(std::min<uint32_t>(bufferLengthInBytes, INT32_MAX));
  if (aviAudioInFile_->ReadAudio(reinterpret_cast<uint8_t*>(outBuffer), length) != 0) return -1;
  return length;
}

// Works like ReadAviAudioData but on the separate video object, so reading a picture does not move
// the audio.
int32_t ModuleFileUtility::ReadAviVideoData(int8_t* videoBuffer, uint32_t bufferLengthInBytes) {
  if (aviVideoInFile_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, -1, "AVI file not opened.");
    return -1;
  }
  int32_t length = static_cast<int32_t>(std::min<uint32_t>(bufferLengthInBytes, INT32_MAX));
  if (aviVideoInFile_->ReadVideo(reinterpret_cast<uint8_t*>(videoBuffer), length) != 0) return -1;
  return length;
}

namespace {

// The AVI handler (and compression code) of a video codec this system records; 0 when none.
uint32_t AviHandler(const VideoCodec& codec) {
  // An empty picture is reported like an unknown codec, and InitAviWriting turns the 0 into a
  // refusal.
  if (codec.width == 0 || codec.height == 0) return 0;
  switch (codec.codecType) {
    case kVideoCodecVP8:
      return AviFile::MakeFourCc('V', 'P', '8', '0');
    case kVideoCodecH264:
      return AviFile::MakeFourCc('H', '2', '6', '4');
    case kVideoCodecI420:
      return AviFile::MakeFourCc('I', '4', '2', '0');
    default:
      return 0;
  }
}

constexpr uint32_t kDefaultAviFrameRate = 30;
constexpr uint16_t kAviWaveFormatPcm = 1;

}  // namespace

// Describes the streams first and creates the file last, so unsupported settings are refused
// before Create is called. videoCodec_ and writing_ are set only after the file exists.
int32_t ModuleFileUtility::InitAviWriting(const char* fileName, const CodecInst& audioCodecInst,
                                          const VideoCodec& videoCodecInst, bool videoOnly) {
  writing_ = false;
  aviOutFile_ = std::make_unique<AviFile>();
  AviFile::AviStreamHeader videoHeader;
  videoHeader.fccType = AviFile::MakeFourCc('v', 'i', 'd', 's');
  videoHeader.fccHandler = AviHandler(videoCodecInst);
  if (videoHeader.fccHandler == 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "InitAviWriting() Codec not supported");
    return -1;
  }
  const uint32_t width = videoCodecInst.width;
  const uint32_t height = videoCodecInst.height;
  // Computed in 64 bits because the product can outgrow 32: I420 takes 1.5 bytes per pixel, so 640
  // x 480 needs 460800 bytes, but 65535 x 65535 needs about 6.4 billion.
  const uint64_t pictureBytes = platform::media::I420Size(width, height);
  // A chunk's length field has 32 bits.
  if (pictureBytes > UINT32_MAX) {
    Trace::Add(kLevelError, kModuleFile, id_, "InitAviWriting() Picture too large");
    return -1;
  }
  const auto frameBytes = static_cast<uint32_t>(pictureBytes);
  // In AVI the speed of a stream is rate / scale, so a scale of 1 lets rate be the frames per
  // second directly.
  videoHeader.scale = 1;
  videoHeader.rate =
      videoCodecInst.maxFramerate == 0 ? kDefaultAviFrameRate : videoCodecInst.maxFramerate;
  videoHeader.quality = 0xFFFFFFFF;
  videoHeader.suggestedBufferSize = frameBytes;
  videoHeader.right = static_cast<int16_t>(width);
  videoHeader.bottom = static_cast<int16_t>(height);
  AviFile::BitmapInfoHeader bitmap;
  bitmap.width = static_cast<int32_t>(width);
  bitmap.height = static_cast<int32_t>(height);
  bitmap.planes = 1;
  // I420 averages 12 bits per pixel: 8 of luma and 4 of chroma. VP8 and H264 streams get the same
  // value.
  bitmap.bitCount = 12;
  bitmap.compression = videoHeader.fccHandler;
  bitmap.sizeImage = frameBytes;
  if (aviOutFile_->CreateVideoStream(videoHeader, bitmap) != 0) return -1;

  // Comparing four characters includes the terminator, so a longer name starting with L16 does not
  // match. The lower limit of 100 Hz keeps rate / 100, the scale below, from becoming 0.
  if (!videoOnly) {
    // The audio is raw PCM in 10 ms chunks: one unit of the stream's length is one chunk.
    if (strncasecmp(audioCodecInst.plname, "L16", 4) != 0 || audioCodecInst.channels != 1 ||
        audioCodecInst.plfreq < 100) {
      Trace::Add(kLevelError, kModuleFile, id_, "InitAviWriting() Audio codec not supported");
      return -1;
    }
    const uint32_t rate = static_cast<uint32_t>(audioCodecInst.plfreq);
    AviFile::AviStreamHeader audioHeader;
    audioHeader.fccType = AviFile::MakeFourCc('a', 'u', 'd', 's');
    // rate / scale is then 100 units a second, one for each 10 ms chunk: 16000 / 160 = 100.
    audioHeader.scale = rate / 100;
    audioHeader.rate = rate;
    audioHeader.sampleSize = 0;
    audioHeader.quality = 0xFFFFFFFF;
    // One chunk of 16-bit mono: 160 samples * 2 = 320 bytes at 16 kHz.
    audioHeader.suggestedBufferSize = rate / 100 * 2;
    // PCM, mono, with rate * 2 bytes a second, 2 bytes per frame and 16 bits per sample.
    const AviFile::WaveFormat wave{kAviWaveFormatPcm, 1, rate, rate * 2, 2, 16, 0};
    if (aviOutFile_->CreateAudioStream(audioHeader, wave) != 0) return -1;
    // Fills codec_ for codec_info and also narrows the accepted rates to the PCM table, so 12000
    // Hz fails here, before the file is created.
    if (SetWavCodecInfo(static_cast<int32_t>(rate), 1, 16, kAviWaveFormatPcm) != 0) return -1;
  }
  if (aviOutFile_->Create(fileName) != 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "InitAviWriting() Could not create %s", fileName);
    return -1;
  }
  videoCodec_ = videoCodecInst;
  writing_ = true;
  return 0;
}

// InitAviWriting declared the audio as 100 chunks a second, so a buffer is expected to hold 10 ms,
// which is 320 bytes at 16 kHz.
int32_t ModuleFileUtility::WriteAviAudioData(const int8_t* audioBuffer,
                                             uint32_t bufferLengthInBytes) {
  if (aviOutFile_ == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "AVI file not initialized");
    return -1;
  }
  return aviOutFile_->WriteAudio(reinterpret_cast<const uint8_t*>(audioBuffer),
                                 static_cast<int32_t>(bufferLengthInBytes));
}

// Hands one encoded or raw picture to the same output object that takes the audio. InitAviWriting
// has to come first, as it creates that object.
int32_t ModuleFileUtility::WriteAviVideoData(const int8_t* videoBuffer,
                                             uint32_t bufferLengthInBytes) {
  if (aviOutFile_ == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "AVI file not initialized");
    return -1;
  }
  return aviOutFile_->WriteVideo(reinterpret_cast<const uint8_t*>(videoBuffer),
                                 static_cast<int32_t>(bufferLengthInBytes));
}

// Releases whichever AVI objects are in use and reports how closing the output went. With nothing
// open the answer is 0, so a repeated call does no harm.
int32_t ModuleFileUtility::CloseAviFile() {
  if (reading_) {
    aviAudioInFile_.reset();
    aviVideoInFile_.reset();
  }
  int32_t result = 0;
  // Close runs before the object is destroyed because its result would otherwise be lost; a
  // failure here means the recording was not finished properly.
  if (writing_ && aviOutFile_ != nullptr) result = aviOutFile_->Close();
  aviOutFile_.reset();
  return result;
}

// Copies the video format found by InitAviReading. Unlike codec_info it answers only while
// reading, not during a recording.
int32_t ModuleFileUtility::VideoCodecInst(VideoCodec& codecInst) {
  Trace::Add(kLevelStream, kModuleFile, id_, "ModuleFileUtility::CodecInst(codecInst= 0x%p)",
             static_cast<void*>(&codecInst));
  if (!reading_) {
    Trace::Add(kLevelError, kModuleFile, id_, "CodecInst: not currently reading audio file!");
    return -1;
  }
  codecInst = videoCodec_;
  return 0;
}

}  // namespace tessaromedia
