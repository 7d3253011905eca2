/*
 * Carries the network side of a channel: which transport it sends through, the socket transport's
 * address, filter, IPv6 and TOS settings, the packet-timeout and dead-or-alive monitoring of the
 * RTP/RTCP module, and raw packet sends. Most calls check the channel's state, pass the request to
 * the socket transport or the module, and on failure record the engine's last error and return -1.
 * An external transport and IPv6 must both be chosen before the sockets are initialised.
 * Registering a transport or an observer changes its pointer and flag under _callbackCritSect.
 */
#include <cstring>
#include <ctime>
#include <new>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

namespace {

// The transport's LastError codes of a failed SetToS.
constexpr int32_t kTransportTosError = 16;
constexpr int32_t kTransportQosError = 8;
constexpr int32_t kTransportTosInvalid = 6;
constexpr int32_t kTransportSocketInvalid = 4;

}  // namespace

int32_t Channel::RegisterExternalTransport(Transport& transport) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::RegisterExternalTransport()");
  CriticalSectionScoped lock(*_callbackCritSect);
  // Both socket directions must still be uninitialised, so a channel cannot move to an external
  // transport once its own sockets are set up.
  if (_socketTransport->SendSocketsInitialized()) {
    _engineStatisticsPtr->SetLastError(kVeSendSocketsConflict, kLevelError,
                                       "RegisterExternalTransport() send sockets already "
                                       "initialized");
    return -1;
  }
  if (_socketTransport->ReceiveSocketsInitialized()) {
    _engineStatisticsPtr->SetLastError(kVeReceiveSocketsConflict, kLevelError,
                                       "RegisterExternalTransport() receive sockets already "
                                       "initialized");
    return -1;
  }
  if (_externalTransport) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "RegisterExternalTransport() external transport already "
                                       "enabled");
    return -1;
  }
  // The flag makes a second registration and SendUDPPacket fail until DeRegisterExternalTransport
  // clears it. Only the address of the transport is kept, so the object must outlive its
  // registration.
  _externalTransport = true;
  _transportPtr = &transport;
  return 0;
}

int32_t Channel::DeRegisterExternalTransport() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DeRegisterExternalTransport()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_transportPtr == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "DeRegisterExternalTransport() external transport already "
                                       "disabled");
    return 0;
  }
  _externalTransport = false;
  // Whatever is sent through _transportPtr goes to the channel's own socket transport again.
  _transportPtr = _socketTransport;
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "DeRegisterExternalTransport() internal Transport is enabled");
  return 0;
}

int32_t Channel::ReceivedRTPPacket(const void* data, uint32_t length) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::ReceivedRTPPacket()");
  // The caller gives no source address, so loopback and port 0 are passed in its place. The length
  // goes on as a signed 32-bit value and must fit one. The result is 0 whatever becomes of the
  // packet.
  IncomingRTPPacket(static_cast<const int8_t*>(data), static_cast<int32_t>(length), "127.0.0.1",
                    0);
  return 0;
}

int32_t Channel::ReceivedRTCPPacket(const void* data, uint32_t length) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::ReceivedRTCPPacket()");
  // Uses the same substitute source as the RTP case, but hands the packet to the RTCP path.
  IncomingRTCPPacket(static_cast<const int8_t*>(data), static_cast<int32_t>(length), "127.0.0.1",
                     0);
  return 0;
}

int32_t Channel::GetSourceInfo(int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetSourceInfo()");
  // Locals take the answer first, so the caller's outputs stay untouched when the query fails.
  char address[64] = {};
  uint16_t remoteRtp = 0;
  uint16_t remoteRtcp = 0;
  if (_socketTransport->RemoteSocketInformation(address, remoteRtp, remoteRtcp) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSocketTransportModuleError, kLevelError,
                                       "GetSourceInfo() failed to retrieve remote socket "
                                       "information");
    return -1;
  }
  // Copies all 64 bytes however short the address is, so ipAddr must have room for 64.
  std::memcpy(ipAddr, address, sizeof(address));
  rtpPort = remoteRtp;
  rtcpPort = remoteRtcp;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetSourceInfo() => rtpPort=%d, rtcpPort=%d, ipAddr=%s", rtpPort, rtcpPort, ipAddr);
  return 0;
}

int32_t Channel::EnableIPv6() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::EnableIPv6()");
  // One initialised direction is enough to refuse, so IPv6 has to be enabled before either the
  // send or the receive sockets are set up.
  if (_socketTransport->ReceiveSocketsInitialized() ||
      _socketTransport->SendSocketsInitialized()) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "EnableIPv6() socket layer is already initialized");
    return -1;
  }
  if (_socketTransport->EnableIpV6() != 0) {
    _engineStatisticsPtr->SetLastError(kVeSocketError, kLevelError,
                                       "EnableIPv6() failed to enable IPv6");
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "UdpTransport::LastError() => %d",
               _socketTransport->LastError());
    return -1;
  }
  return 0;
}

bool Channel::IPv6IsEnabled() const {
  const bool enabled = _socketTransport->IpV6Enabled();
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "IPv6IsEnabled() => %d", enabled);
  return enabled;
}

int32_t Channel::SetSourceFilter(int rtpPort, int rtcpPort, const char* ipAddr) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetSourceFilter()");
  // The ports are narrowed to 16 bits, so callers must keep them within 0 to 65535; 65536 would
  // arrive as 0.
  if (_socketTransport->SetFilterPorts(static_cast<uint16_t>(rtpPort),
                                       static_cast<uint16_t>(rtcpPort)) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSocketTransportModuleError, kLevelError,
                                       "SetSourceFilter() failed to set filter ports");
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "UdpTransport::LastError() => %d",
               _socketTransport->LastError());
    return -1;
  }
  // The ports are already set when the address is tried, so a refused address returns -1 with the
  // new port filter left in place.
  if (_socketTransport->SetFilterIP(ipAddr) != 0) {
    _engineStatisticsPtr->SetLastError(kVeInvalidIpAddress, kLevelError,
                                       "SetSourceFilter() failed to set filter IP address");
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "UdpTransport::LastError() => %d",
               _socketTransport->LastError());
    return -1;
  }
  return 0;
}

int32_t Channel::GetSourceFilter(int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetSourceFilter()");
  uint16_t rtpFilter = 0;
  uint16_t rtcpFilter = 0;
  // A failed port query is only a warning here: both ports are reported as 0 and the method goes
  // on to return 0.
  if (_socketTransport->FilterPorts(rtpFilter, rtcpFilter) != 0) {
    rtpFilter = 0;
    rtcpFilter = 0;
    _engineStatisticsPtr->SetLastError(kVeSocketTransportModuleError, kLevelWarning,
                                       "GetSourceFilter() failed to retrieve filter ports");
  }
  char filterIp[64] = {};
  // A failed address query yields an empty string and records no error.
  if (_socketTransport->FilterIP(filterIp) != 0) filterIp[0] = '\0';
  // Ends the string even if FilterIP filled all 64 bytes, since the trace below prints it with %s.
  filterIp[63] = '\0';
  rtpPort = rtpFilter;
  rtcpPort = rtcpFilter;
  std::memcpy(ipAddr, filterIp, sizeof(filterIp));
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetSourceFilter() => rtpPort=%d, rtcpPort=%d, ipAddr=%s", rtpPort, rtcpPort, ipAddr);
  return 0;
}

int32_t Channel::SetSendTOS(int DSCP, bool useSetSockopt) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetSendTOS(DSCP=%d, useSetSockopt=%d)",
             DSCP, useSetSockopt);
  if (_socketTransport->SetToS(DSCP, useSetSockopt) != 0) {
    // Read once into a local, so that the switch and the trace below work from the same code.
    const int32_t transportError = _socketTransport->LastError();
    switch (transportError) {
      case kTransportQosError:
        _engineStatisticsPtr->SetLastError(kVeGqosError, kLevelError, "SetSendTOS() GQOS error");
        break;
      case kTransportTosInvalid:
        _engineStatisticsPtr->SetLastError(kVeTosInvalid, kLevelError, "SetSendTOS() invalid TOS");
        break;
      case kTransportSocketInvalid:
        _engineStatisticsPtr->SetLastError(kVeSocketError, kLevelError,
                                           "SetSendTOS() invalid Socket");
        break;
      // Shares the default branch, so 16 and any code not listed above become kVeTosSetFailed,
      // while 6, for example, becomes kVeTosInvalid.
      case kTransportTosError:
      default:
        _engineStatisticsPtr->SetLastError(kVeTosSetFailed, kLevelError, "SetSendTOS() TOS error");
        break;
    }
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "UdpTransport =>  lastError = %d",
               transportError);
    return -1;
  }
  return 0;
}

int32_t Channel::GetSendTOS(int& DSCP, int& priority, bool& useSetSockopt) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetSendTOS(DSCP=?, useSetSockopt=?)");
  int32_t dscp = 0;
  int32_t pcp = 0;
  bool setSockopt = false;
  // Both queries must succeed before an output is written, so a failed PCP query does not leave
  // the caller with a new DSCP beside an old priority.
  if (_socketTransport->ToS(dscp, setSockopt) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSocketTransportModuleError, kLevelError,
                                       "GetSendTOS() failed to get TOS info");
    return -1;
  }
  if (_socketTransport->PCP(pcp) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSocketTransportModuleError, kLevelError,
                                       "GetSendTOS() failed to get PCP info");
    return -1;
  }
  DSCP = dscp;
  priority = pcp;
  useSetSockopt = setSockopt;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetSendTOS() => DSCP=%d, priority=%d, useSetSockopt=%d", DSCP, priority,
             useSetSockopt);
  return 0;
}

int32_t Channel::SetPacketTimeoutNotification(bool enable, int timeoutSeconds) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetPacketTimeoutNotification()");
  // Seconds become milliseconds, 5 giving 5000, and switching off gives 0. The value is made
  // unsigned before it is multiplied, so timeoutSeconds must not be negative, and the product fits
  // 32 bits up to 4294967 seconds.
  const uint32_t timeoutMs = enable ? static_cast<uint32_t>(timeoutSeconds) * 1000 : 0;
  (void)_rtpRtcpModule->SetPacketTimeout(timeoutMs, 0);
  // Both fields are set whatever the module returned; GetPacketTimeoutNotification answers from
  // them and does not ask the module.
  _packetTimeoutEnabled = enable;
  _packetTimeoutSeconds = enable ? timeoutSeconds : 0;
  return 0;
}

int32_t Channel::GetPacketTimeoutNotification(bool& enabled, int& timeoutSeconds) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetPacketTimeoutNotification()");
  enabled = _packetTimeoutEnabled;
  // When the notification is off, timeoutSeconds keeps the value the caller passed in.
  if (enabled) timeoutSeconds = _packetTimeoutSeconds;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetPacketTimeoutNotification() => enabled=%d, timeoutSeconds=%d", enabled,
             timeoutSeconds);
  return 0;
}

int32_t Channel::RegisterDeadOrAliveObserver(DeadOrAliveObserver& observer) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::RegisterDeadOrAliveObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  // One observer at a time: the current one must be deregistered first, even to register the same
  // object again. Only its address is kept, so it must stay alive until then.
  if (_deadOrAliveObserverPtr != nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "RegisterDeadOrAliveObserver() observer already enabled");
    return -1;
  }
  _deadOrAliveObserverPtr = &observer;
  _deadOrAliveObserver = true;
  return 0;
}

int32_t Channel::DeRegisterDeadOrAliveObserver() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DeRegisterDeadOrAliveObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  // Having nothing to remove is a warning, not a failure, so a second call in a row still returns
  // 0.
  if (_deadOrAliveObserverPtr == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "DeRegisterDeadOrAliveObserver() observer already disabled");
    return 0;
  }
  // Flag and pointer change together under the callback lock, so code that takes the lock sees
  // both set or both clear.
  _deadOrAliveObserver = false;
  _deadOrAliveObserverPtr = nullptr;
  return 0;
}

int32_t Channel::SetPeriodicDeadOrAliveStatus(bool enable, int sampleTimeSeconds) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetPeriodicDeadOrAliveStatus()");
  {
    CriticalSectionScoped lock(*_callbackCritSect);
    // A missing observer only draws a warning and the setting is applied anyway. The inner scope
    // gives the callback lock back before the module is called.
    if (_deadOrAliveObserverPtr == nullptr) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "SetPeriodicDeadOrAliveStatus() connection observer has not been registered");
    }
  }
  if (enable) {
    // Cleared before the module is switched on, so detections from an earlier period do not count
    // in the new one. Switching off leaves the counts as they are.
    _countAliveDetections = 0;
    _countDeadDetections = 0;
  }
  bool enabled = false;
  // Fetched before the next call replaces it. Switching off with sampleTimeSeconds 0 while 5 is in
  // force first passes 0 to the module, and the last call puts 5 back.
  uint8_t currentSampleTime = 0;
  (void)_rtpRtcpModule->PeriodicDeadOrAliveStatus(enabled, currentSampleTime);
  // The sample time is narrowed to 8 bits, so it must lie within 0 to 255; 256 would arrive as 0.
  if (_rtpRtcpModule->SetPeriodicDeadOrAliveStatus(enable,
                                                   static_cast<uint8_t>(sampleTimeSeconds)) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "SetPeriodicDeadOrAliveStatus() failed to set dead-or-alive "
                                       "status");
    return -1;
  }
  // Switching off keeps the sample time that was in force.
  if (!enable) (void)_rtpRtcpModule->SetPeriodicDeadOrAliveStatus(false, currentSampleTime);
  return 0;
}

int32_t Channel::GetPeriodicDeadOrAliveStatus(bool& enabled, int& sampleTimeSeconds) {
  // Starts at 0, which is what the caller gets if the module leaves it alone; the module's own
  // result is ignored and the method returns 0.
  uint8_t sampleTime = 0;
  (void)_rtpRtcpModule->PeriodicDeadOrAliveStatus(enabled, sampleTime);
  sampleTimeSeconds = sampleTime;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetPeriodicDeadOrAliveStatus() => enabled=%d, sampleTimeSeconds=%d", enabled,
             sampleTimeSeconds);
  return 0;
}

int32_t Channel::SendUDPPacket(const void* data, uint32_t length, int& transmittedBytes,
                               bool useRTCP) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SendUDPPacket()");
  // _transportPtr points at the registered object while an external transport is in use, so
  // without this check the data would go out through it.
  if (_externalTransport) {
    _engineStatisticsPtr->SetLastError(kVeExternalTransportEnabled, kLevelError,
                                       "SendUDPPacket() external transport is enabled");
    return -1;
  }
  // Only an RTCP send depends on the RTCP mode; a send with useRTCP false goes ahead even when
  // RTCP is off.
  if (useRTCP && _rtpRtcpModule->RTCP() == kRtcpOff) {
    _engineStatisticsPtr->SetLastError(kVeRtcpError, kLevelError,
                                       "SendUDPPacket() RTCP is disabled");
    return -1;
  }
  if (!_sending) {
    _engineStatisticsPtr->SetLastError(kVeNotSending, kLevelError, "SendUDPPacket() not sending");
    return -1;
  }
  // The nothrow form returns null when memory runs out, which the check below turns into
  // kVeNoMemory; plain new would throw past it.
  uint8_t* copy = new (std::nothrow) uint8_t[length];
  if (copy == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeNoMemory, kLevelError,
                                       "SendUDPPacket() memory allocation failed");
    return -1;
  }
  // The transport works on this copy and not on the caller's buffer. The copy is freed as soon as
  // the send call returns, so the transport must not keep the pointer.
  std::memcpy(copy, data, length);
  Transport* transport = _transportPtr;
  int32_t sent = -1;
  if (transport != nullptr) {
    sent = useRTCP ? transport->SendRTCPPacket(_channelId, copy, static_cast<int32_t>(length))
                   : transport->SendPacket(_channelId, copy, static_cast<int32_t>(length));
  }
  delete[] copy;
  // Only a positive byte count is a success. A result of 0, a negative one or a null transport
  // ends in kVeSendError with transmittedBytes 0, whereas the refusals further up leave
  // transmittedBytes untouched.
  if (sent > 0) {
    transmittedBytes = sent;
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
               "SendUDPPacket() => transmittedBytes=%d", transmittedBytes);
    StartTrafficClock();
    return 0;
  }
  _engineStatisticsPtr->SetLastError(kVeSendError, kLevelError,
                                     "SendUDPPacket() transmission failed");
  transmittedBytes = 0;
  return -1;
}

}  // namespace tessaromedia::voe
