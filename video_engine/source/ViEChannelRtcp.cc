// Loss protection, RTCP settings and statistics of a video channel.

#include <vector>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEChannel.h"

namespace tessaromedia {

namespace {
// Packets an RTP module is told to keep while NACK is on. ProcessNACKRequest passes it to the
// channel's own module and to the simulcast modules alike, so that a late request finds the same
// depth of history in each.
constexpr uint16_t kNackHistorySize = 400;
constexpr uint16_t kDefaultStoredPackets = 200;
}  // namespace

// Sets the mode on the simulcast modules first and on the channel's own module last. Only the
// result of the channel's own module is returned; those of the simulcast modules are dropped.
int32_t ViEChannel::SetRTCPMode(RTCPMethod rtcp_mode) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: %d", "SetRTCPMode", static_cast<int>(rtcp_mode));
  {
    // Guards the simulcast list. The inner block releases it before the channel's own module is
    // called.
    CriticalSectionScoped lock(rtp_rtcp_cs_.get());
    for (RtpRtcp* module : simulcast_rtp_rtcp_) module->SetRTCPStatus(rtcp_mode);
  }
  return rtp_rtcp_->SetRTCPStatus(rtcp_mode);
}

int32_t ViEChannel::GetRTCPMode(RTCPMethod& rtcp_mode) {
  rtcp_mode = rtp_rtcp_->RTCP();
  return 0;
}

// Switches NACK on its own, without FEC. The coding module goes first: if it refuses, neither FEC
// nor the RTP modules have been touched. The returned value is that of ProcessNACKRequest, the RTP
// half of the switch.
int32_t ViEChannel::SetNACKStatus(bool enable) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(enable: %d)", "SetNACKStatus", enable);
  if (vcm_->SetVideoProtection(kProtectionNack, enable) != VCM_OK) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not set VCM NACK protection: %d",
               "SetNACKStatus", enable);
    return -1;
  }
  // SetFECStatus calls back into this method only when it enables, so with false the two methods
  // cannot recurse into each other.
  if (enable) SetFECStatus(false, 0, 0);
  const int32_t result = ProcessNACKRequest(enable);
  // Runs whether or not the request succeeded, because it derives the resend settings from what
  // the module now holds, not from the argument.
  UpdateFecRetransmission();
  return result;
}

// The RTP half of the NACK switch, shared by SetNACKStatus and SetHybridNACKFECStatus. It leaves
// FEC and the coding module's protection mode to those callers, which is what lets hybrid mode
// keep both. Returns 0 or -1.
int32_t ViEChannel::ProcessNACKRequest(bool enable) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(enable: %d)", "ProcessNACKRequest", enable);
  if (enable) {
    // NACK requests travel in RTCP packets, so with RTCP off none could be sent. The check comes
    // before the first change to a module.
    if (rtp_rtcp_->RTCP() == kRtcpOff) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not enable NACK, RTPC not on ",
                 "ProcessNACKRequest");
      return -1;
    }
    if (rtp_rtcp_->SetNACKStatus(kNackRtcp) != 0) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not set NACK method %d",
                 "ProcessNACKRequest", static_cast<int>(kNackRtcp));
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: Using NACK method %d", "ProcessNACKRequest",
               static_cast<int>(kNackRtcp));
    // A sender can resend only what it has kept, so storing goes on together with NACK.
    rtp_rtcp_->SetStorePacketsStatus(true, kNackHistorySize);
    // From here on the coding module hands its lists of missing sequence numbers to ResendPackets.
    vcm_->RegisterPacketRequestCallback(this);
    // Taken only after the callback is registered. Held across that call, it would be locked
    // before the coding module's receive lock, the reverse of the order described in the disabling
    // branch, and the two could deadlock.
    CriticalSectionScoped lock(rtp_rtcp_cs_.get());
    for (RtpRtcp* module : simulcast_rtp_rtcp_) {
      module->SetStorePacketsStatus(true, kNackHistorySize);
    }
    return 0;
  }
  {
    // Only the simulcast list: the coding module's receive lock below is held while decoded
    // pictures reach this channel, which takes its own lock and, sending, this one after it.
    CriticalSectionScoped lock(rtp_rtcp_cs_.get());
    for (RtpRtcp* module : simulcast_rtp_rtcp_) {
      module->SetStorePacketsStatus(false, kDefaultStoredPackets);
    }
  }
  rtp_rtcp_->SetStorePacketsStatus(false, kDefaultStoredPackets);
  vcm_->RegisterPacketRequestCallback(nullptr);
  // The last step of switching off: when it fails, -1 is returned with packet storing and the
  // callback already withdrawn.
  if (rtp_rtcp_->SetNACKStatus(kNackOff) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not turn off NACK",
               "ProcessNACKRequest");
    return -1;
  }
  return 0;
}

// Switches FEC on its own. Enabling first turns NACK off through SetNACKStatus, which calls back
// here only when it enables. Disabling leaves NACK as it is, and SetNACKStatus(true) relies on
// that.
int32_t ViEChannel::SetFECStatus(bool enable, unsigned char payload_typeRED,
                                 unsigned char payload_typeFEC) {
  if (enable) SetNACKStatus(false);
  const int32_t result = ProcessFECRequest(enable, payload_typeRED, payload_typeFEC);
  // Needed even though SetNACKStatus(false) has made the same call, since that one ran before the
  // FEC status changed.
  UpdateFecRetransmission();
  return result;
}

// The RTP half of the FEC switch, shared by SetFECStatus and SetHybridNACKFECStatus. The channel's
// own module decides the result: if it refuses, the simulcast modules keep their old status, and
// their own results are not looked at.
int32_t ViEChannel::ProcessFECRequest(bool enable, unsigned char payload_typeRED,
                                      unsigned char payload_typeFEC) {
  Trace::Add(kLevelApiCall, kModuleVideo, Id(),
             "%s(enable: %d, payload_typeRED: %u, payload_typeFEC: %u)", "ProcessFECRequest",
             enable, payload_typeRED, payload_typeFEC);
  if (rtp_rtcp_->SetGenericFECStatus(enable, payload_typeRED, payload_typeFEC) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not change FEC status to %d",
               "ProcessFECRequest", enable);
    return -1;
  }
  CriticalSectionScoped lock(rtp_rtcp_cs_.get());
  for (RtpRtcp* module : simulcast_rtp_rtcp_) {
    module->SetGenericFECStatus(enable, payload_typeRED, payload_typeFEC);
  }
  return 0;
}

// Switches NACK and FEC together. It calls the two Process methods directly, because SetNACKStatus
// and SetFECStatus would each turn the other protection off.
int32_t ViEChannel::SetHybridNACKFECStatus(bool enable, unsigned char payload_typeRED,
                                           unsigned char payload_typeFEC) {
  if (vcm_->SetVideoProtection(kProtectionNackFEC, enable) != VCM_OK) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not set VCM NACK protection: %d",
               "SetHybridNACKFECStatus", enable);
    return -1;
  }
  int32_t result = ProcessNACKRequest(enable);
  // FEC is changed only if the NACK half went through. Enabling with RTCP off, for example, gives
  // -1 from ProcessNACKRequest and leaves the FEC status alone.
  if (result >= 0) result = ProcessFECRequest(enable, payload_typeRED, payload_typeFEC);
  UpdateFecRetransmission();
  return result;
}

// Derives the resend settings from the FEC status and NACK mode of the channel's own module and
// gives them to every module. It has to follow each change of either. Hybrid mode yields
// kResendBaseLayer | kResendFec; FEC alone or NACK alone yields kResendBaseLayer.
void ViEChannel::UpdateFecRetransmission() {
  bool fec = false;
  uint8_t payload_typeRED = 0;
  uint8_t payload_typeFEC = 0;
  // Only the flag is used; the payload types are read because the call returns all three.
  rtp_rtcp_->GenericFECStatus(fec, payload_typeRED, payload_typeFEC);
  // Lost FEC packets leave holes in the sequence numbers that a receiver without picture ids
  // cannot tell from a frame lost whole: beside NACK they are resent, so that such a hole fills
  // instead of ending in a key frame request.
  const uint8_t settings = fec && rtp_rtcp_->NACK() != kNackOff
                               ? static_cast<uint8_t>(kResendBaseLayer | kResendFec)
                               : static_cast<uint8_t>(kResendBaseLayer);
  rtp_rtcp_->SetSelectiveRetransmissions(settings);
  CriticalSectionScoped lock(rtp_rtcp_cs_.get());
  for (RtpRtcp* module : simulcast_rtp_rtcp_) module->SetSelectiveRetransmissions(settings);
}

// Chooses between two exclusive modes: a key frame on any loss, or only on the loss of a key
// frame. Disabling clears both, whatever only_key_frames says, and returns 0 without looking at
// the results.
int32_t ViEChannel::SetSignalPacketLossStatus(bool enable, bool only_key_frames) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(enable: %d)", "SetSignalPacketLossStatus", enable);
  if (!enable) {
    vcm_->SetVideoProtection(kProtectionKeyOnLoss, false);
    vcm_->SetVideoProtection(kProtectionKeyOnKeyLoss, false);
    return 0;
  }
  const VCMVideoProtection off = only_key_frames ? kProtectionKeyOnLoss : kProtectionKeyOnKeyLoss;
  const VCMVideoProtection on = only_key_frames ? kProtectionKeyOnKeyLoss : kProtectionKeyOnLoss;
  // The other mode goes off first, so that changing only_key_frames from one call to the next does
  // not leave both on.
  vcm_->SetVideoProtection(off, false);
  if (vcm_->SetVideoProtection(on, true) != VCM_OK) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s failed %d", "SetSignalPacketLossStatus",
               static_cast<int>(on));
    return -1;
  }
  return 0;
}

int32_t ViEChannel::SetKeyFrameRequestMethod(KeyFrameRequestMethod method) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: %d", "SetKeyFrameRequestMethod",
             static_cast<int>(method));
  return rtp_rtcp_->SetKeyFrameRequestMethod(method);
}

// Turns the module's 0 for success into true, unlike the neighbouring setters, which hand its code
// on.
bool ViEChannel::EnableRemb(bool enable) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "ViEChannel::EnableRemb: %d", enable);
  return rtp_rtcp_->SetREMBStatus(enable) == 0;
}

int32_t ViEChannel::EnableTMMBR(bool enable) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: %d", "EnableTMMBR", enable);
  return rtp_rtcp_->SetTMMBRStatus(enable);
}

// Each check returns -1 before the module is given anything. The sending state is tested first, so
// a channel that is not sending fails whatever the arguments are.
int32_t ViEChannel::SendApplicationDefinedRTCPPacket(uint8_t sub_type, uint32_t name,
                                                     const uint8_t* data,
                                                     uint16_t data_length_in_bytes) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "SendApplicationDefinedRTCPPacket");
  if (!rtp_rtcp_->Sending()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: not sending",
               "SendApplicationDefinedRTCPPacket");
    return -1;
  }
  if (data == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: no input argument",
               "SendApplicationDefinedRTCPPacket");
    return -1;
  }
  // RTCP counts packet length in 32-bit words, so the data must fill whole words: 8 bytes pass, 6
  // leave a remainder of 2 and are refused.
  if (data_length_in_bytes % 4 != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: input length error",
               "SendApplicationDefinedRTCPPacket");
    return -1;
  }
  if (rtp_rtcp_->RTCP() == kRtcpOff) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: RTCP not enabled",
               "SendApplicationDefinedRTCPPacket");
    return -1;
  }
  if (rtp_rtcp_->SetRTCPApplicationSpecificData(sub_type, name, data, data_length_in_bytes) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not send RTCP application data",
               "SendApplicationDefinedRTCPPacket");
    return -1;
  }
  return 0;
}

// Reports how the remote side receives what this channel sends, taken from its RTCP report blocks.
// If only the round trip time is missing, the result is -1 with the first four outputs already
// written and rtt_ms untouched.
int32_t ViEChannel::GetSendRtcpStatistics(uint16_t& fraction_lost, uint32_t& cumulative_lost,
                                          uint32_t& extended_max, uint32_t& jitter_samples,
                                          int32_t& rtt_ms) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "GetSendRtcpStatistics");
  uint32_t remote_ssrc = rtp_rtcp_->RemoteSSRC();
  std::vector<RTCPReportBlock> report_blocks;
  // An empty list counts as a failure too, which is what makes front() below valid.
  if (rtp_rtcp_->RemoteRTCPStat(&report_blocks) != 0 || report_blocks.empty()) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: Could not get remote stats",
               "GetSendRtcpStatistics");
    return -1;
  }
  // The first block is the fallback; one whose SSRC matches the current remote replaces it.
  const RTCPReportBlock* block = &report_blocks.front();
  bool found = false;
  for (const RTCPReportBlock& candidate : report_blocks) {
    if (candidate.remoteSSRC == remote_ssrc) {
      block = &candidate;
      found = true;
      break;
    }
  }
  // The round trip time is then asked for the SSRC of the block in use, so that loss and delay
  // describe the same reporter.
  if (!found) remote_ssrc = block->remoteSSRC;
  fraction_lost = block->fractionLost;
  cumulative_lost = block->cumulativeLost;
  extended_max = block->extendedHighSeqNum;
  jitter_samples = block->jitter;
  uint16_t rtt = 0, avg_rtt = 0, min_rtt = 0, max_rtt = 0;
  if (rtp_rtcp_->RTT(remote_ssrc, &rtt, &avg_rtt, &min_rtt, &max_rtt) != 0) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: Could not get RTT", "GetSendRtcpStatistics");
    return -1;
  }
  rtt_ms = rtt;
  return 0;
}

// Reports how this channel receives. Unlike GetSendRtcpStatistics, it treats a missing round trip
// time as 0 and still succeeds.
int32_t ViEChannel::GetReceivedRtcpStatistics(uint16_t& fraction_lost, uint32_t& cumulative_lost,
                                              uint32_t& extended_max, uint32_t& jitter_samples,
                                              int32_t& rtt_ms) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "GetReceivedRtcpStatistics");
  // The module writes 8 bits while the caller's output has 16, so the value passes through a
  // local.
  uint8_t frac_lost = 0;
  if (rtp_rtcp_->StatisticsRTP(&frac_lost, &cumulative_lost, &extended_max, &jitter_samples) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not get received RTP statistics",
               "GetReceivedRtcpStatistics");
    return -1;
  }
  fraction_lost = frac_lost;
  uint16_t rtt = 0, avg_rtt = 0, min_rtt = 0, max_rtt = 0;
  if (rtp_rtcp_->RTT(rtp_rtcp_->RemoteSSRC(), &rtt, &avg_rtt, &min_rtt, &max_rtt) != 0) {
    Trace::Add(kLevelStateInfo, kModuleVideo, Id(), "%s: Could not get RTT",
               "GetReceivedRtcpStatistics");
    rtt = 0;
  }
  rtt_ms = rtt;
  return 0;
}

// The channel's own module fills all four outputs, then the simulcast modules add to the sent
// ones. With 1000 bytes sent by the first and 500 and 300 by two others, bytes_sent is 1800.
// Received counts come from the channel's own module alone.
int32_t ViEChannel::GetRtpStatistics(uint32_t& bytes_sent, uint32_t& packets_sent,
                                     uint32_t& bytes_received, uint32_t& packets_received) const {
  if (rtp_rtcp_->DataCountersRTP(&bytes_sent, &packets_sent, &bytes_received, &packets_received) !=
      0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not get counters", "GetRtpStatistics");
    return -1;
  }
  CriticalSectionScoped lock(rtp_rtcp_cs_.get());
  for (const RtpRtcp* module : simulcast_rtp_rtcp_) {
    uint32_t bytes_sent_temp = 0;
    uint32_t packets_sent_temp = 0;
    uint32_t bytes_received_unused = 0;
    uint32_t packets_received_unused = 0;
    module->DataCountersRTP(&bytes_sent_temp, &packets_sent_temp, &bytes_received_unused,
                            &packets_received_unused);
    bytes_sent += bytes_sent_temp;
    packets_sent += packets_sent_temp;
  }
  return 0;
}

// The first call overwrites the outputs, so the caller need not clear them; the simulcast modules
// then add their share to all four.
void ViEChannel::GetBandwidthUsage(uint32_t& total_bitrate_sent, uint32_t& video_bitrate_sent,
                                   uint32_t& fec_bitrate_sent, uint32_t& nackBitrateSent) const {
  rtp_rtcp_->BitrateSent(&total_bitrate_sent, &video_bitrate_sent, &fec_bitrate_sent,
                         &nackBitrateSent);
  CriticalSectionScoped lock(rtp_rtcp_cs_.get());
  for (const RtpRtcp* module : simulcast_rtp_rtcp_) {
    uint32_t total = 0, video = 0, fec = 0, nack = 0;
    module->BitrateSent(&total, &video, &fec, &nack);
    total_bitrate_sent += total;
    video_bitrate_sent += video;
    fec_bitrate_sent += fec;
    nackBitrateSent += nack;
  }
}

int ViEChannel::GetEstimatedReceiveBandwidth(uint32_t* estimated_bandwidth) const {
  return rtp_rtcp_->EstimatedReceiveBandwidth(estimated_bandwidth);
}

// The callback that ProcessNACKRequest registers. Nothing is resent from here: it sends the remote
// side a NACK for the listed sequence numbers, through the channel's own module.
int32_t ViEChannel::ResendPackets(const uint16_t* sequence_numbers, uint16_t length) {
  Trace::Add(kLevelStream, kModuleVideo, Id(), "%s(length: %d)", "ResendPackets", length);
  // The coding module asks for each number again only a retry interval after its last ask.
  return rtp_rtcp_->SendPacedNACK(sequence_numbers, length);
}

}  // namespace tessaromedia
