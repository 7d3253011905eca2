/*
 * Echoes UDP datagrams on the loopback address from a thread of its own. The constructor binds the
 * socket and then starts run(), which polls the socket and an eventfd, counts each datagram under
 * lock_ and queues its echo in pending_ with the time it is due. Callers on other threads share
 * the settings and the count through lock_. The destructor signals the eventfd and joins the
 * thread before it closes the descriptors that thread polls.
 */
#include "testing/fileserver/UdpEcho.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testbed {

namespace {

constexpr size_t kDatagramMax = 2048;

}  // namespace

UdpEcho::UdpEcho(int port) {
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket_);
    // -1 makes bound() false and keeps the destructor from closing the descriptor a second time;
    // port_ stays 0 and no thread starts.
    socket_ = -1;
    return;
  }
  socklen_t size = sizeof address;
  ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

UdpEcho::~UdpEcho() {
  const uint64_t one = 1;
  (void)::write(stopEvent_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) ::close(socket_);
  ::close(stopEvent_);
}

void UdpEcho::setDropEvery(int n) {
  std::lock_guard<std::mutex> hold(lock_);
  dropEvery_ = n;
}

void UdpEcho::setDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> hold(lock_);
  delay_ = delay;
}

int UdpEcho::received() {
  std::lock_guard<std::mutex> hold(lock_);
  return received_;
}

// A datagram is counted before its echo is queued, so true does not mean that the echo has left.
bool UdpEcho::waitForReceived(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] { return received_ >= count; });
}

void UdpEcho::run() {
  for (;;) {
    int wait = -1;
    const auto now = std::chrono::steady_clock::now();
    while (!pending_.empty() && pending_.front().due <= now) {
      const Echo& echo = pending_.front();
      ::sendto(socket_, echo.bytes.data(), echo.bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&echo.to), sizeof echo.to);
      pending_.pop_front();
    }
    if (!pending_.empty()) {
      // The cast rounds down, so 1 ms is added: with 2.7 ms left, poll waits 3 ms and does not
      // wake before the echo is due.
      wait = static_cast<int>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front().due - now)
                     .count()) +
             1;
    }
    pollfd entries[2] = {{socket_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
    const int ready = ::poll(entries, 2, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || entries[1].revents) return;
    if (!(entries[0].revents & POLLIN)) continue;
    char bytes[kDatagramMax];
    Echo echo;
    socklen_t size = sizeof echo.to;
    const ssize_t n =
        ::recvfrom(socket_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&echo.to), &size);
    if (n < 0) continue;
    bool drop = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++received_;
      // Dropped datagrams count too, and the count runs from the first one received: setting 3
      // after four datagrams drops the sixth next.
      drop = dropEvery_ > 0 && received_ % dropEvery_ == 0;
      echo.due = std::chrono::steady_clock::now() + delay_;
    }
    changed_.notify_all();
    if (drop) continue;
    echo.bytes.assign(bytes, static_cast<size_t>(n));
    pending_.push_back(std::move(echo));
  }
}

}  // namespace testbed
