/*
 * Carries out the RTP/RTCP calls of the engine's public interface by handing each to a channel,
 * its encoder or the channel manager. An operation traces its arguments first and then usually
 * enters OnChannel, which keeps the manager's scoped reader alive while a lambda works on the
 * channel it found. The lambda's value becomes the API result, with Refused turning a module's
 * nonzero answer into -1 plus a last error in the shared data. The three loss-protection setters
 * end in ProtectionChanged, which reaches the encoder through the same reader.
 * GetEstimatedSendBandwidth and SetRembStatus bypass OnChannel, because they need the encoder and
 * the manager itself.
 */
#include "video_engine/source/ViERTP_RTCPImpl.h"

#include <algorithm>
#include <cstdint>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEEncoder.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

namespace {
// Maps by name, so the two enums need not share numbers. There is no default case: a value cast
// from outside the enum, such as 7, falls through to false with `method` untouched, and
// SetRTCPStatus then fails without calling the channel's setter.
bool ViERTCPModeToRTCPMethod(ViERTCPMode mode, RTCPMethod& method) {
  switch (mode) {
    case kViERtcpOff:
      method = kRtcpOff;
      return true;
    case kViERtcpCompound:
      method = kRtcpCompound;
      return true;
    case kViERtcpNonCompound:
      method = kRtcpNonCompound;
      return true;
  }
  return false;
}

// The inverse of ViERTCPModeToRTCPMethod; a new mode needs a case in both. `mode` is written only
// on a match, so GetRTCPStatus leaves the caller's variable alone when it fails.
bool RTCPMethodToViERTCPMode(RTCPMethod method, ViERTCPMode& mode) {
  switch (method) {
    case kRtcpOff:
      mode = kViERtcpOff;
      return true;
    case kRtcpCompound:
      mode = kViERtcpCompound;
      return true;
    case kRtcpNonCompound:
      mode = kViERtcpNonCompound;
      return true;
  }
  return false;
}

// The default (0) and FIR over RTP (2) both become kKeyFrameReqFirRtp, so the channel cannot tell
// which one the caller chose. A value outside the enum returns false and leaves `module` as it
// was.
bool APIRequestToModuleRequest(ViEKeyFrameRequestMethod api, KeyFrameRequestMethod& module) {
  switch (api) {
    case kViEKeyFrameRequestDefault:
    case kViEKeyFrameRequestFirRtp:
      module = kKeyFrameReqFirRtp;
      return true;
    case kViEKeyFrameRequestPli:
      module = kKeyFrameReqPliRtcp;
      return true;
    case kViEKeyFrameRequestFirRtcp:
      module = kKeyFrameReqFirRtcp;
      return true;
  }
  return false;
}

// The channel carries the keep-alive interval in 16 bits of milliseconds; a longer interval
// becomes the largest one, which the RTP module refuses like any above 60 s, instead of wrapping
// to a short one.
uint16_t KeepAliveMilliseconds(unsigned int seconds) {
  // Widened before multiplying, because the product can exceed 32 bits: 4294968 s would wrap to
  // 704 ms and look like a valid short interval.
  const uint64_t ms = static_cast<uint64_t>(seconds) * 1000;
  // 60 s gives 60000 and 65 s gives 65000, both unchanged; 66 s gives 66000 and is capped to
  // 65535, where a bare cast would give 464. The template argument is spelled out because the two
  // operands differ in type.
  return static_cast<uint16_t>(std::min<uint64_t>(ms, UINT16_MAX));
}
}  // namespace

// The strings are the base class's texts for Release(), and the last argument makes one release
// too many set the last error, as the interface promises. The body reads the instance id at once,
// so `shared_data` must not be null.
ViERTP_RTCPImpl::ViERTP_RTCPImpl(ViESharedData* shared_data)
    : ViEPartImpl(shared_data,
                  {"ViERTP_RTCP::Release()", "ViERTP_RTCP release too many times",
                   "ViERTP_RTCP reference count: %d"},
                  /*release_sets_error=*/true) {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViERTP_RTCPImpl::ViERTP_RTCPImpl() Ctor");
}

// Still reads the instance id for the trace, so the shared data must outlive this object.
ViERTP_RTCPImpl::~ViERTP_RTCPImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViERTP_RTCPImpl::~ViERTP_RTCPImpl() Dtor");
}

// Serves the operations whose trace needs only the function and channel; those with more inputs to
// log call Trace::Add themselves.
void ViERTP_RTCPImpl::TraceApi(const char* function, int video_channel) const {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d)", function, video_channel);
}

// `text` is itself the format string: it takes the function as %s first and the channel as %d
// second, in that order. It may stop after %s, as in GetRTCPStatus, since surplus printf arguments
// are ignored. It does not set the last error; callers do that themselves.
void ViERTP_RTCPImpl::TraceError(int video_channel, const char* text,
                                 const char* function) const {
  Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel), text,
             function, video_channel);
}

// The module's own number is dropped, so -1 and 5 both come out as -1. Success leaves an earlier
// last error in place, so that error describes a call only after the call has returned -1. Callers
// also write Refused(-1, code) as a short way to fail.
int ViERTP_RTCPImpl::Refused(int result, int code) const {
  if (result == 0) return 0;
  shared_data_->SetLastError(code);
  return -1;
}

// Defined here and only declared in the header, which works because its callers are all in this
// file. The lambdas capture by reference; that holds because `use` runs before OnChannel returns
// and is not kept.
template <class Use>
int ViERTP_RTCPImpl::OnChannel(int video_channel, const char* function, Use use,
                               const char* missing) {
  // Must stay alive until `use` has returned: the channel pointer below is looked up under this
  // hold, and a narrower scope would leave the lambda working on a channel no longer held.
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = cs.Channel(video_channel);
  if (channel == nullptr) {
    TraceError(video_channel, missing, function);
    shared_data_->SetLastError(kViERtpRtcpInvalidChannelId);
    return -1;
  }
  // The reader goes along so that a lambda can look up the encoder under the same hold instead of
  // taking another. Most lambdas ignore it, hence their unnamed `auto&`.
  return use(*channel, cs);
}

// Takes the outcome of a channel setter that has already run, since the argument is evaluated
// before this body starts. The order matters: the encoder may be updated only once the channel has
// its new setting.
int ViERTP_RTCPImpl::ProtectionChanged(int result, const ViEChannelManagerScoped& cs,
                                       int video_channel, const char* function) {
  if (result != 0) {
    TraceError(video_channel, "%s: failed for channel %d", function);
    shared_data_->SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  // Reached only after the channel accepted the change, so a -1 from a missing encoder does not
  // mean that the channel refused the setting.
  ViEEncoder* encoder = cs.Encoder(video_channel);
  if (encoder == nullptr) {
    TraceError(video_channel, "%s: Could not get encoder for channel %d", function);
    shared_data_->SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  // Gets no arguments: the new NACK or FEC choice is not passed on here, so a setter that skipped
  // this call would change the channel without telling the encoder.
  encoder->UpdateProtectionMethod();
  return 0;
}

// `usage` and `simulcast_idx` are not range-checked here; whatever the channel refuses comes back
// as -1 with kViERtpRtcpUnknownError.
int ViERTP_RTCPImpl::SetLocalSSRC(int video_channel, unsigned int SSRC, int usage,
                                  unsigned char simulcast_idx) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, SSRC: %d)", "SetLocalSSRC", video_channel, SSRC);
  return OnChannel(video_channel, "SetLocalSSRC", [&](ViEChannel& channel, auto&) {
    return Refused(channel.SetSSRC(SSRC, usage, simulcast_idx), kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::GetLocalSSRC(int video_channel, unsigned int& SSRC) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, SSRC: %d)", "GetLocalSSRC", video_channel, SSRC);
  return OnChannel(video_channel, "GetLocalSSRC", [&](ViEChannel& channel, auto&) {
    // The channel fills a local, which is copied out only on success, so a failed call leaves the
    // caller's SSRC as it was. GetRemoteSSRC works the same way.
    uint32_t ssrc = 0;
    const int result = Refused(channel.GetLocalSSRC(ssrc), kViERtpRtcpUnknownError);
    if (result == 0) SSRC = ssrc;
    return result;
  });
}

int ViERTP_RTCPImpl::SetRemoteSSRCType(int video_channel, int usage, unsigned int SSRC) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, usage:%d SSRC: 0x%x)", "SetRemoteSSRCType", video_channel, usage,
             SSRC);
  return OnChannel(video_channel, "SetRemoteSSRCType", [&](ViEChannel& channel, auto&) {
    return Refused(channel.SetRemoteSSRCType(usage, SSRC), kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::GetRemoteSSRC(int video_channel, unsigned int& SSRC) {
  TraceApi("GetRemoteSSRC", video_channel);
  return OnChannel(video_channel, "GetRemoteSSRC", [&](ViEChannel& channel, auto&) {
    uint32_t ssrc = 0;
    const int result = Refused(channel.GetRemoteSSRC(ssrc), kViERtpRtcpUnknownError);
    if (result == 0) SSRC = ssrc;
    return result;
  });
}

int ViERTP_RTCPImpl::GetRemoteCSRCs(int video_channel, unsigned int CSRCs[15]) {
  TraceApi("GetRemoteCSRCs", video_channel);
  return OnChannel(video_channel, "GetRemoteCSRCs", [&](ViEChannel& channel, auto&) {
    // Zeroed first, so entries the channel does not fill reach the caller as 0.
    uint32_t csrcs[kRtpCsrcSize] = {};
    const int result = Refused(channel.GetRemoteCSRC(csrcs), kViERtpRtcpUnknownError);
    // Copies all kRtpCsrcSize entries, however many are in use. The array parameter is really a
    // plain pointer, so the compiler does not check that the caller has room for them.
    if (result == 0) std::copy(csrcs, csrcs + kRtpCsrcSize, CSRCs);
    return result;
  });
}

int ViERTP_RTCPImpl::SetStartSequenceNumber(int video_channel, unsigned short sequence_number) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, sequence_number: %u)", "SetStartSequenceNumber", video_channel,
             sequence_number);
  return OnChannel(video_channel, "SetStartSequenceNumber", [&](ViEChannel& channel, auto&) {
    // A start value makes sense only before the first packet; a jump in a running stream would
    // look like loss or reordering to the receiver. The check and the setter run under one hold on
    // the channel manager.
    if (channel.Sending()) {
      TraceError(video_channel, "%s: Channel %d already sending.", "SetStartSequenceNumber");
      shared_data_->SetLastError(kViERtpRtcpAlreadySending);
      return -1;
    }
    return Refused(channel.SetStartSequenceNumber(sequence_number), kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::SetRTCPStatus(int video_channel, ViERTCPMode rtcp_mode) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, mode: %d)", "SetRTCPStatus", video_channel, rtcp_mode);
  return OnChannel(video_channel, "SetRTCPStatus", [&](ViEChannel& channel, auto&) {
    RTCPMethod method = kRtcpOff;
    // Translated inside the lambda, so a missing channel is reported ahead of a bad mode when both
    // apply.
    if (!ViERTCPModeToRTCPMethod(rtcp_mode, method)) return Refused(-1, kViERtpRtcpUnknownError);
    return Refused(channel.SetRTCPMode(method), kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::GetRTCPStatus(int video_channel, ViERTCPMode& rtcp_mode) {
  TraceApi("GetRTCPStatus", video_channel);
  return OnChannel(video_channel, "GetRTCPStatus", [&](ViEChannel& channel, auto&) {
    RTCPMethod method = kRtcpOff;
    // Short-circuits: the conversion runs only after the channel has answered, and either failure
    // gives the same trace and error.
    if (channel.GetRTCPMode(method) != 0 || !RTCPMethodToViERTCPMode(method, rtcp_mode)) {
      TraceError(video_channel, "%s: could not get current RTCP mode", "GetRTCPStatus");
      return Refused(-1, kViERtpRtcpUnknownError);
    }
    return 0;
  });
}

// A null name is replaced by "" for the trace alone, since %s needs a valid string; the channel
// still receives the original pointer.
int ViERTP_RTCPImpl::SetRTCPCName(int video_channel, const char rtcp_cname[256]) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, name: %s)", "SetRTCPCName", video_channel,
             rtcp_cname ? rtcp_cname : "");
  return OnChannel(video_channel, "SetRTCPCName", [&](ViEChannel& channel, auto&) {
    // The CNAME is how receivers tie a source's streams together, so it has to be set before
    // sending starts.
    if (channel.Sending()) {
      TraceError(video_channel, "%s: Channel %d already sending.", "SetRTCPCName");
      shared_data_->SetLastError(kViERtpRtcpAlreadySending);
      return -1;
    }
    return Refused(channel.SetRTCPCName(rtcp_cname), kViERtpRtcpUnknownError);
  });
}

// The caller's buffer goes straight to the channel. The 256 in the signature is not enforced by
// the language, so the caller must really provide that much; the same holds for
// GetRemoteRTCPCName.
int ViERTP_RTCPImpl::GetRTCPCName(int video_channel, char rtcp_cname[256]) {
  TraceApi("GetRTCPCName", video_channel);
  return OnChannel(video_channel, "GetRTCPCName", [&](ViEChannel& channel, auto&) {
    return Refused(channel.GetRTCPCName(rtcp_cname), kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::GetRemoteRTCPCName(int video_channel, char rtcp_cname[256]) {
  TraceApi("GetRemoteRTCPCName", video_channel);
  return OnChannel(video_channel, "GetRemoteRTCPCName", [&](ViEChannel& channel, auto&) {
    return Refused(channel.GetRemoteRTCPCName(rtcp_cname), kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::SendApplicationDefinedRTCPPacket(int video_channel, unsigned char sub_type,
                                                      unsigned int name, const char* data,
                                                      unsigned short data_length_in_bytes) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, sub_type: %c, name: %d, data: x, length: %u)",
             "SendApplicationDefinedRTCPPacket", video_channel, sub_type, name,
             data_length_in_bytes);
  return OnChannel(
      video_channel, "SendApplicationDefinedRTCPPacket", [&](ViEChannel& channel, auto&) {
        // Checked before the RTCP mode, so a channel that is idle and also has RTCP off reports
        // kViERtpRtcpNotSending.
        if (!channel.Sending()) {
          TraceError(video_channel, "%s: Channel %d not sending",
                     "SendApplicationDefinedRTCPPacket");
          shared_data_->SetLastError(kViERtpRtcpNotSending);
          return -1;
        }
        RTCPMethod method = kRtcpOff;
        // A mode that cannot be read counts as RTCP being off, so nothing is sent on an unknown
        // mode.
        if (channel.GetRTCPMode(method) != 0 || method == kRtcpOff) {
          TraceError(video_channel, "%s: RTCP disabled on channel %d.",
                     "SendApplicationDefinedRTCPPacket");
          shared_data_->SetLastError(kViERtpRtcpRtcpDisabled);
          return -1;
        }
        // Neither `sub_type`, `data` nor the length is checked here. An RTCP application packet
        // has a 5-bit subtype and carries its data in whole 32-bit words, so 8 bytes fit the
        // format and 6 do not.
        return Refused(channel.SendApplicationDefinedRTCPPacket(
                           sub_type, name, reinterpret_cast<const uint8_t*>(data),
                           data_length_in_bytes),
                       kViERtpRtcpUnknownError);
      });
}

int ViERTP_RTCPImpl::SetNACKStatus(int video_channel, bool enable) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, enable: %d)", "SetNACKStatus", video_channel, enable);
  return OnChannel(video_channel, "SetNACKStatus", [&](ViEChannel& channel, auto& cs) {
    // The channel setter runs first, as the argument, and only its result enters
    // ProtectionChanged, which then updates the encoder. The FEC and hybrid setters follow the
    // same order.
    return ProtectionChanged(channel.SetNACKStatus(enable), cs, video_channel, "SetNACKStatus");
  });
}

int ViERTP_RTCPImpl::SetFECStatus(int video_channel, bool enable, unsigned char payload_typeRED,
                                  unsigned char payload_typeFEC) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, enable: %d, payload_typeRED: %u, payloadTypeFEC: %u)",
             "SetFECStatus", video_channel, enable, payload_typeRED, payload_typeFEC);
  return OnChannel(video_channel, "SetFECStatus", [&](ViEChannel& channel, auto& cs) {
    // The payload types are passed on even when `enable` is false; this layer does not check them
    // or compare them with each other.
    return ProtectionChanged(channel.SetFECStatus(enable, payload_typeRED, payload_typeFEC), cs,
                             video_channel, "SetFECStatus");
  });
}

int ViERTP_RTCPImpl::SetHybridNACKFECStatus(int video_channel, bool enable,
                                            unsigned char payload_typeRED,
                                            unsigned char payload_typeFEC) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, enable: %d, payload_typeRED: %u, payloadTypeFEC: %u)",
             "SetHybridNACKFECStatus", video_channel, enable, payload_typeRED, payload_typeFEC);
  return OnChannel(video_channel, "SetHybridNACKFECStatus", [&](ViEChannel& channel, auto& cs) {
    return ProtectionChanged(
        channel.SetHybridNACKFECStatus(enable, payload_typeRED, payload_typeFEC), cs,
        video_channel, "SetHybridNACKFECStatus");
  });
}

int ViERTP_RTCPImpl::SetKeyFrameRequestMethod(int video_channel,
                                              ViEKeyFrameRequestMethod method) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, method: %d)", "SetKeyFrameRequestMethod", video_channel, method);
  return OnChannel(video_channel, "SetKeyFrameRequestMethod", [&](ViEChannel& channel, auto&) {
    // The initial value only gives the variable a defined state; a failed conversion returns
    // before it could reach the channel.
    KeyFrameRequestMethod module_method = kKeyFrameReqFirRtp;
    if (!APIRequestToModuleRequest(method, module_method)) {
      return Refused(-1, kViERtpRtcpUnknownError);
    }
    return Refused(channel.SetKeyFrameRequestMethod(module_method), kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::RequestKeyFrame(int video_channel) {
  TraceApi("RequestKeyFrame", video_channel);
  return OnChannel(video_channel, "RequestKeyFrame", [&](ViEChannel& channel, auto&) {
    return Refused(channel.RequestKeyFrame(), kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::SetTMMBRStatus(int video_channel, bool enable) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, enable: %d)", "SetTMMBRStatus", video_channel, enable);
  return OnChannel(video_channel, "SetTMMBRStatus", [&](ViEChannel& channel, auto&) {
    return Refused(channel.EnableTMMBR(enable), kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::SetRembStatus(int video_channel, bool sender, bool receiver) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "ViERTP_RTCPImpl::SetRembStatus(%d, %d, %d)", video_channel, sender, receiver);
  // The manager answers true for success, the reverse of the modules' 0, so Refused would not fit:
  // it would read true as 1 and return -1. The roles concern a group of channels, which is why no
  // single channel is looked up.
  return shared_data_->channel_manager()->SetRembStatus(video_channel, sender, receiver) ? 0 : -1;
}

int ViERTP_RTCPImpl::GetReceivedRTCPStatistics(int video_channel, unsigned short& fraction_lost,
                                               unsigned int& cumulative_lost,
                                               unsigned int& extended_max, unsigned int& jitter,
                                               int& rtt_ms) {
  TraceApi("GetReceivedRTCPStatistics", video_channel);
  return OnChannel(video_channel, "GetReceivedRTCPStatistics", [&](ViEChannel& channel, auto&) {
    // Only the round-trip time goes through a local; the other four outputs are bound directly to
    // the caller's variables, so the channel writes them itself.
    int32_t rtt = 0;
    const int result =
        Refused(channel.GetReceivedRtcpStatistics(fraction_lost, cumulative_lost, extended_max,
                                                  jitter, rtt),
                kViERtpRtcpUnknownError);
    // Copied whatever the result, so `rtt_ms` is overwritten after a -1 too, with 0 if the channel
    // left `rtt` alone.
    rtt_ms = rtt;
    return result;
  });
}

// The counterpart of GetReceivedRTCPStatistics, differing only in the channel method asked;
// outputs and errors are handled alike.
int ViERTP_RTCPImpl::GetSentRTCPStatistics(int video_channel, unsigned short& fraction_lost,
                                           unsigned int& cumulative_lost,
                                           unsigned int& extended_max, unsigned int& jitter,
                                           int& rtt_ms) {
  TraceApi("GetSentRTCPStatistics", video_channel);
  return OnChannel(video_channel, "GetSentRTCPStatistics", [&](ViEChannel& channel, auto&) {
    int32_t rtt = 0;
    const int result = Refused(
        channel.GetSendRtcpStatistics(fraction_lost, cumulative_lost, extended_max, jitter, rtt),
        kViERtpRtcpUnknownError);
    rtt_ms = rtt;
    return result;
  });
}

int ViERTP_RTCPImpl::GetRTPStatistics(int video_channel, unsigned int& bytes_sent,
                                      unsigned int& packets_sent, unsigned int& bytes_received,
                                      unsigned int& packets_received) {
  TraceApi("GetRTPStatistics", video_channel);
  return OnChannel(video_channel, "GetRTPStatistics", [&](ViEChannel& channel, auto&) {
    return Refused(
        channel.GetRtpStatistics(bytes_sent, packets_sent, bytes_received, packets_received),
        kViERtpRtcpUnknownError);
  });
}

int ViERTP_RTCPImpl::GetBandwidthUsage(int video_channel, unsigned int& total_bitrate_sent,
                                       unsigned int& video_bitrate_sent,
                                       unsigned int& fec_bitrate_sent,
                                       unsigned int& nackBitrateSent) {
  TraceApi("GetBandwidthUsage", video_channel);
  return OnChannel(video_channel, "GetBandwidthUsage", [&](ViEChannel& channel, auto&) {
    // Not wrapped in Refused, so this call never sets a last error once the channel is found.
    channel.GetBandwidthUsage(total_bitrate_sent, video_bitrate_sent, fec_bitrate_sent,
                              nackBitrateSent);
    return 0;
  });
}

int ViERTP_RTCPImpl::GetEstimatedSendBandwidth(int video_channel,
                                               unsigned int* estimated_bandwidth) {
  TraceApi("GetEstimatedSendBandwidth", video_channel);
  // Repeats OnChannel's pattern for an encoder: the reader must live until the encoder has
  // answered. A missing encoder is reported here as kViERtpRtcpInvalidChannelId, while
  // ProtectionChanged reports the same miss as kViERtpRtcpUnknownError.
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEEncoder* encoder = cs.Encoder(video_channel);
  if (encoder == nullptr) {
    TraceError(video_channel, "%s: Could not get encoder for channel %d",
               "GetEstimatedSendBandwidth");
    shared_data_->SetLastError(kViERtpRtcpInvalidChannelId);
    return -1;
  }
  // Returned without Refused, so a nonzero value reaches the caller unchanged and no last error is
  // set here.
  return encoder->EstimatedSendBandwidth(estimated_bandwidth);
}

int ViERTP_RTCPImpl::GetEstimatedReceiveBandwidth(int video_channel,
                                                  unsigned int* estimated_bandwidth) {
  TraceApi("GetEstimatedReceiveBandwidth", video_channel);
  return OnChannel(
      video_channel, "GetEstimatedReceiveBandwidth",
      [&](ViEChannel& channel, auto&) {
        // Passed through like the encoder's answer in GetEstimatedSendBandwidth; only a missing
        // channel sets a last error in this file.
        return channel.GetEstimatedReceiveBandwidth(estimated_bandwidth);
      },
      "%s: Could not get channel %d");
}

int ViERTP_RTCPImpl::SetRTPKeepAliveStatus(int video_channel, bool enable,
                                           char unknown_payload_type,
                                           unsigned int delta_transmit_time_seconds) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, enable: %d, unknownPayloadType: %d, deltaTransmitTimeMS: %ul)",
             "SetRTPKeepAliveStatus", video_channel, enable, unknown_payload_type,
             delta_transmit_time_seconds);
  return OnChannel(
      video_channel, "SetRTPKeepAliveStatus",
      [&](ViEChannel& channel, auto&) {
        // The interval is converted even when disabling. The cast settles the sign, because plain
        // char is signed on some platforms and unsigned on others; RTP payload types, 0 to 127,
        // survive either way.
        return Refused(
            channel.SetKeepAliveStatus(enable, static_cast<int8_t>(unknown_payload_type),
                                       KeepAliveMilliseconds(delta_transmit_time_seconds)),
            kViERtpRtcpUnknownError);
      },
      "%s: Could not get channel %d");
}

int ViERTP_RTCPImpl::GetRTPKeepAliveStatus(int video_channel, bool& enabled,
                                           char& unkown_payload_type,
                                           unsigned int& delta_transmit_time_seconds) {
  TraceApi("GetRTPKeepAliveStatus", video_channel);
  return OnChannel(
      video_channel, "GetRTPKeepAliveStatus",
      [&](ViEChannel& channel, auto&) {
        int8_t payload_type = 0;
        uint16_t interval_ms = 0;
        // `enabled` is bound directly to the caller's variable, while the payload type and
        // interval pass through locals and are copied only on success.
        const int32_t result = channel.GetKeepAliveStatus(enabled, payload_type, interval_ms);
        if (result != 0) {
          shared_data_->SetLastError(kViERtpRtcpUnknownError);
          // Hands back the channel's own nonzero value instead of a fixed -1. The cast keeps both
          // returns of the lambda at int, as its deduced return type requires.
          return static_cast<int>(result);
        }
        unkown_payload_type = static_cast<char>(payload_type);
        // Integer division drops a part second: 5000 ms gives 5, and 1500 ms would give 1.
        // Intervals set through SetRTPKeepAliveStatus are whole seconds, so 1 to 60 read back as
        // they were given.
        delta_transmit_time_seconds = interval_ms / 1000;
        return 0;
      },
      "%s: Could not get channel %d");
}

// As in SetRTCPCName, the "" stands in for a null name only in the trace; the channel gets the
// pointer as the caller passed it.
int ViERTP_RTCPImpl::StartRTPDump(int video_channel, const char file_nameUTF8[1024],
                                  int direction) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, file_name: %s, direction: %d)", "StartRTPDump", video_channel,
             file_nameUTF8 ? file_nameUTF8 : "", direction);
  return OnChannel(video_channel, "StartRTPDump", [&](ViEChannel& channel, auto&) {
    return Refused(channel.StartRTPDump(file_nameUTF8, direction), kViERtpRtcpUnknownError);
  });
}

// Incoming and outgoing dumps are addressed separately, so stopping both takes one call per
// direction.
int ViERTP_RTCPImpl::StopRTPDump(int video_channel, int direction) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, direction: %d)", "StopRTPDump", video_channel, direction);
  return OnChannel(video_channel, "StopRTPDump", [&](ViEChannel& channel, auto&) {
    return Refused(channel.StopRTPDump(direction), kViERtpRtcpUnknownError);
  });
}

// The channel is given the observer's address, not a copy, so the observer must stay alive until
// DeregisterRTPObserver has succeeded. Whatever the channel's reason for refusing, the last error
// says that one is already registered.
int ViERTP_RTCPImpl::RegisterRTPObserver(int video_channel, ViERTPObserver& observer) {
  TraceApi("RegisterRTPObserver", video_channel);
  return OnChannel(video_channel, "RegisterRTPObserver", [&](ViEChannel& channel, auto&) {
    return Refused(channel.RegisterRtpObserver(&observer), kViERtpRtcpObserverAlreadyRegistered);
  });
}

int ViERTP_RTCPImpl::DeregisterRTPObserver(int video_channel) {
  TraceApi("DeregisterRTPObserver", video_channel);
  return OnChannel(video_channel, "DeregisterRTPObserver", [&](ViEChannel& channel, auto&) {
    // Null sent through the registering method means removal; a refusal is therefore reported as
    // no observer being registered.
    return Refused(channel.RegisterRtpObserver(nullptr), kViERtpRtcpObserverNotRegistered);
  });
}

// Separate from the RTP observer: each is registered and removed by its own pair of calls, with
// the same lifetime rule for the object passed in.
int ViERTP_RTCPImpl::RegisterRTCPObserver(int video_channel, ViERTCPObserver& observer) {
  TraceApi("RegisterRTCPObserver", video_channel);
  return OnChannel(video_channel, "RegisterRTCPObserver", [&](ViEChannel& channel, auto&) {
    return Refused(channel.RegisterRtcpObserver(&observer),
                   kViERtpRtcpObserverAlreadyRegistered);
  });
}

int ViERTP_RTCPImpl::DeregisterRTCPObserver(int video_channel) {
  TraceApi("DeregisterRTCPObserver", video_channel);
  return OnChannel(video_channel, "DeregisterRTCPObserver", [&](ViEChannel& channel, auto&) {
    // Uses null for removal, as DeregisterRTPObserver does, and leaves the RTP observer untouched.
    return Refused(channel.RegisterRtcpObserver(nullptr), kViERtpRtcpObserverNotRegistered);
  });
}

}  // namespace tessaromedia
