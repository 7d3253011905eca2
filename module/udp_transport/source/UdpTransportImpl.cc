/*
 * Sends RTP and RTCP datagrams over UDP sockets and hands arriving ones to a callback after
 * address and port filters. Each stream sends through its source-port socket if there is one,
 * otherwise through its receive socket, which SendPacket and SendRTCPPacket create on demand.
 * critSect_ covers sockets, destination and marking, critFilter_ the filters and last sender, and
 * critPacketCallback_ the callback. Sockets are taken out under critSect_ but closed after it is
 * released. IPv6 must be enabled before sockets exist, and DSCP set after they are opened, because
 * opening them resets it; DSCP and QoS exclude each other.
 */
#include "module/udp_transport/source/UdpTransportImpl.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "module/udp_transport/source/UdpSocketFactory.h"
#include "module/udp_transport/source/UdpSocketManager.h"
#include "module/udp_transport/source/UdpSocketWrapper.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/RWLockWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Process() has no work to do, so this only sets how often a caller comes round.
constexpr int32_t kTimeUntilNextProcessMs = 100;
constexpr size_t kIpTextSize = 64;
// The longest dotted address has 15 characters, plus the terminator.
constexpr size_t kIpV4TextSize = 16;
constexpr char kAnyIpV4[] = "0.0.0.0";
// Written out in full this has 39 characters, well within kIpTextSize.
constexpr char kAnyIpV6[] = "0000:0000:0000:0000:0000:0000:0000:0000";
constexpr int32_t kMulticastTtl = 64;
// IPv4 multicast addresses are those whose first octet lies in 224 to 239, both ends included.
constexpr uint8_t kFirstMulticastOctet = 224;
constexpr uint8_t kLastMulticastOctet = 239;
// A DSCP has six bits, so 0 to 63; a PCP has three, so 0 to 7.
constexpr int32_t kMaxDscp = 63;
constexpr int32_t kMaxPcp = 7;
constexpr int kDscpShift = 2;  // DSCP is the upper six bits of the type-of-service byte

// QoS request values (bit rate R in kbit/s).
constexpr int32_t kQosMinPolicedSize = 12;
constexpr int32_t kQosMaxSduSize = 1500;
struct QosRates {
  int32_t tokenRate;
  int32_t bucketSize;
  int32_t peakBandwidth;
};

// Derives the RTP request from the maximum bit rate, with fixed defaults when that is 0. For 64
// kbit/s, audio gets a token rate of 64 * 125 = 8000, a bucket of 64 * 8 = 512 and a peak of 8000;
// video gets 16000, 1984 and 8000.
QosRates RtpQosRates(uint32_t maxBitrate, bool audio) {
  const auto rate = static_cast<int32_t>(maxBitrate);
  if (maxBitrate == 0)
    return audio ? QosRates{30000, 2000, 30000} : QosRates{1280000, 32000, 256000};
  return audio ? QosRates{rate * 125, rate * 8, rate * 125}
               : QosRates{rate * 250, rate * 31, rate * 125};
}

// The RTCP rates are fixed for audio and for video and do not follow the maximum bit rate.
constexpr QosRates kRtcpAudioQosRates = {200, 200, 400};
constexpr QosRates kRtcpVideoQosRates = {5000, 100, 10000};

// The RTCP port of a pair: the given one, or the RTP port + 1. False when that wraps to 0.
bool RtcpPortOf(uint16_t rtpPort, uint16_t rtcpPort, uint16_t& result) {
  if (rtcpPort != 0) {
    result = rtcpPort;
    return true;
  }
  // RTP port 5004 gives 5005. For 65535 the sum is 65536, which the cast cuts to 0, and 0 is not a
  // usable port.
  result = static_cast<uint16_t>(rtpPort + 1);
  return result != 0;
}

const int8_t* AsBytes(const void* data) { return static_cast<const int8_t*>(data); }

}  // namespace

// Sockets taken out under the socket lock are closed when this goes out of scope, after the lock
// is left: a delivery in progress may be waiting for that lock to send.
class UdpTransportImpl::SocketCloser {
 public:
  // Declare a closer before the CriticalSectionScoped of the same scope. Locals are destroyed in
  // reverse order, so the lock is then released first and the sockets are closed after it.
  SocketCloser() = default;
  ~SocketCloser() {
    for (size_t i = 0; i < count_; ++i) {
      // The object is deleted here only when CloseBlocking returns false; after true it must not
      // be touched again.
      if (!doomed_[i]->CloseBlocking()) delete doomed_[i];
    }
  }
  // Takes the pointer by reference and clears it, so that code entering the lock later finds no
  // socket instead of one about to close. A null pointer takes no slot.
  void Take(UdpSocketWrapper*& socket) {
    if (socket == nullptr) return;
    doomed_[count_++] = socket;
    socket = nullptr;
  }

  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;

 private:
  // Four is the most one closer takes: the destructor hands over both pairs, and
  // InitializeReceiveSockets may drop a stray pair and then its own new pair when a bind fails.
  // Take does not check the bound, so a further use needs a larger array.
  std::array<UdpSocketWrapper*, 4> doomed_{};
  size_t count_ = 0;
};

// Pairs with Destroy, which gives back the socket manager obtained here. Deleting the object
// directly would skip that.
UdpTransport* UdpTransport::Create(int32_t id, uint8_t& numSocketThreads) {
  return new UdpTransportImpl(id, std::make_unique<UdpSocketFactory>(),
                              UdpSocketManager::Create(id, numSocketThreads));
}

void UdpTransport::Destroy(UdpTransport* module) {
  if (module == nullptr) return;
  // The transport goes before the manager is returned, because its destructor still closes sockets
  // that were created with that manager. A null module returns nothing to the manager.
  delete module;
  UdpSocketManager::Return();
}

// Takes ownership of the factory but only keeps the pointer to the manager. The manager may be
// null; the methods that open sockets check for it.
UdpTransportImpl::UdpTransportImpl(int32_t id, std::unique_ptr<UdpSocketFactory> socketCreator,
                                   UdpSocketManager* socketManager)
    : id_(id),
      socketCreator_(std::move(socketCreator)),
      critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      critFilter_(CriticalSectionWrapper::CreateCriticalSection()),
      critPacketCallback_(CriticalSectionWrapper::CreateCriticalSection()),
      mgr_(socketManager),
      cachLock_(RWLockWrapper::CreateRWLock()) {
  Trace::Add(kLevelMemory, kModuleTransport, id_, "%s created", "UdpTransportImpl");
}

UdpTransportImpl::~UdpTransportImpl() {
  {
    // The inner block closes the sockets while the members, among them the locks a late delivery
    // may want, are still alive.
    SocketCloser closer;
    CriticalSectionScoped hold(critSect_.get());
    closer.Take(ptrSendRtpSocket_);
    closer.Take(ptrSendRtcpSocket_);
    closer.Take(ptrRtpSocket_);
    closer.Take(ptrRtcpSocket_);
  }
  Trace::Add(kLevelMemory, kModuleTransport, id_, "%s deleted", "~UdpTransportImpl");
}

int32_t UdpTransportImpl::ChangeUniqueId(int32_t id) {
  CriticalSectionScoped hold(critSect_.get());
  id_ = id;
  // Existing sockets and the manager are told one by one; sockets made later get the new id from
  // id_.
  if (mgr_ != nullptr) mgr_->ChangeUniqueId(id);
  for (UdpSocketWrapper* socket :
       {ptrRtpSocket_, ptrRtcpSocket_, ptrSendRtpSocket_, ptrSendRtcpSocket_}) {
    if (socket != nullptr) socket->ChangeUniqueId(id);
  }
  return 0;
}

int32_t UdpTransportImpl::TimeUntilNextProcess() { return kTimeUntilNextProcessMs; }

int32_t UdpTransportImpl::Process() { return 0; }

// Destination -------------------------------------------------------------------------------------

int32_t UdpTransportImpl::InitializeSendSockets(const char* ipaddr, uint16_t rtpPort,
                                                uint16_t rtcpPort) {
  // Stores the destination for SendPacket and SendRTCPPacket, and for a multicast address also
  // sets the TTL on the sockets. For other addresses no socket has to exist yet, since the first
  // send can create one.
  SocketCloser closer;
  CriticalSectionScoped hold(critSect_.get());
  uint16_t rtcp = 0;
  if (!RtcpPortOf(rtpPort, rtcpPort, rtcp)) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "InitializeSendSockets RTCP port of RTP port %d not allowed", rtpPort);
    SetLastError(kPortInvalid);
    return -1;
  }
  // The ports go in before the address is checked and are set back to 0 if it is bad. A port of 0
  // is what the other methods read as "no destination".
  destPort_ = rtpPort;
  destPortRTCP_ = rtcp;
  const bool ipV6 = ipV6Enabled_;
  // A null address keeps the one stored earlier and changes only the ports.
  const char* ip = ipaddr != nullptr ? ipaddr : destIP_;
  if (!IsIpAddressValid(ip, ipV6)) {
    destPort_ = 0;
    destPortRTCP_ = 0;
    SetLastError(kIpAddressInvalid);
    return -1;
  }
  if (ipaddr != nullptr) CopyAddressText(destIP_, ipaddr);
  BuildDestinationAddresses();

  if (!ipV6) {
    // The address is stored in network byte order, so it is swapped before the shift brings its
    // first octet down to the low eight bits.
    const auto firstOctet = static_cast<uint8_t>(ntohl(remoteRTPAddr_.v4.address) >> 24);
    if (firstOctet >= kFirstMulticastOctet && firstOctet <= kLastMulticastOctet) {
      // The TTL is an option of a socket, so a multicast destination needs both sending sockets to
      // exist already.
      if (!SendingSocketsValid()) {
        SetLastError(kSocketInvalid);
        return -1;
      }
      const auto* ttl = reinterpret_cast<const int8_t*>(&kMulticastTtl);
      const char* failure = nullptr;
      if (!SendingSocket(Stream::kRtp)
               ->SetSockopt(IPPROTO_IP, IP_MULTICAST_TTL, ttl, sizeof(kMulticastTtl))) {
        failure = "setsockopt for multicast error on RTP socket";
      } else if (!SendingSocket(Stream::kRtcp)
                      ->SetSockopt(IPPROTO_IP, IP_MULTICAST_TTL, ttl, sizeof(kMulticastTtl))) {
        failure = "setsockopt for multicast error on RTCP socket";
      }
      if (failure != nullptr) {
        Trace::Add(kLevelError, kModuleTransport, id_, "%s", failure);
        closer.Take(ptrRtpSocket_);
        SetLastError(kMulticastAddressInvalid);
        return -1;
      }
    }
  }
  // Only a warning: the destination is set all the same and qos_ stays on.
  if (ipV6 && qos_) {
    Trace::Add(kLevelWarning, kModuleTransport, id_,
               "QOS is enabled but will be ignored since IPv6 is enabled");
  }
  return 0;
}

int32_t UdpTransportImpl::SetSendIP(const char* ipaddr) {
  // A bad address is reported by returning the error code itself, not -1, and this method does not
  // store it for LastError.
  if (!IsIpAddressValid(ipaddr, ipV6Enabled_)) return kIpAddressInvalid;
  CriticalSectionScoped hold(critSect_.get());
  std::strncpy(destIP_, ipaddr, kIpTextSize - 1);
  // Sending uses the prepared socket addresses and not the text, so they have to be rebuilt after
  // each change.
  BuildDestinationAddresses();
  return 0;
}

int32_t UdpTransportImpl::SetSendPorts(uint16_t rtpPort, uint16_t rtcpPort) {
  CriticalSectionScoped hold(critSect_.get());
  uint16_t rtcp = 0;
  if (!RtcpPortOf(rtpPort, rtcpPort, rtcp)) {
    SetLastError(kPortInvalid);
    return -1;
  }
  // Both ports change together, and only after the RTCP port proved usable; a refused call leaves
  // the old pair in place.
  destPort_ = rtpPort;
  destPortRTCP_ = rtcp;
  BuildDestinationAddresses();
  return 0;
}

// Turns the stored text and ports into the two addresses that sending uses. Call it with critSect_
// held, after changing destIP_ or a destination port.
void UdpTransportImpl::BuildDestinationAddresses() {
  remoteRTPAddr_ = BuildSockaddrIn(destPort_, destIP_);
  remoteRTCPAddr_ = BuildSockaddrIn(destPortRTCP_, destIP_);
}

// Port and address come out in network byte order, so code that reads them has to swap them back.
// Port 5004 is 0x138C and lies in memory as the bytes 13 8C. The rest of the structure is zeroed,
// which matters where addresses are compared as a whole.
SocketAddress UdpTransportImpl::BuildSockaddrIn(uint16_t portnr, const char* ip) const {
  SocketAddress address{};
  address.port = htons(portnr);
  if (ipV6Enabled_) {
    address.family = AF_INET6;
    inet_pton(AF_INET6, ip, address.v6.address);
  } else {
    address.family = AF_INET;
    address.v4.address = inet_addr(ip);
  }
  return address;
}

// Receive sockets ---------------------------------------------------------------------------------

int32_t UdpTransportImpl::InitializeReceiveSockets(UdpTransportData* packetCallback,
                                                   uint16_t rtpPort, const char* ip,
                                                   const char* multicastIpAddr, uint16_t rtcpPort) {
  {
    // IncomingFunction holds this same lock for the whole delivery. Once this block is left, no
    // delivery to the previous callback is still running.
    CriticalSectionScoped hold(critPacketCallback_.get());
    packetCallback_ = packetCallback;
  }
  // Without a callback the call ends here. The sockets and ports stay as they are, and
  // IncomingFunction drops what arrives.
  if (packetCallback == nullptr) {
    Trace::Add(kLevelStateInfo, kModuleTransport, id_, "Closing down receive sockets");
    return 0;
  }
  {
    // The old pair is closed completely, with the lock released, before new sockets are bound.
    // Otherwise asking for the same ports again could collide with sockets still open.
    SocketCloser closer;
    CriticalSectionScoped hold(critSect_.get());
    closer.Take(ptrRtpSocket_);
    closer.Take(ptrRtcpSocket_);
    // The new sockets have not been started, so StartReceiving must be called again after this
    // method.
    receiving_ = false;
  }

  // A second closer for the second phase; the first has already closed its sockets at the end of
  // the block above.
  SocketCloser closer;
  CriticalSectionScoped hold(critSect_.get());
  const bool ipV6 = ipV6Enabled_;
  // Port 0 means "same as the destination", which works only if a destination port was set before.
  localPort_ = rtpPort != 0 ? rtpPort : destPort_;
  if (localPort_ == 0) {
    Trace::Add(kLevelError, kModuleTransport, id_, "InitializeReceiveSockets port 0 not allowed");
    SetLastError(kPortInvalid);
    return -1;
  }
  if (!RtcpPortOf(localPort_, rtcpPort, localPortRTCP_)) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "InitializeReceiveSockets RTCP port of RTP port %d not allowed", localPort_);
    SetLastError(kPortInvalid);
    return -1;
  }
  if (rtcpPort == 0) {
    Trace::Add(kLevelStateInfo, kModuleTransport, id_,
               "InitializeReceiveSockets RTCP port not configured using RTP port+1=%d",
               localPortRTCP_);
  }
  if (ip != nullptr) {
    if (!IsIpAddressValid(ip, ipV6)) {
      Trace::Add(kLevelError, kModuleTransport, id_, "InitializeReceiveSockets invalid IP address");
      SetLastError(kIpAddressInvalid);
      return -1;
    }
    std::strncpy(localIP_, ip, kIpTextSize - 1);
  } else {
    SetAnyLocalIP();
  }
  // The group is used for IPv4 only; with IPv6 enabled the argument is ignored.
  if (multicastIpAddr != nullptr && !ipV6) {
    if (!IsIpAddressValid(multicastIpAddr, false)) {
      Trace::Add(kLevelError, kModuleTransport, id_, "InitializeReceiveSockets invalid IP address");
      SetLastError(kIpAddressInvalid);
      return -1;
    }
    std::strncpy(localMulticastIP_, multicastIpAddr, kIpTextSize - 1);
  }
  if (mgr_ == nullptr) {
    Trace::Add(kLevelError, kModuleTransport, id_, "InitializeReceiveSockets no socket manager");
    return -1;
  }
  // These describe marks set on the old sockets. New sockets carry none, so the record is cleared
  // and SetToS has to be called again.
  tos_ = 0;
  useSetSockOpt_ = false;
  pcp_ = 0;

  // A socket another thread made meanwhile (a send) gives way to the new pair.
  closer.Take(ptrRtpSocket_);
  closer.Take(ptrRtcpSocket_);
  // A factory that returns null is not checked here; BindReceiveSocket reports it as
  // kSocketInvalid.
  ptrRtpSocket_ = CreateReceiveSocket(Stream::kRtp);
  ptrRtcpSocket_ = CreateReceiveSocket(Stream::kRtcp);

  for (const Stream stream : {Stream::kRtp, Stream::kRtcp}) {
    // The result is an error code meant for LastError, while the caller of this method just gets
    // -1.
    const int32_t result = BindReceiveSocket(stream);
    if (result == 0) continue;
    Trace::Add(kLevelError, kModuleTransport, id_, "%s",
               stream == Stream::kRtp ? "InitializeReceiveSockets faild to bind RTP socket"
                                      : "InitializeReceiveSockets faild to bind RTCP socket");
    SetLastError(result);
    // If either bind fails both sockets go, so no half pair is left behind. They close after the
    // lock is released, because the closer was declared before it.
    closer.Take(ptrRtpSocket_);
    closer.Take(ptrRtcpSocket_);
    return -1;
  }
  return 0;
}

// Gives the socket this object together with the static callback of its stream; the callback casts
// the pointer back. The socket must therefore be closed before the transport is gone, which the
// destructor sees to.
UdpSocketWrapper* UdpTransportImpl::CreateReceiveSocket(Stream stream) {
  return socketCreator_->CreateSocket(
      id_, mgr_, this, stream == Stream::kRtp ? IncomingRTPCallback : IncomingRTCPCallback,
      ipV6Enabled_, false);
}

void UdpTransportImpl::SetAnyLocalIP() {
  std::strncpy(localIP_, ipV6Enabled_ ? kAnyIpV6 : kAnyIpV4, kIpTextSize - 1);
}

// Binds to the stored local address and port. Returns 0 or an error code; the caller stores the
// code and gets rid of the socket.
int32_t UdpTransportImpl::BindReceiveSocket(Stream stream) {
  UdpSocketWrapper* socket = stream == Stream::kRtp ? ptrRtpSocket_ : ptrRtcpSocket_;
  const uint16_t port = stream == Stream::kRtp ? localPort_ : localPortRTCP_;
  if (socket == nullptr) return kSocketInvalid;
  if (!socket->Bind(BuildSockaddrIn(port, localIP_))) {
    Trace::Add(kLevelWarning, kModuleTransport, id_, "Failed to bind to port:%d ", port);
    return kFailedToBindPort;
  }
  // The result is left aside on purpose of the flow: a group that cannot be joined is traced, and
  // the bound socket still receives unicast.
  if (localMulticastIP_[0] != '\0') JoinMulticastGroup(socket);
  return 0;
}

bool UdpTransportImpl::JoinMulticastGroup(UdpSocketWrapper* socket) {
  ip_mreq membership{};
  membership.imr_multiaddr.s_addr = inet_addr(localMulticastIP_);
  // INADDR_ANY leaves the choice of interface to the system. The group address needs no swap,
  // since inet_addr already yields network byte order.
  membership.imr_interface.s_addr = INADDR_ANY;
  if (socket->SetSockopt(IPPROTO_IP, IP_ADD_MEMBERSHIP,
                         reinterpret_cast<const int8_t*>(&membership), sizeof(membership))) {
    Trace::Add(kLevelInfo, kModuleTransport, id_, "multicast group successfully joined");
    return true;
  }
  Trace::Add(kLevelError, kModuleTransport, id_,
             "setsockopt() for multicast failed, not closing socket");
  return false;
}

// Source ports ------------------------------------------------------------------------------------

int32_t UdpTransportImpl::InitializeSourcePorts(uint16_t rtpPort, uint16_t rtcpPort) {
  uint16_t rtcp = 0;
  // The RTP port must be given, because a stored source port of 0 means "not set" to
  // SourcePorts().
  if (rtpPort == 0 || !RtcpPortOf(rtpPort, rtcpPort, rtcp)) {
    Trace::Add(kLevelError, kModuleTransport, id_, "InitializeSourcePorts port 0 not allowed");
    SetLastError(kPortInvalid);
    return -1;
  }
  {
    // Closes the old source sockets before the new ones bind, for the same reason as in
    // InitializeReceiveSockets.
    SocketCloser closer;
    CriticalSectionScoped hold(critSect_.get());
    closer.Take(ptrSendRtpSocket_);
    closer.Take(ptrSendRtcpSocket_);
  }
  SocketCloser closer;
  CriticalSectionScoped hold(critSect_.get());
  if (mgr_ == nullptr) return -1;
  srcPort_ = rtpPort;
  srcPortRTCP_ = rtcp;
  tos_ = 0;
  useSetSockOpt_ = false;
  pcp_ = 0;
  // The lock was free for a moment after the block above, so another call may have put sockets
  // here meanwhile.
  closer.Take(ptrSendRtpSocket_);
  closer.Take(ptrSendRtcpSocket_);
  // No callback object and no callback: source sockets only send, and receiving stays with the
  // receive pair.
  ptrSendRtpSocket_ =
      socketCreator_->CreateSocket(id_, mgr_, nullptr, nullptr, ipV6Enabled_, false);
  ptrSendRtcpSocket_ =
      socketCreator_->CreateSocket(id_, mgr_, nullptr, nullptr, ipV6Enabled_, false);
  for (const Stream stream : {Stream::kRtp, Stream::kRtcp}) {
    const int32_t result = BindSourceSocket(stream);
    if (result != 0) {
      SetLastError(result);
      return -1;
    }
  }
  return 0;
}

int32_t UdpTransportImpl::BindSourceSocket(Stream stream) {
  UdpSocketWrapper* socket = stream == Stream::kRtp ? ptrSendRtpSocket_ : ptrSendRtcpSocket_;
  const uint16_t port = stream == Stream::kRtp ? srcPort_ : srcPortRTCP_;
  if (socket == nullptr) return kSocketInvalid;
  if (stream == Stream::kRtp && !socket->ValidHandle()) return kIpAddressInvalid;
  SocketAddress& address = stream == Stream::kRtp ? localRTPAddr_ : localRTCPAddr_;
  // Only family and port are filled in; the zero address that remains binds the socket to every
  // local address.
  address = SocketAddress{};
  address.family = ipV6Enabled_ ? AF_INET6 : AF_INET;
  address.port = htons(port);
  if (!socket->Bind(address)) {
    Trace::Add(kLevelWarning, kModuleTransport, id_, "Failed to bind to port:%d ", port);
    return kFailedToBindPort;
  }
  return 0;
}

int32_t UdpTransportImpl::SourcePorts(uint16_t& rtpPort, uint16_t& rtcpPort) const {
  CriticalSectionScoped hold(critSect_.get());
  // Without source ports the receive sockets do the sending, so datagrams then leave from the
  // local ports.
  rtpPort = srcPort_ != 0 ? srcPort_ : localPort_;
  rtcpPort = srcPortRTCP_ != 0 ? srcPortRTCP_ : localPortRTCP_;
  return 0;
}

// Information -------------------------------------------------------------------------------------

void UdpTransportImpl::CopyAddressText(char* ip, const char* text) const {
  // IPv4 text is limited to 15 characters plus terminator, IPv6 text to 63 plus terminator.
  // strncpy writes no terminator when the text fills the limit, so the last byte is set by hand.
  // It also pads with zeros up to the limit, so the target must really have that size.
  const size_t size = ipV6Enabled_ ? kIpTextSize : kIpV4TextSize;
  std::strncpy(ip, text, size - 1);
  ip[size - 1] = '\0';
}

int32_t UdpTransportImpl::ReceiveSocketInformation(char ipAddr[64], uint16_t& rtpPort,
                                                   uint16_t& rtcpPort,
                                                   char multicastIpAddr[64]) const {
  CriticalSectionScoped hold(critSect_.get());
  rtpPort = localPort_;
  rtcpPort = localPortRTCP_;
  if (ipAddr != nullptr) CopyAddressText(ipAddr, localIP_);
  if (multicastIpAddr != nullptr) CopyAddressText(multicastIpAddr, localMulticastIP_);
  return 0;
}

int32_t UdpTransportImpl::SendSocketInformation(char ipAddr[64], uint16_t& rtpPort,
                                                uint16_t& rtcpPort) const {
  CriticalSectionScoped hold(critSect_.get());
  rtpPort = destPort_;
  rtcpPort = destPortRTCP_;
  if (ipAddr != nullptr) CopyAddressText(ipAddr, destIP_);
  return 0;
}

int32_t UdpTransportImpl::RemoteSocketInformation(char ipAddr[64], uint16_t& rtpPort,
                                                  uint16_t& rtcpPort) const {
  // Takes critFilter_ and not critSect_, because IncomingFunction records the sender under
  // critFilter_.
  CriticalSectionScoped hold(critFilter_.get());
  rtpPort = fromPort_;
  rtcpPort = fromPortRTCP_;
  if (ipAddr != nullptr) CopyAddressText(ipAddr, fromIP_);
  return 0;
}

// IPv6, receiving ---------------------------------------------------------------------------------

int32_t UdpTransportImpl::EnableIpV6() {
  CriticalSectionScoped hold(critSect_.get());
  // Enabling it twice succeeds, even with sockets open; only the first switch is refused then,
  // because a socket's address family is fixed when it is created.
  if (ipV6Enabled_) return 0;
  if (ptrSendRtpSocket_ != nullptr || ptrRtpSocket_ != nullptr) {
    SetLastError(kIpVersion6Error);
    return -1;
  }
  ipV6Enabled_ = true;
  return 0;
}

bool UdpTransportImpl::IpV6Enabled() const {
  Trace::Add(kLevelStream, kModuleTransport, id_, "%s", "IpV6Enabled");
  return ipV6Enabled_;
}

int32_t UdpTransportImpl::StartReceiving(uint32_t /*numberOfSocketBuffers*/) {
  CriticalSectionScoped hold(critSect_.get());
  // A second start is a no-op until StopReceiving or a new receive pair clears the flag.
  if (receiving_) return 0;
  if (ptrRtpSocket_ != nullptr && !ptrRtpSocket_->StartReceiving()) {
    Trace::Add(kLevelError, kModuleTransport, id_, "Failed to start receive on RTP socket");
    SetLastError(kStartReceiveError);
    return -1;
  }
  if (ptrRtcpSocket_ != nullptr && !ptrRtcpSocket_->StartReceiving()) {
    Trace::Add(kLevelError, kModuleTransport, id_, "Failed to start receive on RTCP socket");
    SetLastError(kStartReceiveError);
    return -1;
  }
  // One socket is enough to start, such as the one a first send created. Only when neither exists
  // is it an error.
  if (ptrRtpSocket_ == nullptr && ptrRtcpSocket_ == nullptr) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "Failed to StartReceiving, no socket initialized");
    SetLastError(kStartReceiveError);
    return -1;
  }
  receiving_ = true;
  return 0;
}

int32_t UdpTransportImpl::StopReceiving() {
  CriticalSectionScoped hold(critSect_.get());
  // The flag drops before the sockets are asked, so Receiving() reads false even if one of them
  // refuses to stop.
  receiving_ = false;
  if (ptrRtpSocket_ != nullptr && !ptrRtpSocket_->StopReceiving()) {
    Trace::Add(kLevelError, kModuleTransport, id_, "Failed to stop receiving on RTP socket");
    SetLastError(kStopReceiveError);
    return -1;
  }
  if (ptrRtcpSocket_ != nullptr && !ptrRtcpSocket_->StopReceiving()) {
    Trace::Add(kLevelError, kModuleTransport, id_, "Failed to stop receiving on RTCP socket");
    SetLastError(kStopReceiveError);
    return -1;
  }
  return 0;
}

bool UdpTransportImpl::Receiving() const { return receiving_; }

bool UdpTransportImpl::SendSocketsInitialized() const {
  CriticalSectionScoped hold(critSect_.get());
  // A destination port alone counts, since SendPacket can create the missing socket itself.
  return ptrSendRtpSocket_ != nullptr || destPort_ != 0;
}

bool UdpTransportImpl::SourcePortsInitialized() const {
  CriticalSectionScoped hold(critSect_.get());
  return ptrSendRtpSocket_ != nullptr;
}

bool UdpTransportImpl::ReceiveSocketsInitialized() const {
  CriticalSectionScoped hold(critSect_.get());
  return ptrRtpSocket_ != nullptr;
}

int32_t UdpTransportImpl::LastError() const { return lastError_; }

// Sending -----------------------------------------------------------------------------------------

UdpSocketWrapper* UdpTransportImpl::SendingSocket(Stream stream) const {
  // Picks the socket for each stream on its own: the source socket if there is one, else the
  // receive socket, else null. Call it with critSect_ held, and use the pointer only as long as
  // the lock is held.
  if (stream == Stream::kRtp)
    return ptrSendRtpSocket_ != nullptr ? ptrSendRtpSocket_ : ptrRtpSocket_;
  return ptrSendRtcpSocket_ != nullptr ? ptrSendRtcpSocket_ : ptrRtcpSocket_;
}

// True only if both streams have a socket with a valid handle. The marking helpers rely on this
// check and use SendingSocket without testing for null.
bool UdpTransportImpl::SendingSocketsValid() const {
  UdpSocketWrapper* rtp = SendingSocket(Stream::kRtp);
  UdpSocketWrapper* rtcp = SendingSocket(Stream::kRtcp);
  return rtp != nullptr && rtp->ValidHandle() && rtcp != nullptr && rtcp->ValidHandle();
}

int32_t UdpTransportImpl::SendThrough(Stream stream, const int8_t* data, int32_t length,
                                      const SocketAddress& to) {
  UdpSocketWrapper* socket = SendingSocket(stream);
  // No socket gives -1; otherwise the result is whatever the socket's SendTo returns.
  if (socket == nullptr) return -1;
  return socket->SendTo(data, length, to);
}

int32_t UdpTransportImpl::SendPacket(int32_t /*channel*/, const void* data, int32_t length) {
  Trace::Add(kLevelStream, kModuleTransport, id_, "%s", "SendPacket");
  // Has to stand before the lock: SendToDestination may hand it sockets whose closing must wait
  // until the lock is released.
  SocketCloser closer;
  CriticalSectionScoped hold(critSect_.get());
  return SendToDestination(Stream::kRtp, data, length, closer);
}

int32_t UdpTransportImpl::SendRTCPPacket(int32_t /*channel*/, const void* data, int32_t length) {
  SocketCloser closer;
  CriticalSectionScoped hold(critSect_.get());
  return SendToDestination(Stream::kRtcp, data, length, closer);
}

// The caller holds critSect_ and owns the closer. Sends to the stored destination and first opens
// a receive socket for the stream if it has neither a source nor a receive socket.
int32_t UdpTransportImpl::SendToDestination(Stream stream, const void* data, int32_t length,
                                            SocketCloser& closer) {
  const bool rtp = stream == Stream::kRtp;
  // Fails before any socket is created, so a send without a destination has no side effects.
  if (destIP_[0] == '\0' || (rtp ? destPort_ : destPortRTCP_) == 0) return -1;
  // A reference to the member itself, so the socket created below is kept for later sends and for
  // StartReceiving.
  UdpSocketWrapper*& receiveSocket = rtp ? ptrRtpSocket_ : ptrRtcpSocket_;
  if ((rtp ? ptrSendRtpSocket_ : ptrSendRtcpSocket_) == nullptr && receiveSocket == nullptr) {
    Trace::Add(kLevelStateInfo, kModuleTransport, id_, "%s",
               rtp ? "Creating RTP socket since no receive or source socket is configured"
                   : "Creating RTCP socket since no receive or source socket is configured");
    receiveSocket = CreateReceiveSocket(stream);
    // The new socket binds to any local address and to the same port number as the destination:
    // sending to port 5004 opens local port 5004.
    SetAnyLocalIP();
    (rtp ? localPort_ : localPortRTCP_) = rtp ? destPort_ : destPortRTCP_;
    const int32_t result = BindReceiveSocket(stream);
    if (result != 0) {
      SetLastError(result);
      Trace::Add(kLevelError, kModuleTransport, id_, "%s",
                 rtp ? "SendPacket() failed to bind RTP socket"
                     : "SendRTCPPacket() failed to bind RTCP socket");
      closer.Take(ptrRtpSocket_);
      closer.Take(ptrRtcpSocket_);
      return -1;
    }
  }
  return SendThrough(stream, AsBytes(data), length, rtp ? remoteRTPAddr_ : remoteRTCPAddr_);
}

int32_t UdpTransportImpl::SendRTPPacketTo(const int8_t* data, uint32_t length,
                                          const SocketAddress& to) {
  return SendToAddress(Stream::kRtp, data, length, &to, 0);
}

int32_t UdpTransportImpl::SendRTCPPacketTo(const int8_t* data, uint32_t length,
                                           const SocketAddress& to) {
  return SendToAddress(Stream::kRtcp, data, length, &to, 0);
}

// Sends to the configured destination address but to the port given here; the overload with an
// address ignores the configured destination.
int32_t UdpTransportImpl::SendRTPPacketTo(const int8_t* data, uint32_t length, uint16_t rtpPort) {
  return SendToAddress(Stream::kRtp, data, length, nullptr, rtpPort);
}

int32_t UdpTransportImpl::SendRTCPPacketTo(const int8_t* data, uint32_t length, uint16_t rtcpPort) {
  return SendToAddress(Stream::kRtcp, data, length, nullptr, rtcpPort);
}

int32_t UdpTransportImpl::SendToAddress(Stream stream, const int8_t* data, uint32_t length,
                                        const SocketAddress* to, uint16_t port) {
  // The socket takes a signed 32-bit length, so anything above INT32_MAX would turn negative in
  // the cast below.
  if (length > INT32_MAX) return -1;
  CriticalSectionScoped hold(critSect_.get());
  SocketAddress address{};
  if (to != nullptr) {
    address = *to;
  } else {
    address = stream == Stream::kRtp ? remoteRTPAddr_ : remoteRTCPAddr_;
    // Changes only the local copy; the stored destination keeps its port.
    address.port = htons(port);
  }
  // Unlike SendPacket, this path never creates a socket, so it returns -1 until one has been
  // opened.
  return SendThrough(stream, data, static_cast<int32_t>(length), address);
}

int32_t UdpTransportImpl::SendRaw(const int8_t* data, uint32_t length, int32_t isRTCP,
                                  uint16_t portnr, const char* ip) {
  if (length > INT32_MAX) return -1;
  CriticalSectionScoped hold(critSect_.get());
  const Stream stream = isRTCP != 0 ? Stream::kRtcp : Stream::kRtp;
  SocketAddress to{};
  // What is missing is filled from the stored destination. Neither given: the prepared address of
  // the stream. Port only: the stored IP with that port. IP only: that IP with the stored port of
  // the stream. Both given: nothing stored is used.
  if (portnr == 0 && ip == nullptr) {
    to = isRTCP != 0 ? remoteRTCPAddr_ : remoteRTPAddr_;
  } else if (portnr != 0) {
    to = BuildSockaddrIn(portnr, ip != nullptr ? ip : destIP_);
  } else {
    to = BuildSockaddrIn(isRTCP != 0 ? destPortRTCP_ : destPort_, ip);
  }
  return SendThrough(stream, data, static_cast<int32_t>(length), to);
}

// Receiving ---------------------------------------------------------------------------------------

void UdpTransportImpl::IncomingRTPCallback(void* object, const int8_t* data, int32_t length,
                                           const SocketAddress* from) {
  // Empty datagrams are dropped here, so the filters and the callback see at least one byte.
  if (object == nullptr || data == nullptr || length <= 0) return;
  static_cast<UdpTransportImpl*>(object)->IncomingFunction(Stream::kRtp, data, length, from);
}

void UdpTransportImpl::IncomingRTCPCallback(void* object, const int8_t* data, int32_t length,
                                            const SocketAddress* from) {
  if (object == nullptr || data == nullptr || length <= 0) return;
  static_cast<UdpTransportImpl*>(object)->IncomingFunction(Stream::kRtcp, data, length, from);
}

void UdpTransportImpl::IncomingFunction(Stream stream, const int8_t* data, int32_t length,
                                        const SocketAddress* from) {
  const bool rtp = stream == Stream::kRtp;
  char ip[kIpTextSize] = {};
  uint16_t port = 0;
  {
    // The filter lock covers the checks and the record of the sender and is released before the
    // callback runs. The callback can therefore change filters or read the sender without waiting
    // for this delivery.
    CriticalSectionScoped hold(critFilter_.get());
    if (!FilterIPAddress(from)) {
      Trace::Add(kLevelStream, kModuleTransport, id_, "%s",
                 rtp ? "Incoming RTP packet blocked by IP filter"
                     : "Incoming RTCP packet blocked by IP filter");
      return;
    }
    // If the sender cannot be turned into text, the port is 0 and the text empty, and the datagram
    // goes on. A port filter then blocks it, since the filter port is not 0.
    if (SenderText(stream, *from, ip, port)) {
      std::memcpy(fromIP_, ip, sizeof(fromIP_));
    }
    const uint16_t filterPort = rtp ? rtpFilterPort_ : rtcpFilterPort_;
    // A filter port of 0 lets every source port pass.
    if (filterPort != 0 && filterPort != port) {
      Trace::Add(kLevelStream, kModuleTransport, id_,
                 rtp ? "Incoming RTP packet blocked by filter incoming from port:%d allowed "
                       "port:%d"
                     : "Incoming RTCP packet blocked by filter incoming from port:%d allowed "
                       "port:%d",
                 port, filterPort);
      if (rtp) fromIP_[0] = '\0';
      return;
    }
    (rtp ? fromPort_ : fromPortRTCP_) = port;
  }
  // Held throughout the delivery, so a caller replacing the callback waits here until the old one
  // has returned.
  CriticalSectionScoped hold(critPacketCallback_.get());
  if (packetCallback_ == nullptr) return;
  Trace::Add(
      kLevelStream, kModuleTransport, id_,
      rtp ? "Incoming RTP packet from ip:%s port:%d" : "Incoming RTCP packet from ip:%s port:%d",
      ip, port);
  if (rtp) {
    // The address text lies on this function's stack, so a receiver that needs it after the call
    // has to copy it.
    packetCallback_->IncomingRTPPacket(data, length, ip, port);
  } else {
    packetCallback_->IncomingRTCPPacket(data, length, ip, port);
  }
}

bool UdpTransportImpl::SenderText(Stream stream, const SocketAddress& from, char (&ip)[64],
                                  uint16_t& port) {
  uint32_t size = kIpTextSize;
  // RTP looks in the one-entry cache first. RTCP bypasses it: coming from another port, it would
  // push out the RTP entry each time.
  const int32_t result = stream == Stream::kRtp ? IPAddressCached(from, ip, size, port)
                                                : IPAddress(from, ip, size, port);
  if (result != 0) {
    Trace::Add(kLevelError, kModuleTransport, id_, "%s",
               stream == Stream::kRtp
                   ? "UdpTransportImpl::IncomingRTPFunction - Cannot get sender information"
                   : "UdpTransportImpl::IncomingRTCPFunction - Cannot get sender information");
    ip[0] = '\0';
    port = 0;
    return false;
  }
  ip[kIpTextSize - 1] = '\0';
  return true;
}

bool UdpTransportImpl::FilterIPAddress(const SocketAddress* fromAddress) {
  if (fromAddress->family == AF_INET) {
    // A filter of the other family or a zero address blocks nothing; otherwise the sender has to
    // match exactly.
    return filterIPAddress_.family != AF_INET || filterIPAddress_.v4.address == 0 ||
           filterIPAddress_.v4.address == fromAddress->v4.address;
  }
  if (fromAddress->family == AF_INET6) {
    if (filterIPAddress_.family != AF_INET6) return true;
    // The IPv6 address is compared in four words of 32 bits, and a zero word in the filter matches
    // anything. A filter whose last three words are zero thus checks only the first 32 bits of the
    // sender.
    for (int word = 0; word < 4; ++word) {
      uint32_t filter = 0;
      uint32_t sender = 0;
      // The addresses are byte arrays, so memcpy avoids reading them through a pointer that may be
      // misaligned.
      std::memcpy(&filter, filterIPAddress_.v6.address + 4 * word, sizeof(filter));
      std::memcpy(&sender, fromAddress->v6.address + 4 * word, sizeof(sender));
      if (filter != 0 && filter != sender) return false;
    }
    return true;
  }
  Trace::Add(kLevelError, kModuleTransport, id_,
             "UdpTransportImpl::FilterIPAddress() unknown address family");
  return false;
}

// Converts a sender address to text and port, remembering the last one. A stream from a single
// sender is thus converted once and afterwards copied under the shared lock.
int32_t UdpTransportImpl::IPAddressCached(const SocketAddress& address, char* ip, uint32_t& ipSize,
                                          uint16_t& sourcePort) {
  if (ip == nullptr || ipSize == 0) return -1;
  auto copyOut = [&] {
    // Call this only with the cache lock held. The stored size is 64 once the cache is filled, so
    // for a 64-byte buffer min(64, 63) = 63 bytes are copied, zero padding included, and ipSize
    // becomes 63 whatever the length of the text.
    const uint32_t length = std::min(previousIPSize_, ipSize - 1);
    std::memcpy(ip, previousIP_, length);
    ip[length] = '\0';
    ipSize = length;
    sourcePort = previousSourcePort_;
  };
  cachLock_->AcquireLockShared();
  // The size test keeps an empty cache from answering for an address that happens to equal its
  // initial value.
  if (address == previousAddress_ && previousIPSize_ != 0) {
    copyOut();
    cachLock_->ReleaseLockShared();
    return 0;
  }
  // The shared lock is given up before the exclusive one is taken, as waiting for the second while
  // holding the first would block forever. Another thread may fill the cache in between; the entry
  // is then simply replaced as a whole.
  cachLock_->ReleaseLockShared();

  char text[kIpTextSize] = {};
  uint32_t size = kIpTextSize;
  uint16_t port = 0;
  // The conversion runs outside both locks, and a failure leaves the cached sender as it was.
  if (IPAddress(address, text, size, port) != 0) return -1;
  cachLock_->AcquireLockExclusive();
  std::memcpy(previousIP_, text, sizeof(previousIP_));
  previousIPSize_ = kIpTextSize;
  previousSourcePort_ = port;
  previousAddress_ = address;
  // Copied out before the exclusive lock is released, so the caller gets its own sender and not
  // that of a later thread.
  copyOut();
  cachLock_->ReleaseLockExclusive();
  return 0;
}

// Filters -----------------------------------------------------------------------------------------

int32_t UdpTransportImpl::SetFilterIP(const char* filterIPAddress) {
  CriticalSectionScoped hold(critFilter_.get());
  if (filterIPAddress == nullptr) {
    // The zeroed address has family 0, which FilterIP reads as "no filter" and FilterIPAddress
    // lets everything pass.
    filterIPAddress_ = SocketAddress{};
    Trace::Add(kLevelDebug, kModuleTransport, id_, "Filter IP reset");
    return 0;
  }
  const bool ipV6 = ipV6Enabled_;
  filterIPAddress_.family = ipV6 ? AF_INET6 : AF_INET;
  // The conversion writes 16 bytes for IPv6 and 4 for IPv4, so the target must match the family
  // set above.
  void* target = ipV6 ? static_cast<void*>(filterIPAddress_.v6.address)
                      : static_cast<void*>(&filterIPAddress_.v4.address);
  if (InetPresentationToNumeric(filterIPAddress_.family, filterIPAddress, target) != 0) {
    Trace::Add(kLevelError, kModuleTransport, id_, "%s",
               ipV6 ? "Failed to set filter IP for IPv6" : "Failed to set filter IP for IPv4");
    SetLastError(kFilterError);
    return -1;
  }
  Trace::Add(kLevelDebug, kModuleTransport, id_, "Filter IP set");
  return 0;
}

int32_t UdpTransportImpl::FilterIP(char filterIPAddress[64]) const {
  if (filterIPAddress == nullptr) {
    Trace::Add(kLevelError, kModuleTransport, id_, "FilterIP: Invalid argument");
    return -1;
  }
  CriticalSectionScoped hold(critFilter_.get());
  if (filterIPAddress_.family == 0) {
    Trace::Add(kLevelError, kModuleTransport, id_, "No Filter configured");
    return -1;
  }
  // The size tells the conversion that the caller's buffer has the full 64 bytes.
  uint32_t size = kIpTextSize;
  uint16_t port = 0;
  return IPAddress(filterIPAddress_, filterIPAddress, size, port);
}

int32_t UdpTransportImpl::SetFilterPorts(uint16_t rtpFilterPort, uint16_t rtcpFilterPort) {
  CriticalSectionScoped hold(critFilter_.get());
  // 0 switches the port filter of that stream off.
  rtpFilterPort_ = rtpFilterPort;
  rtcpFilterPort_ = rtcpFilterPort;
  return 0;
}

int32_t UdpTransportImpl::FilterPorts(uint16_t& rtpFilterPort, uint16_t& rtcpFilterPort) const {
  CriticalSectionScoped hold(critFilter_.get());
  rtpFilterPort = rtpFilterPort_;
  rtcpFilterPort = rtcpFilterPort_;
  return 0;
}

// DSCP, priority, QoS -----------------------------------------------------------------------------

int32_t UdpTransportImpl::SetToS(int32_t DSCP, bool useSetSockOpt) {
  CriticalSectionScoped hold(critSect_.get());
  // Checks run from state to value to sockets, and the first failure decides LastError. A QoS
  // reservation blocks a DSCP just as EnableQoS refuses while a DSCP is set.
  if (qos_) {
    Trace::Add(kLevelError, kModuleTransport, id_, "QoS already enabled");
    SetLastError(kQosError);
    return -1;
  }
  if (DSCP < 0 || DSCP > kMaxDscp) {
    Trace::Add(kLevelError, kModuleTransport, id_, "Invalid DSCP");
    SetLastError(kTosInvalid);
    return -1;
  }
  // With DSCP 46 set by socket option, a call for the other method fails until DSCP 0 has been set
  // by socket option. A stored 0 counts as no DSCP, so the method is then free again.
  if (tos_ != 0 && useSetSockOpt_ != useSetSockOpt) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "Can't switch SetSockOpt method without disabling TOS first");
    SetLastError(kTosInvalid);
    return -1;
  }
  if (!SendingSocketsValid()) {
    SetLastError(kSocketInvalid);
    return -1;
  }
  // 46 << 2 = 184. The two low bits of the byte, used for congestion notification, are written as
  // 0.
  const int32_t tos = DSCP << kDscpShift;
  const int32_t result = useSetSockOpt ? SetToSBySockopt(tos) : SetToSBySocket(tos);
  if (result != 0) return result;
  // Stored unshifted and only after both sockets accepted, so ToS() returns 46 and not 184.
  tos_ = DSCP;
  useSetSockOpt_ = useSetSockOpt;
  return 0;
}

// Marks both sending sockets through SetSockopt and reports a refusal as kTosInvalid. SetToS has
// already made sure that both sockets are valid.
int32_t UdpTransportImpl::SetToSBySockopt(int32_t tos) {
  Trace::Add(kLevelDebug, kModuleTransport, id_, "Setting TOS using SetSockopt");
  const auto* value = reinterpret_cast<const int8_t*>(&tos);
  const bool ipV6 = ipV6Enabled_;
  // An IPv6 socket marks its own packets with the traffic class, not with IP_TOS.
  auto mark = [&](UdpSocketWrapper* socket) {
    // The options are joined with &&, so a refused IP_TOS ends the attempt before the traffic
    // class is tried.
    return socket->SetSockopt(IPPROTO_IP, IP_TOS, value, sizeof(tos)) &&
           (!ipV6 || socket->SetSockopt(IPPROTO_IPV6, IPV6_TCLASS, value, sizeof(tos)));
  };
  if (!mark(SendingSocket(Stream::kRtp))) {
    Trace::Add(kLevelError, kModuleTransport, id_, "Could not SetSockopt tos value on RTP socket");
    SetLastError(kTosInvalid);
    return -1;
  }
  if (!mark(SendingSocket(Stream::kRtcp))) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "Could not sSetSockopt tos value on RTCP socket");
    SetLastError(kTosInvalid);
    return -1;
  }
  return 0;
}

// Same sequence as SetToSBySockopt, but through the socket's SetTOS, where 0 means success and a
// refusal is reported as kTosError.
int32_t UdpTransportImpl::SetToSBySocket(int32_t tos) {
  Trace::Add(kLevelDebug, kModuleTransport, id_, "Setting TOS NOT using SetSockopt");
  if (SendingSocket(Stream::kRtp)->SetTOS(tos) != 0) {
    Trace::Add(kLevelError, kModuleTransport, id_, "Could not set tos value on RTP socket");
    SetLastError(kTosError);
    return -1;
  }
  if (SendingSocket(Stream::kRtcp)->SetTOS(tos) != 0) {
    Trace::Add(kLevelError, kModuleTransport, id_, "Could not set tos value on RTCP socket");
    SetLastError(kTosError);
    return -1;
  }
  return 0;
}

int32_t UdpTransportImpl::ToS(int32_t& DSCP, bool& useSetSockOpt) const {
  CriticalSectionScoped hold(critSect_.get());
  DSCP = tos_;
  useSetSockOpt = useSetSockOpt_;
  return 0;
}

int32_t UdpTransportImpl::SetPCP(int32_t PCP) {
  CriticalSectionScoped hold(critSect_.get());
  if (qos_) {
    Trace::Add(kLevelError, kModuleTransport, id_, "QoS already enabled");
    SetLastError(kQosError);
    return -1;
  }
  // Only this case traces "Invalid PCP". A value in range, such as 3, fails further down with
  // kPcpError if the sockets are valid and kSocketInvalid if they are not.
  if (PCP < 0 || PCP > kMaxPcp) {
    Trace::Add(kLevelError, kModuleTransport, id_, "Invalid PCP");
    SetLastError(kPcpError);
    return -1;
  }
  // The sockets cannot set a priority, so the value is never taken.
  SetLastError(SendingSocketsValid() ? kPcpError : kSocketInvalid);
  return -1;
}

int32_t UdpTransportImpl::PCP(int32_t& PCP) const {
  CriticalSectionScoped hold(critSect_.get());
  PCP = pcp_;
  return 0;
}

int32_t UdpTransportImpl::SetQoS(bool QoS, int32_t serviceType, uint32_t maxBitrate,
                                 int32_t overrideDSCP, bool audio) {
  CriticalSectionScoped hold(critSect_.get());
  // Both branches run under the lock taken here and do not take it themselves.
  return QoS ? EnableQoS(serviceType, maxBitrate, overrideDSCP, audio) : DisableQoS();
}

int32_t UdpTransportImpl::EnableQoS(int32_t serviceType, uint32_t maxBitrate, int32_t overrideDSCP,
                                    bool audio) {
  const char* refusal = nullptr;
  // IPv6, a DSCP and a PCP each rule out QoS. Only the first that applies is reported, and the
  // sockets have not been touched at this point.
  if (ipV6Enabled_) {
    refusal = "QOS is enabled but will be ignored since IPv6 is enabled";
  } else if (tos_ != 0) {
    refusal = "TOS already enabled, can't use TOS and QoS at the same time";
  } else if (pcp_ != 0) {
    refusal = "PCP already enabled, can't use PCP and QoS at the same time";
  }
  if (refusal != nullptr) {
    Trace::Add(kLevelError, kModuleTransport, id_, "%s", refusal);
    SetLastError(kQosError);
    return -1;
  }
  // The request to the socket contains the remote address, so a destination has to be configured
  // first.
  if (destPort_ == 0) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "QOS is enabled but not started since we have not yet configured the send "
               "destination");
    return -1;
  }
  // QoS that was started without an override cannot get one while it is running; it has to be
  // disabled first. Other repeated calls go through and update the request.
  if (qos_ && overrideDSCP_ == 0 && overrideDSCP != 0) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "QOS is already enabled and overrideDSCP differs, not allowed");
    return -1;
  }
  UdpSocketWrapper* rtp = SendingSocket(Stream::kRtp);
  UdpSocketWrapper* rtcp = SendingSocket(Stream::kRtcp);
  if (rtp == nullptr || !rtp->ValidHandle()) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "QOS is enabled but not started since we have not yet created the RTP socket");
    return -1;
  }
  if (rtcp == nullptr || !rtcp->ValidHandle()) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "QOS is enabled but not started since we have not yet created the RTCP socket");
    return -1;
  }
  if (maxBitrate != 0) {
    Trace::Add(kLevelStateInfo, kModuleTransport, id_,
               audio ? "Enable QOS for audio with max bitrate:%d"
                     : "Enable QOS for video with max bitrate:%d",
               static_cast<int>(maxBitrate));
  } else {
    Trace::Add(kLevelStateInfo, kModuleTransport, id_, "%s",
               audio ? "Enable QOS for audio with default max bitrate"
                     : "Enable QOS for video with default max bitrate");
  }
  const QosRates rtpRates = RtpQosRates(maxBitrate, audio);
  // A refusal for RTP ends the call before the state below is written, so QoS that was off stays
  // off.
  if (!rtp->SetQos(serviceType, rtpRates.tokenRate, rtpRates.bucketSize, rtpRates.peakBandwidth,
                   kQosMinPolicedSize, kQosMaxSduSize, remoteRTPAddr_, overrideDSCP)) {
    Trace::Add(kLevelError, kModuleTransport, id_, "QOS failed on the RTP socket");
    SetLastError(kQosError);
    return -1;
  }
  // RTCP does not decide the outcome: if its socket refuses, there is a warning and kQosError in
  // LastError, but QoS still counts as enabled and the call returns 0.
  const QosRates& rtcpRates = audio ? kRtcpAudioQosRates : kRtcpVideoQosRates;
  if (!rtcp->SetQos(serviceType, rtcpRates.tokenRate, rtcpRates.bucketSize, rtcpRates.peakBandwidth,
                    kQosMinPolicedSize, kQosMaxSduSize, remoteRTCPAddr_,
                    audio ? overrideDSCP : overrideDSCP_)) {
    Trace::Add(kLevelWarning, kModuleTransport, id_, "QOS failed on the RTCP socket");
    SetLastError(kQosError);
  }
  // From here on SetToS and SetPCP are refused until QoS is disabled.
  qos_ = true;
  serviceType_ = serviceType;
  maxBitrate_ = maxBitrate;
  overrideDSCP_ = overrideDSCP;
  return 0;
}

int32_t UdpTransportImpl::DisableQoS() {
  if (!qos_) return 0;
  UdpSocketWrapper* rtp = SendingSocket(Stream::kRtp);
  UdpSocketWrapper* rtcp = SendingSocket(Stream::kRtcp);
  if (rtp == nullptr || !rtp->ValidHandle()) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "QOS is enabled but not started since we have not yet created the RTP socket");
    return -1;
  }
  if (rtcp == nullptr || !rtcp->ValidHandle()) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "QOS is enabled but not started since we have not yet created the RTCP socket");
    return -1;
  }
  // Service type 0 with -1 for the rates and sizes is the request that ends QoS. If the RTP socket
  // refuses, qos_ stays true and the call can be repeated; a refusal by the RTCP socket only sets
  // LastError.
  if (!rtp->SetQos(0, -1, -1, -1, -1, -1, remoteRTPAddr_, overrideDSCP_)) {
    SetLastError(kQosError);
    return -1;
  }
  if (!rtcp->SetQos(0, -1, -1, -1, -1, -1, remoteRTCPAddr_, overrideDSCP_)) {
    SetLastError(kQosError);
  }
  qos_ = false;
  return 0;
}

int32_t UdpTransportImpl::QoS(bool& QoS, int32_t& serviceType, int32_t& overrideDSCP) const {
  CriticalSectionScoped hold(critSect_.get());
  QoS = qos_;
  // Service type and override keep their last values after QoS is disabled, so they describe a
  // running request only while the flag is true.
  serviceType = serviceType_;
  overrideDSCP = overrideDSCP_;
  return 0;
}

}  // namespace tessaromedia
