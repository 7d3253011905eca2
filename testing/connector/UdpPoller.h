#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testbed {

// A thread that waits on a changing set of UDP sockets and hands each datagram that arrives to
// its owner, with the address it came from. The owner lists the sockets (`sockets`, asked again
// after every wake-up and datagram) and calls Wake when that list changed; the owner closes the
// sockets after the poller is gone. Callbacks run on the poller's thread.
class UdpPoller {
 public:
  using Sockets = std::function<std::vector<int>()>;
  using Received = std::function<void(int fd, std::vector<uint8_t> bytes, const sockaddr_in& from)>;

  UdpPoller(Sockets sockets, Received received);
  // Stops and joins the thread.
  ~UdpPoller();
  UdpPoller(const UdpPoller&) = delete;
  UdpPoller& operator=(const UdpPoller&) = delete;

  // False when the thread or its wake-up could not be made.
  bool ok() const { return ok_; }
  void Wake();

 private:
  void Run();
  void Receive(int fd);

  Sockets sockets_;
  Received received_;
  bool ok_ = false;
  int wakeFd_ = -1;
  std::mutex lock_;
  bool stopping_ = false;  // Guarded by lock_.
  std::thread thread_;
};

}  // namespace testbed
