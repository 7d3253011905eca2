/*
 * Carries out the codec calls of the engine's interface by checking the arguments, finding the
 * channel and letting it do the work, with failures stored as error codes in the shared data. SILK
 * packet sizes are counted differently by callers and by the coding module, so the list and the
 * send and receive codecs are translated on their way through. Setting a send codec reaches beyond
 * its channel: afterwards the channel count of the common near-end processing is fitted to all
 * channels. The iSAC and AMR setters end here without looking at a channel.
 */
#include "voice_engine/main/source/VoECodecImpl.h"

#include <strings.h>

#include <algorithm>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

namespace {

// One SILK packet size in both countings, valid only for the given frequency.
struct SilkSize {
  int32_t plfreq;
  int32_t interfaceSize;
  int32_t moduleSize;
};

// The module's size is 4/3 of the interface's: 240 samples at 12000 Hz become 320, which is 20 ms
// counted at 16000 Hz. SILK at other frequencies has no row and keeps its size.
constexpr SilkSize kSilkSizes[] = {
    {12000, 240, 320}, {12000, 480, 640}, {12000, 720, 960},
    {24000, 480, 640}, {24000, 960, 1280}, {24000, 1440, 1920},
};

// Compares the whole name without regard to case, so "silk" and "SILK" are the same codec.
bool NameIs(const CodecInst& codec, const char* name) {
  return strcasecmp(codec.plname, name) == 0;
}

// Changes only the packet size. The frequency stays as it is, so the same row is found again on
// the way back: 480 at 24000 Hz becomes 640, and 640 at 24000 Hz becomes 480. A size that is not
// in the table passes through unchanged and is left for later checks to judge.
void RewriteSilk(CodecInst& codec, bool toModule) {
  if (!NameIs(codec, "SILK")) return;
  // The frequency has to match too. A SILK packet of 640 samples at 16000 Hz would otherwise come
  // back as 480.
  for (const SilkSize& size : kSilkSizes) {
    const int32_t from = toModule ? size.interfaceSize : size.moduleSize;
    if (codec.plfreq == size.plfreq && codec.pacsize == from) {
      codec.pacsize = toModule ? size.moduleSize : size.interfaceSize;
      return;
    }
  }
}

}  // namespace

// Keeps the pointer without owning it. It must be set before the trace call, since TraceId reads
// the instance id through it.
VoECodecImpl::VoECodecImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoECodecImpl() - ctor");
}

// Still reads the shared data for the trace, so that data has to outlive this object.
VoECodecImpl::~VoECodecImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "~VoECodecImpl() - dtor");
}

// Passes -1 in place of a channel, so the trace lines here carry the engine's id even when the
// call names a channel; the channel number is in the text instead.
int32_t VoECodecImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

void VoECodecImpl::InterfaceToModule(CodecInst& codec) { RewriteSilk(codec, true); }

void VoECodecImpl::ModuleToInterface(CodecInst& codec) { RewriteSilk(codec, false); }

// Always returns -1, so a setter can store its error and leave in one statement.
int VoECodecImpl::Unsupported(const char* text) {
  _shared->SetLastError(kVeFuncNotSupported, kLevelError, text);
  return -1;
}

// The count is one more than the highest index GetCodec accepts.
int VoECodecImpl::NumOfCodecs() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "NumOfCodecs()");
  const uint8_t count = AudioCodingModule::NumberOfCodecs();
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "NumOfCodecs() => %u", count);
  return count;
}

int VoECodecImpl::GetCodec(int index, CodecInst& codec) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetCodec(index=%d, codec=?)", index);
  CodecInst entry;
  // The range is checked before the cast to 8 bits. Without it index 256 would turn into 0 and
  // return the first codec instead of an error.
  if (index < 0 || index > 255 ||
      AudioCodingModule::Codec(static_cast<uint8_t>(index), entry) == -1) {
    _shared->SetLastError(kVeInvalidListNr, kLevelError, "GetCodec() invalid index");
    return -1;
  }
  // The list shows the sizes callers are to use, so an entry can be handed back to SetSendCodec,
  // which translates it again.
  ModuleToInterface(entry);
  // The caller's object is written only here, so it keeps its contents when the index is invalid.
  codec = entry;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetCodec() => plname=%s, pacsize=%d, plfreq=%d, pltype=%d, channels=%d, rate=%d",
             codec.plname, codec.pacsize, codec.plfreq, codec.pltype, codec.channels, codec.rate);
  return 0;
}

// Runs in two stages: the codec is checked and set on its channel, then the near-end processing is
// adjusted to the channels as they now stand. The checks of name, L16 size and channel count come
// before the channel lookup, so their errors win over that of an unknown channel.
int VoECodecImpl::SetSendCodec(int channel, const CodecInst& codec) {
  // The caller's codec is const and is traced with its own sizes, so the translation is done on a
  // copy, and that copy is what the checks and the channel see.
  CodecInst copy = codec;
  InterfaceToModule(copy);
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetSendCodec(channel=%d, codec)", channel);
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "codec: plname=%s, pacsize=%d, plfreq=%d, pltype=%d, channels=%d, rate=%d",
             codec.plname, codec.pacsize, codec.plfreq, codec.pltype, codec.channels, codec.rate);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // L16 packets of 960 samples or more are refused: 959 passes this check, 960 does not.
  if (NameIs(copy, "L16") && copy.pacsize >= 960) {
    _shared->SetLastError(kVeInvalidArgument, kLevelError,
                          "SetSendCodec() invalid L16 packet size");
    return -1;
  }
  // Comfort noise, telephone events and redundancy are payloads that accompany a speech codec and
  // cannot be the send codec themselves. They have entries in payload tables like any codec, so
  // they are turned away by name.
  if (NameIs(copy, "CN") || NameIs(copy, "TELEPHONE-EVENT") || NameIs(copy, "RED")) {
    _shared->SetLastError(kVeInvalidArgument, kLevelError, "SetSendCodec() invalid codec name");
    return -1;
  }
  if (copy.channels != 1 && copy.channels != 2) {
    _shared->SetLastError(kVeInvalidArgument, kLevelError,
                          "SetSendCodec() invalid number of channels");
    return -1;
  }
  const int set = voe::OnChannel(
      *_shared, channel, "SetSendCodec() failed to locate channel", [&](voe::Channel& ch) {
        // Done once the channel is found, so an unknown channel is reported as such even if the
        // codec is invalid too.
        if (!AudioCodingModule::IsCodecValid(copy)) {
          _shared->SetLastError(kVeInvalidArgument, kLevelError, "SetSendCodec() invalid codec");
          return -1;
        }
        if (ch.SetSendCodec(copy) != 0) {
          _shared->SetLastError(kVeCannotSetSendCodec, kLevelError,
                                "SetSendCodec() failed to set send codec");
          return -1;
        }
        return 0;
      });
  // The error is already stored, and the processing stays as it was.
  if (set != 0) return -1;

  // The near-end processing gives as many channels as the widest send codec takes.
  int32_t maxChannels = 1;
  {
    // The inner block ends the walk over the channels before the processing is reconfigured.
    voe::ChannelScoped all(_shared->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* ch = all.First(iterator); ch != nullptr; ch = all.Next(iterator)) {
      CodecInst sendCodec;
      (void)ch->GetSendCodec(sendCodec);
      maxChannels = std::max(maxChannels, sendCodec.channels);
    }
  }
  AudioProcessing* apm = _shared->audio_processing();
  // Without a processing module there is nothing to adjust, and an unchanged count is not set
  // again. The number of input channels is passed back as it was. If the module refuses, the call
  // fails although the channel already has its new codec.
  if (apm != nullptr && apm->num_output_channels() != maxChannels &&
      apm->set_num_channels(apm->num_input_channels(), maxChannels) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError,
                          "Init() failed to set APM channels for the send audio stream");
    return -1;
  }
  return 0;
}

// Reads into a local object and translates it before copying, so the caller sees the size as it
// was given to SetSendCodec, and nothing at all on failure.
int VoECodecImpl::GetSendCodec(int channel, CodecInst& codec) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSendCodec(channel=%d, codec=?)", channel);
  return voe::WithChannel(*_shared, channel, "GetSendCodec", [&](voe::Channel& ch) {
    CodecInst sendCodec;
    if (ch.GetSendCodec(sendCodec) != 0) {
      _shared->SetLastError(kVeCannotGetSendCodec, kLevelError,
                            "GetSendCodec() failed to get send codec");
      return -1;
    }
    ModuleToInterface(sendCodec);
    codec = sendCodec;
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
               "GetSendCodec() => plname=%s, pacsize=%d, plfreq=%d, channels=%d, rate=%d",
               codec.plname, codec.pacsize, codec.plfreq, codec.channels, codec.rate);
    return 0;
  });
}

// Works like GetSendCodec, with its own error code when the channel cannot name a received codec.
// That failure leaves the caller's object untouched.
int VoECodecImpl::GetRecCodec(int channel, CodecInst& codec) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRecCodec(channel=%d, codec=?)", channel);
  return voe::WithChannel(*_shared, channel, "GetRecCodec", [&](voe::Channel& ch) {
    CodecInst recCodec;
    if (ch.GetRecCodec(recCodec) != 0) {
      _shared->SetLastError(kVeCannotGetRecCodec, kLevelError,
                            "GetRecCodec() failed to get received codec");
      return -1;
    }
    ModuleToInterface(recCodec);
    codec = recCodec;
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
               "GetRecCodec() => plname=%s, pacsize=%d, plfreq=%d, channels=%d, rate=%d",
               codec.plname, codec.pacsize, codec.plfreq, codec.channels, codec.rate);
    return 0;
  });
}

// Fails before any check of the engine or the channel, so the error is the same for every
// argument.
int VoECodecImpl::SetISACInitTargetRate(int channel, int rateBps, bool useFixedFrameSize) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetISACInitTargetRate(channel=%d, rateBps=%d, useFixedFrameSize=%d)", channel,
             rateBps, useFixedFrameSize);
  return Unsupported("SetISACInitTargetRate() iSAC codec is not supported");
}

int VoECodecImpl::SetISACMaxRate(int channel, int rateBps) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetISACMaxRate(channel=%d, rateBps=%d)",
             channel, rateBps);
  return Unsupported("SetISACMaxRate() iSAC codec is not supported");
}

int VoECodecImpl::SetISACMaxPayloadSize(int channel, int sizeBytes) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetISACMaxPayloadSize(channel=%d, sizeBytes=%d)", channel, sizeBytes);
  return Unsupported("SetISACMaxPayloadSize() iSAC codec is not supported");
}

// The codec goes to the channel as the caller gave it, without the SILK translation that
// SetSendCodec makes. The channel's result is returned as it is, and no error code is added here
// if it refuses.
int VoECodecImpl::SetRecPayloadType(int channel, const CodecInst& codec) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetRecPayloadType(channel=%d, codec)",
             channel);
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "codec: plname=%s, plfreq=%d, pltype=%d, channels=%u, pacsize=%d, rate=%d",
             codec.plname, codec.plfreq, codec.pltype, codec.channels, codec.pacsize, codec.rate);
  return voe::WithChannel(*_shared, channel, "SetRecPayloadType",
                          [&](voe::Channel& ch) { return ch.SetRecPayloadType(codec); });
}

// The channel works directly on the caller's object, with no local copy in between, so what it
// holds after a failure is up to the channel.
int VoECodecImpl::GetRecPayloadType(int channel, CodecInst& codec) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRecPayloadType(channel=%d, codec)",
             channel);
  return voe::WithChannel(*_shared, channel, "GetRecPayloadType",
                          [&](voe::Channel& ch) { return ch.GetRecPayloadType(codec); });
}

int VoECodecImpl::SetSendCNPayloadType(int channel, int type, int frequency) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetSendCNPayloadType(channel=%d, type=%d, frequency=%d)", channel, type, frequency);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The range 96 to 127 is the one RTP leaves for dynamic payload types; 127 is also the largest
  // value its 7-bit field can hold.
  if (type < 96 || type > 127) {
    _shared->SetLastError(kVeInvalidPlType, kLevelError,
                          "SetSendCNPayloadType() invalid payload type");
    return -1;
  }
  // 8000 Hz is refused as well: comfort noise at that rate has the static payload type 13 in the
  // RTP audio profile.
  if (frequency != 16000 && frequency != 32000) {
    _shared->SetLastError(kVeInvalidPlFrequency, kLevelError,
                          "SetSendCNPayloadType() invalid payload frequency");
    return -1;
  }
  return voe::OnChannel(*_shared, channel, "SetSendCNPayloadType() failed to locate channel",
                        [&](voe::Channel& ch) {
                          // This check needs the channel itself, so it comes last. Refusing it
                          // while sending keeps the type from changing within a running stream.
                          if (ch.Sending()) {
                            _shared->SetLastError(
                                kVeSending, kLevelError,
                                "SetSendCNPayloadType unable so set payload type while sending");
                            return -1;
                          }
                          return ch.SetSendCNPayloadType(type, frequency);
                        });
}

int VoECodecImpl::SetVADStatus(int channel, bool enable, int mode, bool disableDTX) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetVADStatus(channel=%i, enable=%i, mode=%i, disableDTX=%i)", channel, enable, mode,
             disableDTX);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // An unknown mode is not an error: 7 and -1 both become 0, and the call goes on. The DTX flag is
  // handed over as given, leaving its combination with VAD to the channel.
  const int vadMode = mode >= 0 && mode <= 3 ? mode : 0;
  return voe::OnChannel(*_shared, channel, "SetVADStatus failed to locate channel",
                        [&](voe::Channel& ch) {
                          return ch.SetVADStatus(enable, vadMode, disableDTX);
                        });
}

int VoECodecImpl::GetVADStatus(int channel, bool& enabled, int& mode, bool& disabledDTX) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetVADStatus(channel=%i)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  return voe::OnChannel(*_shared, channel, "GetVADStatus failed to locate channel",
                        [&](voe::Channel& ch) {
                          // The mode goes through a local value and is stored only on success. The
                          // two flags are passed straight to the channel, so callers should not
                          // rely on them after a failure.
                          int32_t vadMode = 0;
                          if (ch.GetVADStatus(enabled, vadMode, disabledDTX) != 0) {
                            _shared->SetLastError(kVeInvalidOperation, kLevelError,
                                                  "GetVADStatus failed to get VAD mode");
                            return -1;
                          }
                          mode = vadMode;
                          return 0;
                        });
}

// The four AMR setters trace their arguments and then fail alike. They differ only in the stored
// text, which names the function that was called.
int VoECodecImpl::SetAMREncFormat(int channel, int mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetAMREncFormat(channel=%i, mode=%i)",
             channel, mode);
  return Unsupported("SetAMREncFormat() AMR codec is not supported");
}

int VoECodecImpl::SetAMRDecFormat(int channel, int mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetAMRDecFormat(channel=%i, mode=%i)",
             channel, mode);
  return Unsupported("SetAMRDecFormat() AMR codec is not supported");
}

int VoECodecImpl::SetAMRWbEncFormat(int channel, int mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetAMRWbEncFormat(channel=%i, mode=%i)",
             channel, mode);
  return Unsupported("SetAMRWbEncFormat() AMR-wb codec is not supported");
}

// The channel number is used for the trace alone, so even a channel that does not exist gives the
// unsupported error and not one about the channel.
int VoECodecImpl::SetAMRWbDecFormat(int channel, int mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetAMRWbDecFormat(channel=%i, mode=%i)",
             channel, mode);
  return Unsupported("SetAMRWbDecFormat() AMR-wb codec is not supported");
}

}  // namespace tessaromedia
