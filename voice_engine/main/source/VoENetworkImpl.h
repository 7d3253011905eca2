/*
 * Declares the concrete class behind the VoENetwork interface, with overrides for external
 * transport, socket settings, connection notifications, raw UDP sends and traffic counters. A
 * private template gives operations on one channel a common path: find the channel, test it
 * against a transport rule, then run the work passed in by the caller. No per-channel state is
 * kept here, as the one data member points to the engine's shared data.
 */
#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoENetwork.h"

namespace tessaromedia {

namespace voe {
// Only a pointer to SharedData appears below, so code that includes this header doesn't need the
// full definition.
class Channel;
class SharedData;
}  // namespace voe

// The engine object's network part: checks, the channel lookup and the transport rule around
// the channel's network operations.
class VoENetworkImpl : public VoENetwork {
 public:
  int SetExternalTransport(int channel, Transport& transport) override;
  int DeRegisterExternalTransport(int channel) override;
  int ReceivedRTPPacket(int channel, const void* data, unsigned int length) override;
  int ReceivedRTCPPacket(int channel, const void* data, unsigned int length) override;
  int GetSourceInfo(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) override;
  int GetLocalIP(char ipAddr[64], bool ipv6) override;
  int EnableIPv6(int channel) override;
  bool IPv6IsEnabled(int channel) override;
  int SetSourceFilter(int channel, int rtpPort, int rtcpPort, const char ipAddr[64]) override;
  int GetSourceFilter(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) override;
  int SetSendTOS(int channel, int DSCP, int priority, bool useSetSockopt) override;
  int GetSendTOS(int channel, int& DSCP, int& priority, bool& useSetSockopt) override;
  int SetSendGQOS(int channel, bool enable, int serviceType, int overrideDSCP) override;
  int GetSendGQOS(int channel, bool& enabled, int& serviceType, int& overrideDSCP) override;
  int SetPacketTimeoutNotification(int channel, bool enable, int timeoutSeconds) override;
  int GetPacketTimeoutNotification(int channel, bool& enabled, int& timeoutSeconds) override;
  int RegisterDeadOrAliveObserver(int channel, DeadOrAliveObserver& observer) override;
  int DeRegisterDeadOrAliveObserver(int channel) override;
  int SetPeriodicDeadOrAliveStatus(int channel, bool enable, int sampleTimeSeconds) override;
  int GetPeriodicDeadOrAliveStatus(int channel, bool& enabled, int& sampleTimeSeconds) override;
  int SendUDPPacket(int channel, const void* data, unsigned int length, int& transmittedBytes,
                    bool useRTCP) override;
  int getNetworkStatistic(int channel, int64_t& startTime, int64_t& sentBytesMobile,
                          int64_t& receivedBytesMobile, int64_t& sentBytesWifi,
                          int64_t& receivedBytesWifi) override;

 protected:
  // Protected like the destructor, so creating or deleting an object through this type is left to
  // derived classes.
  explicit VoENetworkImpl(voe::SharedData* shared);
  ~VoENetworkImpl() override;

 private:
  // Tells Forward which transport the channel must be using: either kind, its own sockets, or one
  // supplied by the caller.
  enum class TransportRule { kAny, kInternalOnly, kExternalOnly };
  int32_t TraceId() const;
  // Looks the channel up (8026, 8002), applies `rule` (8029, 8088) and runs `work`.
  template <typename Work>
  int Forward(int channel, const char* operation, TransportRule rule, Work work);
  int Refuse(int error, const char* text);

  // A plain pointer that expresses no ownership, so the shared data has to stay alive for as long
  // as operations can run.
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
