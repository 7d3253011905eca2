// The socket transport, network events, packet intake and traffic statistics of a video channel.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cassert>
#include <cctype>
#include <cstring>
#include <ctime>
#include <limits>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEDefines.h"

namespace tessaromedia {

namespace {
// Added to every counted packet on top of its payload length, so a 1000-byte packet counts as 1042
// bytes.
constexpr int64_t kViEPacketOverheadBytes = 42;
// Ensures the header bytes read by IsStunMessage exist. A match still takes at least 20 bytes,
// because the header length is part of the comparison.
constexpr int32_t kStunMinimumLength = 12;
constexpr int32_t kStunHeaderLength = 20;
// Equals the 12 skipped header bytes plus the 8 characters of the tag, so the tag comparison can't
// read past the packet.
constexpr int32_t kConferenceAnswerMinimumLength = 20;
constexpr size_t kConferenceHeaderLength = 12;
constexpr char kConferenceAnswerTag[] = "[result:";
// Leaves out the terminating zero that sizeof counts, giving 8.
constexpr size_t kConferenceAnswerTagLength = sizeof(kConferenceAnswerTag) - 1;
constexpr uint32_t kFixedLoopbackSsrc = 0xFFFFFFFF;
// Room for the longest dotted address, 15 characters, and its terminator.
constexpr uint32_t kIPv4AddressLength = 16;
constexpr uint32_t kIPv6AddressLength = 64;

// An RFC 5389 header: not RTP version 2, and a length field counting what follows its 20 bytes.
bool IsStunMessage(const uint8_t* packet, int32_t length) {
  if (length < kStunMinimumLength) return false;
  // RTP and RTCP packets carry version 2 in the top two bits, so a first byte such as 0x80 gives 2
  // and is rejected, while a STUN message has zeros there.
  if ((packet[0] >> 6) == 2) return false;
  // The length field is in network byte order. Bytes 0x00 0x08 give a body of 8, so the packet
  // matches only if it is exactly 28 bytes long.
  const int32_t body_length = (packet[2] << 8) | packet[3];
  return body_length + kStunHeaderLength == length;
}

// A decimal number as the conference server writes it (blanks, a sign, digits up to the first
// other character) inside [begin, end); false when it does not fit an int.
bool ParseConferenceNumber(const char* begin, const char* end, int& value) {
  while (begin < end && isspace(static_cast<unsigned char>(*begin))) ++begin;
  bool negative = false;
  if (begin < end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
  int64_t number = 0;
  for (; begin < end && isdigit(static_cast<unsigned char>(*begin)); ++begin) {
    number = number * 10 + (*begin - '0');
    // Allows one more than the largest int so that the smallest int can still be read after its
    // minus sign. Stopping here also keeps the 64-bit value from overflowing on a long run of
    // digits.
    if (number > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) return false;
  }
  number = negative ? -number : number;
  // Catches the one value let through above when it has no minus sign: 2147483648 fails,
  // -2147483648 passes. Text without digits yields 0 and counts as success.
  if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min()) {
    return false;
  }
  value = static_cast<int>(number);
  return true;
}

// Searches a bounded range, since packet data has no terminator. `begin` must not lie past `end`;
// the result is null when the character is absent.
const char* Find(const char* begin, const char* end, char wanted) {
  const void* found = memchr(begin, wanted, static_cast<size_t>(end - begin));
  return static_cast<const char*>(found);
}
}  // namespace

// Guard for the methods that need the socket transport: a registered external transport takes its
// place, so they refuse to run. `text` is a format string whose %s receives `function`. The lock
// is released before tracing.
bool ViEChannel::ExternalTransportRegistered(const char* function, const char* text) const {
  bool registered = false;
  {
    CriticalSectionScoped lock(callback_cs_.get());
    registered = external_transport_ != nullptr;
  }
  if (registered) Trace::Add(kLevelError, kModuleVideo, Id(), text, function);
  return registered;
}

// Sets up the receive sockets, which is refused while an external transport is registered or
// reception is already running.
int32_t ViEChannel::SetLocalReceiver(uint16_t rtp_port, uint16_t rtcp_port,
                                     const char* ip_address) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "SetLocalReceiver");
  if (ExternalTransportRegistered("SetLocalReceiver", "%s: external transport registered")) {
    return -1;
  }
  if (socket_transport_->Receiving()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: already receiving", "SetLocalReceiver");
    return -1;
  }
  if (socket_transport_->InitializeReceiveSockets(this, rtp_port, ip_address, nullptr, rtcp_port) !=
      0) {
    Trace::Add(kLevelError, kModuleVideo, Id(),
               "%s: could not initialize receive sockets. Socket error: %d", "SetLocalReceiver",
               socket_transport_->LastError());
    return -1;
  }
  return 0;
}

int32_t ViEChannel::GetLocalReceiver(uint16_t& rtp_port, uint16_t& rtcp_port,
                                     char* ip_address) const {
  if (ExternalTransportRegistered("GetLocalReceiver", "%s: external transport registered")) {
    return -1;
  }
  if (!socket_transport_->ReceiveSocketsInitialized()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: receive sockets not initialized",
               "GetLocalReceiver");
    return -1;
  }
  // The query also delivers a multicast address, which this method does not pass on.
  char multicast_ip_address[kIPv6AddressLength] = {};
  if (socket_transport_->ReceiveSocketInformation(ip_address, rtp_port, rtcp_port,
                                                  multicast_ip_address) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(),
               "%s: could not get receive socket information. Socket error: %d", "GetLocalReceiver",
               socket_transport_->LastError());
    return -1;
  }
  return 0;
}

// Opens the send sockets, optionally binds separate source ports, and only then makes the socket
// transport the sender's output. At the end it checks whether the channel is sending to itself, in
// which case its SSRC is fixed.
int32_t ViEChannel::SetSendDestination(const char* ip_address, uint16_t rtp_port,
                                       uint16_t rtcp_port, uint16_t source_rtp_port,
                                       uint16_t source_rtcp_port) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "SetSendDestination");
  if (ExternalTransportRegistered("SetSendDestination", "%s: external transport registered")) {
    return -1;
  }
  const bool is_ipv6 = socket_transport_->IpV6Enabled();
  // The address family follows the transport's current mode, so EnableIPv6 has to come before an
  // IPv6 destination is set.
  if (ip_address == nullptr || !UdpTransport::IsIpAddressValid(ip_address, is_ipv6)) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Not a valid IP address: %s",
               "SetSendDestination", ip_address != nullptr ? ip_address : "");
    return -1;
  }
  if (socket_transport_->InitializeSendSockets(ip_address, rtp_port, rtcp_port) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(),
               "%s: could not initialize send socket. Socket error: %d", "SetSendDestination",
               socket_transport_->LastError());
    return -1;
  }
  // Zero means the caller asks for no particular source port, and this step is skipped.
  if (source_rtp_port != 0) {
    uint16_t receive_rtp_port = 0;
    uint16_t receive_rtcp_port = 0;
    if (socket_transport_->ReceiveSocketInformation(nullptr, receive_rtp_port, receive_rtcp_port,
                                                    nullptr) != 0) {
      Trace::Add(kLevelError, kModuleVideo, Id(),
                 "%s: could not get receive port information. Socket error: %d",
                 "SetSendDestination", socket_transport_->LastError());
      return -1;
    }
    // A source port equal to the receive port means sending from the receive socket.
    if (receive_rtp_port != source_rtp_port &&
        socket_transport_->InitializeSourcePorts(source_rtp_port, source_rtcp_port) != 0) {
      Trace::Add(kLevelError, kModuleVideo, Id(),
                 "%s: could not set source ports. Socket error: %d", "SetSendDestination",
                 socket_transport_->LastError());
      return -1;
    }
  }
  vie_sender_.RegisterSendTransport(socket_transport_);
  {
    CriticalSectionScoped lock(callback_cs_.get());
    // Remembered for HandleConferenceAnswer, which accepts answers only from this address. The
    // lock is needed because packets may arrive on another thread.
    send_destination_ip_ = ip_address;
  }

  // Only a channel sending to its own receive socket talks to itself; two engines on one host
  // (every loopback call) keep their own SSRCs.
  uint16_t receive_rtp_port = 0;
  uint16_t receive_rtcp_port = 0;
  char receive_ip[kIPv6AddressLength] = {};
  // The order of the conditions matters: the information call fills in `receive_rtp_port`, which
  // is compared only if that call succeeded. Without receive sockets the channel can't be its own
  // destination.
  const bool to_own_port = socket_transport_->ReceiveSocketsInitialized() &&
                           socket_transport_->ReceiveSocketInformation(
                               receive_ip, receive_rtp_port, receive_rtcp_port, nullptr) == 0 &&
                           receive_rtp_port == rtp_port;
  bool local_address = false;
  if (!is_ipv6) {
    uint32_t local_host_address = 0;
    const uint32_t destination = ntohl(UdpTransport::InetAddrIPV4(ip_address));
    // Any of three matches marks the destination as local: this host's own address, the loopback
    // address, or the address the receive socket is bound to.
    local_address = (UdpTransport::LocalHostAddress(local_host_address) == 0 &&
                     local_host_address == destination) ||
                    strncmp(ip_address, "127.0.0.1", 9) == 0 ||
                    (receive_ip[0] != '\0' && strcmp(receive_ip, ip_address) == 0);
  } else {
    char local_host_address[16] = {};
    char destination[16] = {};
    // The address ::1 in binary form: fifteen zero bytes and a one.
    static const char kIPv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Compared in binary because one IPv6 address can be written in several ways, for example ::1
    // and 0:0:0:0:0:0:0:1.
    if (UdpTransport::InetPresentationToNumeric(AF_INET6, ip_address, destination) == 0) {
      local_address = memcmp(destination, kIPv6Loopback, 16) == 0 ||
                      (UdpTransport::LocalHostAddressIPV6(local_host_address) == 0 &&
                       memcmp(local_host_address, destination, 16) == 0);
    }
  }
  // Both conditions are required. A local address with a different port is another receiver on
  // this host, and the same port on a remote address is another machine.
  if (to_own_port && local_address) {
    rtp_rtcp_->SetSSRC(kFixedLoopbackSsrc);
    Trace::Add(kLevelStateInfo, kModuleVideo, Id(), "Running in loopback. Forcing fixed SSRC");
  }
  return 0;
}

// Reports the destination set by SetSendDestination, and fails until the send sockets have been
// initialised.
int32_t ViEChannel::GetSendDestination(char* ip_address, uint16_t& rtp_port, uint16_t& rtcp_port,
                                       uint16_t& source_rtp_port,
                                       uint16_t& source_rtcp_port) const {
  if (ExternalTransportRegistered("GetSendDestination", "%s: external transport registered")) {
    return -1;
  }
  if (!socket_transport_->SendSocketsInitialized()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: send sockets not initialized",
               "GetSendDestination");
    return -1;
  }
  if (socket_transport_->SendSocketInformation(ip_address, rtp_port, rtcp_port) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(),
               "%s: could not get send socket information. Socket error: %d", "GetSendDestination",
               socket_transport_->LastError());
    return -1;
  }
  // Zero tells the caller that no separate source ports are in use, matching what
  // SetSendDestination accepts as "none".
  source_rtp_port = 0;
  source_rtcp_port = 0;
  if (socket_transport_->SourcePortsInitialized()) {
    socket_transport_->SourcePorts(source_rtp_port, source_rtcp_port);
  }
  return 0;
}

// Gives the address and ports of the remote side. The caller states its buffer size: at least 64
// bytes with IPv6 enabled, otherwise at least 16.
int32_t ViEChannel::GetSourceInfo(uint16_t& rtp_port, uint16_t& rtcp_port, char* ip_address,
                                  uint32_t ip_address_length) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "GetSourceInfo");
  if (ExternalTransportRegistered("GetSourceInfo", "%s: external transport registered")) {
    return -1;
  }
  if (socket_transport_->IpV6Enabled() && ip_address_length < kIPv6AddressLength) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: IP address length is too small for IPv6",
               "GetSourceInfo");
    return -1;
  }
  if (ip_address_length < kIPv4AddressLength) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: IP address length is too small for IPv4",
               "GetSourceInfo");
    return -1;
  }
  // The transport is not told the caller's buffer size, so it writes into a local buffer of the
  // larger size and the result is then copied within the caller's limit.
  char address[kIPv6AddressLength] = {};
  if (socket_transport_->RemoteSocketInformation(address, rtp_port, rtcp_port) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Error getting source ports. Socket error: %d",
               "GetSourceInfo", socket_transport_->LastError());
    return -1;
  }
  // strncpy adds no terminator when the text fills the space, so the last byte is set by hand. The
  // length is at least 16 here, so subtracting 1 can't wrap around.
  strncpy(ip_address, address, ip_address_length - 1);
  ip_address[ip_address_length - 1] = '\0';
  return 0;
}

// Replaces the socket transport with one supplied by the caller, which must outlive its
// registration. It is refused once any socket has been initialised, while RTP is being sent, or
// when another transport is already registered.
int32_t ViEChannel::RegisterSendTransport(Transport* transport) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "RegisterSendTransport");
  if (socket_transport_->SendSocketsInitialized() ||
      socket_transport_->ReceiveSocketsInitialized()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s:  socket transport already initialized",
               "RegisterSendTransport");
    return -1;
  }
  if (rtp_rtcp_->Sending()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Sending", "RegisterSendTransport");
    return -1;
  }
  // Held across both the check and the assignment, so two simultaneous registrations can't both
  // succeed.
  CriticalSectionScoped lock(callback_cs_.get());
  if (external_transport_ != nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: transport already registered",
               "RegisterSendTransport");
    return -1;
  }
  external_transport_ = transport;
  vie_sender_.RegisterSendTransport(transport);
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: Transport registered: 0x%p",
             "RegisterSendTransport", static_cast<void*>(transport));
  return 0;
}

// Sending must have stopped first, because the sender loses its output here. With no transport
// registered it returns -1 and changes nothing.
int32_t ViEChannel::DeregisterSendTransport() {
  CriticalSectionScoped lock(callback_cs_.get());
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "DeregisterSendTransport");
  if (external_transport_ == nullptr) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: no transport registered",
               "DeregisterSendTransport");
    return -1;
  }
  if (rtp_rtcp_->Sending()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Sending", "DeregisterSendTransport");
    return -1;
  }
  external_transport_ = nullptr;
  vie_sender_.DeregisterSendTransport();
  return 0;
}

// Enabling it a second time returns -1, so callers that can't know the state should ask
// IsIPv6Enabled first.
int32_t ViEChannel::EnableIPv6() {
  if (ExternalTransportRegistered("EnableIPv6", "%s: External transport registered")) return -1;
  if (socket_transport_->IpV6Enabled()) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: IPv6 already enabled", "EnableIPv6");
    return -1;
  }
  if (socket_transport_->EnableIpV6() != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: could not enable IPv6. Socket error: %d",
               "EnableIPv6", socket_transport_->LastError());
    return -1;
  }
  return 0;
}

// False also covers the case of an external transport, where the socket transport's mode doesn't
// apply.
bool ViEChannel::IsIPv6Enabled() {
  if (ExternalTransportRegistered("IsIPv6Enabled", "%s: External transport registered")) {
    return false;
  }
  return socket_transport_->IpV6Enabled();
}

// Passes the address filter and the port filter to the transport in two calls; the ports are
// attempted only if the address was accepted.
int32_t ViEChannel::SetSourceFilter(uint16_t rtp_port, uint16_t rtcp_port, const char* ip_address) {
  if (ExternalTransportRegistered("SetSourceFilter", "%s: External transport registered")) {
    return -1;
  }
  if (socket_transport_->SetFilterIP(ip_address) != 0) return -1;
  if (socket_transport_->SetFilterPorts(rtp_port, rtcp_port) != 0) return -1;
  return 0;
}

int32_t ViEChannel::GetSourceFilter(uint16_t& rtp_port, uint16_t& rtcp_port,
                                    char* ip_address) const {
  if (ExternalTransportRegistered("GetSourceFilter", "%s: External transport registered")) {
    return -1;
  }
  if (socket_transport_->FilterIP(ip_address) != 0) return -1;
  if (socket_transport_->FilterPorts(rtp_port, rtcp_port) != 0) return -1;
  return 0;
}

int32_t ViEChannel::SetToS(int32_t DSCP, bool use_set_sockOpt) {
  if (ExternalTransportRegistered("SetToS", "%s: External transport registered")) return -1;
  if (socket_transport_->SetToS(DSCP, use_set_sockOpt) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Socket error: %d", "SetToS",
               socket_transport_->LastError());
    return -1;
  }
  return 0;
}

int32_t ViEChannel::GetToS(int32_t& DSCP, bool& use_set_sockOpt) const {
  if (ExternalTransportRegistered("GetToS", "%s: External transport registered")) return -1;
  if (socket_transport_->ToS(DSCP, use_set_sockOpt) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Socket error: %d", "GetToS",
               socket_transport_->LastError());
    return -1;
  }
  return 0;
}

int32_t ViEChannel::GetSendGQoS(bool& enabled, int32_t& service_type, int32_t& overrideDSCP) const {
  if (ExternalTransportRegistered("GetSendGQoS", "%s: External transport registered")) return -1;
  if (socket_transport_->QoS(enabled, service_type, overrideDSCP) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Socket error: %d", "GetSendGQoS",
               socket_transport_->LastError());
    return -1;
  }
  return 0;
}

// Hands the bytes straight to the socket transport, on the RTCP or the RTP socket as chosen,
// bypassing the RTP module.
int32_t ViEChannel::SendUDPPacket(const int8_t* data, uint32_t length, int32_t& transmitted_bytes,
                                  bool use_rtcp_socket, uint16_t port, const char* ip) {
  if (ExternalTransportRegistered("SendUDPPacket", "%s: External transport registered")) {
    return -1;
  }
  transmitted_bytes = socket_transport_->SendRaw(data, length, use_rtcp_socket ? 1 : 0, port, ip);
  // Only -1 counts as an error. Any other count returns 0, so a caller that cares about a partial
  // send has to compare `transmitted_bytes` with `length`.
  if (transmitted_bytes == -1) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s", "SendUDPPacket");
    return -1;
  }
  return 0;
}

int32_t ViEChannel::SetPacketTimeoutNotification(bool enable, uint32_t timeout_seconds) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "SetPacketTimeoutNotification");
  // A timeout of 0 stands for "off", whatever seconds are passed along with `enable` false; 5
  // seconds become 5000 ms when enabled.
  const uint32_t timeout_ms = enable ? 1000 * timeout_seconds : 0;
  if (rtp_rtcp_->SetPacketTimeout(timeout_ms, 0) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s", "SetPacketTimeoutNotification");
    return -1;
  }
  return 0;
}

// Both adds and removes: a non-null observer is added, null removes the current one. Replacing an
// observer takes two calls, since a second one is refused while the first is set. The notification
// methods call the observer under this same lock, so once removal has returned they no longer use
// it.
int32_t ViEChannel::RegisterNetworkObserver(ViENetworkObserver* observer) {
  CriticalSectionScoped lock(callback_cs_.get());
  if (observer != nullptr) {
    if (networkObserver_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: observer alread added",
                 "RegisterNetworkObserver");
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: observer added", "RegisterNetworkObserver");
    networkObserver_ = observer;
    return 0;
  }
  if (networkObserver_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: no observer added", "RegisterNetworkObserver");
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: observer removed", "RegisterNetworkObserver");
  networkObserver_ = nullptr;
  return 0;
}

bool ViEChannel::NetworkObserverRegistered() {
  CriticalSectionScoped lock(callback_cs_.get());
  return networkObserver_ != nullptr;
}

// Requires a registered observer, as there would be nobody to receive the periodic reports.
int32_t ViEChannel::SetPeriodicDeadOrAliveStatus(bool enable, uint32_t sample_time_seconds) {
  Trace::Add(kLevelError, kModuleVideo, Id(), "%s", "SetPeriodicDeadOrAliveStatus");
  CriticalSectionScoped lock(callback_cs_.get());
  if (networkObserver_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: no observer added",
               "SetPeriodicDeadOrAliveStatus");
    return -1;
  }
  bool enabled = false;
  uint8_t current_sample_time_seconds = 0;
  // Reads the sample time in force before it is overwritten, for use in the disabling case below.
  rtp_rtcp_->PeriodicDeadOrAliveStatus(enabled, current_sample_time_seconds);
  if (rtp_rtcp_->SetPeriodicDeadOrAliveStatus(enable, static_cast<uint8_t>(sample_time_seconds)) !=
      0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not set periodic dead-or-alive status",
               "SetPeriodicDeadOrAliveStatus");
    return -1;
  }
  // Switching off puts the earlier sample time back, so the value passed along with `enable` false
  // does not replace it.
  if (!enable) rtp_rtcp_->SetPeriodicDeadOrAliveStatus(false, current_sample_time_seconds);
  return 0;
}

// Tells the observer that packets have stopped, and notes this in `rtp_packet_timeout_` so that
// OnReceivedPacket can report their return. Timeouts are ignored when the channel is neither
// receiving on sockets nor using an external transport.
void ViEChannel::OnPacketTimeout(int32_t id) {
  assert(ChannelId(id) == channel_id_ && "ChannelId(id) == channel_id_");
  (void)id;
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "OnPacketTimeout");
  CriticalSectionScoped lock(callback_cs_.get());
  if (networkObserver_ != nullptr &&
      (socket_transport_->Receiving() || external_transport_ != nullptr)) {
    // The second argument is 0 when packets have stopped and 1 when they are back. The observer
    // runs with `callback_cs_` held, so it must not wait for another thread that needs this lock.
    networkObserver_->PacketTimeout(channel_id_, 0);
    rtp_packet_timeout_ = true;
  }
}

void ViEChannel::OnReceivedPacket(int32_t id, RtpRtcpPacketType packet_type) {
  assert(ChannelId(id) == channel_id_ && "ChannelId(id) == channel_id_");
  (void)id;
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "OnReceivedPacket");
  if (packet_type != kPacketRtp) return;
  CriticalSectionScoped lock(callback_cs_.get());
  // Returns early in the normal case, so the observer hears about recovery once per reported
  // timeout and not for every packet.
  if (!rtp_packet_timeout_) return;
  if (networkObserver_ != nullptr) networkObserver_->PacketTimeout(channel_id_, 1);
  // Cleared even when the observer has been removed meanwhile, so a later observer isn't told of
  // the end of a timeout it never saw.
  rtp_packet_timeout_ = false;
}

void ViEChannel::OnPeriodicDeadOrAlive(int32_t id, RTPAliveType alive) {
  assert(ChannelId(id) == channel_id_ && "ChannelId(id) == channel_id_");
  (void)id;
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(id=%d, alive=%d)", "OnPeriodicDeadOrAlive", id,
             static_cast<int>(alive));
  CriticalSectionScoped lock(callback_cs_.get());
  if (networkObserver_ != nullptr) {
    // Every state other than kRtpDead is reported as alive.
    networkObserver_->OnPeriodicDeadOrAlive(channel_id_, alive != kRtpDead);
  }
}

// Adds one packet to the Wi-Fi or cellular total, depending on the network type in force when it
// arrives.
void ViEChannel::CountReceived(int32_t length) {
  CriticalSectionScoped lock(statistics_cs_.get());
  // Zero means nothing has been counted yet, so the start time, in whole seconds, is taken from
  // the first packet.
  if (start_time_ == 0) start_time_ = static_cast<int64_t>(time(nullptr));
  if (is_wifi_) {
    recv_bytes_wifi_ += length + kViEPacketOverheadBytes;
  } else {
    recv_bytes_cellular_ += length + kViEPacketOverheadBytes;
  }
}

// Recognises a textual answer of the conference server behind a 12-byte header, and passes its two
// numbers to the registered callback. A text such as "[result:200,payload:97]" gives status 200
// and payload 97. True means the packet was consumed; any mismatch returns false, and the caller
// treats it as ordinary RTP.
bool ViEChannel::HandleConferenceAnswer(const int8_t* packet, int32_t length, const char* from_ip,
                                        int32_t& result) {
  // Copied once, so the null check and the later call use the same value even if setVideoConfCb is
  // called in between.
  const VideoConfCallback callback = video_conf_cb_;
  if (callback == nullptr || length < kConferenceAnswerMinimumLength) return false;
  const char* begin = reinterpret_cast<const char*>(packet);
  const char* end = begin + length;
  const char* tag = begin + kConferenceHeaderLength;
  for (size_t i = 0; i < kConferenceAnswerTagLength; ++i) {
    // The packet's letters are lowered before the comparison, so "[RESULT:" matches as well; the
    // constant itself must therefore stay in lower case.
    if (tolower(static_cast<unsigned char>(tag[i])) != kConferenceAnswerTag[i]) return false;
  }
  {
    // Only the conference server (the channel's send destination) may switch a member's
    // receive codec and rendering.
    CriticalSectionScoped lock(callback_cs_.get());
    // Until SetSendDestination has stored an address, no sender can match, so every answer is
    // turned down.
    if (from_ip == nullptr || send_destination_ip_.empty() || send_destination_ip_ != from_ip) {
      return false;
    }
  }
  // Finds the colon that ends the tag itself, so the status starts right behind it.
  const char* status_begin = Find(tag, end, ':');
  if (status_begin == nullptr) return false;
  ++status_begin;
  const char* comma = Find(status_begin, end, ',');
  if (comma == nullptr) return false;
  // The search starts at the comma, so the text between it and the next colon is skipped without
  // being compared.
  const char* payload_begin = Find(comma, end, ':');
  if (payload_begin == nullptr) return false;
  ++payload_begin;
  const char* bracket = Find(payload_begin, end, ']');
  if (bracket == nullptr) return false;
  int status = 0;
  int payload = 0;
  // Both numbers are parsed before the callback runs, so a malformed answer never reaches it with
  // half its values.
  if (!ParseConferenceNumber(status_begin, comma, status) ||
      !ParseConferenceNumber(payload_begin, bracket, payload)) {
    return false;
  }
  result = callback(channel_id_, status, payload);
  return true;
}

// Handles a packet from the RTP socket: it is counted first, then offered as STUN, then as a
// conference answer, and only what neither takes goes to the RTP receiver.
void ViEChannel::IncomingRTPPacket(const int8_t* rtp_packet, int32_t rtp_packet_length,
                                   const char* from_ip, uint16_t from_port) {
  CountReceived(rtp_packet_length);
  const StunCallback stun_callback = stun_cb_;
  // Without a STUN callback the test is skipped, and such a packet continues along the normal
  // path.
  if (stun_callback != nullptr &&
      IsStunMessage(reinterpret_cast<const uint8_t*>(rtp_packet), rtp_packet_length)) {
    stun_callback(channel_id_, rtp_packet, rtp_packet_length, from_ip, from_port,
                  /*isRTCP=*/false, /*isSending=*/true);
    return;
  }
  int32_t conference_result = 0;
  if (HandleConferenceAnswer(rtp_packet, rtp_packet_length, from_ip, conference_result)) return;
  vie_receiver_.ReceivedRTPPacket(rtp_packet, rtp_packet_length);
}

// Works like the RTP path but without the conference step, as those answers are looked for only on
// the RTP socket.
void ViEChannel::IncomingRTCPPacket(const int8_t* rtcp_packet, int32_t rtcp_packet_length,
                                    const char* from_ip, uint16_t from_port) {
  CountReceived(rtcp_packet_length);
  const StunCallback stun_callback = stun_cb_;
  if (stun_callback != nullptr &&
      IsStunMessage(reinterpret_cast<const uint8_t*>(rtcp_packet), rtcp_packet_length)) {
    stun_callback(channel_id_, rtcp_packet, rtcp_packet_length, from_ip, from_port,
                  /*isRTCP=*/true, /*isSending=*/true);
    return;
  }
  vie_receiver_.ReceivedRTCPPacket(rtcp_packet, rtcp_packet_length);
}

// Entry point for packets delivered by the user of an external transport; without one it returns
// -1. These packets go directly to the receiver, with no STUN or conference check.
int32_t ViEChannel::ReceivedRTPPacket(const void* rtp_packet, int32_t rtp_packet_length) {
  {
    // The lock protects only the check and is released before the packet is processed, so decoding
    // work doesn't hold up the other users of the lock.
    CriticalSectionScoped lock(callback_cs_.get());
    if (external_transport_ == nullptr) return -1;
  }
  return vie_receiver_.ReceivedRTPPacket(rtp_packet, rtp_packet_length);
}

int32_t ViEChannel::ReceivedRTCPPacket(const void* rtcp_packet, int32_t rtcp_packet_length) {
  {
    CriticalSectionScoped lock(callback_cs_.get());
    if (external_transport_ == nullptr) return -1;
  }
  return vie_receiver_.ReceivedRTCPPacket(rtcp_packet, rtcp_packet_length);
}

// Switches the receive counters here and the sender's counters together, so both directions are
// booked under the same network type.
void ViEChannel::setNetworkType(bool isWifi) {
  is_wifi_ = isWifi;
  vie_sender_.SetNetworkType(isWifi);
}

// Combines the receive totals kept here with the send totals kept by the sender. The cellular
// figures come out through the parameters ending in Sim.
void ViEChannel::getNetworkStatistic(int64_t& startTime, int64_t& sendLengthSim,
                                     int64_t& recvLengthSim, int64_t& sendLengthWifi,
                                     int64_t& recvLengthWifi) {
  CriticalSectionScoped lock(statistics_cs_.get());
  int64_t send_start_time = 0;
  vie_sender_.GetSendStatistic(send_start_time, sendLengthSim, sendLengthWifi);
  startTime = start_time_ < send_start_time ? start_time_ : send_start_time;
  recvLengthSim = recv_bytes_cellular_;
  recvLengthWifi = recv_bytes_wifi_;
}

// Passing null turns conference answers off, and such packets then go to the RTP receiver like any
// other.
int ViEChannel::setVideoConfCb(VideoConfCallback video_conf_cb) {
  video_conf_cb_ = video_conf_cb;
  return 0;
}

// Null disables STUN detection on both the RTP and the RTCP path.
int ViEChannel::setStunCb(StunCallback stun_cb) {
  stun_cb_ = stun_cb;
  return 0;
}

int ViEChannel::setVideoConferenceFlag(const char* selfSipNo, const char* sipNo,
                                       const char* conferenceNo, const char* confPasswd, int port,
                                       const char* ip) {
  // All arguments are checked before the first one is stored, so a rejected call leaves the
  // previous conference settings whole.
  if (selfSipNo == nullptr || sipNo == nullptr || conferenceNo == nullptr ||
      confPasswd == nullptr || ip == nullptr || port <= 0) {
    return -1;
  }
  // The fields and the flag change together under the lock, so a reader holding it never sees a
  // mixture of old and new settings.
  CriticalSectionScoped lock(callback_cs_.get());
  self_sip_no_ = selfSipNo;
  sip_no_ = sipNo;
  conference_no_ = conferenceNo;
  conf_passwd_ = confPasswd;
  conference_port_ = port;
  conference_ip_ = ip;
  video_conference_flag_ = true;
  return 0;
}

int ViEChannel::setShieldMosaic(bool flag) {
  shield_mosaic_ = flag;
  return 0;
}

int ViEChannel::RegisterServiceCoreCallBack(ServiceCoreCallback callBack, const char* call_id,
                                            int firstout) {
  CriticalSectionScoped lock(callback_cs_.get());
  service_core_callback_ = callBack;
  // A null `call_id` keeps the text stored earlier, while the callback and the number are replaced
  // in any case.
  if (call_id != nullptr) {
    // The field holds 11 characters and the terminator; a longer text is cut.
    strncpy(service_core_text_, call_id, sizeof(service_core_text_) - 1);
    service_core_text_[sizeof(service_core_text_) - 1] = '\0';
  }
  service_core_value_ = firstout;
  return 0;
}

// Builds the returned string while the lock is held, so it can't catch the text halfway through a
// registration.
std::string ViEChannel::ServiceCoreTextForTest() {
  CriticalSectionScoped lock(callback_cs_.get());
  return service_core_text_;
}

}  // namespace tessaromedia
