#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/udp_transport/source/UdpTransport.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class RWLockWrapper;
class UdpSocketFactory;
class UdpSocketManager;
class UdpSocketWrapper;

// The UDP transport. Locks: the socket lock guards the sockets, ports, IP texts, addresses, DSCP,
// PCP and QoS; the filter lock the filters and the last sender; the callback lock the callback
// (held while it runs); the address cache has its own read/write lock, taken inside the filter
// lock. No operation holds the socket lock together with the filter or callback lock, and no
// socket is closed while the socket lock is held: a delivery that sends (socket lock) would
// otherwise keep the socket thread from ever completing the close.
class UdpTransportImpl final : public UdpTransport {
 public:
  // Takes the factory; `socketManager` is borrowed (null: no socket can be made).
  UdpTransportImpl(int32_t id, std::unique_ptr<UdpSocketFactory> socketCreator,
                   UdpSocketManager* socketManager);
  // Closes the send sockets, then the receive sockets; no delivery runs afterwards.
  ~UdpTransportImpl() override;

  // Module
  int32_t ChangeUniqueId(int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  // UdpTransport
  int32_t InitializeSendSockets(const char* ipAddr, uint16_t rtpPort,
                                uint16_t rtcpPort = 0) override;
  int32_t InitializeReceiveSockets(UdpTransportData* packetCallback, uint16_t rtpPort,
                                   const char* ipAddr = nullptr,
                                   const char* multicastIpAddr = nullptr,
                                   uint16_t rtcpPort = 0) override;
  int32_t InitializeSourcePorts(uint16_t rtpPort, uint16_t rtcpPort = 0) override;
  int32_t SourcePorts(uint16_t& rtpPort, uint16_t& rtcpPort) const override;
  int32_t ReceiveSocketInformation(char ipAddr[64], uint16_t& rtpPort, uint16_t& rtcpPort,
                                   char multicastIpAddr[64]) const override;
  int32_t SendSocketInformation(char ipAddr[64], uint16_t& rtpPort,
                                uint16_t& rtcpPort) const override;
  int32_t RemoteSocketInformation(char ipAddr[64], uint16_t& rtpPort,
                                  uint16_t& rtcpPort) const override;
  int32_t SetQoS(bool QoS, int32_t serviceType, uint32_t maxBitrate = 0, int32_t overrideDSCP = 0,
                 bool audio = false) override;
  int32_t QoS(bool& QoS, int32_t& serviceType, int32_t& overrideDSCP) const override;
  int32_t SetToS(int32_t DSCP, bool useSetSockOpt = false) override;
  int32_t ToS(int32_t& DSCP, bool& useSetSockOpt) const override;
  int32_t SetPCP(int32_t PCP) override;
  int32_t PCP(int32_t& PCP) const override;
  int32_t EnableIpV6() override;
  bool IpV6Enabled() const override;
  int32_t SetFilterIP(const char* filterIPAddress) override;
  int32_t FilterIP(char filterIPAddress[64]) const override;
  int32_t SetFilterPorts(uint16_t rtpFilterPort, uint16_t rtcpFilterPort) override;
  int32_t FilterPorts(uint16_t& rtpFilterPort, uint16_t& rtcpFilterPort) const override;
  int32_t StartReceiving(uint32_t numberOfSocketBuffers) override;
  int32_t StopReceiving() override;
  bool Receiving() const override;
  bool SendSocketsInitialized() const override;
  bool SourcePortsInitialized() const override;
  bool ReceiveSocketsInitialized() const override;
  int32_t SendRaw(const int8_t* data, uint32_t length, int32_t isRTCP, uint16_t portnr = 0,
                  const char* ip = nullptr) override;
  int32_t SendRTPPacketTo(const int8_t* data, uint32_t length, const SocketAddress& to) override;
  int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length, const SocketAddress& to) override;
  int32_t SendRTPPacketTo(const int8_t* data, uint32_t length, uint16_t rtpPort) override;
  int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length, uint16_t rtcpPort) override;
  int32_t SetSendIP(const char* ipaddr) override;
  int32_t SetSendPorts(uint16_t rtpPort, uint16_t rtcpPort = 0) override;
  int32_t LastError() const override;
  int32_t IPAddressCached(const SocketAddress& address, char* ip, uint32_t& ipSize,
                          uint16_t& sourcePort) override;

  // Transport
  int32_t SendPacket(int32_t channel, const void* data, int32_t length) override;
  int32_t SendRTCPPacket(int32_t channel, const void* data, int32_t length) override;

  UdpTransportImpl(const UdpTransportImpl&) = delete;
  UdpTransportImpl& operator=(const UdpTransportImpl&) = delete;

 private:
  class SocketCloser;
  enum class Stream { kRtp, kRtcp };

  // Socket callbacks (socket thread).
  static void IncomingRTPCallback(void* object, const int8_t* data, int32_t length,
                                  const SocketAddress* from);
  static void IncomingRTCPCallback(void* object, const int8_t* data, int32_t length,
                                   const SocketAddress* from);
  void IncomingFunction(Stream stream, const int8_t* data, int32_t length,
                        const SocketAddress* from);
  // Filter lock held.
  bool FilterIPAddress(const SocketAddress* fromAddress);
  bool SenderText(Stream stream, const SocketAddress& from, char (&ip)[64], uint16_t& port);

  // Takes the socket lock: to `to`, or (null) to the destination address with `port`.
  int32_t SendToAddress(Stream stream, const int8_t* data, uint32_t length, const SocketAddress* to,
                        uint16_t port);

  // Socket lock held for all below.
  UdpSocketWrapper* CreateReceiveSocket(Stream stream);
  int32_t BindReceiveSocket(Stream stream);
  int32_t BindSourceSocket(Stream stream);
  bool JoinMulticastGroup(UdpSocketWrapper* socket);
  void BuildDestinationAddresses();
  SocketAddress BuildSockaddrIn(uint16_t portnr, const char* ip) const;
  void SetAnyLocalIP();
  UdpSocketWrapper* SendingSocket(Stream stream) const;
  bool SendingSocketsValid() const;
  int32_t SendThrough(Stream stream, const int8_t* data, int32_t length, const SocketAddress& to);
  int32_t SendToDestination(Stream stream, const void* data, int32_t length, SocketCloser& closer);
  int32_t SetMulticastTtl();
  int32_t SetToSBySockopt(int32_t tos);
  int32_t SetToSBySocket(int32_t tos);
  int32_t EnableQoS(int32_t serviceType, uint32_t maxBitrate, int32_t overrideDSCP, bool audio);
  int32_t DisableQoS();

  // Copies at most the IPv4 or IPv6 text size of `text` into `ip`.
  void CopyAddressText(char* ip, const char* text) const;
  void SetLastError(int32_t code) { lastError_ = code; }

  std::atomic<int32_t> id_;
  std::unique_ptr<UdpSocketFactory> socketCreator_;
  std::unique_ptr<CriticalSectionWrapper> critSect_;            // the socket lock
  std::unique_ptr<CriticalSectionWrapper> critFilter_;          // the filter lock
  std::unique_ptr<CriticalSectionWrapper> critPacketCallback_;  // the callback lock
  UdpSocketManager* const mgr_;
  std::atomic<int32_t> lastError_{kNoSocketError};

  // Guarded by critSect_.
  uint16_t destPort_ = 0;
  uint16_t destPortRTCP_ = 0;
  uint16_t localPort_ = 0;
  uint16_t localPortRTCP_ = 0;
  uint16_t srcPort_ = 0;
  uint16_t srcPortRTCP_ = 0;
  char destIP_[64] = {};
  char localIP_[64] = {};
  char localMulticastIP_[64] = {};
  UdpSocketWrapper* ptrRtpSocket_ = nullptr;
  UdpSocketWrapper* ptrRtcpSocket_ = nullptr;
  UdpSocketWrapper* ptrSendRtpSocket_ = nullptr;
  UdpSocketWrapper* ptrSendRtcpSocket_ = nullptr;
  SocketAddress remoteRTPAddr_{};
  SocketAddress remoteRTCPAddr_{};
  SocketAddress localRTPAddr_{};
  SocketAddress localRTCPAddr_{};
  int32_t tos_ = 0;
  bool useSetSockOpt_ = false;
  bool qos_ = false;
  int32_t pcp_ = 0;
  int32_t serviceType_ = 0;
  int32_t overrideDSCP_ = 0;
  uint32_t maxBitrate_ = 0;

  // Read without a lock by the queries and the receive path.
  std::atomic<bool> ipV6Enabled_{false};
  std::atomic<bool> receiving_{false};

  // Guarded by critFilter_.
  uint16_t fromPort_ = 0;
  uint16_t fromPortRTCP_ = 0;
  char fromIP_[64] = {};
  SocketAddress filterIPAddress_{};
  uint16_t rtpFilterPort_ = 0;
  uint16_t rtcpFilterPort_ = 0;

  // Guarded by cachLock_.
  std::unique_ptr<RWLockWrapper> cachLock_;
  SocketAddress previousAddress_{};
  char previousIP_[64] = {};
  uint32_t previousIPSize_ = 0;
  uint16_t previousSourcePort_ = 0;

  // Guarded by critPacketCallback_.
  UdpTransportData* packetCallback_ = nullptr;
};

}  // namespace tessaromedia
