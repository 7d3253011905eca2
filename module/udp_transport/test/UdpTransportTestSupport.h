#pragma once

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "module/udp_transport/source/UdpSocketFactory.h"
#include "module/udp_transport/source/UdpSocketManager.h"
#include "module/udp_transport/source/UdpSocketPosix.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/source/UdpTransportImpl.h"

namespace tessaromedia::test {

// Keeps every datagram a transport delivers, in order, with the thread that delivered it.
class RecordingTransportData : public UdpTransportData {
 public:
  struct Packet {
    bool rtcp;
    std::vector<uint8_t> bytes;
    std::string fromIP;
    uint16_t fromPort;
    pid_t thread;
  };

  void IncomingRTPPacket(const int8_t* packet, int32_t length, const char* fromIP,
                         uint16_t fromPort) override {
    Add(false, packet, length, fromIP, fromPort);
  }
  void IncomingRTCPPacket(const int8_t* packet, int32_t length, const char* fromIP,
                          uint16_t fromPort) override {
    Add(true, packet, length, fromIP, fromPort);
  }

  std::vector<Packet> Packets() const {
    std::lock_guard<std::mutex> hold(lock_);
    return packets_;
  }
  bool WaitFor(const std::function<bool(const std::vector<Packet>&)>& predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return predicate(packets_); });
  }
  bool WaitForCount(size_t count) const {
    return WaitFor([count](const std::vector<Packet>& all) { return all.size() >= count; });
  }
  // Runs on the socket thread inside each delivery, after it is recorded.
  void OnDelivery(std::function<void(const Packet&)> hook) {
    std::lock_guard<std::mutex> hold(lock_);
    hook_ = std::move(hook);
  }

 private:
  void Add(bool rtcp, const int8_t* packet, int32_t length, const char* fromIP, uint16_t fromPort) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet);
    Packet recorded{rtcp, std::vector<uint8_t>(bytes, bytes + length), fromIP, fromPort, gettid()};
    std::function<void(const Packet&)> hook;
    {
      std::lock_guard<std::mutex> hold(lock_);
      packets_.push_back(recorded);
      hook = hook_;
      changed_.notify_all();
    }
    if (hook) hook(recorded);
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Packet> packets_;              // Guarded by lock_.
  std::function<void(const Packet&)> hook_;  // Guarded by lock_.
};

// The real factory, keeping the descriptor of every socket it makes (in order).
class RecordingSocketFactory : public UdpSocketFactory {
 public:
  UdpSocketWrapper* CreateSocket(int32_t id, UdpSocketManager* manager, void* callbackObject,
                                 IncomingSocketCallback callback, bool ipV6Enable,
                                 bool disableGQOS) override {
    UdpSocketWrapper* socket = UdpSocketFactory::CreateSocket(id, manager, callbackObject, callback,
                                                              ipV6Enable, disableGQOS);
    if (socket != nullptr) fds_->push_back(static_cast<UdpSocketPosix*>(socket)->GetFd());
    return socket;
  }
  // Shared, so that the test keeps the list after the transport took the factory.
  std::shared_ptr<std::vector<int>> fds_ = std::make_shared<std::vector<int>>();
};

// An integer socket option of a descriptor, -1 when it cannot be read.
inline int SocketOption(int fd, int level, int option) {
  int value = -1;
  socklen_t length = sizeof(value);
  if (getsockopt(fd, level, option, &value, &length) != 0) return -1;
  return value;
}

// The local port of a descriptor.
inline uint16_t LocalPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// `count` UDP ports free on the loopback address when returned, taken below the kernel's ephemeral
// range: a port the kernel chose and this function let go could be handed to another process's
// socket (tests run side by side) before the caller binds it again. The ports go round that range
// from a random start per process, so two calls before the caller binds never return the same
// ports. With `consecutive`, port i + 1 follows port i (an RTP and RTCP pair at +1).
inline std::vector<uint16_t> FreePorts(size_t count, bool consecutive = false) {
  int ephemeralLow = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
  constexpr int kLowest = 10000;
  const int span = ephemeralLow - kLowest - 2 * static_cast<int>(count);
  static std::atomic<uint32_t> cursor{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::vector<int> fds;
    std::vector<uint16_t> ports;
    const uint32_t taken = cursor.fetch_add(2 * static_cast<uint32_t>(count));
    const int first =
        span > 1000 ? kLowest + static_cast<int>(taken % static_cast<uint32_t>(span)) : 0;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
      const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      int port = 0;  // the kernel's choice when the range below its own is too small
      if (first != 0) {
        port = first + static_cast<int>(consecutive ? i : 2 * i);
      } else if (consecutive && i > 0) {
        port = ports[0] + static_cast<int>(i);
      }
      address.sin_port = htons(static_cast<uint16_t>(port));
      ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
      fds.push_back(fd);
      if (ok) ports.push_back(LocalPort(fd));
    }
    for (int fd : fds) close(fd);
    if (ok) return ports;
  }
  return {};
}

// The open descriptors of the process.
inline int CountOpenDescriptors() {
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  while (dirent* entry = readdir(folder)) count += entry->d_name[0] != '.' ? 1 : 0;
  closedir(folder);
  return count - 1;  // the listing's own
}

// The threads of the process whose name begins with `name` (Linux keeps 15 characters).
inline int CountThreadsNamed(const std::string& name) {
  const std::string kept = name.substr(0, 15);
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string threadName;
    std::getline(comm, threadName);
    count += threadName == kept ? 1 : 0;
  }
  closedir(tasks);
  return count;
}

constexpr char kSocketThreadName[] = "UdpSocketManagerPosixImplThread";

// A socket that touches no system socket: it keeps its callback and answers binds, options and
// sends as the test says.
class FakeSocket : public UdpSocketWrapper {
 public:
  struct Behaviour {
    bool bind = true;
    bool sockopt = true;  // SetSockopt's answer
    int32_t setTos = 0;   // SetTOS's answer
  };
  struct Option {
    int32_t level, name, value;
  };

  explicit FakeSocket(Behaviour behaviour) : behaviour_(behaviour) {}

  int32_t ChangeUniqueId(int32_t) override { return 0; }
  bool SetCallback(void* object, IncomingSocketCallback callback) override {
    callbackObject = object;
    callback_ = callback;
    return true;
  }
  bool Bind(const SocketAddress& name) override {
    bound = name;
    return behaviour_.bind;
  }
  bool ValidHandle() override { return true; }
  bool SetSockopt(int32_t level, int32_t optname, const int8_t* optval, int32_t optlen) override {
    int32_t value = 0;
    std::memcpy(&value, optval, std::min<size_t>(sizeof(value), static_cast<size_t>(optlen)));
    options.push_back({level, optname, value});
    return behaviour_.sockopt;
  }
  int32_t SetTOS(int32_t serviceType) override {
    tos = serviceType;
    return behaviour_.setTos;
  }
  int32_t SendTo(const int8_t*, int32_t length, const SocketAddress& to) override {
    sentTo.push_back(to);
    return length;
  }
  bool SetQos(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const SocketAddress&,
              int32_t) override {
    return false;
  }
  // Hands a datagram to the transport as the socket thread would.
  void Deliver(const std::vector<uint8_t>& bytes, const SocketAddress& from) {
    if (callback_ != nullptr && wantsIncoming_) {
      callback_(callbackObject, reinterpret_cast<const int8_t*>(bytes.data()),
                static_cast<int32_t>(bytes.size()), &from);
    }
  }

  void* callbackObject = nullptr;
  SocketAddress bound{};
  std::vector<Option> options;
  int32_t tos = -1;
  std::vector<SocketAddress> sentTo;

 private:
  Behaviour behaviour_;
  IncomingSocketCallback callback_ = nullptr;
};

// Makes FakeSockets and keeps every one it made (the transport owns and deletes them).
class FakeSocketFactory : public UdpSocketFactory {
 public:
  explicit FakeSocketFactory(FakeSocket::Behaviour behaviour = {}) : behaviour_(behaviour) {}
  UdpSocketWrapper* CreateSocket(int32_t, UdpSocketManager*, void* callbackObject,
                                 IncomingSocketCallback callback, bool, bool) override {
    auto* socket = new FakeSocket(behaviour_);
    socket->SetCallback(callbackObject, callback);
    made_->push_back(socket);
    return socket;
  }
  std::shared_ptr<std::vector<FakeSocket*>> made_ = std::make_shared<std::vector<FakeSocket*>>();

 private:
  FakeSocket::Behaviour behaviour_;
};

// A transport made the way UdpTransport::Create makes one (one reference on the process-wide
// socket manager), with a factory the test chooses.
class TransportWithFactory {
 public:
  explicit TransportWithFactory(std::unique_ptr<UdpSocketFactory> factory, int32_t id = 1) {
    uint8_t threads = 1;
    transport_ =
        new UdpTransportImpl(id, std::move(factory), UdpSocketManager::Create(id, threads));
  }
  ~TransportWithFactory() {
    delete transport_;
    UdpSocketManager::Return();
  }
  UdpTransportImpl* operator->() const { return transport_; }
  UdpTransportImpl& operator*() const { return *transport_; }

  TransportWithFactory(const TransportWithFactory&) = delete;
  TransportWithFactory& operator=(const TransportWithFactory&) = delete;

 private:
  UdpTransportImpl* transport_;
};

// A transport over fake sockets, receiving on port 5000: the test hands datagrams to its RTP
// (socket 0) and RTCP (socket 1) receive sockets and reads what the sockets were asked.
struct FakeSocketTransport {
  explicit FakeSocketTransport(bool ipV6, FakeSocket::Behaviour behaviour = {})
      : FakeSocketTransport(std::make_unique<FakeSocketFactory>(behaviour), ipV6) {}
  UdpTransportImpl* operator->() const { return &*transport; }

  RecordingTransportData data;
  std::shared_ptr<std::vector<FakeSocket*>> sockets;
  TransportWithFactory transport;
  bool ready = false;

 private:
  FakeSocketTransport(std::unique_ptr<FakeSocketFactory> factory, bool ipV6)
      : sockets(factory->made_), transport(std::move(factory)) {
    if (ipV6) transport->EnableIpV6();
    ready =
        transport->InitializeReceiveSockets(&data, 5000) == 0 && transport->StartReceiving(0) == 0;
  }
};

}  // namespace tessaromedia::test
