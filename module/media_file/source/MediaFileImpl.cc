/*
 * Runs one playout or one recording at a time over a ModuleFileUtility, which parses and writes
 * the formats. Starting by name creates a FileWrapper, passes it to the stream variant and takes
 * ownership once that succeeds; starting by stream leaves ownership with the caller. Data calls
 * pass blocks through the utility under crit_, which guards the session state, and note what must
 * be reported. Callbacks run afterwards with crit_ released and callbackCrit_ held. The end of a
 * file, a failed read or a short write ends the session from inside the data call.
 */
#include "module/media_file/source/MediaFileImpl.h"

#include <strings.h>

#include <cstring>

#include "module/media_file/source/FileCallback.h"
#include "module/media_file/source/ModuleFileUtility.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/FileWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Raw PCM carries no header, so for these formats the sample rate has to come from the caller's
// codec description.
bool IsPcm(MediaFileFormat format) {
  return format == MediaFileFormat::Pcm8kHz || format == MediaFileFormat::Pcm16kHz ||
         format == MediaFileFormat::Pcm32kHz;
}

}  // namespace

// Ownership passes to the caller, who gives the object back through DestroyMediaFile.
MediaFile* MediaFile::CreateMediaFile(int32_t id) {
  return std::make_unique<MediaFileImpl>(id).release();
}

// The unique_ptr deletes the module when the body ends, through the virtual destructor of
// MediaFile; a null pointer does nothing.
void MediaFile::DestroyMediaFile(MediaFile* module) { std::unique_ptr<MediaFile> doomed(module); }

MediaFileImpl::MediaFileImpl(int32_t id)
    : id_(id),
      crit_(CriticalSectionWrapper::CreateCriticalSection()),
      callbackCrit_(CriticalSectionWrapper::CreateCriticalSection()) {
  // Payload type 0 together with an empty name is what codec_info() takes to mean that the codec
  // is unknown.
  codec_.pltype = 0;
  Trace::Add(kLevelMemory, kModuleFile, id_, "Created");
}

// Ends a running session as a stop would, so a recording still gets its header or index finished,
// but without a callback. The lock object leaves scope at the end of the body, before crit_ is
// destroyed as a member.
MediaFileImpl::~MediaFileImpl() {
  Trace::Add(kLevelMemory, kModuleFile, id_, "~MediaFileImpl()");
  CriticalSectionScoped hold(crit_.get());
  if (isPlaying_) StopPlayingLocked();
  if (isRecording_) StopRecordingLocked();
  ptrFileUtilityObj_.reset();
  ownedFile_.reset();
}

// Later traces and callbacks carry the new id; a ModuleFileUtility that already exists was built
// with the old one.
int32_t MediaFileImpl::ChangeUniqueId(int32_t id) {
  id_ = id;
  return 0;
}

int32_t MediaFileImpl::TimeUntilNextProcess() {
  Trace::Add(kLevelWarning, kModuleFile, id_,
             "TimeUntilNextProcess: This method is not used by MediaFile class.");
  return -1;
}

int32_t MediaFileImpl::Process() {
  Trace::Add(kLevelWarning, kModuleFile, id_,
             "Process: This method is not used by MediaFile class.");
  return -1;
}

bool MediaFileImpl::ValidFileName(const char* fileName) const {
  if (fileName == nullptr || fileName[0] == '\0') {
    Trace::Add(kLevelError, kModuleFile, -1, "FileName not specified!");
    return false;
  }
  return true;
}

// Refuses a null codec description for the formats that cannot do without one, which is what
// allows StartPlayingStream to dereference the pointer for them. Recording passes the address of a
// reference, so there the pointer is not null.
bool MediaFileImpl::ValidFileFormat(MediaFileFormat format, const CodecInst* codecInst) const {
  if (codecInst == nullptr && (format == MediaFileFormat::PreEncoded || IsPcm(format))) {
    Trace::Add(kLevelError, kModuleFile, -1, "Codec info required for file format specified!");
    return false;
  }
  return true;
}

// Zero for both points means the whole file, and a stop point of 0 means no stop, so 5000 with 0
// is accepted. With both set, 1000 to 1020 is the shortest range allowed from 1000; 1000 to 1015
// is refused.
bool MediaFileImpl::ValidFilePositions(uint32_t startPointMs, uint32_t stopPointMs) const {
  if (startPointMs == 0 && stopPointMs == 0) return true;
  if (stopPointMs != 0 && startPointMs >= stopPointMs) {
    Trace::Add(kLevelError, kModuleFile, -1, "startPointMs must be less than stopPointMs!");
    return false;
  }
  // The check above has made sure that stop is larger than start, so this unsigned subtraction
  // cannot wrap.
  if (stopPointMs != 0 && stopPointMs - startPointMs < 20) {
    Trace::Add(kLevelError, kModuleFile, -1, "minimum play duration for files is 20 ms!");
    return false;
  }
  return true;
}

bool MediaFileImpl::ValidFrequency(uint32_t frequency) const {
  if (frequency == 8000 || frequency == 16000 || frequency == 32000) return true;
  Trace::Add(kLevelError, kModuleFile, -1, "Frequency should be 8000, 16000 or 32000 (Hz)");
  return false;
}

// Longer names are cut to kFileNameSize - 1 characters. strncpy adds no terminator when it cuts,
// so the last byte is set by hand. The copy is used in trace messages, not to open the file.
void MediaFileImpl::CopyFileName(const char* fileName) {
  std::strncpy(fileName_, fileName, kFileNameSize - 1);
  fileName_[kFileNameSize - 1] = '\0';
}

int32_t MediaFileImpl::StartPlayingAudioFile(const char* fileName, uint32_t notificationTimeMs,
                                             bool loop, MediaFileFormat format,
                                             const CodecInst* codecInst, uint32_t startPointMs,
                                             uint32_t stopPointMs) {
  return StartPlayingFile(fileName, notificationTimeMs, loop, /*videoOnly=*/false, format,
                          codecInst, startPointMs, stopPointMs);
}

int32_t MediaFileImpl::StartPlayingVideoFile(const char* fileName, bool loop, bool videoOnly,
                                             MediaFileFormat format) {
  // The null codec description means that pre-encoded and raw PCM formats are refused by
  // ValidFileFormat.
  return StartPlayingFile(fileName, 0, loop, videoOnly, format, nullptr, 0, 0);
}

// Checks the arguments before touching the file, opens it, starts the stream variant on it and
// keeps the wrapper last. On failure the wrapper is closed and freed here, so the module holds
// nothing of the refused file.
int32_t MediaFileImpl::StartPlayingFile(const char* fileName, uint32_t notificationTimeMs,
                                        bool loop, bool videoOnly, MediaFileFormat format,
                                        const CodecInst* codecInst, uint32_t startPointMs,
                                        uint32_t stopPointMs) {
  if (!ValidFileName(fileName) || !ValidFileFormat(format, codecInst) ||
      !ValidFilePositions(startPointMs, stopPointMs)) {
    return -1;
  }
  // The comparison applies when both points are set and the file plays once: from 1000 to 3000 ms,
  // a notification at 2500 is refused because just 2000 ms will be played. A looped file can play
  // longer than its range.
  if (startPointMs != 0 && stopPointMs != 0 && !loop &&
      notificationTimeMs > stopPointMs - startPointMs) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "specified notification time is longer than amount of ms that will be played");
    return -1;
  }
  std::unique_ptr<FileWrapper> inputStream(FileWrapper::Create());
  if (inputStream == nullptr) {
    Trace::Add(kLevelMemory, kModuleFile, id_, "Failed to allocate input stream for file %s",
               fileName);
    return -1;
  }
  // The AVI reader opens its file itself.
  if (format != MediaFileFormat::Avi &&
      inputStream->OpenFile(fileName, /*readOnly=*/true, loop, /*text=*/false) != 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "Could not open input file %s", fileName);
    return -1;
  }
  // For AVI the wrapper passed here has not been opened; the reader works from the file name
  // instead.
  if (StartPlayingStream(*inputStream, fileName, loop, notificationTimeMs, format, codecInst,
                         startPointMs, stopPointMs, videoOnly) == -1) {
    inputStream->CloseFile();
    return -1;
  }
  // StartPlayingStream has taken and released this lock itself, so it is taken anew to store the
  // file. Moving the unique_ptr does not move the wrapper, so the address kept in ptrInStream_
  // stays valid.
  CriticalSectionScoped hold(crit_.get());
  ownedFile_ = std::move(inputStream);
  CopyFileName(fileName);
  return 0;
}

// Just the address of the stream is kept, so the caller must keep the stream alive until playing
// has ended.
int32_t MediaFileImpl::StartPlayingAudioStream(InStream& stream, uint32_t notificationTimeMs,
                                               MediaFileFormat format, const CodecInst* codecInst,
                                               uint32_t startPointMs, uint32_t stopPointMs) {
  return StartPlayingStream(stream, nullptr, /*loop=*/false, notificationTimeMs, format, codecInst,
                            startPointMs, stopPointMs, /*videoOnly=*/false);
}

// Shared by the file and stream variants. Builds the utility, lets it read the headers, takes the
// codec from it, and sets the playing state last, so that a refusal on the way leaves the module
// idle.
int32_t MediaFileImpl::StartPlayingStream(InStream& stream, const char* fileName, bool loop,
                                          uint32_t notificationTimeMs, MediaFileFormat format,
                                          const CodecInst* codecInst, uint32_t startPointMs,
                                          uint32_t stopPointMs, bool videoOnly) {
  // Repeated here because StartPlayingAudioStream arrives without having checked its arguments.
  if (!ValidFileFormat(format, codecInst) || !ValidFilePositions(startPointMs, stopPointMs)) {
    return -1;
  }
  CriticalSectionScoped hold(crit_.get());
  // Playing and recording share the utility object, the codec and the notification time, so either
  // one excludes the other.
  if (isPlaying_ || isRecording_) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "StartPlaying called, but already playing or recording file %s",
               fileName_[0] == '\0' ? "(name not set)" : fileName_);
    return -1;
  }
  // This start still fails, but the leftover object is dropped, so the next one is not refused for
  // the same reason.
  if (ptrFileUtilityObj_ != nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "StartPlaying called, but FileUtilityObj already exists!");
    StopPlayingLocked();
    return -1;
  }
  ptrFileUtilityObj_ = std::make_unique<ModuleFileUtility>(id_);
  int32_t result = 0;
  const char* failure = nullptr;
  switch (format) {
    case MediaFileFormat::Wav:
      result = ptrFileUtilityObj_->InitWavReading(stream, startPointMs, stopPointMs);
      failure = "Not a valid WAV file!";
      break;
    case MediaFileFormat::Compressed:
      result = ptrFileUtilityObj_->InitCompressedReading(stream, startPointMs, stopPointMs);
      failure = "Not a valid Compressed file!";
      break;
    case MediaFileFormat::Avi:
      result = ptrFileUtilityObj_->InitAviReading(fileName, videoOnly, loop);
      failure = "Not a valid AVI file!";
      break;
    case MediaFileFormat::PreEncoded:
      // The dereference relies on ValidFileFormat having refused a null description for this
      // format; the raw PCM cases below rely on it too.
      result = ptrFileUtilityObj_->InitPreEncodedReading(stream, *codecInst);
      failure = "Not a valid PreEncoded file!";
      break;
    case MediaFileFormat::Pcm8kHz:
    case MediaFileFormat::Pcm16kHz:
    case MediaFileFormat::Pcm32kHz:
      // The rate is tested before the utility sees it, so a plfreq of 44100 is refused here.
      result = ValidFrequency(static_cast<uint32_t>(codecInst->plfreq))
                   ? ptrFileUtilityObj_->InitPCMReading(stream, startPointMs, stopPointMs,
                                                        static_cast<uint32_t>(codecInst->plfreq))
                   : -1;
      failure = "Not a valid raw 8 or 16 KHz PCM file!";
      break;
    default:
      break;
  }
  if (result == -1) {
    Trace::Add(kLevelError, kModuleFile, id_, "%s", failure);
    // isPlaying_ is still false at this point; the call is made to drop the utility, which would
    // otherwise block the next start.
    StopPlayingLocked();
    return -1;
  }
  fileFormat_ = format;
  // Asked after the headers have been read, so codec_ describes what the utility found rather than
  // what the caller passed.
  if (ptrFileUtilityObj_->codec_info(codec_) == -1) {
    Trace::Add(kLevelError, kModuleFile, id_, "Failed to retrieve codec info!");
    StopPlayingLocked();
    return -1;
  }
  isStereo_ = codec_.channels == 2;
  // PlayoutStereoData can split channels for WAV alone, so two channels in another format end the
  // start here.
  if (isStereo_ && format != MediaFileFormat::Wav) {
    Trace::Add(kLevelWarning, kModuleFile, id_, "Stereo is only allowed for WAV files");
    StopPlayingLocked();
    return -1;
  }
  isPlaying_ = true;
  playoutPositionMs_ = ptrFileUtilityObj_->PlayoutPosition();
  ptrInStream_ = &stream;
  notificationMs_ = notificationTimeMs;
  return 0;
}

int32_t MediaFileImpl::PlayoutAudioData(int8_t* buffer, uint32_t& dataLengthInBytes) {
  return PlayoutData(buffer, dataLengthInBytes, /*video=*/false);
}

int32_t MediaFileImpl::PlayoutAVIVideoData(int8_t* buffer, uint32_t& dataLengthInBytes) {
  return PlayoutData(buffer, dataLengthInBytes, /*video=*/true);
}

// The length goes in as the buffer's size and comes back as the bytes read. A read that yields
// nothing still returns 0, with length 0, and ends the session in HandlePlayCallbacks; -1 is for
// bad arguments or no playout.
int32_t MediaFileImpl::PlayoutData(int8_t* buffer, uint32_t& dataLengthInBytes, bool video) {
  Trace::Add(kLevelStream, kModuleFile, id_, "MediaFileImpl::PlayoutData(buffer= 0x%p, bufLen= %u)",
             static_cast<void*>(buffer), dataLengthInBytes);
  const uint32_t bufferSize = dataLengthInBytes;
  // Cleared before the first check, so a caller that ignores the result finds no stale length on a
  // refusal.
  dataLengthInBytes = 0;
  if (buffer == nullptr || bufferSize == 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "Buffer pointer or length is NULL!");
    return -1;
  }
  int32_t bytesRead = 0;
  {
    // The lock covers the read and is released at the end of this block, because
    // HandlePlayCallbacks takes it again and then calls out.
    CriticalSectionScoped hold(crit_.get());
    if (!isPlaying_) {
      Trace::Add(kLevelWarning, kModuleFile, id_, "Not currently playing!");
      return -1;
    }
    if (ptrFileUtilityObj_ == nullptr) {
      Trace::Add(kLevelError, kModuleFile, id_, "Playing, but no FileUtility object!");
      StopPlayingLocked();
      return -1;
    }
    // ptrInStream_ is set together with isPlaying_ and cleared together with it, so the check
    // above covers this dereference.
    InStream& in = *ptrInStream_;
    switch (fileFormat_) {
      case MediaFileFormat::Wav:
        bytesRead = ptrFileUtilityObj_->ReadWavDataAsMono(in, buffer, bufferSize);
        break;
      case MediaFileFormat::Compressed:
        bytesRead = ptrFileUtilityObj_->ReadCompressedData(in, buffer, bufferSize);
        break;
      case MediaFileFormat::Avi:
        // The video flag matters for this format alone; elsewhere both public calls read the same
        // data.
        bytesRead = video ? ptrFileUtilityObj_->ReadAviVideoData(buffer, bufferSize)
                          : ptrFileUtilityObj_->ReadAviAudioData(buffer, bufferSize);
        break;
      case MediaFileFormat::PreEncoded:
        bytesRead = ptrFileUtilityObj_->ReadPreEncodedData(in, buffer, bufferSize);
        // A successful read returns here and skips HandlePlayCallbacks, so pre-encoded files
        // neither update the position nor send PlayNotification. Their end still goes through it
        // and is reported.
        if (bytesRead > 0) {
          dataLengthInBytes = static_cast<uint32_t>(bytesRead);
          return 0;
        }
        break;
      case MediaFileFormat::Pcm8kHz:
      case MediaFileFormat::Pcm16kHz:
      case MediaFileFormat::Pcm32kHz:
        bytesRead = ptrFileUtilityObj_->ReadPCMData(in, buffer, bufferSize);
        break;
      default:
        break;
    }
    if (bytesRead > 0) dataLengthInBytes = static_cast<uint32_t>(bytesRead);
  }
  HandlePlayCallbacks(bytesRead);
  return 0;
}

// Works in two steps: decide under crit_ what has to be reported, then report it with crit_
// released, so that the callback may call back into the module.
void MediaFileImpl::HandlePlayCallbacks(int32_t bytesRead) {
  bool playEnded = false;
  bool notify = false;
  uint32_t position = 0;
  {
    CriticalSectionScoped hold(crit_.get());
    // A read error is handled like the end of the file. Another thread may have stopped playing
    // since the read, hence the tests of isPlaying_ here and of the utility below.
    if (bytesRead < 1) {
      if (isPlaying_) StopPlayingLocked();
      playEnded = true;
    } else if (ptrFileUtilityObj_ != nullptr) {
      playoutPositionMs_ = ptrFileUtilityObj_->PlayoutPosition();
      // Clearing the time makes the notification fire once. Asked for at 50 ms with 10 ms blocks,
      // it comes with the block that brings the position to 50.
      if (notificationMs_ > 0 && playoutPositionMs_ >= notificationMs_) {
        notificationMs_ = 0;
        notify = true;
      }
    }
    position = playoutPositionMs_;
  }
  // Held during the callback, so SetModuleFileCallback on another thread waits until the callback
  // has returned.
  CriticalSectionScoped hold(callbackCrit_.get());
  if (ptrCallback_ == nullptr) return;
  if (notify) ptrCallback_->PlayNotification(id_, position);
  if (playEnded) ptrCallback_->PlayFileEnded(id_);
}

// Same course as PlayoutData, but it fills two buffers that each need room for the given length,
// and it refuses unless the file being played has two channels.
int32_t MediaFileImpl::PlayoutStereoData(int8_t* left, int8_t* right, uint32_t& dataLengthInBytes) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "MediaFileImpl::PlayoutStereoData(Left = 0x%p, Right = 0x%p, Len= %u)",
             static_cast<void*>(left), static_cast<void*>(right), dataLengthInBytes);
  const uint32_t bufferSize = dataLengthInBytes;
  dataLengthInBytes = 0;
  if (left == nullptr || right == nullptr || bufferSize == 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "A buffer pointer or the length is NULL!");
    return -1;
  }
  int32_t bytesRead = 0;
  {
    CriticalSectionScoped hold(crit_.get());
    if (!isPlaying_ || !isStereo_) {
      Trace::Add(kLevelWarning, kModuleFile, id_, "Not currently playing stereo!");
      return -1;
    }
    if (ptrFileUtilityObj_ == nullptr) {
      Trace::Add(kLevelError, kModuleFile, id_,
                 "Playing stereo, but the FileUtility objects is NULL!");
      StopPlayingLocked();
      return -1;
    }
    if (fileFormat_ == MediaFileFormat::Wav) {
      bytesRead = ptrFileUtilityObj_->ReadWavDataAsStereo(*ptrInStream_, left, right, bufferSize);
    } else {
      Trace::Add(kLevelError, kModuleFile, id_,
                 "Trying to read non-WAV as stereo audio (not supported)");
    }
    if (bytesRead > 0) dataLengthInBytes = static_cast<uint32_t>(bytesRead);
  }
  HandlePlayCallbacks(bytesRead);
  return 0;
}

// The caller holds crit_. The utility goes before the file it may have been reading. The position,
// the notification time and the file name stay; the first two are set anew by the next start.
void MediaFileImpl::StopPlayingLocked() {
  isStereo_ = false;
  ptrFileUtilityObj_.reset();
  ownedFile_.reset();
  ptrInStream_ = nullptr;
  codec_ = CodecInst();
  codec_.pltype = 0;
  isPlaying_ = false;
}

int32_t MediaFileImpl::StopPlaying() {
  CriticalSectionScoped hold(crit_.get());
  // Read first, because StopPlayingLocked clears the flag that decides the result.
  const bool wasPlaying = isPlaying_;
  StopPlayingLocked();
  if (!wasPlaying) {
    Trace::Add(kLevelWarning, kModuleFile, id_, "playing is not active!");
    return -1;
  }
  return 0;
}

bool MediaFileImpl::IsPlaying() {
  Trace::Add(kLevelStream, kModuleFile, id_, "MediaFileImpl::IsPlaying()");
  CriticalSectionScoped hold(crit_.get());
  return isPlaying_;
}

int32_t MediaFileImpl::PlayoutPositionMs(uint32_t& positionMs) const {
  CriticalSectionScoped hold(crit_.get());
  // The position is written in both cases, so a caller who gets -1 sees 0 and not the position
  // where the last playout stopped.
  positionMs = isPlaying_ ? playoutPositionMs_ : 0;
  return isPlaying_ ? 0 : -1;
}

int32_t MediaFileImpl::StartRecordingAudioFile(const char* fileName, MediaFileFormat format,
                                               const CodecInst& codecInst,
                                               uint32_t notificationTimeMs, uint32_t maxSizeBytes) {
  return StartRecordingFile(fileName, format, codecInst, VideoCodec{}, notificationTimeMs,
                            maxSizeBytes, /*videoOnly=*/false);
}

int32_t MediaFileImpl::StartRecordingVideoFile(const char* fileName, MediaFileFormat format,
                                               const CodecInst& codecInst,
                                               const VideoCodec& videoCodecInst, bool videoOnly) {
  // Video recordings take no notification time and no size limit, hence the two zeros.
  return StartRecordingFile(fileName, format, codecInst, videoCodecInst, 0, 0, videoOnly);
}

// Mirrors StartPlayingFile: open, start the stream variant, then take ownership. For AVI the
// wrapper stays unopened and the utility creates the file from its name.
int32_t MediaFileImpl::StartRecordingFile(const char* fileName, MediaFileFormat format,
                                          const CodecInst& codecInst,
                                          const VideoCodec& videoCodecInst,
                                          uint32_t notificationTimeMs, uint32_t maxSizeBytes,
                                          bool videoOnly) {
  if (!ValidFileName(fileName) || !ValidFileFormat(format, &codecInst)) return -1;
  std::unique_ptr<FileWrapper> outputStream(FileWrapper::Create());
  if (outputStream == nullptr) {
    Trace::Add(kLevelMemory, kModuleFile, id_, "Failed to allocate memory for output stream");
    return -1;
  }
  if (format != MediaFileFormat::Avi &&
      outputStream->OpenFile(fileName, /*readOnly=*/false, /*loop=*/false, /*text=*/false) != 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "Could not open output file '%s' for writing!",
               fileName);
    return -1;
  }
  // Zero leaves the size unlimited. A limit is set before the stream starts, so it is in place
  // when the format's first bytes are written.
  if (maxSizeBytes != 0) outputStream->SetMaxFileSize(maxSizeBytes);
  if (StartRecordingStream(*outputStream, fileName, format, codecInst, videoCodecInst,
                           notificationTimeMs, videoOnly) == -1) {
    outputStream->CloseFile();
    return -1;
  }
  // The stream variant has released the lock by now. It kept the wrapper's address, which the move
  // leaves unchanged.
  CriticalSectionScoped hold(crit_.get());
  ownedFile_ = std::move(outputStream);
  CopyFileName(fileName);
  return 0;
}

int32_t MediaFileImpl::StartRecordingAudioStream(OutStream& stream, MediaFileFormat format,
                                                 const CodecInst& codecInst,
                                                 uint32_t notificationTimeMs) {
  return StartRecordingStream(stream, nullptr, format, codecInst, VideoCodec{}, notificationTimeMs,
                              /*videoOnly=*/false);
}

// Builds the utility, lets it write what the format needs at its start, and sets the recording
// state last. The stream is kept by address, so a caller who supplied it must keep it alive until
// recording has stopped.
int32_t MediaFileImpl::StartRecordingStream(OutStream& stream, const char* fileName,
                                            MediaFileFormat format, const CodecInst& codecInst,
                                            const VideoCodec& videoCodecInst,
                                            uint32_t notificationTimeMs, bool videoOnly) {
  if (!ValidFileFormat(format, &codecInst)) return -1;
  CriticalSectionScoped hold(crit_.get());
  if (isRecording_ || isPlaying_) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "StartRecording called, but already recording or playing file %s!", fileName_);
    return -1;
  }
  if (ptrFileUtilityObj_ != nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "StartRecording called, but fileUtilityObj already exists!");
    return -1;
  }
  ptrFileUtilityObj_ = std::make_unique<ModuleFileUtility>(id_);
  // Starts as the caller's description. For AVI it is replaced by what the utility reports after a
  // successful start, and this copy becomes codec_, from which durations are computed.
  CodecInst tmpCodec = codecInst;
  int32_t result = -1;
  const char* failure = nullptr;
  switch (format) {
    case MediaFileFormat::Wav:
      result = ptrFileUtilityObj_->InitWavWriting(stream, codecInst);
      failure = "Failed to initialize WAV file!";
      break;
    case MediaFileFormat::Compressed:
      result = ptrFileUtilityObj_->InitCompressedWriting(stream, codecInst);
      failure = "Failed to initialize Compressed file!";
      break;
    case MediaFileFormat::Avi:
      result = ptrFileUtilityObj_->InitAviWriting(fileName, codecInst, videoCodecInst, videoOnly);
      if (result == 0) ptrFileUtilityObj_->codec_info(tmpCodec);
      failure = "Failed to initialize AVI file!";
      break;
    case MediaFileFormat::PreEncoded:
      result = ptrFileUtilityObj_->InitPreEncodedWriting(stream, codecInst);
      failure = "Failed to initialize Pre-Encoded file!";
      break;
    case MediaFileFormat::Pcm8kHz:
    case MediaFileFormat::Pcm16kHz:
      // Here too the rate comes from plfreq and must pass ValidFrequency before the utility is
      // called.
      result =
          ValidFrequency(static_cast<uint32_t>(codecInst.plfreq))
              ? ptrFileUtilityObj_->InitPCMWriting(stream, static_cast<uint32_t>(codecInst.plfreq))
              : -1;
      failure = "Failed to initialize 8 or 16KHz PCM file!";
      break;
    default:
      Trace::Add(kLevelError, kModuleFile, id_, "Invalid file format %d specified!",
                 static_cast<int>(format));
      // Without this reset the next start would find the utility still there and be refused.
      ptrFileUtilityObj_.reset();
      return -1;
  }
  if (result == -1) {
    Trace::Add(kLevelError, kModuleFile, id_, "%s", failure);
    ptrFileUtilityObj_.reset();
    return -1;
  }
  fileFormat_ = format;
  isStereo_ = tmpCodec.channels == 2;
  if (isStereo_ && format != MediaFileFormat::Wav) {
    Trace::Add(kLevelWarning, kModuleFile, id_, "Stereo is only allowed for WAV files");
    // The utility has already been initialised, so it is dropped and the stereo flag taken back
    // before the refusal.
    ptrFileUtilityObj_.reset();
    isStereo_ = false;
    return -1;
  }
  codec_ = tmpCodec;
  isRecording_ = true;
  ptrOutStream_ = &stream;
  notificationMs_ = notificationTimeMs;
  recordDurationMs_ = 0;
  return 0;
}

int32_t MediaFileImpl::IncomingAudioData(const int8_t* buffer, uint32_t bufferLength) {
  return IncomingAudioVideoData(buffer, bufferLength, /*video=*/false);
}

int32_t MediaFileImpl::IncomingAVIVideoData(const int8_t* buffer, uint32_t bufferLength) {
  return IncomingAudioVideoData(buffer, bufferLength, /*video=*/true);
}

// Writes one block under crit_, advances the duration, and notes a due notification or a failed
// write; the callbacks follow after the lock is released. A failed write has already stopped the
// recording by the time -1 is returned.
int32_t MediaFileImpl::IncomingAudioVideoData(const int8_t* buffer, uint32_t bufferLength,
                                              bool video) {
  Trace::Add(kLevelStream, kModuleFile, id_, "MediaFile::IncomingData(buffer= 0x%p, bufLen= %u",
             static_cast<const void*>(buffer), bufferLength);
  if (buffer == nullptr || bufferLength == 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "Buffer pointer or length is NULL!");
    return -1;
  }
  bool recordingEnded = false;
  bool notify = false;
  uint32_t duration = 0;
  {
    CriticalSectionScoped hold(crit_.get());
    if (!isRecording_) {
      Trace::Add(kLevelWarning, kModuleFile, id_, "Not currently recording!");
      return -1;
    }
    OutStream& out = *ptrOutStream_;
    // Encoded data does not show its sample count, so a block is taken as one packet of pacsize
    // samples. With pacsize 160 at 8000 Hz that is 160 / 8 = 20 ms.
    uint32_t samplesWritten = static_cast<uint32_t>(codec_.pacsize);
    int32_t bytesWritten = 0;
    switch (fileFormat_) {
      case MediaFileFormat::Wav:
        bytesWritten = ptrFileUtilityObj_->WriteWavData(out, buffer, bufferLength);
        // Comparing four characters includes the terminating zero, so the name must be exactly L16
        // in upper or lower case. Its 16-bit samples can be counted from the bytes: 320 bytes are
        // 160 samples.
        if (bytesWritten > 0 && strncasecmp(codec_.plname, "L16", 4) == 0) {
          samplesWritten = static_cast<uint32_t>(bytesWritten) / 2;
        }
        break;
      case MediaFileFormat::Compressed:
        bytesWritten = ptrFileUtilityObj_->WriteCompressedData(out, buffer, bufferLength);
        break;
      case MediaFileFormat::Avi:
        bytesWritten = video ? ptrFileUtilityObj_->WriteAviVideoData(buffer, bufferLength)
                             : ptrFileUtilityObj_->WriteAviAudioData(buffer, bufferLength);
        break;
      case MediaFileFormat::PreEncoded:
        bytesWritten = ptrFileUtilityObj_->WritePreEncodedData(out, buffer, bufferLength);
        break;
      case MediaFileFormat::Pcm8kHz:
      case MediaFileFormat::Pcm16kHz:
      case MediaFileFormat::Pcm32kHz:
        bytesWritten = ptrFileUtilityObj_->WritePCMData(out, buffer, bufferLength);
        if (bytesWritten > 0) samplesWritten = static_cast<uint32_t>(bytesWritten) / 2;
        break;
      default:
        break;
    }
    // Video frames do not advance the duration. The test for 1000 keeps plfreq / 1000 from
    // becoming a zero divisor. In mono at 16000 Hz, 320 bytes of L16 add 160 / 16 = 10 ms; both
    // divisions drop fractions.
    if (!video && codec_.plfreq >= 1000) {
      recordDurationMs_ += samplesWritten / static_cast<uint32_t>(codec_.plfreq / 1000);
    }
    // Fires once, as in playout, because the time is cleared.
    if (notificationMs_ > 0 && recordDurationMs_ >= notificationMs_) {
      notificationMs_ = 0;
      notify = true;
    }
    duration = recordDurationMs_;
    // A count above bufferLength passes, which leaves room for formats that add bytes of their
    // own; zero, a negative result or a short count ends the recording.
    if (bytesWritten < static_cast<int32_t>(bufferLength)) {
      Trace::Add(kLevelWarning, kModuleFile, id_, "Failed to write all requested bytes!");
      // Done under the same lock as the write, so no other block can be written after the failed
      // one.
      StopRecordingLocked();
      recordingEnded = true;
    }
  }
  CriticalSectionScoped hold(callbackCrit_.get());
  if (ptrCallback_ != nullptr) {
    // One call can bring both; the notification then comes before the end.
    if (notify) ptrCallback_->RecordNotification(id_, duration);
    if (recordingEnded) ptrCallback_->RecordFileEnded(id_);
  }
  return recordingEnded ? -1 : 0;
}

// The caller holds crit_. The order matters: the header or index is finished while the stream is
// still known and open, then an owned file is flushed, and then it is released. A failure on the
// way is returned, but the recording ends all the same.
int32_t MediaFileImpl::StopRecordingLocked() {
  if (!isRecording_) {
    Trace::Add(kLevelWarning, kModuleFile, id_, "recording is not active!");
    return -1;
  }
  isStereo_ = false;
  int32_t result = 0;
  if (ptrFileUtilityObj_ != nullptr) {
    // A header or index that cannot be finished leaves a broken file: reported, not hidden.
    if (fileFormat_ == MediaFileFormat::Wav && ptrOutStream_ != nullptr &&
        ptrFileUtilityObj_->UpdateWavHeader(*ptrOutStream_) != 0) {
      Trace::Add(kLevelError, kModuleFile, id_, "failed to update the WAV header");
      result = -1;
    } else if (fileFormat_ == MediaFileFormat::Avi && ptrFileUtilityObj_->CloseAviFile() != 0) {
      result = -1;
    }
    ptrFileUtilityObj_.reset();
  }
  // Flush stands before the test of result, so it runs even if the header update failed. Its
  // outcome is ignored for AVI, where this wrapper was never opened. A stream supplied by the
  // caller is not in ownedFile_ and is left for the caller to flush.
  if (ownedFile_ != nullptr && ownedFile_->Flush() != 0 && result == 0 &&
      fileFormat_ != MediaFileFormat::Avi) {
    result = -1;
  }
  ownedFile_.reset();
  ptrOutStream_ = nullptr;
  isRecording_ = false;
  // Back to the unknown codec, so no description of this recording remains.
  codec_ = CodecInst();
  codec_.pltype = 0;
  return result;
}

// The result -1 has two meanings: nothing was being recorded, or the file could not be finished.
// In the second case recording has stopped too, and a repeated call returns -1 again.
int32_t MediaFileImpl::StopRecording() {
  CriticalSectionScoped hold(crit_.get());
  return StopRecordingLocked();
}

bool MediaFileImpl::IsRecording() {
  Trace::Add(kLevelStream, kModuleFile, id_, "MediaFileImpl::IsRecording()");
  CriticalSectionScoped hold(crit_.get());
  return isRecording_;
}

int32_t MediaFileImpl::RecordDurationMs(uint32_t& durationMs) {
  CriticalSectionScoped hold(crit_.get());
  // As with the playout position, 0 is written when nothing is being recorded.
  durationMs = isRecording_ ? recordDurationMs_ : 0;
  return isRecording_ ? 0 : -1;
}

bool MediaFileImpl::IsStereo() {
  Trace::Add(kLevelStream, kModuleFile, id_, "MediaFileImpl::IsStereo()");
  CriticalSectionScoped hold(crit_.get());
  return isStereo_;
}

int32_t MediaFileImpl::SetModuleFileCallback(FileCallback* callback) {
  // Uses the callback lock, not crit_: once this returns, the previous callback is not running on
  // another thread and will not be called again. A null pointer turns the callbacks off.
  CriticalSectionScoped hold(callbackCrit_.get());
  ptrCallback_ = callback;
  return 0;
}

// Measures with a utility of its own and touches no session state, so it can be used during
// playout or recording. A refused name or frequency leaves durationMs as it was; a failed
// measurement sets it to 0.
int32_t MediaFileImpl::FileDurationMs(const char* fileName, uint32_t& durationMs,
                                      MediaFileFormat format, uint32_t freqInHz) {
  if (!ValidFileName(fileName) || !ValidFrequency(freqInHz)) return -1;
  ModuleFileUtility utility(id_);
  const int32_t duration = utility.FileDurationMs(fileName, format, freqInHz);
  if (duration == -1) {
    durationMs = 0;
    return -1;
  }
  durationMs = static_cast<uint32_t>(duration);
  return 0;
}

int32_t MediaFileImpl::codec_info(CodecInst& codecInst) const {
  CriticalSectionScoped hold(crit_.get());
  if (!isPlaying_ && !isRecording_) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "Neither playout nor recording has been initialized!");
    return -1;
  }
  // Both parts are tested because payload type 0 is also the standard number of PCMU, which has a
  // name and must be accepted.
  if (codec_.pltype == 0 && codec_.plname[0] == '\0') {
    Trace::Add(kLevelError, kModuleFile, id_, "The CodecInst for %s is unknown!",
               isPlaying_ ? "Playback" : "Recording");
    return -1;
  }
  codecInst = codec_;
  return 0;
}

// Serves playout and recording alike by asking the current utility.
int32_t MediaFileImpl::VideoCodecInst(VideoCodec& codecInst) const {
  CriticalSectionScoped hold(crit_.get());
  if (!isPlaying_ && !isRecording_) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "Neither playout nor recording has been initialized!");
    return -1;
  }
  if (ptrFileUtilityObj_ == nullptr) return -1;
  // Filled locally first, so the caller's description stays unchanged when the utility has no
  // video to report.
  VideoCodec videoCodec{};
  if (ptrFileUtilityObj_->VideoCodecInst(videoCodec) != 0) return -1;
  codecInst = videoCodec;
  return 0;
}

}  // namespace tessaromedia
