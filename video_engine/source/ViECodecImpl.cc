/*
 * Carries out the codec calls of the video engine as a thin layer over the channels and encoders
 * that do the work. A channel call traces itself, takes a scoped hold on the channel manager,
 * looks up the channel or encoder by number, hands the request on and turns a refusal into -1,
 * mostly with a last error. The pointers found this way are used only while that hold is in scope.
 * The two calls that set a codec check the record before any lookup. Setting the send codec is the
 * long path: it also involves the input manager, the frame provider and the channels sharing the
 * encoder.
 */
#include "video_engine/source/ViECodecImpl.h"

#include <strings.h>

#include <cstring>
#include <list>

#include "module/interface/VideoCodec.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViECapturer.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEEncoder.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFrameProviderBase.h"
#include "video_engine/source/ViEInputManager.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

namespace {
// In kbit/s, like the bitrates of the codec record. CodecValid compares with less-than, so 30
// passes and 29 is refused.
constexpr uint32_t kMinimumCodecKbit = 30;
// GetCodec writes these two payload types into the protection rows it adds to the codec list.
constexpr uint8_t kRedPayloadType = 96;
constexpr uint8_t kUlpfecPayloadType = 97;

// Logs the common fields for any codec, then a second line for VP8 or H.264 only; RED, ULPFEC and
// I420 give one line. Both setters call it before CodecValid, so a refused record still shows in
// the trace.
void TraceCodecFields(int32_t id, const VideoCodec& codec) {
  Trace::Add(kLevelInfo, kModuleVideo, id,
             "%s: codec: %d, pl_type: %d, width: %d, height: %d, bitrate: %d,maxBr: %d, "
             "min_br: %d, frame_rate: %d",
             "CodecFields", codec.codecType, codec.plType, codec.width, codec.height,
             codec.startBitrate, codec.maxBitrate, codec.minBitrate, codec.maxFramerate);
  if (codec.codecType == kVideoCodecVP8) {
    Trace::Add(kLevelInfo, kModuleVideo, id,
               "pictureLossIndicationOn: %d, feedbackModeOn: %d, complexity: %d, "
               "resilience: %d, numberOfTemporalLayers: %u",
               codec.codecSpecific.VP8.pictureLossIndicationOn,
               codec.codecSpecific.VP8.feedbackModeOn, codec.codecSpecific.VP8.complexity,
               codec.codecSpecific.VP8.resilience, codec.codecSpecific.VP8.numberOfTemporalLayers);
  } else if (codec.codecType == kVideoCodecH264) {
    Trace::Add(kLevelInfo, kModuleVideo, id, "packetization: %d, complexity: %d, level: %u",
               codec.codecSpecific.H264.packetization, codec.codecSpecific.H264.complexity,
               codec.codecSpecific.H264.level);
  }
}

// A record with only a name, a type and a payload type: the RED and FEC rows of the list.
void FillProtectionCodec(VideoCodec& codec, const char* name, VideoCodecType type,
                         uint8_t payload_type) {
  // The reset drops whatever the caller left in the record. It also provides the terminating zero,
  // which strncpy does not write when the name fills all the room it is given.
  codec = VideoCodec{};
  strncpy(codec.plName, name, sizeof(codec.plName) - 1);
  codec.codecType = type;
  codec.plType = payload_type;
}
}  // namespace

// Release is not overridden in this class, so the base supplies it; the strings are the texts
// handed to the base for that purpose.
ViECodecImpl::ViECodecImpl(ViESharedData* shared_data)
    : ViEPartImpl(shared_data,
                  {"ViECodecImpl::Release()", "ViECodec released too many times",
                   "ViECodec reference count: %d"},
                  /*release_sets_error=*/true) {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViECodecImpl::ViECodecImpl() Ctor");
}

// The trace reads the instance id, so the shared data must still exist when this part is
// destroyed.
ViECodecImpl::~ViECodecImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViECodecImpl::~ViECodecImpl() Dtor");
}

// Entry trace for calls that log just the channel number. The two setters, NumberOfCodecs and
// GetCodec write their own, because their arguments differ.
void ViECodecImpl::TraceApi(const char* function, int video_channel) const {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(video_channel: %d)", function, video_channel);
}

// Takes the caller's hold instead of making its own, so the returned pointer stays covered after
// this returns. On null the trace and the last error are already done, and the caller only has to
// return -1.
ViEChannel* ViECodecImpl::FindChannel(const ViEChannelManagerScoped& cs, int video_channel,
                                      const char* function, const char* missing) const {
  ViEChannel* channel = cs.Channel(video_channel);
  if (channel == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
               "%s: %s %d", function, missing, video_channel);
    shared_data_->SetLastError(kViECodecInvalidChannelId);
  }
  return channel;
}

// Works like FindChannel, but for the encoder tied to the channel number. It does not compare the
// encoder's owner with the channel; SetSendCodec needs that check and so does its own lookup.
ViEEncoder* ViECodecImpl::FindEncoder(const ViEChannelManagerScoped& cs, int video_channel,
                                      const char* function, const char* missing) const {
  ViEEncoder* encoder = cs.Encoder(video_channel);
  if (encoder == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
               "%s: %s %d", function, missing, video_channel);
    shared_data_->SetLastError(kViECodecInvalidChannelId);
  }
  return encoder;
}

// Maps the answer of a channel or encoder to the interface's convention. Any nonzero result,
// positive or negative, becomes -1, and its own value is dropped in favour of the error code.
int ViECodecImpl::Refused(int result, int code, int video_channel, const char* function,
                          const char* message) const {
  // Success leaves the last error untouched, so it tells something about a call only after that
  // call gave -1.
  if (result == 0) return 0;
  if (message != nullptr) {
    // The message serves as the format string; the function name is its first argument and the
    // channel number its second.
    Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
               message, function, video_channel);
  }
  shared_data_->SetLastError(code);
  return -1;
}

int ViECodecImpl::NumberOfCodecs() const {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()), "%s",
             "NumberOfCodecs");
  // The two extra rows are RED and ULPFEC, which GetCodec places after the module's own codecs.
  // With two codecs in the module the answer is 4, for the list numbers 0 to 3.
  return VideoCodingModule::NumberOfCodecs() + 2;
}

int ViECodecImpl::GetCodec(unsigned char list_number, VideoCodec& video_codec) const {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
             "%s(list_number: %d, codec_type: %d)", "GetCodec", list_number,
             video_codec.codecType);
  // The module's count is the number of the first protection row. With a count of 2, numbers 0 and
  // 1 come from the module, 2 is red, 3 is ulpfec, and 4 falls through to the module, which
  // refuses it. A row added here needs the same change in NumberOfCodecs.
  const int built_in = VideoCodingModule::NumberOfCodecs();
  if (list_number == built_in) {
    FillProtectionCodec(video_codec, "red", kVideoCodecRED, kRedPayloadType);
  } else if (list_number == built_in + 1) {
    FillProtectionCodec(video_codec, "ulpfec", kVideoCodecULPFEC, kUlpfecPayloadType);
  } else if (VideoCodingModule::Codec(list_number, &video_codec) != 0) {
    Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id()),
               "%s: Could not get codec for list_number: %u", "GetCodec", list_number);
    shared_data_->SetLastError(kViECodecInvalidArgument);
    return -1;
  }
  return 0;
}

// Static, so there is no instance to trace under and the id is -1. It sets no last error either:
// the two setters turn false into kViECodecInvalidCodec.
bool ViECodecImpl::CodecValid(const VideoCodec& video_codec) {
  const char* name = video_codec.plName;
  bool names_match = false;
  switch (video_codec.codecType) {
    case kVideoCodecRED:
      // Case is ignored and only the first three characters count, so "RED" passes as well as the
      // list's "red". ULPFEC follows the same rule over six characters.
      names_match = strncasecmp(name, "red", 3) == 0;
      break;
    case kVideoCodecULPFEC:
      names_match = strncasecmp(name, "ULPFEC", 6) == 0;
      break;
    case kVideoCodecVP8:
      // Compares over the whole array, so the names must be equal: both "VP80" and "vp8" fail.
      names_match = strncmp(name, "VP8", sizeof(video_codec.plName)) == 0;
      break;
    case kVideoCodecH264:
      // Compares four characters with case, so "H264-SVC" passes and "h264" does not. I420 is
      // treated the same way.
      names_match = strncmp(name, "H264", 4) == 0;
      break;
    case kVideoCodecI420:
      names_match = strncmp(name, "I420", 4) == 0;
      break;
    // A type without a case above leaves names_match false and is refused whatever its name.
    default:
      break;
  }
  if (!names_match) {
    Trace::Add(kLevelError, kModuleVideo, -1, "Codec type doesn't match pl_name");
    return false;
  }
  // Protection codecs carry no rates.
  if (video_codec.codecType == kVideoCodecRED || video_codec.codecType == kVideoCodecULPFEC) {
    // Without this early return the rate checks below would refuse the protection rows that
    // GetCodec itself hands out, as those set no rates.
    return true;
  }
  // Zero is refused here and for the minimum below. The maximum is not checked, because
  // SetSendCodec takes a zero there as a request to derive one.
  if (video_codec.startBitrate < kMinimumCodecKbit) {
    Trace::Add(kLevelError, kModuleVideo, -1, "Invalid start_bitrate: %u",
               video_codec.startBitrate);
    return false;
  }
  if (video_codec.minBitrate < kMinimumCodecKbit) {
    Trace::Add(kLevelError, kModuleVideo, -1, "Invalid min_bitrate: %u", video_codec.minBitrate);
    return false;
  }
  return true;
}

// Works in stages: refuse a bad record or channel, complete a copy of the record, then switch the
// encoder and its channels over. Nothing is changed before the pause, so a refusal up to there
// leaves sending as it was.
int ViECodecImpl::SetSendCodec(int video_channel, const VideoCodec& video_codec) {
  const int32_t id = ViEId(shared_data_->instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(video_channel: %d, codec_type: %d)",
             "SetSendCodec", video_channel, video_codec.codecType);
  TraceCodecFields(id, video_codec);
  if (!CodecValid(video_codec)) {
    shared_data_->SetLastError(kViECodecInvalidCodec);
    return -1;
  }
  // Held until the method returns, since the encoder and the channels found through it are used to
  // the end.
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  if (FindChannel(cs, video_channel, "SetSendCodec") == nullptr) return -1;
  ViEEncoder* encoder = cs.Encoder(video_channel);
  // The encoder can belong to another channel: a receive-only channel is created against an
  // existing one and must not change that one's codec. It gets its own error code, so that callers
  // can tell it from an unknown channel.
  if (encoder == nullptr || encoder->Owner() != video_channel) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Receive only channel %d", "SetSendCodec",
               video_channel);
    shared_data_->SetLastError(kViECodecReceiveOnlyChannel);
    return -1;
  }

  // The caller's record is const, so a derived maximum goes into this copy, which is what the
  // encoder and the channels receive.
  VideoCodec codec = video_codec;
  // The derived maximum allows one bit per pixel of each frame, divided down to kbit/s, but is not
  // below the start bitrate. 352x288 at 15 frames gives 1520640 / 1000 = 1520; 176x144 at 5 gives
  // 126, so a start of 150 wins.
  if (codec.maxBitrate == 0) {
    const uint32_t derived =
        static_cast<uint32_t>(codec.width * codec.height * codec.maxFramerate) / 1000;
    codec.maxBitrate = derived > codec.startBitrate ? derived : codec.startBitrate;
    Trace::Add(kLevelInfo, kModuleVideo, id, "%s: New max bitrate set to %d kbps",
               "SetSendCodec", codec.maxBitrate);
  }

  // Has to be read before SetEncoder, or the new codec would be compared with itself. An encoder
  // that cannot report its codec counts as a new stream; a change of rates alone does not.
  VideoCodec current{};
  const bool new_stream = encoder->GetEncoder(current) != 0 ||
                          current.codecType != codec.codecType || current.width != codec.width ||
                          current.height != codec.height;

  // Taken after the channel manager's hold and, as locals are destroyed in reverse order, released
  // before it. It covers the frame provider, which is used again after the loop.
  ViEInputManagerScoped is(*shared_data_->input_manager());
  encoder->Pause();
  // Can be null, so both uses below test it. The capture id test must come before the cast to
  // ViECapturer, because static_cast does not check the real type.
  ViEFrameProviderBase* frame_provider = is.FrameProvider(encoder);
  // A camera that encodes by itself may feed the encoder with the codec.
  const bool camera_encodes = frame_provider != nullptr &&
                              ViEInputManager::IsCaptureId(frame_provider->Id()) &&
                              static_cast<ViECapturer*>(frame_provider)
                                      ->PreEncodeToViEEncoder(codec, *encoder, video_channel) == 0;
  // Reached with camera_encodes false when there is no provider, when it is not a capture device,
  // or when its PreEncodeToViEEncoder gave nonzero.
  if (!camera_encodes && encoder->SetEncoder(codec) != 0) {
    return Refused(-1, kViECodecUnknownError, video_channel, "SetSendCodec",
                   "%s: Could not change encoder for channel %d");
  }
  // Several channels can send from one encoder, so the codec goes to each channel in this list,
  // not only to the one named in the call.
  std::list<ViEChannel*> channels;
  cs.ChannelsUsingViEEncoder(video_channel, &channels);
  for (ViEChannel* channel : channels) {
    if (channel->SetSendCodec(codec, new_stream) != 0) {
      return Refused(-1, kViECodecUnknownError, video_channel, "SetSendCodec",
                     "%s: Could not set send codec for channel %d");
    }
  }
  // Runs after the loop, when the encoder and its channels already have the new codec.
  encoder->UpdateProtectionMethod();
  if (frame_provider != nullptr) frame_provider->FrameCallbackChanged();
  // Delta frames build on earlier pictures, which are of no use after a change of type or size.
  // With only the rates changed, the stream can go on without a key frame.
  if (new_stream) encoder->SendKeyFrame();
  encoder->Restart();
  return 0;
}

// A failure has two sources: a missing encoder sets kViECodecInvalidChannelId, while the encoder's
// own refusal leaves the last error of some earlier call in place.
int ViECodecImpl::GetSendCodec(int video_channel, VideoCodec& video_codec) const {
  TraceApi("GetSendCodec", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder = FindEncoder(cs, video_channel, "GetSendCodec", "No encoder for channel");
  if (encoder == nullptr) return -1;
  return encoder->GetEncoder(video_codec);
}

int ViECodecImpl::SetReceiveCodec(int video_channel, const VideoCodec& video_codec) {
  const int32_t id = ViEId(shared_data_->instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(video_channel: %d, codec_type: %d)",
             "SetReceiveCodec", video_channel, video_codec.codecType);
  TraceCodecFields(id, video_codec);
  if (!CodecValid(video_codec)) {
    shared_data_->SetLastError(kViECodecInvalidCodec);
    return -1;
  }
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, "SetReceiveCodec");
  if (channel == nullptr) return -1;
  // The record goes on as it came: no maximum is derived, and no encoder is looked up, so a
  // receive-only channel is accepted too.
  return Refused(channel->SetReceiveCodec(video_codec), kViECodecUnknownError, video_channel,
                 "SetReceiveCodec", "%s: Could not set receive codec for channel %d");
}

int ViECodecImpl::GetReceiveCodec(int video_channel, VideoCodec& video_codec) const {
  TraceApi("GetReceiveCodec", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, "GetReceiveCodec");
  if (channel == nullptr) return -1;
  // Without a message Refused sets the last error but writes no error trace.
  return Refused(channel->GetReceiveCodec(video_codec), kViECodecUnknownError, video_channel,
                 "GetReceiveCodec");
}

// The array parameter is really a pointer, so the compiler does not enforce the 128; the caller
// must provide that much room.
int ViECodecImpl::GetCodecConfigParameters(int video_channel,
                                           unsigned char config_parameters[128],
                                           unsigned char& config_parameters_size) const {
  TraceApi("GetCodecConfigParameters", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder =
      FindEncoder(cs, video_channel, "GetCodecConfigParameters", "No encoder for channel");
  if (encoder == nullptr) return -1;
  return Refused(encoder->GetCodecConfigParameters(config_parameters, config_parameters_size),
                 kViECodecUnknownError, video_channel, "GetCodecConfigParameters");
}

int ViECodecImpl::SetImageScaleStatus(int video_channel, bool enable) {
  TraceApi("SetImageScaleStatus", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder = FindEncoder(cs, video_channel, "SetImageScaleStatus", "No channel");
  if (encoder == nullptr) return -1;
  // The encoder decides which values it takes; its refusal comes back as kViECodecUnknownError.
  return Refused(encoder->ScaleInputImage(enable), kViECodecUnknownError, video_channel,
                 "SetImageScaleStatus");
}

// Sent frames are counted by the encoder and received ones by the channel, hence the different
// lookups in the two statistics calls.
int ViECodecImpl::GetSendCodecStastistics(int video_channel, unsigned int& key_frames,
                                          unsigned int& delta_frames) const {
  TraceApi("GetSendCodecStastistics", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder =
      FindEncoder(cs, video_channel, "GetSendCodecStastistics", "No send codec for channel");
  if (encoder == nullptr) return -1;
  return Refused(encoder->SendCodecStatistics(key_frames, delta_frames), kViECodecUnknownError,
                 video_channel, "GetSendCodecStastistics");
}

int ViECodecImpl::GetReceiveCodecStastistics(int video_channel, unsigned int& key_frames,
                                             unsigned int& delta_frames) const {
  TraceApi("GetReceiveCodecStastistics", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, "GetReceiveCodecStastistics");
  if (channel == nullptr) return -1;
  return Refused(channel->ReceiveCodecStatistics(key_frames, delta_frames),
                 kViECodecUnknownError, video_channel, "GetReceiveCodecStastistics");
}

int ViECodecImpl::GetCodecTargetBitrate(int video_channel, unsigned int* bitrate) const {
  TraceApi("GetCodecTargetBitrate", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder =
      FindEncoder(cs, video_channel, "GetCodecTargetBitrate", "No send codec for channel");
  if (encoder == nullptr) return -1;
  return encoder->CodecTargetBitrate(bitrate);
}

int ViECodecImpl::GetDiscardedPackets(int video_channel) const {
  TraceApi("GetDiscardedPackets", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, "GetDiscardedPackets");
  if (channel == nullptr) return -1;
  // The count is itself the return value, so Refused cannot be used here: it would turn any
  // nonzero count into -1.
  return static_cast<int>(channel->DiscardedPackets());
}

int ViECodecImpl::SetKeyFrameRequestCallbackStatus(int video_channel, bool enable) {
  TraceApi("SetKeyFrameRequestCallbackStatus", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, "SetKeyFrameRequestCallbackStatus");
  if (channel == nullptr) return -1;
  return Refused(channel->EnableKeyFrameRequestCallback(enable), kViECodecUnknownError,
                 video_channel, "SetKeyFrameRequestCallbackStatus");
}

// The interface gives only_key_frames a default of false, but this override does not, so a call
// through the ViECodecImpl type must pass it.
int ViECodecImpl::SetSignalKeyPacketLossStatus(int video_channel, bool enable,
                                               bool only_key_frames) {
  TraceApi("SetSignalKeyPacketLossStatus", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, "SetSignalKeyPacketLossStatus");
  if (channel == nullptr) return -1;
  return Refused(channel->SetSignalPacketLossStatus(enable, only_key_frames),
                 kViECodecUnknownError, video_channel, "SetSignalKeyPacketLossStatus");
}

// Hands on the observer's address, so the observer must outlive its registration. A second one is
// refused until the first is deregistered.
int ViECodecImpl::RegisterEncoderObserver(int video_channel, ViEEncoderObserver& observer) {
  TraceApi("RegisterEncoderObserver", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder =
      FindEncoder(cs, video_channel, "RegisterEncoderObserver", "No encoder for channel");
  if (encoder == nullptr) return -1;
  return Refused(encoder->RegisterCodecObserver(&observer), kViECodecObserverAlreadyRegistered,
                 video_channel, "RegisterEncoderObserver",
                 "%s: Could not register codec observer at channel");
}

int ViECodecImpl::DeregisterEncoderObserver(int video_channel) {
  TraceApi("DeregisterEncoderObserver", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder =
      FindEncoder(cs, video_channel, "DeregisterEncoderObserver", "No encoder for channel");
  if (encoder == nullptr) return -1;
  // Null stands for removal in the same encoder call that registers. A nonzero answer then means
  // there was nothing to remove, hence the different error code.
  return Refused(encoder->RegisterCodecObserver(nullptr), kViECodecObserverNotRegistered,
                 video_channel, "DeregisterEncoderObserver");
}

// Goes to the channel, not the encoder, because decoding belongs to the receiving side. The
// lifetime rule of RegisterEncoderObserver applies here as well.
int ViECodecImpl::RegisterDecoderObserver(int video_channel, ViEDecoderObserver& observer) {
  TraceApi("RegisterDecoderObserver", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, "RegisterDecoderObserver");
  if (channel == nullptr) return -1;
  return Refused(channel->RegisterCodecObserver(&observer), kViECodecObserverAlreadyRegistered,
                 video_channel, "RegisterDecoderObserver",
                 "%s: Could not register codec observer at channel");
}

int ViECodecImpl::DeregisterDecoderObserver(int video_channel) {
  TraceApi("DeregisterDecoderObserver", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, "DeregisterDecoderObserver");
  if (channel == nullptr) return -1;
  return Refused(channel->RegisterCodecObserver(nullptr), kViECodecObserverNotRegistered,
                 video_channel, "DeregisterDecoderObserver");
}

// Makes the same encoder request as SetSendCodec does for a new stream, but without its owner
// check and without touching the codec.
int ViECodecImpl::SendKeyFrame(int video_channel) {
  TraceApi("SendKeyFrame", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder = FindEncoder(cs, video_channel, "SendKeyFrame", "No channel");
  if (encoder == nullptr) return -1;
  return Refused(encoder->SendKeyFrame(), kViECodecUnknownError, video_channel, "SendKeyFrame");
}

int ViECodecImpl::WaitForFirstKeyFrame(int video_channel, bool wait) {
  TraceApi("WaitForFirstKeyFrame", video_channel);
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, "WaitForFirstKeyFrame");
  if (channel == nullptr) return -1;
  return Refused(channel->WaitForKeyFrame(wait), kViECodecUnknownError, video_channel,
                 "WaitForFirstKeyFrame");
}

}  // namespace tessaromedia
