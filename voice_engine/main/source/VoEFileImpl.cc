/*
 * Carries out the file operations by sending a call to one channel, or for channel -1 to the
 * transmit mixer (microphone side) or the output mixer (playout side). Microphone recording also
 * starts and stops the audio device's capture, depending on who else uses it. The conversions
 * share one loop that pulls 10 ms blocks from a file player and pushes them into a file recorder;
 * a small table per conversion supplies formats and error texts. Failures reach the caller as -1,
 * and errors detected here are traced, many of them with a stored code. Durations, positions and
 * conversions work without Init.
 */
#include "voice_engine/main/source/VoEFileImpl.h"

#include <cstring>
#include <string>

#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "module/interface/AudioFrame.h"
#include "module/media_file/source/MediaFile.h"
#include "module/utility/source/FilePlayer.h"
#include "module/utility/source/FileRecorder.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/FileObjects.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

namespace {

// Also the rate at which GetFileDuration has raw PCM measured, since raw data carries no rate of
// its own.
constexpr int kPcmRateHz = 16000;
// One 10 ms block: 16000 / 100 = 160 samples.
constexpr int32_t kBlockSamples = kPcmRateHz / 100;
// Handed to the recorder in both the stream and the file case, whatever the codec.
constexpr int32_t kAmrPackingMode = 2;

// The raw side of every conversion: 16 kHz L16, 10 ms packets.
CodecInst PcmConversionCodec() {
  CodecInst codec;
  codec.pltype = 94;
  // The name is short, so strncpy fills the rest of its range with zeros and the text is
  // terminated.
  std::strncpy(codec.plname, "L16", sizeof(codec.plname) - 1);
  codec.plfreq = kPcmRateHz;
  // Counted in samples, not bytes: 160 samples of 16 bits are 320 bytes.
  codec.pacsize = kBlockSamples;
  codec.channels = 1;
  // Follows from the format: 16000 samples/s * 16 bits * 1 channel = 256000 bit/s. Change it
  // together with the rate.
  codec.rate = 256000;
  return codec;
}

// For trace arguments: passing null to %s is undefined. The operations themselves still get the
// original pointer, so a null name is not turned into an empty one.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace


namespace {

// Endings for the trace written when a block cannot be put into a frame; the conversion table
// picks one for files and one for streams.
constexpr char kAudioFrame[] = "(audio frame)";
constexpr char kCreateAudioFrame[] = "(create audio frame)";

}  // namespace

VoEFileImpl::VoEFileImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoEFileImpl::VoEFileImpl() - ctor");
}

VoEFileImpl::~VoEFileImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoEFileImpl::~VoEFileImpl() - dtor");
}

// Ties the traces of this part to the engine instance rather than to a channel, even for calls
// that name one.
int32_t VoEFileImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

int VoEFileImpl::StartPlayingFileLocally(int channel, const char* fileNameUTF8, bool loop,
                                         int format, float volumeScaling, int startPointMs,
                                         int stopPointMs) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartPlayingFileLocally(channel=%d, fileNameUTF8[]=%s, loop=%d, format=%d, "
             "volumeScaling=%5.3f, startPointMs=%d, stopPointMs=%d)",
             channel, OrEmpty(fileNameUTF8), loop, format, volumeScaling, startPointMs,
             stopPointMs);
  // No Init check is made in this method; the 8026 and 8002 refusals are left to WithChannel and
  // the channel.
  return voe::WithChannel(*_shared, channel, "StartPlayingFileLocally", [&](voe::Channel& ch) {
    // The channel takes the start point before the volume, the reverse of this method's own order.
    // Both are numbers that convert into each other, so a swap would compile and play at a wrong
    // volume and position.
    return ch.StartPlayingFileLocally(fileNameUTF8, loop, format, startPointMs, volumeScaling,
                                      stopPointMs, nullptr);
  });
}

// A stream has no loop flag, so the call to the channel is one argument shorter than for a file
// name, with the same start-before-volume order.
int VoEFileImpl::StartPlayingFileLocally(int channel, InStream* stream, int format,
                                         float volumeScaling, int startPointMs,
                                         int stopPointMs) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartPlayingFileLocally(channel=%d, stream, format=%d, volumeScaling=%5.3f, "
             "startPointMs=%d, stopPointMs=%d)",
             channel, format, volumeScaling, startPointMs, stopPointMs);
  return voe::WithChannel(*_shared, channel, "StartPlayingFileLocally", [&](voe::Channel& ch) {
    return ch.StartPlayingFileLocally(stream, format, startPointMs, volumeScaling, stopPointMs,
                                      nullptr);
  });
}

int VoEFileImpl::StopPlayingFileLocally(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopPlayingFileLocally(channel=%d)",
             channel);
  // The result is the channel's own, so a channel with nothing playing gives 0 and not a failure.
  return voe::WithChannel(*_shared, channel, "StopPlayingFileLocally",
                          [](voe::Channel& ch) { return ch.StopPlayingFileLocally(); });
}

// Three outcomes: 1, 0 or -1 for a failed lookup. Callers must compare with 1, because -1 counts
// as true as well.
int VoEFileImpl::IsPlayingFileLocally(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "IsPlayingFileLocally(channel=%d)", channel);
  return voe::WithChannel(*_shared, channel, "IsPlayingFileLocally",
                          [](voe::Channel& ch) { return ch.IsPlayingFileLocally(); });
}

int VoEFileImpl::ScaleLocalFilePlayout(int channel, float scale) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "ScaleLocalFilePlayout(channel=%d, scale=%5.3f)", channel, scale);
  // The scale is passed through without a range check here.
  return voe::WithChannel(*_shared, channel, "ScaleLocalFilePlayout",
                          [&](voe::Channel& ch) { return ch.ScaleLocalFilePlayout(scale); });
}

int VoEFileImpl::StartPlayingFileAsMicrophone(int channel, const char* fileNameUTF8, bool loop,
                                              bool mixWithMicrophone, int format,
                                              float volumeScaling) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartPlayingFileAsMicrophone(channel=%d, fileNameUTF8=%s, loop=%d, "
             "mixWithMicrophone=%d, format=%d, volumeScaling=%5.3f)",
             channel, OrEmpty(fileNameUTF8), loop, mixWithMicrophone, format, volumeScaling);
  // Needed ahead of the branch, because the path for channel -1 goes straight to the mixer and
  // does not pass through WithChannel.
  if (!voe::CheckInitialized(*_shared)) return -1;
  const char* failedText = "StartPlayingFileAsMicrophone() failed to start playing file";
  if (channel == -1) {
    voe::TransmitMixer& mixer = *_shared->transmit_mixer();
    // The mixer takes the volume before the start point, while the channel call further down takes
    // it after. The two zeros are start and stop, meaning the whole file.
    if (mixer.StartPlayingFileAsMicrophone(fileNameUTF8, loop, format, volumeScaling, 0, 0,
                                           nullptr) != 0) {
      // Adds a trace line but no code of its own, so LastError shows what the mixer stored, if it
      // stored one.
      Trace::Add(kLevelError, kModuleVoice, TraceId(), "%s", failedText);
      return -1;
    }
    // Set after a successful start, so a failed one leaves the previous mix flag in force. A
    // second start keeps the running file and returns 0, and therefore gets here and takes the new
    // flag.
    mixer.SetMixWithMicrophone(mixWithMicrophone);
    return 0;
  }
  return voe::WithChannel(*_shared, channel, "StartPlayingFileAsMicrophone",
                          [&](voe::Channel& ch) {
                            // Argument order here is start point, volume, stop point. Keep it
                            // apart from the mixer's order above when adding a parameter.
                            if (ch.StartPlayingFileAsMicrophone(fileNameUTF8, loop, format, 0,
                                                                volumeScaling, 0, nullptr) != 0) {
                              Trace::Add(kLevelError, kModuleVoice, TraceId(), "%s", failedText);
                              return -1;
                            }
                            // The flag belongs to this channel and is separate from the one in the
                            // transmit mixer.
                            ch.SetMixWithMicrophone(mixWithMicrophone);
                            return 0;
                          });
}

// Same flow as the file version, without a loop flag: check Init, choose mixer or channel, start,
// then set the mix flag.
int VoEFileImpl::StartPlayingFileAsMicrophone(int channel, InStream* stream,
                                              bool mixWithMicrophone, int format,
                                              float volumeScaling) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartPlayingFileAsMicrophone(channel=%d, stream, mixWithMicrophone=%d, format=%d, "
             "volumeScaling=%5.3f)",
             channel, mixWithMicrophone, format, volumeScaling);
  if (!voe::CheckInitialized(*_shared)) return -1;
  const char* failedText = "StartPlayingFileAsMicrophone() failed to start playing stream";
  if (channel == -1) {
    voe::TransmitMixer& mixer = *_shared->transmit_mixer();
    // Volume first, then start and stop, as in the mixer's file variant.
    if (mixer.StartPlayingFileAsMicrophone(stream, format, volumeScaling, 0, 0, nullptr) != 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(), "%s", failedText);
      return -1;
    }
    mixer.SetMixWithMicrophone(mixWithMicrophone);
    return 0;
  }
  return voe::WithChannel(*_shared, channel, "StartPlayingFileAsMicrophone",
                          [&](voe::Channel& ch) {
                            if (ch.StartPlayingFileAsMicrophone(stream, format, 0, volumeScaling,
                                                                0, nullptr) != 0) {
                              Trace::Add(kLevelError, kModuleVoice, TraceId(), "%s", failedText);
                              return -1;
                            }
                            // Runs while WithChannel still has the channel at hand, so start and
                            // flag apply to the same channel object.
                            ch.SetMixWithMicrophone(mixWithMicrophone);
                            return 0;
                          });
}

int VoEFileImpl::StopPlayingFileAsMicrophone(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopPlayingFileAsMicrophone(channel=%d)",
             channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // Channel -1 addresses the file the transmit mixer plays. A file started on a single channel has
  // to be stopped with that channel's number.
  if (channel == -1) return _shared->transmit_mixer()->StopPlayingFileAsMicrophone();
  return voe::WithChannel(*_shared, channel, "StopPlayingFileAsMicrophone",
                          [](voe::Channel& ch) { return ch.StopPlayingFileAsMicrophone(); });
}

int VoEFileImpl::IsPlayingFileAsMicrophone(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "IsPlayingFileAsMicrophone(channel=%d)",
             channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // Asks about the mixer's file alone; a file playing as one channel's microphone is not looked
  // for here.
  if (channel == -1) return _shared->transmit_mixer()->IsPlayingFileAsMicrophone();
  return voe::WithChannel(*_shared, channel, "IsPlayingFileAsMicrophone",
                          [](voe::Channel& ch) { return ch.IsPlayingFileAsMicrophone(); });
}

int VoEFileImpl::ScaleFileAsMicrophonePlayout(int channel, float scale) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "ScaleFileAsMicrophonePlayout(channel=%d, scale=%5.3f)", channel, scale);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The volume change goes to the same place as the start did, so the caller must use the channel
  // number of that start.
  if (channel == -1) return _shared->transmit_mixer()->ScaleFileAsMicrophonePlayout(scale);
  return voe::WithChannel(*_shared, channel, "ScaleFileAsMicrophonePlayout",
                          [&](voe::Channel& ch) { return ch.ScaleFileAsMicrophonePlayout(scale); });
}

// `maxSizeBytes` goes into the trace and no further, so it does not limit the recording.
int VoEFileImpl::StartRecordingPlayout(int channel, const char* fileNameUTF8,
                                       CodecInst* compression, int maxSizeBytes) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartRecordingPlayout(channel=%d, fileNameUTF8=%s, compression, maxSizeBytes=%d)",
             channel, OrEmpty(fileNameUTF8), maxSizeBytes);
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (channel == -1) {
    // For -1 it is the output mixer that records, since this is played audio; the microphone
    // operations use the transmit mixer instead.
    return _shared->output_mixer()->StartRecordingPlayout(fileNameUTF8, compression);
  }
  return voe::WithChannel(*_shared, channel, "StartRecordingPlayout", [&](voe::Channel& ch) {
    return ch.StartRecordingPlayout(fileNameUTF8, compression);
  });
}

int VoEFileImpl::StartRecordingPlayout(int channel, OutStream* stream, CodecInst* compression) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartRecordingPlayout(channel=%d, stream, compression)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The caller's stream and codec pointers go on unchanged; a null codec asks for the raw default
  // format.
  if (channel == -1) return _shared->output_mixer()->StartRecordingPlayout(stream, compression);
  return voe::WithChannel(*_shared, channel, "StartRecordingPlayout", [&](voe::Channel& ch) {
    return ch.StartRecordingPlayout(stream, compression);
  });
}

int VoEFileImpl::StopRecordingPlayout(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopRecordingPlayout(channel=%d)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // Stops the recording of the mix. Recordings of single channels are separate and need their own
  // call.
  if (channel == -1) return _shared->output_mixer()->StopRecordingPlayout();
  return voe::WithChannel(*_shared, channel, "StopRecordingPlayout",
                          [](voe::Channel& ch) { return ch.StopRecordingPlayout(); });
}

int VoEFileImpl::StartRecordingMicrophone(const char* fileNameUTF8, CodecInst* compression,
                                          int maxSizeBytes) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartRecordingMicrophone(fileNameUTF8=%s, compression, maxSizeBytes=%d)",
             OrEmpty(fileNameUTF8), maxSizeBytes);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The recorder is set up before the device is started, so it is in place when the first captured
  // audio arrives.
  if (_shared->transmit_mixer()->StartRecordingMicrophone(fileNameUTF8, compression) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "StartRecordingMicrophone() failed to start recording");
    return -1;
  }
  // The device may already run for a sending channel, in which case this step does nothing and
  // gives 0.
  return StartCaptureForRecording();
}

// Differs from the file version in the target and in having no size argument; the capture step is
// shared.
int VoEFileImpl::StartRecordingMicrophone(OutStream* stream, CodecInst* compression) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartRecordingMicrophone(stream, compression)");
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (_shared->transmit_mixer()->StartRecordingMicrophone(stream, compression) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "StartRecordingMicrophone() failed to start recording");
    return -1;
  }
  return StartCaptureForRecording();
}

// Makes sure that microphone audio flows once the transmit mixer has a recording. Both
// StartRecordingMicrophone versions call it last, so its result is theirs.
int VoEFileImpl::StartCaptureForRecording() {
  AudioDeviceModule* device = _shared->audio_device();
  // Nothing to do without a device, with capture running already, or with audio coming from
  // outside. The null test stands first because the next one uses the device.
  if (device == nullptr || device->Recording() || _shared->ext_recording()) return 0;
  // The device has to be initialized for recording before it can be started.
  if (device->InitRecording() != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "StartRecordingMicrophone() failed to initialize recording");
    return -1;
  }
  if (device->StartRecording() != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "StartRecordingMicrophone() failed to start recording");
    return -1;
  }
  return 0;
}

int VoEFileImpl::StopRecordingMicrophone() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopRecordingMicrophone()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  AudioDeviceModule* device = _shared->audio_device();
  // The order of the tests matters, because StopRecording is a call with an effect and stands
  // last: it runs when no channel sends and the device is capturing. With one channel sending, the
  // capture goes on and just the file recording ends.
  if (_shared->NumOfSendingChannels() == 0 && device != nullptr && device->Recording() &&
      device->StopRecording() != 0) {
    _shared->SetLastError(kVeCannotStopRecording, kLevelError,
                          "StopRecordingMicrophone() failed to stop recording");
    return -1;
  }
  // Reached once the capture was stopped or could stay on; the mixer's answer is the result.
  return _shared->transmit_mixer()->StopRecordingMicrophone();
}

int VoEFileImpl::GetFileDuration(const char* fileNameUTF8, int& durationMs, int format) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetFileDuration(fileNameUTF8=%s, format=%d)", OrEmpty(fileNameUTF8), format);
  // A temporary object used for measuring; it belongs to this method and to no channel, hence the
  // id -1.
  MediaFile* file = MediaFile::CreateMediaFile(-1);
  uint32_t duration = 0;
  // A null name is turned into a failed measurement without calling the file object, so it ends in
  // 8005's neighbour group as a bad file, 10016.
  const int32_t measured =
      fileNameUTF8 == nullptr
          ? -1
          : file->FileDurationMs(fileNameUTF8, duration, static_cast<MediaFileFormat>(format),
                                 kPcmRateHz);
  // Destroyed before the result is examined, so the failure return below does not leak it.
  MediaFile::DestroyMediaFile(file);
  if (measured != 0) {
    _shared->SetLastError(kVeBadFile, kLevelError,
                          "GetFileDuration() failed measure file duration");
    return -1;
  }
  // Written on success alone; after a failure the caller's variable keeps its old value.
  durationMs = static_cast<int>(duration);
  return 0;
}

int VoEFileImpl::GetPlaybackPosition(int channel, int& positionMs) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetPlaybackPosition(channel=%d)", channel);
  // Holds the channel until the method returns, so it cannot be deleted while its position is
  // read. The lookup is done here by hand because this operation needs no Init.
  voe::ChannelScoped scoped(_shared->channel_manager(), channel);
  voe::Channel* ch = scoped.Get();
  if (ch == nullptr) {
    _shared->SetLastError(kVeChannelNotValid, kLevelError,
                          "GetPlaybackPosition() failed to locate channel");
    return -1;
  }
  // An error from the channel, such as no local file, is returned as it is, with the code the
  // channel stored.
  return ch->GetLocalPlayoutPosition(positionMs);
}

namespace {

// Writes with the built-in 16 kHz codec, since the compressing flag is false. The first entry is
// also the start of this conversion's error texts.
constexpr VoEFileImpl::Conversion kPcmToWav{"ConvertPCMToWAV", MediaFileFormat::Pcm16kHz,
                                            MediaFileFormat::Wav, false, kAudioFrame,
                                            kCreateAudioFrame};
// The mirror image of the entry above: the formats change places and the raw codec stays.
constexpr VoEFileImpl::Conversion kWavToPcm{"ConvertWAVToPCM", MediaFileFormat::Wav,
                                            MediaFileFormat::Pcm16kHz, false, kAudioFrame,
                                            kAudioFrame};
// The one entry with the compressing flag set, which makes Convert demand the caller's codec and
// record with it.
constexpr VoEFileImpl::Conversion kPcmToCompressed{
    "ConvertPCMToCompressed", MediaFileFormat::Pcm16kHz, MediaFileFormat::Compressed, true,
    kAudioFrame, kAudioFrame};
// No codec is needed from the caller, because the output is raw PCM.
constexpr VoEFileImpl::Conversion kCompressedToPcm{
    "ConvertCompressedToPCM", MediaFileFormat::Compressed, MediaFileFormat::Pcm16kHz, false,
    kCreateAudioFrame, kAudioFrame};

}  // namespace

int VoEFileImpl::ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "ConvertPCMToWAV(fileNameInUTF8=%s, fileNameOutUTF8=%s)",
             OrEmpty(fileNameInUTF8), OrEmpty(fileNameOutUTF8));
  // The two null streams tell Convert to work on file names.
  return Convert(kPcmToWav, fileNameInUTF8, fileNameOutUTF8, nullptr, nullptr, nullptr);
}

int VoEFileImpl::ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "ConvertPCMToWAV(streamIn, streamOut)");
  // Streams go through ConvertStreams, which tests both for null before Convert uses them.
  return ConvertStreams(kPcmToWav, streamIn, streamOut, nullptr);
}

int VoEFileImpl::ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "ConvertWAVToPCM(fileNameInUTF8=%s, fileNameOutUTF8=%s)",
             OrEmpty(fileNameInUTF8), OrEmpty(fileNameOutUTF8));
  // Names are not tested here: Convert treats a null one as a file that cannot be opened and
  // stores 10016.
  return Convert(kWavToPcm, fileNameInUTF8, fileNameOutUTF8, nullptr, nullptr, nullptr);
}

int VoEFileImpl::ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "ConvertWAVToPCM(streamIn, streamOut)");
  return ConvertStreams(kWavToPcm, streamIn, streamOut, nullptr);
}

int VoEFileImpl::ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                                        CodecInst* compression) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "ConvertPCMToCompressed(fileNameInUTF8=%s, fileNameOutUTF8=%s, compression)",
             OrEmpty(fileNameInUTF8), OrEmpty(fileNameOutUTF8));
  // A null compression is passed on and refused in Convert with 8005, for files and streams alike.
  return Convert(kPcmToCompressed, fileNameInUTF8, fileNameOutUTF8, nullptr, nullptr,
                 compression);
}

int VoEFileImpl::ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut,
                                        CodecInst* compression) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "ConvertPCMToCompressed(streamIn, streamOut, compression)");
  // Null streams are refused before a missing compression is noticed, so with both wrong no code
  // is stored.
  return ConvertStreams(kPcmToCompressed, streamIn, streamOut, compression);
}

int VoEFileImpl::ConvertCompressedToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "ConvertCompressedToPCM(fileNameInUTF8=%s, fileNameOutUTF8=%s)",
             OrEmpty(fileNameInUTF8), OrEmpty(fileNameOutUTF8));
  // The compressed input names its own codec as far as the caller is concerned: none is passed in.
  return Convert(kCompressedToPcm, fileNameInUTF8, fileNameOutUTF8, nullptr, nullptr, nullptr);
}

int VoEFileImpl::ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "ConvertCompressedToPCM(streamIn, streamOut)");
  return ConvertStreams(kCompressedToPcm, streamIn, streamOut, nullptr);
}

int VoEFileImpl::ConvertStreams(const Conversion& conversion, InStream* streamIn,
                                OutStream* streamOut, const CodecInst* compression) {
  // Both are tested because Convert decides by `streamIn` alone and then dereferences `streamOut`
  // too. This refusal is traced but stores no code.
  if (streamIn == nullptr || streamOut == nullptr) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "invalid stream handles");
    return -1;
  }
  return Convert(conversion, nullptr, nullptr, streamIn, streamOut, compression);
}

// Runs a whole conversion in the calling thread: open the input, open the output, copy block by
// block, discard both. Exactly one pair is used, the file names or the streams, and the conversion
// entry decides formats and codec.
int VoEFileImpl::Convert(const Conversion& conversion, const char* fileIn, const char* fileOut,
                         InStream* streamIn, OutStream* streamOut, const CodecInst* compression) {
  const std::string name = conversion.name;
  const CodecInst pcmCodec = PcmConversionCodec();
  // Points at the local raw codec unless the conversion compresses; the local lives to the end of
  // the method, so the pointer stays good.
  const CodecInst* recorderCodec = &pcmCodec;
  if (conversion.compressing) {
    // Refused before the player or recorder exists, so this return has nothing to clean up.
    if (compression == nullptr) {
      _shared->SetLastError(kVeInvalidArgument, kLevelError,
                            (name + " needs a compression").c_str());
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "  compression: plname=%s, plfreq=%d, pacsize=%d", compression->plname,
               compression->plfreq, compression->pacsize);
    recorderCodec = compression;
  }
  // A non-null input stream selects the stream calls below for both ends.
  const bool streams = streamIn != nullptr;

  FilePlayer* player =
      FilePlayer::CreateFilePlayer(static_cast<uint32_t>(-1), conversion.readFormat);
  // Starting from -1 lets one test cover three failures: no player was created, no file name was
  // given, or the start itself failed.
  int32_t started = -1;
  if (player != nullptr && streams) {
    // Volume 1.0 leaves the level as it is, and the zero start and stop points take the whole
    // input.
    started = player->StartPlayingFile(*streamIn, 0, 1.0f, 0, 0, nullptr);
  } else if (player != nullptr && fileIn != nullptr) {
    started = player->StartPlayingFile(fileIn, false, 0, 1.0f, 0, 0, nullptr);
  }
  if (started != 0) {
    _shared->SetLastError(kVeBadFile, kLevelError,
                          (name + " failed to create player object").c_str());
    voe::DiscardFilePlayer(player, true);
    return -1;
  }
  // Comes after the input has started, so an input that cannot be opened ends the conversion
  // before an output is begun.
  FileRecorder* recorder =
      FileRecorder::CreateFileRecorder(static_cast<uint32_t>(-1), conversion.writeFormat);
  // Must be reset: it still holds the player's 0, which would let a missing recorder pass as
  // started.
  started = -1;
  if (recorder != nullptr && streams) {
    started = recorder->StartRecording(*streamOut, *recorderCodec, 0, kAmrPackingMode);
  } else if (recorder != nullptr && fileOut != nullptr) {
    started = recorder->StartRecording(fileOut, *recorderCodec, 0, kAmrPackingMode);
  }
  if (started != 0) {
    _shared->SetLastError(kVeBadFile, kLevelError,
                          (name + " failed to create recorder object").c_str());
    // The player is already running at this point, so this path has to discard both objects.
    voe::DiscardFilePlayer(player, true);
    voe::DiscardFileRecorder(recorder, true);
    return -1;
  }

  const std::string frameText = name + " failed during conversion " +
                                (streams ? conversion.streamFrameText : conversion.fileFrameText);
  const std::string writeText = name + " failed during conversion (write frame)";
  AudioFrame frame;
  int16_t block[kBlockSamples];
  // Stays 0 if the loop ends before the first full block, so an empty input converts successfully.
  int result = 0;
  // Kept apart from `result`, which the next block overwrites.
  bool writeFailed = false;
  while (true) {
    int32_t length = 0;
    // A nonzero answer is taken as the end of the input and does not touch `result`, so it is not
    // reported as a failure.
    if (player->Get10msAudioFromFile(block, length, kPcmRateHz) != 0) break;
    // With 400 samples of input, two blocks of 160 are written and the last 80 are left out.
    if (length != kBlockSamples) break;  // a short last block is dropped
    // Wraps the block as mono active speech without a channel; the timestamp is 0 for every block.
    result = frame.UpdateFrame(-1, 0, block, length, kPcmRateHz, AudioFrame::kNormalSpeech,
                               AudioFrame::kVadActive, 1, AudioFrame::kEnergyUnknown);
    if (result != 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(), "%s", frameText.c_str());
      // Unlike a write failure, this ends the loop, and the nonzero result becomes the return
      // value.
      break;
    }
    result = recorder->RecordAudioToFile(frame);
    if (result != 0) {
      // The remaining blocks are still written; the conversion fails all the same.
      Trace::Add(kLevelError, kModuleVoice, TraceId(), "%s", writeText.c_str());
      writeFailed = true;
    }
  }
  // Every way out of the loop is a break, so both objects are discarded here exactly once.
  voe::DiscardFilePlayer(player, true);
  voe::DiscardFileRecorder(recorder, true);
  // If three blocks give 0, -1 and 0 on writing, `result` ends as 0, but the flag still makes the
  // conversion return -1.
  return writeFailed ? -1 : result;
}

}  // namespace tessaromedia
