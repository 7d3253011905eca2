/*
 * Checks network requests and hands them to the channel they name. Nearly every operation goes the
 * same way: it writes a trace line, requires an initialized engine, checks its arguments, and then
 * calls Forward, which finds the channel, applies a rule on the transport in use and runs the
 * operation on it. The first check that fails decides the error code, so the order of checks is
 * part of what callers see. Errors are stored in the shared engine data and the call returns -1.
 * The local address query needs no channel, and the GQOS pair is refused outright.
 */
#include "voice_engine/main/source/VoENetworkImpl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "module/udp_transport/source/UdpTransport.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

namespace {

// The fixed RTP header is 12 bytes and the common RTCP header 4, so anything shorter cannot be a
// packet.
constexpr unsigned int kMinRtpPacket = 12;
constexpr unsigned int kMaxRtpPacket = 807;
constexpr unsigned int kMinRtcpPacket = 4;

// Port 0 counts as valid because a source filter uses it to mean no filter on that port.
bool ValidPort(int port) { return port >= 0 && port <= 65535; }

}  // namespace

// The pointer is set in the initializer list because TraceId in the body already reads the
// instance id through it.
VoENetworkImpl::VoENetworkImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoENetworkImpl() - ctor");
}

VoENetworkImpl::~VoENetworkImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "~VoENetworkImpl() - dtor");
}

int32_t VoENetworkImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

// Stores the error and gives back -1, so that a check can refuse and leave in one return
// statement. It is also used inside Forward's lambda, where its -1 becomes the operation's result.
int VoENetworkImpl::Refuse(int error, const char* text) {
  _shared->SetLastError(error, kLevelError, text);
  return -1;
}

// Runs work on the channel and returns what it returns. The operation's name is used to build the
// error texts. The transport rule is checked after the channel is found, so an unknown channel is
// reported as such whatever the rule, and work never runs when the rule is broken.
template <typename Work>
int VoENetworkImpl::Forward(int channel, const char* operation, TransportRule rule, Work work) {
  const std::string notFound = std::string(operation) + "() failed to locate channel";
  // Everything is captured by reference, including work and rule, which are this call's own
  // parameters; the lambda must not be kept beyond this call.
  return voe::OnChannel(*_shared, channel, notFound.c_str(), [&](voe::Channel& ch) {
    // Operations on the built-in sockets make no sense while an external transport carries the
    // packets.
    if (rule == TransportRule::kInternalOnly && ch.ExternalTransport()) {
      const std::string text = std::string(operation) + "() external transport is enabled";
      return Refuse(kVeExternalTransportEnabled, text.c_str());
    }
    // The opposite case: packets may be handed in only when an external transport is set, and the
    // error code differs from the one above.
    if (rule == TransportRule::kExternalOnly && !ch.ExternalTransport()) {
      const std::string text = std::string(operation) + "() external transport is not enabled";
      return Refuse(kVeInvalidOperation, text.c_str());
    }
    // Reached with kAny in either state, so for those operations any limit on the transport is up
    // to the channel.
    return work(ch);
  });
}

int VoENetworkImpl::SetExternalTransport(int channel, Transport& transport) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetExternalTransport(channel=%d, transport=0x%p)", channel,
             static_cast<void*>(&transport));
  if (!voe::CheckInitialized(*_shared)) return -1;
  // No rule applies here, since this is the call that brings the external transport in; whether
  // the channel can still take one is the channel's decision.
  return Forward(channel, "SetExternalTransport", TransportRule::kAny,
                 [&](voe::Channel& ch) { return ch.RegisterExternalTransport(transport); });
}

int VoENetworkImpl::DeRegisterExternalTransport(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeRegisterExternalTransport(channel=%d)",
             channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  return Forward(channel, "DeRegisterExternalTransport", TransportRule::kAny,
                 [&](voe::Channel& ch) { return ch.DeRegisterExternalTransport(); });
}

int VoENetworkImpl::ReceivedRTPPacket(int channel, const void* data, unsigned int length) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "ReceivedRTPPacket(channel=%d, length=%u)",
             channel, length);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The length is tested before the pointer, so a null pointer with length 0 is reported as an
  // invalid packet and not as an invalid argument. Both bounds are accepted: 12 and 807 pass, 11
  // and 808 are refused.
  if (length < kMinRtpPacket || length > kMaxRtpPacket) {
    return Refuse(kVeInvalidPacket, "ReceivedRTPPacket() invalid packet length");
  }
  if (data == nullptr) return Refuse(kVeInvalidArgument, "ReceivedRTPPacket() invalid data vector");
  // Without an external transport the packet is refused and does not reach the channel.
  return Forward(channel, "ReceivedRTPPacket", TransportRule::kExternalOnly,
                 [&](voe::Channel& ch) { return ch.ReceivedRTPPacket(data, length); });
}

int VoENetworkImpl::ReceivedRTCPPacket(int channel, const void* data, unsigned int length) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "ReceivedRTCPPacket(channel=%d, length=%u)",
             channel, length);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // Only a lower bound is set here, unlike for RTP.
  if (length < kMinRtcpPacket) {
    return Refuse(kVeInvalidPacket, "ReceivedRTCPPacket() invalid packet length");
  }
  if (data == nullptr) {
    return Refuse(kVeInvalidArgument, "ReceivedRTCPPacket() invalid data vector");
  }
  return Forward(channel, "ReceivedRTCPPacket", TransportRule::kExternalOnly,
                 [&](voe::Channel& ch) { return ch.ReceivedRTCPPacket(data, length); });
}

int VoENetworkImpl::GetSourceInfo(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetSourceInfo(channel=%d, rtpPort=?, rtcpPort=?, ipAddr[]=?)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // An array parameter is really a pointer, so null can arrive and the 64 is not enforced; the
  // caller has to supply that much room.
  if (ipAddr == nullptr) return Refuse(kVeInvalidArgument, "GetSourceInfo() invalid IP-address buffer");
  return Forward(channel, "GetSourceInfo", TransportRule::kInternalOnly,
                 [&](voe::Channel& ch) { return ch.GetSourceInfo(rtpPort, rtcpPort, ipAddr); });
}

// Writes the host's own address as text, in IPv4 or IPv6 form. It concerns the machine and not a
// channel, so it bypasses Forward and the transport rule. On failure ipAddr is left untouched.
int VoENetworkImpl::GetLocalIP(char ipAddr[64], bool ipv6) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetLocalIP(ipAddr[]=?, ipv6=%d)", ipv6);
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (ipAddr == nullptr) return Refuse(kVeInvalidArgument, "GetLocalIP() invalid IP-address buffer");
  uint8_t threads = 1;
  // Exists only for the length of this query. From here on a failed lookup is noted in result
  // instead of returning at once, so that the Destroy below is reached on each path.
  UdpTransport* socketModule = UdpTransport::Create(-1, threads);
  if (socketModule == nullptr) {
    return Refuse(kVeSocketTransportModuleError, "GetLocalIP() failed to create socket module");
  }
  // Zero-filled, so the 64 bytes copied at the end are all defined even when the address is much
  // shorter.
  char text[256] = {};
  int result = 0;
  if (ipv6) {
    char address[16] = {};
    if (UdpTransport::LocalHostAddressIPV6(address) != 0) {
      result = Refuse(kVeInvalidIpAddress, "GetLocalIP() failed to retrieve local IP - 1");
    } else {
      // Read as unsigned because a plain char may be signed: 0xfe would then be widened to a
      // negative int and print as fffffffe instead of fe.
      const auto* b = reinterpret_cast<const unsigned char*>(address);
      // Each pair of bytes becomes four hex digits, so the text is 8 groups and 7 colons, 39
      // characters. Zeros are not shortened: the loopback address ends in :0001 after seven groups
      // of 0000.
      std::snprintf(text, sizeof(text),
                    "%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x",
                    b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                    b[12], b[13], b[14], b[15]);
    }
  } else {
    uint32_t address = 0;
    if (UdpTransport::LocalHostAddress(address) != 0) {
      result = Refuse(kVeInvalidIpAddress, "GetLocalIP() failed to retrieve local IP - 2");
    } else {
      // The highest byte comes first: 0x7F000001 gives 127.0.0.1.
      std::snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF),
                    static_cast<int>((address >> 16) & 0xFF),
                    static_cast<int>((address >> 8) & 0xFF), static_cast<int>(address & 0xFF));
    }
  }
  UdpTransport::Destroy(socketModule);
  // Refuse has already stored the error, so only the -1 is passed on.
  if (result != 0) return result;
  // Copies 64 bytes whatever the length of the address, so the caller's buffer must be that large
  // even for a short one.
  std::memcpy(ipAddr, text, 64);
  // Keeps the result terminated should the text ever fill the buffer.
  ipAddr[63] = '\0';
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetLocalIP() => ipAddr=%s", ipAddr);
  return 0;
}

int VoENetworkImpl::EnableIPv6(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "EnableIPv6(channel=%d)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  return Forward(channel, "EnableIPv6", TransportRule::kInternalOnly,
                 [&](voe::Channel& ch) { return ch.EnableIPv6(); });
}

bool VoENetworkImpl::IPv6IsEnabled(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "IPv6IsEnabled(channel=%d)", channel);
  if (!voe::CheckInitialized(*_shared)) return false;
  // The channel's answer travels as 1 or 0 because Forward returns an int that is -1 on failure.
  // Comparing with 1 turns a missing channel or an external transport into false; a plain
  // conversion to bool would make -1 read as true.
  return Forward(channel, "IPv6IsEnabled", TransportRule::kInternalOnly,
                 [&](voe::Channel& ch) { return ch.IPv6IsEnabled() ? 1 : 0; }) == 1;
}

int VoENetworkImpl::SetSourceFilter(int channel, int rtpPort, int rtcpPort,
                                    const char ipAddr[64]) {
  // Two trace forms, because a null address is a legal argument here but must not be formatted
  // with %s.
  if (ipAddr != nullptr) {
    Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
               "SetSourceFilter(channel=%d, rtpPort=%d, rtcpPort=%d, ipAddr=%s)", channel,
               rtpPort, rtcpPort, ipAddr);
  } else {
    Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
               "SetSourceFilter(channel=%d, rtpPort=%d, rtcpPort=%d)", channel, rtpPort,
               rtcpPort);
  }
  if (!voe::CheckInitialized(*_shared)) return -1;
  // 0 to 65535 pass; -1 and 65536 are refused, with the RTP port checked first.
  if (!ValidPort(rtpPort)) return Refuse(kVeInvalidPortNumber, "SetSourceFilter() invalid RTP port");
  if (!ValidPort(rtcpPort)) {
    return Refuse(kVeInvalidPortNumber, "SetSourceFilter() invalid RTCP port");
  }
  return Forward(channel, "SetSourceFilter", TransportRule::kInternalOnly, [&](voe::Channel& ch) {
    // A null address is passed on as it is, since it is how the caller removes the address filter.
    return ch.SetSourceFilter(rtpPort, rtcpPort, ipAddr);
  });
}

int VoENetworkImpl::GetSourceFilter(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetSourceFilter(channel=%d, rtpPort=?, rtcpPort=?, ipAddr[]=?)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (ipAddr == nullptr) {
    return Refuse(kVeInvalidArgument, "GetSourceFilter() invalid IP-address buffer");
  }
  return Forward(channel, "GetSourceFilter", TransportRule::kInternalOnly, [&](voe::Channel& ch) {
    return ch.GetSourceFilter(rtpPort, rtcpPort, ipAddr);
  });
}

int VoENetworkImpl::SetSendTOS(int channel, int DSCP, int priority, bool useSetSockopt) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetSendTOS(channel=%d, DSCP=%d, useSetSockopt=%d)", channel, DSCP, useSetSockopt);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // DSCP is a 6-bit field, hence 0 to 63.
  if (DSCP < 0 || DSCP > 63) return Refuse(kVeInvalidArgument, "SetSendTOS() Invalid DSCP value");
  // -1 stands for no priority and is the only value taken.
  if (priority != -1) return Refuse(kVeInvalidArgument, "SetSendTOS() priority not supported");
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "   force useSetSockopt=true since there is no alternative implementation");
  // The caller's useSetSockopt is not used: true is passed whatever was asked for, so a call with
  // DSCP 46 and false acts like one with true.
  return Forward(channel, "SetSendTOS", TransportRule::kInternalOnly,
                 [&](voe::Channel& ch) { return ch.SetSendTOS(DSCP, true); });
}

int VoENetworkImpl::GetSendTOS(int channel, int& DSCP, int& priority, bool& useSetSockopt) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSendTOS(channel=%d)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  return Forward(channel, "GetSendTOS", TransportRule::kInternalOnly, [&](voe::Channel& ch) {
    return ch.GetSendTOS(DSCP, priority, useSetSockopt);
  });
}

int VoENetworkImpl::SetSendGQOS(int channel, bool enable, int serviceType, int overrideDSCP) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetSendGQOS(channel=%d, enable=%d, serviceType=%d, overrideDSCP=%d)", channel,
             enable, serviceType, overrideDSCP);
  // Refused before any check, so the answer is the same for an engine that is not initialized or a
  // channel that does not exist. The error is set directly because Refuse would log it as an error
  // and not as a warning.
  _shared->SetLastError(kVeFuncNotSupported, kLevelWarning,
                        "SetSendGQOS() is not supported on this platform");
  return -1;
}

int VoENetworkImpl::GetSendGQOS(int channel, bool& /*enabled*/, int& /*serviceType*/,
                                int& /*overrideDSCP*/) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSendGQOS(channel=%d)", channel);
  // The three outputs are left as the caller had them.
  _shared->SetLastError(kVeFuncNotSupported, kLevelWarning,
                        "GetSendGQOS() is not supported on this platform");
  return -1;
}

int VoENetworkImpl::SetPacketTimeoutNotification(int channel, bool enable, int timeoutSeconds) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetPacketTimeoutNotification(channel=%d, enable=%d, timeoutSeconds=%d)", channel,
             enable, timeoutSeconds);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The range matters only when switching on: enabling with 0 or 151 is refused, 1 and 150 pass,
  // and disabling goes through with any number.
  if (enable && (timeoutSeconds < 1 || timeoutSeconds > 150)) {
    return Refuse(kVeInvalidArgument, "SetPacketTimeoutNotification() invalid timeout size");
  }
  // Allowed with both kinds of transport.
  return Forward(channel, "SetPacketTimeoutNotification", TransportRule::kAny,
                 [&](voe::Channel& ch) {
                   return ch.SetPacketTimeoutNotification(enable, timeoutSeconds);
                 });
}

int VoENetworkImpl::GetPacketTimeoutNotification(int channel, bool& enabled, int& timeoutSeconds) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetPacketTimeoutNotification(channel=%d, enabled=?, timeoutSeconds=?)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  return Forward(channel, "GetPacketTimeoutNotification", TransportRule::kAny,
                 [&](voe::Channel& ch) {
                   return ch.GetPacketTimeoutNotification(enabled, timeoutSeconds);
                 });
}

int VoENetworkImpl::RegisterDeadOrAliveObserver(int channel, DeadOrAliveObserver& observer) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "RegisterDeadOrAliveObserver(channel=%d, observer=0x%p)", channel,
             static_cast<void*>(&observer));
  // Unlike a transport, an observer can be registered whichever transport the channel uses.
  if (!voe::CheckInitialized(*_shared)) return -1;
  return Forward(channel, "RegisterDeadOrAliveObserver", TransportRule::kAny,
                 [&](voe::Channel& ch) { return ch.RegisterDeadOrAliveObserver(observer); });
}

int VoENetworkImpl::DeRegisterDeadOrAliveObserver(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeRegisterDeadOrAliveObserver(channel=%d)",
             channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  return Forward(channel, "DeRegisterDeadOrAliveObserver", TransportRule::kAny,
                 [&](voe::Channel& ch) { return ch.DeRegisterDeadOrAliveObserver(); });
}

int VoENetworkImpl::SetPeriodicDeadOrAliveStatus(int channel, bool enable, int sampleTimeSeconds) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetPeriodicDeadOrAliveStatus(channel=%d, enable=%d, sampleTimeSeconds=%d)", channel,
             enable, sampleTimeSeconds);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The same range as for the packet time-out, and again ignored when disabling.
  if (enable && (sampleTimeSeconds < 1 || sampleTimeSeconds > 150)) {
    return Refuse(kVeInvalidArgument, "SetPeriodicDeadOrAliveStatus() invalid sample time");
  }
  return Forward(channel, "SetPeriodicDeadOrAliveStatus", TransportRule::kAny,
                 [&](voe::Channel& ch) {
                   return ch.SetPeriodicDeadOrAliveStatus(enable, sampleTimeSeconds);
                 });
}

int VoENetworkImpl::GetPeriodicDeadOrAliveStatus(int channel, bool& enabled,
                                                 int& sampleTimeSeconds) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetPeriodicDeadOrAliveStatus(channel=%d, enabled=?, sampleTimeSeconds=?)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  return Forward(channel, "GetPeriodicDeadOrAliveStatus", TransportRule::kAny,
                 [&](voe::Channel& ch) {
                   return ch.GetPeriodicDeadOrAliveStatus(enabled, sampleTimeSeconds);
                 });
}

int VoENetworkImpl::SendUDPPacket(int channel, const void* data, unsigned int length,
                                  int& transmittedBytes, bool useRTCP) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SendUDPPacket(channel=%d, data=0x%p, length=%u, useRTCP=%d)", channel, data, length,
             useRTCP);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // Null data is refused before the length is looked at, so null with length 0 gives
  // kVeInvalidArgument, the reverse of the order used for received packets.
  if (data == nullptr) return Refuse(kVeInvalidArgument, "SendUDPPacket() invalid data buffer");
  // The length is unsigned, so 0 is the only size refused here; no upper limit is set at this
  // level.
  if (length == 0) return Refuse(kVeInvalidPacket, "SendUDPPacket() invalid packet size");
  // No transport rule is applied, so what happens to a channel with an external transport or one
  // that is not sending is left to the channel's own result.
  return Forward(channel, "SendUDPPacket", TransportRule::kAny, [&](voe::Channel& ch) {
    return ch.SendUDPPacket(data, length, transmittedBytes, useRTCP);
  });
}

int VoENetworkImpl::getNetworkStatistic(int channel, int64_t& startTime, int64_t& sentBytesMobile,
                                        int64_t& receivedBytesMobile, int64_t& sentBytesWifi,
                                        int64_t& receivedBytesWifi) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "getNetworkStatistics channel=%d ", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The channel's return value is dropped and 0 is returned once the channel is found, so -1 from
  // this call means an engine that is not initialized or an unknown channel.
  return Forward(channel, "getNetworkStatistic", TransportRule::kAny, [&](voe::Channel& ch) {
    (void)ch.getNetworkStatistic(startTime, sentBytesMobile, receivedBytesMobile, sentBytesWifi,
                                 receivedBytesWifi);
    return 0;
  });
}

}  // namespace tessaromedia
