/*
 * Runs one thread that blocks in poll on an eventfd and on the sockets the owner's callback lists,
 * and passes each datagram it reads to the owner's other callback. The poll set is rebuilt every
 * round, so Wake only has to interrupt the wait for a changed list to be seen. The destructor
 * takes the same way: it sets stopping_ under lock_, wakes the thread and joins it.
 */
#include "testing/connector/UdpPoller.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

namespace testbed {
namespace {
constexpr size_t kMaxDatagram = 65536;
}  // namespace

UdpPoller::UdpPoller(Sockets sockets, Received received)
    : sockets_(std::move(sockets)), received_(std::move(received)) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ == -1) return;
  try {
    thread_ = std::thread([this] { Run(); });
    ok_ = true;
  } catch (const std::system_error&) {
    ok_ = false;
  }
}

UdpPoller::~UdpPoller() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  if (thread_.joinable()) {
    Wake();
    thread_.join();
  }
  if (wakeFd_ != -1) close(wakeFd_);
}

void UdpPoller::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
}

void UdpPoller::Run() {
  // Named, so that a benchmark can tell the test servers' forwarding from the engines' work.
  pthread_setname_np(pthread_self(), "UdpPoller");
  std::vector<pollfd> polled;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
    }
    // Slot 0 is the eventfd, which is why the loop over the sockets starts at 1.
    polled.assign(1, pollfd{wakeFd_, POLLIN, 0});
    for (int fd : sockets_()) polled.push_back({fd, POLLIN, 0});
    if (poll(polled.data(), polled.size(), -1) < 0) continue;
    if (polled[0].revents != 0) {
      uint64_t count = 0;
      // Reading resets the eventfd's counter; without it poll would return at once in every later
      // round.
      [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof(count));
    }
    for (size_t i = 1; i < polled.size(); ++i) {
      if ((polled[i].revents & POLLIN) != 0) Receive(polled[i].fd);
    }
  }
}

void UdpPoller::Receive(int fd) {
  std::vector<uint8_t> bytes(kMaxDatagram);
  sockaddr_in from{};
  socklen_t fromLength = sizeof(from);
  // MSG_DONTWAIT keeps the thread from blocking here when nothing is left to read, where neither
  // Wake nor the stop could reach it.
  const ssize_t received = recvfrom(fd, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (received < 0) return;
  bytes.resize(static_cast<size_t>(received));
  received_(fd, std::move(bytes), from);
}

}  // namespace testbed
