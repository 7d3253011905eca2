#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia {

class Transport;
class VideoEngine;

// A video-conference server's answer (status, payload) that arrived on a channel's RTP port, on
// the socket thread. The result is not used.
using VideoConfCallback = int (*)(int channel_id, int status, int payload);
// Stored by a channel and never called.
using ServiceCoreCallback = void (*)();
// STUN messages on a video channel's ports reach the voice engine's StunCallback type, with
// `isSending` standing for "a video channel" (always true here).

// Told of a channel's packet time-outs and dead-or-alive results, on the process thread (or the
// socket thread for a packet that ends a time-out).
class ViENetworkObserver {
 public:
  virtual void OnPeriodicDeadOrAlive(int video_channel, bool alive) = 0;
  // `event` 0: no packet within the time-out; 1: packets arrive again.
  virtual void PacketTimeout(int video_channel, int event) = 0;

 protected:
  virtual ~ViENetworkObserver() = default;
};

// The network sub-interface of the video engine: the UDP endpoints of a channel's socket
// transport, an external transport in place of the sockets, packet time-outs, raw UDP packets,
// the device's local address, and the engine's additions (traffic statistic, network type,
// conference and STUN hooks). Operations return 0 or -1 with a last error (ViEErrors.h) unless
// said otherwise; any thread.
class ViENetwork {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViENetwork* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;

  virtual int SetLocalReceiver(int video_channel, unsigned short rtp_port,
                               unsigned short rtcp_port, const char* ip_address = nullptr) = 0;
  virtual int GetLocalReceiver(int video_channel, unsigned short& rtp_port,
                               unsigned short& rtcp_port, char* ip_address) = 0;
  virtual int SetSendDestination(int video_channel, const char* ip_address,
                                 unsigned short rtp_port, unsigned short rtcp_port,
                                 unsigned short source_rtp_port = 0,
                                 unsigned short source_rtcp_port = 0) = 0;
  virtual int GetSendDestination(int video_channel, char* ip_address, unsigned short& rtp_port,
                                 unsigned short& rtcp_port, unsigned short& source_rtp_port,
                                 unsigned short& source_rtcp_port) = 0;
  virtual int RegisterSendTransport(int video_channel, Transport& transport) = 0;
  virtual int DeregisterSendTransport(int video_channel) = 0;
  // The channel's answer as it comes, no last error.
  virtual int ReceivedRTPPacket(int video_channel, const void* data, int length) = 0;
  virtual int ReceivedRTCPPacket(int video_channel, const void* data, int length) = 0;
  virtual int GetSourceInfo(int video_channel, unsigned short& rtp_port,
                            unsigned short& rtcp_port, char* ip_address,
                            unsigned int ip_address_length) = 0;
  // `ip_address` holds 64 bytes.
  virtual int GetLocalIP(char ip_address[64], bool ipv6 = false) = 0;
  virtual int EnableIPv6(int video_channel) = 0;
  virtual bool IsIPv6Enabled(int video_channel) = 0;
  virtual int SetSourceFilter(int video_channel, unsigned short rtp_port,
                              unsigned short rtcp_port = 0,
                              const char* ip_address = nullptr) = 0;
  virtual int GetSourceFilter(int video_channel, unsigned short& rtp_port,
                              unsigned short& rtcp_port, char* ip_address) = 0;
  // The socket-option method is used whatever `use_set_sockopt` says.
  virtual int SetSendToS(int video_channel, int DSCP, bool use_set_sockopt = false) = 0;
  virtual int GetSendToS(int video_channel, int& DSCP, bool& use_set_sockopt) = 0;
  // Not supported: -1 (12508) on an initialised engine.
  virtual int SetSendGQoS(int video_channel, bool enable, int service_type,
                          int overrideDSCP = 0) = 0;
  virtual int GetSendGQoS(int video_channel, bool& enabled, int& service_type,
                          int& overrideDSCP) = 0;
  // Only the low 16 bits of `mtu` are used.
  virtual int SetMTU(int video_channel, unsigned int mtu) = 0;
  virtual int SetPacketTimeoutNotification(int video_channel, bool enable,
                                           int timeout_seconds) = 0;
  virtual int RegisterObserver(int video_channel, ViENetworkObserver& observer) = 0;
  virtual int DeregisterObserver(int video_channel) = 0;
  virtual int SetPeriodicDeadOrAliveStatus(int video_channel, bool enable,
                                           unsigned int sample_time_seconds = 2) = 0;
  // `port` in host order, 0 for the send destination's; a null `ip` for its address.
  virtual int SendUDPPacket(int video_channel, const void* data, unsigned int length,
                            int& transmitted_bytes, bool use_rtcp_socket = false,
                            unsigned short port = 0, const char* ip = nullptr) = 0;
  virtual int RegisterServiceCoreCallBack(int video_channel, ServiceCoreCallback callback,
                                          const char* call_id, int firstout) = 0;
  virtual int setShieldMosaic(int video_channel, bool flag) = 0;
  // Does nothing; 0.
  virtual int setReservedFlag(int video_channel, bool flag) = 0;
  // Start time in seconds since 1970 (0 until both directions carried a packet), then bytes
  // sent and received on cellular and on Wi-Fi, each packet counted with 42 bytes more.
  virtual int getNetworkStatistic(int video_channel, int64_t& startTime, int64_t& sendLengthSim,
                                  int64_t& recvLengthSim, int64_t& sendLengthWifi,
                                  int64_t& recvLengthWifi) = 0;
  // The channel's answer as it comes (-1 without a last error for a null text or a port of 0).
  virtual int setVideoConferenceFlag(int video_channel, const char* selfSipNo, const char* sipNo,
                                     const char* conferenceNo, const char* confPasswd, int port,
                                     const char* ip) = 0;
  virtual int setNetworkType(int video_channel, bool isWifi) = 0;
  virtual int setVideoConfCb(int video_channel, VideoConfCallback video_conf_cb) = 0;
  virtual int setStunCb(int video_channel, StunCallback stun_cb) = 0;

 protected:
  ViENetwork() = default;
  virtual ~ViENetwork() = default;
};

}  // namespace tessaromedia
