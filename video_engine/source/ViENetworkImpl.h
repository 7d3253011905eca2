/*
 * Declares the engine's network interface as one class that takes a channel id with nearly every
 * call and turns it into work on that channel. A call enters through a public override; the
 * private helpers test that the engine is ready, look the channel up, run the work and turn a
 * nonzero result into -1 plus an error code. The reference count and the pointer to the shared
 * engine data come from the base template.
 */
#pragma once

#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

class ViEChannel;
class ViEChannelManagerScoped;

// The ViENetwork part of the engine object. It keeps no state of its own: each operation on a
// channel finds it under a shared hold on the channel manager and hands the work on.
class ViENetworkImpl : public ViEPartImpl<ViENetwork> {
 public:
  // The base keeps this pointer without owning it and uses it again in Release, so the shared data
  // must outlive this object.
  explicit ViENetworkImpl(ViESharedData* shared_data);
  ~ViENetworkImpl() override;

  // ViENetwork
  int SetLocalReceiver(int video_channel, unsigned short rtp_port, unsigned short rtcp_port,
                       const char* ip_address) override;
  // No buffer length is passed for ip_address, so the caller must provide enough room; the tests
  // pass 64 bytes. Fails with kViENetworkLocalReceiverNotSet until a local receiver is set.
  int GetLocalReceiver(int video_channel, unsigned short& rtp_port, unsigned short& rtcp_port,
                       char* ip_address) override;
  int SetSendDestination(int video_channel, const char* ip_address, unsigned short rtp_port,
                         unsigned short rtcp_port, unsigned short source_rtp_port,
                         unsigned short source_rtcp_port) override;
  int GetSendDestination(int video_channel, char* ip_address, unsigned short& rtp_port,
                         unsigned short& rtcp_port, unsigned short& source_rtp_port,
                         unsigned short& source_rtcp_port) override;
  // Refused with kViENetworkAlreadySending while the channel sends, as is deregistering, so stop
  // sending before changing the transport.
  int RegisterSendTransport(int video_channel, Transport& transport) override;
  int DeregisterSendTransport(int video_channel) override;
  int ReceivedRTPPacket(int video_channel, const void* data, int length) override;
  int ReceivedRTCPPacket(int video_channel, const void* data, int length) override;
  int GetSourceInfo(int video_channel, unsigned short& rtp_port, unsigned short& rtcp_port,
                    char* ip_address, unsigned int ip_address_length) override;
  // The 64 is not enforced, since an array parameter is a plain pointer to the compiler. A null
  // pointer is refused with kViENetworkInvalidArgument.
  int GetLocalIP(char ip_address[64], bool ipv6) override;
  int EnableIPv6(int video_channel) override;
  // The bool leaves no room for an error result, so a missing channel reads as false.
  bool IsIPv6Enabled(int video_channel) override;
  int SetSourceFilter(int video_channel, unsigned short rtp_port, unsigned short rtcp_port,
                      const char* ip_address) override;
  int GetSourceFilter(int video_channel, unsigned short& rtp_port, unsigned short& rtcp_port,
                      char* ip_address) override;
  int SetSendToS(int video_channel, int DSCP, bool use_set_sockopt) override;
  int GetSendToS(int video_channel, int& DSCP, bool& use_set_sockopt) override;
  int SetSendGQoS(int video_channel, bool enable, int service_type, int overrideDSCP) override;
  int GetSendGQoS(int video_channel, bool& enabled, int& service_type,
                  int& overrideDSCP) override;
  // Only the low 16 bits take effect: 66736 acts like 1200.
  int SetMTU(int video_channel, unsigned int mtu) override;
  int SetPacketTimeoutNotification(int video_channel, bool enable, int timeout_seconds) override;
  int RegisterObserver(int video_channel, ViENetworkObserver& observer) override;
  int DeregisterObserver(int video_channel) override;
  // Needs a registered observer. With enable false the given sample time is ignored and the
  // earlier one stays.
  int SetPeriodicDeadOrAliveStatus(int video_channel, bool enable,
                                   unsigned int sample_time_seconds) override;
  int SendUDPPacket(int video_channel, const void* data, unsigned int length,
                    int& transmitted_bytes, bool use_rtcp_socket, unsigned short port,
                    const char* ip) override;
  int RegisterServiceCoreCallBack(int video_channel, ServiceCoreCallback callback,
                                  const char* call_id, int firstout) override;
  int setShieldMosaic(int video_channel, bool flag) override;
  // Returns 0 even for a channel id that does not exist, such as -5.
  int setReservedFlag(int video_channel, bool flag) override;
  int getNetworkStatistic(int video_channel, int64_t& startTime, int64_t& sendLengthSim,
                          int64_t& recvLengthSim, int64_t& sendLengthWifi,
                          int64_t& recvLengthWifi) override;
  // A null sipNo or a port of 0 gives -1 without setting the last error, so callers must test the
  // return value.
  int setVideoConferenceFlag(int video_channel, const char* selfSipNo, const char* sipNo,
                             const char* conferenceNo, const char* confPasswd, int port,
                             const char* ip) override;
  int setNetworkType(int video_channel, bool isWifi) override;
  int setVideoConfCb(int video_channel, VideoConfCallback video_conf_cb) override;
  int setStunCb(int video_channel, StunCallback stun_cb) override;

 private:
  // The channel, or null with 12500 and the missing-channel line (named after `function` when
  // `named`).
  ViEChannel* FindChannel(const ViEChannelManagerScoped& cs, int video_channel,
                          const char* function, bool named = false) const;
  // The common course of a channel operation: the init test when `needs_init`, the lookup, then
  // `use`(channel) under the shared hold, whose value is the result.
  template <class Use>
  int OnChannel(int video_channel, const char* function, bool needs_init, bool named, Use use);
  // -1 with `code` for a nonzero `result`, else 0.
  int Refused(int result, int code) const;
  void TraceApi(const char* function, int video_channel) const;
};

}  // namespace tessaromedia
