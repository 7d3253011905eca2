#pragma once

#include "video_engine/source/ViEPartImpl.h"
#include "video_engine/source/ViERTP_RTCP.h"

namespace tessaromedia {

class ViEChannel;
class ViEChannelManagerScoped;

// The ViERTP_RTCP part of the engine object. It keeps no state of its own: each operation finds
// the channel under a shared hold on the channel manager and hands the work on. No operation
// asks whether the engine is initialised.
class ViERTP_RTCPImpl : public ViEPartImpl<ViERTP_RTCP> {
 public:
  explicit ViERTP_RTCPImpl(ViESharedData* shared_data);
  ~ViERTP_RTCPImpl() override;

  // ViERTP_RTCP
  int SetLocalSSRC(int video_channel, unsigned int SSRC, int usage,
                   unsigned char simulcast_idx) override;
  int GetLocalSSRC(int video_channel, unsigned int& SSRC) override;
  int SetRemoteSSRCType(int video_channel, int usage, unsigned int SSRC) override;
  int GetRemoteSSRC(int video_channel, unsigned int& SSRC) override;
  int GetRemoteCSRCs(int video_channel, unsigned int CSRCs[15]) override;
  int SetStartSequenceNumber(int video_channel, unsigned short sequence_number) override;
  int SetRTCPStatus(int video_channel, ViERTCPMode rtcp_mode) override;
  int GetRTCPStatus(int video_channel, ViERTCPMode& rtcp_mode) override;
  int SetRTCPCName(int video_channel, const char rtcp_cname[256]) override;
  int GetRTCPCName(int video_channel, char rtcp_cname[256]) override;
  int GetRemoteRTCPCName(int video_channel, char rtcp_cname[256]) override;
  int SendApplicationDefinedRTCPPacket(int video_channel, unsigned char sub_type,
                                       unsigned int name, const char* data,
                                       unsigned short data_length_in_bytes) override;
  int SetNACKStatus(int video_channel, bool enable) override;
  int SetFECStatus(int video_channel, bool enable, unsigned char payload_typeRED,
                   unsigned char payload_typeFEC) override;
  int SetHybridNACKFECStatus(int video_channel, bool enable, unsigned char payload_typeRED,
                             unsigned char payload_typeFEC) override;
  int SetKeyFrameRequestMethod(int video_channel, ViEKeyFrameRequestMethod method) override;
  int RequestKeyFrame(int video_channel) override;
  int SetTMMBRStatus(int video_channel, bool enable) override;
  int SetRembStatus(int video_channel, bool sender, bool receiver) override;
  int GetReceivedRTCPStatistics(int video_channel, unsigned short& fraction_lost,
                                unsigned int& cumulative_lost, unsigned int& extended_max,
                                unsigned int& jitter, int& rtt_ms) override;
  int GetSentRTCPStatistics(int video_channel, unsigned short& fraction_lost,
                            unsigned int& cumulative_lost, unsigned int& extended_max,
                            unsigned int& jitter, int& rtt_ms) override;
  int GetRTPStatistics(int video_channel, unsigned int& bytes_sent, unsigned int& packets_sent,
                       unsigned int& bytes_received, unsigned int& packets_received) override;
  int GetBandwidthUsage(int video_channel, unsigned int& total_bitrate_sent,
                        unsigned int& video_bitrate_sent, unsigned int& fec_bitrate_sent,
                        unsigned int& nackBitrateSent) override;
  int GetEstimatedSendBandwidth(int video_channel, unsigned int* estimated_bandwidth) override;
  int GetEstimatedReceiveBandwidth(int video_channel,
                                   unsigned int* estimated_bandwidth) override;
  int SetRTPKeepAliveStatus(int video_channel, bool enable, char unknown_payload_type,
                            unsigned int delta_transmit_time_seconds) override;
  int GetRTPKeepAliveStatus(int video_channel, bool& enabled, char& unkown_payload_type,
                            unsigned int& delta_transmit_time_seconds) override;
  int StartRTPDump(int video_channel, const char file_nameUTF8[1024], int direction) override;
  int StopRTPDump(int video_channel, int direction) override;
  int RegisterRTPObserver(int video_channel, ViERTPObserver& observer) override;
  int DeregisterRTPObserver(int video_channel) override;
  int RegisterRTCPObserver(int video_channel, ViERTCPObserver& observer) override;
  int DeregisterRTCPObserver(int video_channel) override;

 private:
  // The lookup, then `use`(channel, scoped reader) under the shared hold, whose value is the
  // result; a missing channel gives 12600 and "%s: <missing text>" with the function and id.
  template <class Use>
  int OnChannel(int video_channel, const char* function, Use use,
                const char* missing = "%s: Channel %d doesn't exist");
  // -1 with `code` for a nonzero `result`, else 0.
  int Refused(int result, int code) const;
  // -1 with 12606 and "%s: failed for channel %d" for a nonzero `result`; else the encoder's
  // protection follows the channel's.
  int ProtectionChanged(int result, const ViEChannelManagerScoped& cs, int video_channel,
                        const char* function);
  void TraceApi(const char* function, int video_channel) const;
  void TraceError(int video_channel, const char* text, const char* function) const;
};

}  // namespace tessaromedia
