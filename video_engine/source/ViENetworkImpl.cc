/*
 * Carries out the network sub-interface by passing each request to the channel it names. An
 * operation traces its arguments and goes through OnChannel, which checks the engine where asked,
 * finds the channel and runs a lambda on it under a shared hold of the channel manager. Refused
 * then turns a failure of the channel into -1 with a last error, while some operations return the
 * channel's answer untouched. GetLocalIP, SetSendGQoS and setReservedFlag work without looking up
 * a channel. The last error sits in the shared data, not in a channel, so a later failure on
 * another channel replaces it.
 */
#include "video_engine/source/ViENetworkImpl.h"

#include <cstdio>
#include <cstring>

#include "module/udp_transport/source/UdpTransport.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

namespace {
// Names for the two bool arguments of OnChannel. The first pair decides whether an uninitialised
// engine is refused before the lookup; the second only whether the trace of a missing channel
// begins with the function's name. The last error for a missing channel is the same either way.
constexpr bool kNeedsInit = true;
constexpr bool kAnyState = false;
constexpr bool kNamedMissing = true;
constexpr bool kPlainMissing = false;
// Equals the size GetLocalIP demands of its caller's buffer, which is overwritten in full; the two
// must change together.
constexpr size_t kLocalIPLength = 64;
}  // namespace

// The texts serve the base's reference counting. With release_sets_error, a Release without a
// reference left sets a last error besides returning -1.
ViENetworkImpl::ViENetworkImpl(ViESharedData* shared_data)
    : ViEPartImpl(shared_data,
                  {"ViENetwork::Release()", "ViENetwork release too many times",
                   "ViENetwork reference count: %d"},
                  /*release_sets_error=*/true) {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViENetworkImpl::ViENetworkImpl() Ctor");
}

ViENetworkImpl::~ViENetworkImpl() {
  Trace::Add(kLevelMemory, kModuleVideo, shared_data_->instance_id(),
             "ViENetworkImpl::~ViENetworkImpl() Dtor");
}

// For operations that log nothing but the channel. Those that also log their other arguments call
// Trace::Add themselves.
void ViENetworkImpl::TraceApi(const char* function, int video_channel) const {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d)", function, video_channel);
}

// Takes the scoped hold as an argument, so a caller must already have the manager locked shared.
// The pointer returned may be used only while `cs` lives; after that the channel can be deleted.
// On null the trace and the last error are already done, and the caller just returns -1.
ViEChannel* ViENetworkImpl::FindChannel(const ViEChannelManagerScoped& cs, int video_channel,
                                        const char* function, bool named) const {
  ViEChannel* channel = cs.Channel(video_channel);
  if (channel == nullptr) {
    const int32_t id = ViEId(shared_data_->instance_id(), video_channel);
    if (named) {
      Trace::Add(kLevelError, kModuleVideo, id, "%s Channel doesn't exist", function);
    } else {
      Trace::Add(kLevelError, kModuleVideo, id, "Channel doesn't exist");
    }
    shared_data_->SetLastError(kViENetworkInvalidChannelId);
  }
  return channel;
}

// Treats any value but 0 as a failure, positive ones too: Refused(5, code) sets `code` and returns
// -1. On 0 the last error is not cleared, so it may still hold the code of an earlier call and
// means something only after a -1.
int ViENetworkImpl::Refused(int result, int code) const {
  if (result == 0) return 0;
  shared_data_->SetLastError(code);
  return -1;
}

// The common path of the channel operations. The engine check comes first, so on an uninitialised
// engine an unknown channel is not reported as missing. Whatever `use` returns goes back
// unchanged; a lambda that wants a last error has to set it itself, usually through Refused.
template <class Use>
int ViENetworkImpl::OnChannel(int video_channel, const char* function, bool needs_init,
                              bool named, Use use) {
  if (needs_init && !shared_data_->CheckInitialized(function)) return -1;
  // Held until the function returns, thus over the whole of `use`, which keeps the channel from
  // being deleted halfway. For the same reason a lambda must not take the manager's exclusive
  // hold: the thread would wait for its own shared one.
  ViEChannelManagerScoped cs(*shared_data_->channel_manager());
  ViEChannel* channel = FindChannel(cs, video_channel, function, named);
  if (channel == nullptr) return -1;
  return use(*channel);
}

int ViENetworkImpl::SetLocalReceiver(int video_channel, unsigned short rtp_port,
                                     unsigned short rtcp_port, const char* ip_address) {
  // A null address is logged as an empty text, since printing null with %s is undefined. The
  // channel still receives the null itself.
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, rtp_port: %u, rtcp_port: %u, ip_address: %s)", "SetLocalReceiver",
             video_channel, rtp_port, rtcp_port, ip_address ? ip_address : "");
  return OnChannel(video_channel, "SetLocalReceiver", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // The local ports stay fixed while the channel receives. The refusal has its
                     // own code, so a caller can tell that receiving must stop first from a
                     // failure to set the ports.
                     if (channel.Receiving()) {
                       shared_data_->SetLastError(kViENetworkAlreadyReceiving);
                       return -1;
                     }
                     return Refused(channel.SetLocalReceiver(rtp_port, rtcp_port, ip_address),
                                    kViENetworkUnknownError);
                   });
}

int ViENetworkImpl::GetLocalReceiver(int video_channel, unsigned short& rtp_port,
                                     unsigned short& rtcp_port, char* ip_address) {
  TraceApi("GetLocalReceiver", video_channel);
  return OnChannel(video_channel, "GetLocalReceiver", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // Whatever made the channel fail, the caller sees the one code for a receiver
                     // that was not set.
                     return Refused(channel.GetLocalReceiver(rtp_port, rtcp_port, ip_address),
                                    kViENetworkLocalReceiverNotSet);
                   });
}

int ViENetworkImpl::SetSendDestination(int video_channel, const char* ip_address,
                                       unsigned short rtp_port, unsigned short rtcp_port,
                                       unsigned short source_rtp_port,
                                       unsigned short source_rtcp_port) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, ip_address: %s, rtp_port: %u, rtcp_port: %u, sourceRtpPort: %u, "
             "source_rtcp_port: %u)",
             "SetSendDestination", video_channel, ip_address ? ip_address : "", rtp_port,
             rtcp_port, source_rtp_port, source_rtcp_port);
  return OnChannel(video_channel, "SetSendDestination", kNeedsInit, kNamedMissing,
                   [&](ViEChannel& channel) {
                     // The source ports go on as given, including the 0 they default to in the
                     // interface; no value is singled out here.
                     return Refused(channel.SetSendDestination(ip_address, rtp_port, rtcp_port,
                                                               source_rtp_port, source_rtcp_port),
                                    kViENetworkUnknownError);
                   });
}

int ViENetworkImpl::GetSendDestination(int video_channel, char* ip_address,
                                       unsigned short& rtp_port, unsigned short& rtcp_port,
                                       unsigned short& source_rtp_port,
                                       unsigned short& source_rtcp_port) {
  TraceApi("GetSendDestination", video_channel);
  return OnChannel(video_channel, "GetSendDestination", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // As with GetLocalReceiver, each failure of the channel is reported as a
                     // destination not yet set.
                     return Refused(channel.GetSendDestination(ip_address, rtp_port, rtcp_port,
                                                               source_rtp_port, source_rtcp_port),
                                    kViENetworkDestinationNotSet);
                   });
}

// Hands the channel the address of the caller's object; nothing here copies it or takes ownership.
int ViENetworkImpl::RegisterSendTransport(int video_channel, Transport& transport) {
  TraceApi("RegisterSendTransport", video_channel);
  return OnChannel(
      video_channel, "RegisterSendTransport", kNeedsInit, kNamedMissing, [&](ViEChannel& channel) {
        // The way out may not change under a running sender, so sending has to be stopped before a
        // transport is put in. The channel is not touched on refusal.
        if (channel.Sending()) {
          Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
                     "%s Channel already sending.", "RegisterSendTransport");
          shared_data_->SetLastError(kViENetworkAlreadySending);
          return -1;
        }
        return Refused(channel.RegisterSendTransport(&transport), kViENetworkUnknownError);
      });
}

int ViENetworkImpl::DeregisterSendTransport(int video_channel) {
  TraceApi("DeregisterSendTransport", video_channel);
  return OnChannel(
      video_channel, "DeregisterSendTransport", kAnyState, kNamedMissing,
      [&](ViEChannel& channel) {
        // The same rule as for registering: stop sending first, then take the transport out.
        // Unlike registering, this works without an initialised engine, so a transport can still
        // be removed then.
        if (channel.Sending()) {
          Trace::Add(kLevelError, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
                     "%s Channel already sending", "DeregisterSendTransport");
          shared_data_->SetLastError(kViENetworkAlreadySending);
          return -1;
        }
        return Refused(channel.DeregisterSendTransport(), kViENetworkUnknownError);
      });
}

int ViENetworkImpl::ReceivedRTPPacket(int video_channel, const void* data, int length) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, data: -, length: %d)", "ReceivedRTPPacket", video_channel, length);
  // The answer does not pass through Refused, so a failure inside the channel adds no last error
  // here. A -1 for a missing channel does set one. The trace shows the length but not the packet's
  // content.
  return OnChannel(video_channel, "ReceivedRTPPacket", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) { return channel.ReceivedRTPPacket(data, length); });
}

int ViENetworkImpl::ReceivedRTCPPacket(int video_channel, const void* data, int length) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, data: -, length: %d)", "ReceivedRTCPPacket", video_channel, length);
  // Returns the channel's answer in the same way as ReceivedRTPPacket.
  return OnChannel(video_channel, "ReceivedRTCPPacket", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) { return channel.ReceivedRTCPPacket(data, length); });
}

int ViENetworkImpl::GetSourceInfo(int video_channel, unsigned short& rtp_port,
                                  unsigned short& rtcp_port, char* ip_address,
                                  unsigned int ip_address_length) {
  TraceApi("GetSourceInfo", video_channel);
  return OnChannel(video_channel, "GetSourceInfo", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // The buffer's length comes from the caller and goes on to the channel, which
                     // does the writing; it is not compared with anything here.
                     return Refused(channel.GetSourceInfo(rtp_port, rtcp_port, ip_address,
                                                          ip_address_length),
                                    kViENetworkUnknownError);
                   });
}

// Asks the host rather than a channel, so no manager is locked. The caller's buffer is written
// only at the very end, after every check has passed; on each failure it keeps its old content.
int ViENetworkImpl::GetLocalIP(char ip_address[64], bool ipv6) {
  const int32_t id = ViEId(shared_data_->instance_id());
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s( ip_address, ipV6: %d)", "GetLocalIP", ipv6);
  if (!shared_data_->CheckInitialized("GetLocalIP")) return -1;
  if (ip_address == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: No argument", "GetLocalIP");
    shared_data_->SetLastError(kViENetworkInvalidArgument);
    return -1;
  }
  uint8_t num_socket_threads = 1;
  // A transport made for this call alone, with -1 in place of a channel id. The address queries
  // below are static and do not go through it, but if it cannot be made the call ends here. From
  // this point on, no return may come before the Destroy below.
  UdpTransport* socket_transport =
      UdpTransport::Create(ViEModuleId(shared_data_->instance_id(), -1), num_socket_threads);
  if (socket_transport == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Could not create socket module",
               "GetLocalIP");
    shared_data_->SetLastError(kViENetworkUnknownError);
    return -1;
  }
  // Zero-filled, because all 64 bytes are copied out later, not just the text; the caller gets
  // zeros after the address.
  char local_ip[kLocalIPLength] = {};
  int32_t result = -1;
  if (ipv6) {
    char address[16] = {};
    result = UdpTransport::LocalHostAddressIPV6(address);
    if (result == 0) {
      // Read as unsigned so that a byte above 0x7F prints as two digits. As a negative char, 0xfe
      // would be widened to an int and come out as fffffffe.
      const auto* b = reinterpret_cast<const unsigned char*>(address);
      // Prints two bytes per group, so the bytes fe 80 begin the text with "fe80:". All eight
      // groups are written in full, without shortening runs of zeros, which makes 39 characters
      // every time and fits the buffer.
      snprintf(local_ip, sizeof(local_ip),
               "%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x", b[0],
               b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
               b[14], b[15]);
    }
  } else {
    uint32_t address = 0;
    result = UdpTransport::LocalHostAddress(address);
    if (result == 0) {
      snprintf(local_ip, sizeof(local_ip), "%d.%d.%d.%d", (address >> 24) & 0xFF,
               (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
    }
  }
  // Done before the result is looked at, so that the success path and the failure path both free
  // the transport.
  UdpTransport::Destroy(socket_transport);
  if (result != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Could not get local IP", "GetLocalIP");
    shared_data_->SetLastError(kViENetworkUnknownError);
    return -1;
  }
  // Copies the whole array whatever the text's length, so a caller's buffer sized for a short
  // address would be overrun. The 64 in the parameter does not enforce this: an array parameter is
  // just a pointer in C++.
  memcpy(ip_address, local_ip, kLocalIPLength);
  Trace::Add(kLevelStateInfo, kModuleVideo, id, "%s: local ip = %s", "GetLocalIP", local_ip);
  return 0;
}

int ViENetworkImpl::EnableIPv6(int video_channel) {
  TraceApi("EnableIPv6", video_channel);
  return OnChannel(video_channel, "EnableIPv6", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // Switches on only; the interface has no call to switch IPv6 off again for a
                     // channel.
                     return Refused(channel.EnableIPv6(), kViENetworkUnknownError);
                   });
}

bool ViENetworkImpl::IsIPv6Enabled(int video_channel) {
  TraceApi("IsIPv6Enabled", video_channel);
  // OnChannel gives 1 or 0 from the channel, or -1 when it is missing. The comparison with 1 turns
  // that -1 into false, where a plain conversion to bool would make it true. A caller can tell a
  // missing channel from one without IPv6 only by the last error.
  return OnChannel(video_channel, "IsIPv6Enabled", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) { return channel.IsIPv6Enabled() ? 1 : 0; }) == 1;
}

int ViENetworkImpl::SetSourceFilter(int video_channel, unsigned short rtp_port,
                                    unsigned short rtcp_port, const char* ip_address) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, rtp_port: %u, rtcp_port: %u, ip_address: %s)", "SetSourceFilter",
             video_channel, rtp_port, rtcp_port, ip_address ? ip_address : "");
  return OnChannel(video_channel, "SetSourceFilter", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // A port of 0 or a null address is passed on like any other value; what it
                     // means for the filter is left to the channel.
                     return Refused(channel.SetSourceFilter(rtp_port, rtcp_port, ip_address),
                                    kViENetworkUnknownError);
                   });
}

int ViENetworkImpl::GetSourceFilter(int video_channel, unsigned short& rtp_port,
                                    unsigned short& rtcp_port, char* ip_address) {
  TraceApi("GetSourceFilter", video_channel);
  return OnChannel(video_channel, "GetSourceFilter", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // The channel fills the caller's variables directly, so this method neither
                     // resets them nor restores them on failure.
                     return Refused(channel.GetSourceFilter(rtp_port, rtcp_port, ip_address),
                                    kViENetworkUnknownError);
                   });
}

int ViENetworkImpl::SetSendToS(int video_channel, int DSCP, bool use_set_sockopt) {
  const int32_t id = ViEId(shared_data_->instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s(channel: %d, DSCP: %d, use_set_sockOpt: %d)",
             "SetSendToS", video_channel, DSCP, use_set_sockopt);
  return OnChannel(video_channel, "SetSendToS", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // Logged inside the lambda, so only for a channel that exists. The API trace
                     // above shows what the caller asked for; this line explains why the channel
                     // is given true instead.
                     Trace::Add(kLevelInfo, kModuleVideo, id,
                                "   force use_set_sockopt=true since there is no alternative "
                                "implementation");
                     return Refused(channel.SetToS(DSCP, true), kViENetworkUnknownError);
                   });
}

int ViENetworkImpl::GetSendToS(int video_channel, int& DSCP, bool& use_set_sockopt) {
  TraceApi("GetSendToS", video_channel);
  return OnChannel(video_channel, "GetSendToS", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // The channel writes to a local, and DSCP changes only on success.
                     // `use_set_sockopt` is handed to the channel itself and does not have this
                     // guarantee.
                     int32_t dscp = 0;
                     const int result =
                         Refused(channel.GetToS(dscp, use_set_sockopt), kViENetworkUnknownError);
                     if (result == 0) DSCP = dscp;
                     return result;
                   });
}

int ViENetworkImpl::SetSendGQoS(int video_channel, bool enable, int service_type,
                                int overrideDSCP) {
  const int32_t id = ViEId(shared_data_->instance_id(), video_channel);
  Trace::Add(kLevelApiCall, kModuleVideo, id,
             "%s(channel: %d, enable: %d, service_type: %d, overrideDSCP: %d)", "SetSendGQoS",
             video_channel, enable, service_type, overrideDSCP);
  // An uninitialised engine is reported before the missing support. The channel is never looked
  // up, so an id that does not exist also gets the not-supported code; the id serves only the
  // trace.
  if (!shared_data_->CheckInitialized("SetSendGQoS")) return -1;
  Trace::Add(kLevelApiCall, kModuleVideo, id, "%s: Not supported", "SetSendGQoS");
  shared_data_->SetLastError(kViENetworkNotSupported);
  return -1;
}

int ViENetworkImpl::GetSendGQoS(int video_channel, bool& enabled, int& service_type,
                                int& overrideDSCP) {
  TraceApi("GetSendGQoS", video_channel);
  return OnChannel(video_channel, "GetSendGQoS", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // The type and DSCP are collected in locals and copied out together, so a
                     // failed call leaves both of the caller's values as they were. `enabled` goes
                     // to the channel directly.
                     int32_t type = 0;
                     int32_t dscp = 0;
                     const int result = Refused(channel.GetSendGQoS(enabled, type, dscp),
                                                kViENetworkUnknownError);
                     if (result == 0) {
                       service_type = type;
                       overrideDSCP = dscp;
                     }
                     return result;
                   });
}

int ViENetworkImpl::SetMTU(int video_channel, unsigned int mtu) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, mtu: %u)", "SetMTU", video_channel, mtu);
  return OnChannel(video_channel, "SetMTU", kAnyState, kPlainMissing, [&](ViEChannel& channel) {
    // The cast drops everything above 16 bits: 1500 arrives as 1500, but 66036, which is 65536 +
    // 500, arrives as 500. The trace above still shows the full number.
    return Refused(channel.SetMTU(static_cast<uint16_t>(mtu)), kViENetworkUnknownError);
  });
}

int ViENetworkImpl::SetPacketTimeoutNotification(int video_channel, bool enable,
                                                 int timeout_seconds) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, enable: %d, timeout_seconds: %u)", "SetPacketTimeoutNotification",
             video_channel, enable, timeout_seconds);
  return OnChannel(video_channel, "SetPacketTimeoutNotification", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // The time goes on to the channel even when `enable` is false. No observer is
                     // required here, unlike for the periodic dead-or-alive status.
                     return Refused(channel.SetPacketTimeoutNotification(
                                        enable, static_cast<uint32_t>(timeout_seconds)),
                                    kViENetworkUnknownError);
                   });
}

// The channel is given the observer's address, and calls to it come on other threads, so the
// object has to stay alive until DeregisterObserver has been called. A failure is reported as an
// observer already being there: replacing one takes a DeregisterObserver first.
int ViENetworkImpl::RegisterObserver(int video_channel, ViENetworkObserver& observer) {
  TraceApi("RegisterObserver", video_channel);
  return OnChannel(video_channel, "RegisterObserver", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     return Refused(channel.RegisterNetworkObserver(&observer),
                                    kViENetworkObserverAlreadyRegistered);
                   });
}

int ViENetworkImpl::DeregisterObserver(int video_channel) {
  TraceApi("DeregisterObserver", video_channel);
  return OnChannel(video_channel, "DeregisterObserver", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // Asked beforehand so that removing an observer that was never set gets its
                     // own code.
                     if (!channel.NetworkObserverRegistered()) {
                       shared_data_->SetLastError(kViENetworkObserverNotRegistered);
                       return -1;
                     }
                     // Removing is registering null: the same channel method serves both
                     // directions.
                     return static_cast<int>(channel.RegisterNetworkObserver(nullptr));
                   });
}

int ViENetworkImpl::SetPeriodicDeadOrAliveStatus(int video_channel, bool enable,
                                                 unsigned int sample_time_seconds) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, enable: %d, sample_time_seconds: %ul)",
             "SetPeriodicDeadOrAliveStatus", video_channel, enable, sample_time_seconds);
  return OnChannel(video_channel, "SetPeriodicDeadOrAliveStatus", kAnyState, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // The results reach the application through the observer, so one must be
                     // registered first. The check also applies when `enable` is false, so the
                     // status has to be switched off before DeregisterObserver; afterwards the
                     // call is refused.
                     if (!channel.NetworkObserverRegistered()) {
                       shared_data_->SetLastError(kViENetworkObserverNotRegistered);
                       return -1;
                     }
                     return Refused(
                         channel.SetPeriodicDeadOrAliveStatus(enable, sample_time_seconds),
                         kViENetworkUnknownError);
                   });
}

int ViENetworkImpl::SendUDPPacket(int video_channel, const void* data, unsigned int length,
                                  int& transmitted_bytes, bool use_rtcp_socket,
                                  unsigned short port, const char* ip) {
  Trace::Add(kLevelApiCall, kModuleVideo, ViEId(shared_data_->instance_id(), video_channel),
             "%s(channel: %d, data: -, length: %d, transmitter_bytes: -, useRtcpSocket: %d)",
             "SendUDPPacket", video_channel, length, use_rtcp_socket);
  return OnChannel(
      video_channel, "SendUDPPacket", kNeedsInit, kPlainMissing, [&](ViEChannel& channel) {
        // The channel works on a local of its own integer type, started with the caller's value.
        // If the channel leaves it alone, the caller gets the old number back.
        int32_t transmitted = transmitted_bytes;
        const int32_t result =
            channel.SendUDPPacket(static_cast<const int8_t*>(data), length, transmitted,
                                  use_rtcp_socket, port, ip);
        // Copied back before the result is judged, so the count reaches the caller on failure as
        // well.
        transmitted_bytes = transmitted;
        // Here only a negative result is a failure, while Refused rejects everything but 0. The
        // mapping keeps a positive result a success: 12 becomes 0, and -3 becomes -1 with the last
        // error.
        return Refused(result < 0 ? -1 : 0, kViENetworkUnknownError);
      });
}

int ViENetworkImpl::RegisterServiceCoreCallBack(int video_channel, ServiceCoreCallback callback,
                                                const char* call_id, int firstout) {
  TraceApi("RegisterServiceCoreCallBack", video_channel);
  return OnChannel(video_channel, "RegisterServiceCoreCallBack", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // Returned as it comes, without a last error for a failure in the channel.
                     // The trace carries none of the three arguments.
                     return channel.RegisterServiceCoreCallBack(callback, call_id, firstout);
                   });
}

int ViENetworkImpl::setShieldMosaic(int video_channel, bool flag) {
  TraceApi("setShieldMosaic", video_channel);
  // The flag is not in the trace, and the channel's answer goes back as it is.
  return OnChannel(video_channel, "setShieldMosaic", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) { return channel.setShieldMosaic(flag); });
}

// Neither traces nor checks anything: 0 comes back even for an unknown channel or an uninitialised
// engine.
int ViENetworkImpl::setReservedFlag(int, bool) { return 0; }

int ViENetworkImpl::getNetworkStatistic(int video_channel, int64_t& startTime,
                                        int64_t& sendLengthSim, int64_t& recvLengthSim,
                                        int64_t& sendLengthWifi, int64_t& recvLengthWifi) {
  TraceApi("getNetworkStatistic", video_channel);
  return OnChannel(video_channel, "getNetworkStatistic", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // The channel reports no failure, so -1 can come only from the engine check
                     // or the lookup. In both cases the five outputs keep the values the caller
                     // gave them.
                     channel.getNetworkStatistic(startTime, sendLengthSim, recvLengthSim,
                                                 sendLengthWifi, recvLengthWifi);
                     return 0;
                   });
}

int ViENetworkImpl::setVideoConferenceFlag(int video_channel, const char* selfSipNo,
                                           const char* sipNo, const char* conferenceNo,
                                           const char* confPasswd, int port, const char* ip) {
  // Logs the channel alone, which keeps the conference's texts, `confPasswd` among them, out of
  // the trace. Keep it so when adding arguments to the log.
  TraceApi("setVideoConferenceFlag", video_channel);
  return OnChannel(video_channel, "setVideoConferenceFlag", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) {
                     return channel.setVideoConferenceFlag(selfSipNo, sipNo, conferenceNo,
                                                           confPasswd, port, ip);
                   });
}

int ViENetworkImpl::setNetworkType(int video_channel, bool isWifi) {
  TraceApi("setNetworkType", video_channel);
  return OnChannel(video_channel, "setNetworkType", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // The setter returns nothing, so 0 says only that the engine was initialised
                     // and the channel was found.
                     channel.setNetworkType(isWifi);
                     return 0;
                   });
}

int ViENetworkImpl::setVideoConfCb(int video_channel, VideoConfCallback video_conf_cb) {
  TraceApi("setVideoConfCb", video_channel);
  return OnChannel(video_channel, "setVideoConfCb", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // A null pointer is passed on like any other. The callback runs on the socket
                     // thread, so the function given must be ready for calls from there.
                     channel.setVideoConfCb(video_conf_cb);
                     return 0;
                   });
}

int ViENetworkImpl::setStunCb(int video_channel, StunCallback stun_cb) {
  TraceApi("setStunCb", video_channel);
  return OnChannel(video_channel, "setStunCb", kNeedsInit, kPlainMissing,
                   [&](ViEChannel& channel) {
                     // Handled like setVideoConfCb. As the type is the voice engine's, one
                     // function can serve both engines and tell video by its `isSending` argument.
                     channel.setStunCb(stun_cb);
                     return 0;
                   });
}

}  // namespace tessaromedia
