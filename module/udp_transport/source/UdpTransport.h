#pragma once

#include <cstdint>

#include "module/interface/Transport.h"
#include "module/interface/module.h"
#include "module/udp_transport/source/SocketAddress.h"

namespace tessaromedia {

// Where a transport delivers received datagrams, on the socket thread that read them: the bytes
// (length above 0), the sender's address text (at most 63 characters) and port (host order).
class UdpTransportData {
 public:
  virtual ~UdpTransportData() = default;

  virtual void IncomingRTPPacket(const int8_t* rtpPacket, int32_t rtpPacketLength,
                                 const char* fromIP, uint16_t fromPort) = 0;
  virtual void IncomingRTCPPacket(const int8_t* rtcpPacket, int32_t rtcpPacketLength,
                                  const char* fromIP, uint16_t fromPort) = 0;
};

// The socket transport of one media channel: an RTP and an RTCP receive socket bound to the local
// ports (they also send while no source ports are set), optional RTP and RTCP send sockets bound
// to source ports, the destination, sender filters and DSCP marking. A Module (for a process
// thread) and the Transport of the channel's RTP/RTCP module.
//
// Ports given or reported as uint16 are in host byte order; only SocketAddress holds network
// order. Results are 0 or -1 unless said otherwise; a failure keeps its code for LastError.
//
// Threads: configuration from the channel's API thread; sends from any thread (each holds the
// socket lock for its `sendto`); deliveries on the socket manager's thread. Operations that close
// sockets (InitializeReceiveSockets, InitializeSourcePorts, failed binds) may be called from
// inside a delivery, and so may Destroy of another transport: a close there never waits for the
// socket thread it runs on. A transport is never destroyed from inside its own delivery.
class UdpTransport : public Module, public Transport {
 public:
  // The transport's own error codes.
  enum ErrorCode {
    kNoSocketError = 0,
    kFailedToBindPort = 1,
    kIpAddressInvalid = 2,
    kSocketInvalid = 4,
    kPortInvalid = 5,
    kTosInvalid = 6,
    kMulticastAddressInvalid = 7,
    kQosError = 8,
    kIpVersion6Error = 10,
    kFilterError = 11,
    kStartReceiveError = 12,
    kStopReceiveError = 13,
    kTosError = 16,
    kPcpError = 18,
  };

  // A new IPv4 transport with no socket, holding one reference on the process-wide socket manager
  // (the first makes and starts it with `numSocketThreads` workers).
  static UdpTransport* Create(int32_t id, uint8_t& numSocketThreads);
  // Deletes the transport (no delivery reaches its callback afterwards), then gives the socket
  // manager reference back. Null: nothing. Not from inside a delivery of this transport.
  static void Destroy(UdpTransport* module);

  // True when `ipaddr` is an IPv4 (or, with `ipV6`, IPv6) address text that the system also reads
  // as one.
  static bool IsIpAddressValid(const char* ipaddr, bool ipV6);
  // The host's IPv4 address in host byte order.
  static int32_t LocalHostAddress(uint32_t& localIP);
  // The first interface IPv6 address that is neither loopback nor link-local.
  static int32_t LocalHostAddressIPV6(char localIP[16]);
  // `inet_pton`: 0 when `src` is an address of family `af`, else -1.
  static int32_t InetPresentationToNumeric(int32_t af, const char* src, void* dst);
  // `inet_addr` (network byte order).
  static uint32_t InetAddrIPV4(const char* ip);
  // The address text of `address` into `ip` (`ipSize` bytes, not changed) and its port in host
  // order; -1 for an unknown family or a failed conversion.
  static int32_t IPAddress(const SocketAddress& address, char* ip, uint32_t& ipSize,
                           uint16_t& sourcePort);

  // Destination IP (null: the stored one must be valid), RTP port, RTCP port (0: RTP + 1). A
  // multicast IPv4 destination gets TTL 64 on the sockets used for sending.
  virtual int32_t InitializeSendSockets(const char* ipAddr, uint16_t rtpPort,
                                        uint16_t rtcpPort = 0) = 0;
  // Stores the callback (null: deliveries stop, sockets stay, 0), then replaces the receive
  // sockets by new ones bound to the local ports (RTP 0: the destination port; RTCP 0: RTP + 1),
  // the local IP (null: any) and joined to the multicast group when one is given. Receiving waits
  // for StartReceiving.
  virtual int32_t InitializeReceiveSockets(UdpTransportData* packetCallback, uint16_t rtpPort,
                                           const char* ipAddr = nullptr,
                                           const char* multicastIpAddr = nullptr,
                                           uint16_t rtcpPort = 0) = 0;
  // Replaces the send sockets by new ones bound to these source ports (RTCP 0: RTP + 1).
  virtual int32_t InitializeSourcePorts(uint16_t rtpPort, uint16_t rtcpPort = 0) = 0;
  // The source ports when set, else the local ports.
  virtual int32_t SourcePorts(uint16_t& rtpPort, uint16_t& rtcpPort) const = 0;
  // Texts are copied into buffers of 64 bytes (IPv6) or 16 bytes (IPv4); null buffers are skipped.
  virtual int32_t ReceiveSocketInformation(char ipAddr[64], uint16_t& rtpPort, uint16_t& rtcpPort,
                                           char multicastIpAddr[64]) const = 0;
  virtual int32_t SendSocketInformation(char ipAddr[64], uint16_t& rtpPort,
                                        uint16_t& rtcpPort) const = 0;
  // The last accepted sender's address and ports.
  virtual int32_t RemoteSocketInformation(char ipAddr[64], uint16_t& rtpPort,
                                          uint16_t& rtcpPort) const = 0;
  // QoS reservations are not supported by the sockets: enabling fails with kQosError.
  virtual int32_t SetQoS(bool QoS, int32_t serviceType, uint32_t maxBitrate = 0,
                         int32_t overrideDSCP = 0, bool audio = false) = 0;
  virtual int32_t QoS(bool& QoS, int32_t& serviceType, int32_t& overrideDSCP) const = 0;
  // Marks both sockets used for sending with `DSCP` (0-63) in the type-of-service byte (IPv6: the
  // traffic class), by a plain socket option or by the socket's own call.
  virtual int32_t SetToS(int32_t DSCP, bool useSetSockOpt = false) = 0;
  virtual int32_t ToS(int32_t& DSCP, bool& useSetSockOpt) const = 0;
  // 802.1p priority is not supported: always -1.
  virtual int32_t SetPCP(int32_t PCP) = 0;
  virtual int32_t PCP(int32_t& PCP) const = 0;
  // Only before any RTP socket exists; there is no way back.
  virtual int32_t EnableIpV6() = 0;
  virtual bool IpV6Enabled() const = 0;
  // Only datagrams from this address pass (null: every sender); zero IPv6 words match anything.
  virtual int32_t SetFilterIP(const char* filterIPAddress) = 0;
  virtual int32_t FilterIP(char filterIPAddress[64]) const = 0;
  // Only datagrams from these source ports pass (0: any).
  virtual int32_t SetFilterPorts(uint16_t rtpFilterPort, uint16_t rtcpFilterPort) = 0;
  virtual int32_t FilterPorts(uint16_t& rtpFilterPort, uint16_t& rtcpFilterPort) const = 0;
  virtual int32_t StartReceiving(uint32_t numberOfSocketBuffers) = 0;
  virtual int32_t StopReceiving() = 0;
  virtual bool Receiving() const = 0;
  virtual bool SendSocketsInitialized() const = 0;
  virtual bool SourcePortsInitialized() const = 0;
  virtual bool ReceiveSocketsInitialized() const = 0;
  // Sends through the RTCP (`isRTCP` non-zero) or RTP socket used for sending to the given port
  // and IP, each defaulting to the destination's (port 0, IP null). The bytes sent or -1.
  virtual int32_t SendRaw(const int8_t* data, uint32_t length, int32_t isRTCP, uint16_t portnr = 0,
                          const char* ip = nullptr) = 0;
  virtual int32_t SendRTPPacketTo(const int8_t* data, uint32_t length, const SocketAddress& to) = 0;
  virtual int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length,
                                   const SocketAddress& to) = 0;
  // To the destination address with another port.
  virtual int32_t SendRTPPacketTo(const int8_t* data, uint32_t length, uint16_t rtpPort) = 0;
  virtual int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length, uint16_t rtcpPort) = 0;
  // 0, or kIpAddressInvalid (2) for an invalid text.
  virtual int32_t SetSendIP(const char* ipaddr) = 0;
  virtual int32_t SetSendPorts(uint16_t rtpPort, uint16_t rtcpPort = 0) = 0;
  virtual int32_t LastError() const = 0;
  // IPAddress through a one-entry cache of the last address.
  virtual int32_t IPAddressCached(const SocketAddress& address, char* ip, uint32_t& ipSize,
                                  uint16_t& sourcePort) = 0;

  // Transport: to the destination; a missing RTP (RTCP) socket is made on the spot, bound to the
  // destination port.
  int32_t SendPacket(int32_t channel, const void* data, int32_t length) override = 0;
  int32_t SendRTCPPacket(int32_t channel, const void* data, int32_t length) override = 0;

 protected:
  // Only Destroy deletes a transport: it gives the socket manager reference back afterwards.
  ~UdpTransport() override = default;
};

}  // namespace tessaromedia
