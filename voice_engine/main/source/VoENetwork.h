#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia {

class Transport;
class VoiceEngine;

// Network: an external transport and the packets it received, source information, the local
// address, IPv6, source filters, TOS, the receive time-out notice, dead-or-alive reports, raw UDP
// sends and the traffic counters. Socket operations are refused (8029) while an external
// transport is set. Operations return 0 on success and -1 on failure, storing the code for
// VoEBase::LastError.
class VoENetwork {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoENetwork* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  // Only before the channel has sockets.
  virtual int SetExternalTransport(int channel, Transport& transport) = 0;
  virtual int DeRegisterExternalTransport(int channel) = 0;
  // Packets the external transport received: RTP 12-807 bytes, RTCP at least 4.
  virtual int ReceivedRTPPacket(int channel, const void* data, unsigned int length) = 0;
  virtual int ReceivedRTCPPacket(int channel, const void* data, unsigned int length) = 0;
  // The last accepted sender's address and ports.
  virtual int GetSourceInfo(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) = 0;
  virtual int GetLocalIP(char ipAddr[64], bool ipv6 = false) = 0;
  // Only before the channel has sockets.
  virtual int EnableIPv6(int channel) = 0;
  virtual bool IPv6IsEnabled(int channel) = 0;
  // Ports 0 and a null address remove the filters.
  virtual int SetSourceFilter(int channel, int rtpPort, int rtcpPort = 0,
                              const char ipAddr[64] = nullptr) = 0;
  virtual int GetSourceFilter(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) = 0;
  // DSCP 0-63; priority -1 only.
  virtual int SetSendTOS(int channel, int DSCP, int priority = -1,
                         bool useSetSockopt = false) = 0;
  virtual int GetSendTOS(int channel, int& DSCP, int& priority, bool& useSetSockopt) = 0;
  // Not supported here (8003).
  virtual int SetSendGQOS(int channel, bool enable, int serviceType, int overrideDSCP = 0) = 0;
  virtual int GetSendGQOS(int channel, bool& enabled, int& serviceType, int& overrideDSCP) = 0;
  // 1-150 s when enabling.
  virtual int SetPacketTimeoutNotification(int channel, bool enable, int timeoutSeconds = 2) = 0;
  virtual int GetPacketTimeoutNotification(int channel, bool& enabled, int& timeoutSeconds) = 0;
  virtual int RegisterDeadOrAliveObserver(int channel, DeadOrAliveObserver& observer) = 0;
  virtual int DeRegisterDeadOrAliveObserver(int channel) = 0;
  // 1-150 s when enabling.
  virtual int SetPeriodicDeadOrAliveStatus(int channel, bool enable,
                                           int sampleTimeSeconds = 2) = 0;
  virtual int GetPeriodicDeadOrAliveStatus(int channel, bool& enabled,
                                           int& sampleTimeSeconds) = 0;
  // One datagram on the RTP or RTCP socket to the send destination, while sending.
  virtual int SendUDPPacket(int channel, const void* data, unsigned int length,
                            int& transmittedBytes, bool useRTCP = false) = 0;
  // The first packet's time (seconds since 1970, 0 before) and the bytes counted per network.
  virtual int getNetworkStatistic(int channel, int64_t& startTime, int64_t& sentBytesMobile,
                                  int64_t& receivedBytesMobile, int64_t& sentBytesWifi,
                                  int64_t& receivedBytesWifi) = 0;

 protected:
  VoENetwork() = default;
  virtual ~VoENetwork() = default;
};

}  // namespace tessaromedia
