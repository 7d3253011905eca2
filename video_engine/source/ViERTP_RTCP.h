#pragma once

#include <cstdint>

namespace tessaromedia {

class VideoEngine;

// Told of a channel's incoming SSRC and CSRC changes, on the socket thread.
class ViERTPObserver {
 public:
  virtual void IncomingSSRCChanged(int video_channel, unsigned int SSRC) = 0;
  virtual void IncomingCSRCChanged(int video_channel, unsigned int CSRC, bool added) = 0;

 protected:
  virtual ~ViERTPObserver() = default;
};

// Told of RTCP application packets received on a channel, on the socket thread.
class ViERTCPObserver {
 public:
  virtual void OnApplicationDataReceived(int video_channel, unsigned char sub_type,
                                         unsigned int name, const char* data,
                                         unsigned short data_length_in_bytes) = 0;

 protected:
  virtual ~ViERTCPObserver() = default;
};

// A channel's RTCP mode.
enum ViERTCPMode : int {
  kViERtcpOff = 0,
  kViERtcpCompound = 1,     // every RTCP packet starts with a report; a new channel's mode
  kViERtcpNonCompound = 2,  // a report only when one is due; feedback may go alone
};

// How a channel asks its peer for a key frame.
enum ViEKeyFrameRequestMethod : int {
  kViEKeyFrameRequestDefault = 0,  // as kViEKeyFrameRequestFirRtp
  kViEKeyFrameRequestPli = 1,
  kViEKeyFrameRequestFirRtp = 2,  // an 8-byte request on the RTP path
  kViEKeyFrameRequestFirRtcp = 3,
};

// The RTP/RTCP sub-interface of the video engine: stream identity, RTCP mode and names,
// application packets, loss protection, key-frame requests, TMMBR and REMB, statistics,
// keep-alive, RTP dumps and the RTP and RTCP observers of one channel. Operations return 0 or
// -1 with a last error (ViEErrors.h) unless said otherwise; any thread.
class ViERTP_RTCP {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViERTP_RTCP* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;

  // `usage` 0 the media stream, 1 its retransmission stream.
  virtual int SetLocalSSRC(int video_channel, unsigned int SSRC, int usage = 0,
                           unsigned char simulcast_idx = 0) = 0;
  virtual int GetLocalSSRC(int video_channel, unsigned int& SSRC) = 0;
  virtual int SetRemoteSSRCType(int video_channel, int usage, unsigned int SSRC) = 0;
  virtual int GetRemoteSSRC(int video_channel, unsigned int& SSRC) = 0;
  virtual int GetRemoteCSRCs(int video_channel, unsigned int CSRCs[15]) = 0;
  virtual int SetStartSequenceNumber(int video_channel, unsigned short sequence_number) = 0;
  virtual int SetRTCPStatus(int video_channel, ViERTCPMode rtcp_mode) = 0;
  virtual int GetRTCPStatus(int video_channel, ViERTCPMode& rtcp_mode) = 0;
  virtual int SetRTCPCName(int video_channel, const char rtcp_cname[256]) = 0;
  virtual int GetRTCPCName(int video_channel, char rtcp_cname[256]) = 0;
  virtual int GetRemoteRTCPCName(int video_channel, char rtcp_cname[256]) = 0;
  virtual int SendApplicationDefinedRTCPPacket(int video_channel, unsigned char sub_type,
                                               unsigned int name, const char* data,
                                               unsigned short data_length_in_bytes) = 0;
  virtual int SetNACKStatus(int video_channel, bool enable) = 0;
  virtual int SetFECStatus(int video_channel, bool enable, unsigned char payload_typeRED,
                           unsigned char payload_typeFEC) = 0;
  virtual int SetHybridNACKFECStatus(int video_channel, bool enable,
                                     unsigned char payload_typeRED,
                                     unsigned char payload_typeFEC) = 0;
  virtual int SetKeyFrameRequestMethod(int video_channel, ViEKeyFrameRequestMethod method) = 0;
  virtual int RequestKeyFrame(int video_channel) = 0;
  virtual int SetTMMBRStatus(int video_channel, bool enable) = 0;
  // The channel's REMB roles in its group; -1 without a last error when refused.
  virtual int SetRembStatus(int video_channel, bool sender, bool receiver) = 0;
  virtual int GetReceivedRTCPStatistics(int video_channel, unsigned short& fraction_lost,
                                        unsigned int& cumulative_lost,
                                        unsigned int& extended_max, unsigned int& jitter,
                                        int& rtt_ms) = 0;
  virtual int GetSentRTCPStatistics(int video_channel, unsigned short& fraction_lost,
                                    unsigned int& cumulative_lost, unsigned int& extended_max,
                                    unsigned int& jitter, int& rtt_ms) = 0;
  virtual int GetRTPStatistics(int video_channel, unsigned int& bytes_sent,
                               unsigned int& packets_sent, unsigned int& bytes_received,
                               unsigned int& packets_received) = 0;
  // 0 for an existing channel whatever its modules report.
  virtual int GetBandwidthUsage(int video_channel, unsigned int& total_bitrate_sent,
                                unsigned int& video_bitrate_sent,
                                unsigned int& fec_bitrate_sent,
                                unsigned int& nackBitrateSent) = 0;
  // The encoder's (channel's) answer as it comes.
  virtual int GetEstimatedSendBandwidth(int video_channel,
                                        unsigned int* estimated_bandwidth) = 0;
  virtual int GetEstimatedReceiveBandwidth(int video_channel,
                                           unsigned int* estimated_bandwidth) = 0;
  // The interval in whole seconds; enabling takes 1 to 60.
  virtual int SetRTPKeepAliveStatus(int video_channel, bool enable, char unknown_payload_type,
                                    unsigned int delta_transmit_time_seconds) = 0;
  virtual int GetRTPKeepAliveStatus(int video_channel, bool& enabled,
                                    char& unkown_payload_type,
                                    unsigned int& delta_transmit_time_seconds) = 0;
  // `direction` 0 incoming, 1 outgoing.
  virtual int StartRTPDump(int video_channel, const char file_nameUTF8[1024],
                           int direction) = 0;
  virtual int StopRTPDump(int video_channel, int direction) = 0;
  virtual int RegisterRTPObserver(int video_channel, ViERTPObserver& observer) = 0;
  virtual int DeregisterRTPObserver(int video_channel) = 0;
  virtual int RegisterRTCPObserver(int video_channel, ViERTCPObserver& observer) = 0;
  virtual int DeregisterRTCPObserver(int video_channel) = 0;

 protected:
  ViERTP_RTCP() = default;
  virtual ~ViERTP_RTCP() = default;
};

}  // namespace tessaromedia
