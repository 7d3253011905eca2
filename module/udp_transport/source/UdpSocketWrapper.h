#pragma once

#include <atomic>
#include <cstdint>

#include "module/udp_transport/source/SocketAddress.h"

namespace tessaromedia {

class EventWrapper;
class UdpSocketManager;

// Receives one datagram on a socket thread: the socket's callback object, the bytes, their number
// (above 0) and the sender.
using IncomingSocketCallback = void (*)(void* callbackObject, const int8_t* data, int32_t length,
                                        const SocketAddress* from);

// A UDP socket of the transport: sends on the caller's thread, receives only through the socket
// manager's thread that serves it. Made by CreateSocket (registered with the manager); ended by
// CloseBlocking, after which the socket thread deletes it.
class UdpSocketWrapper {
 public:
  // A non-blocking socket of the family, registered with `manager` and delivering to `callback`
  // (null: datagrams are read and dropped); null when the socket cannot be made or registered
  // (nothing is left open then). `disableGQOS` is not used.
  static UdpSocketWrapper* CreateSocket(int32_t id, UdpSocketManager* manager, void* callbackObject,
                                        IncomingSocketCallback callback, bool ipV6Enable,
                                        bool disableGQOS);

  virtual ~UdpSocketWrapper();

  virtual int32_t ChangeUniqueId(int32_t id) = 0;
  // Stores the callback and registers the socket with its manager; false when refused.
  virtual bool SetCallback(void* callbackObject, IncomingSocketCallback callback) = 0;
  virtual bool Bind(const SocketAddress& name) = 0;
  // Deliveries to the callback happen only between StartReceiving and StopReceiving.
  virtual bool StartReceiving();
  virtual bool StartReceiving(uint32_t receiveBuffers);
  virtual bool StopReceiving();
  virtual bool ValidHandle() = 0;
  virtual bool SetSockopt(int32_t level, int32_t optname, const int8_t* optval, int32_t optlen) = 0;
  // Sets the type-of-service byte (for IPv6 also the traffic class); 0 or -1.
  virtual int32_t SetTOS(int32_t serviceType) = 0;
  // 802.1p priority is not supported: -1.
  virtual int32_t SetPCP(int32_t pcp);
  // One sendto; the bytes sent or -1.
  virtual int32_t SendTo(const int8_t* data, int32_t length, const SocketAddress& to) = 0;
  virtual void SetEventToNull();
  // Takes the socket out of its worker and closes it. True when the socket thread took it over:
  // the caller forgets it and the socket thread deletes it. This waits until the socket thread
  // has let go of it, except on a socket thread itself, where it never waits for its own thread.
  // False when no worker held it: the caller still owns it and deletes it.
  virtual bool CloseBlocking();
  virtual bool SetQos(int32_t serviceType, int32_t tokenRate, int32_t bucketSize,
                      int32_t peekBandwith, int32_t minPolicedSize, int32_t maxSduSize,
                      const SocketAddress& stRemName, int32_t overrideDSCP) = 0;
  virtual int32_t ReceiveBuffers();

  UdpSocketWrapper(const UdpSocketWrapper&) = delete;
  UdpSocketWrapper& operator=(const UdpSocketWrapper&) = delete;

 protected:
  UdpSocketWrapper() = default;

  // Set and read on different threads (the API thread starts receiving, the socket thread reads).
  std::atomic<bool> wantsIncoming_{false};
  EventWrapper* deleteEvent_ = nullptr;  // signalled by the destructor when set
};

}  // namespace tessaromedia
