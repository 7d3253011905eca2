// Drives the transport's receive path the way its sockets do: datagrams with arbitrary senders
// (family, address, port) and bytes, under IP and port filters and an IP version the input
// chooses, and checks what reaches the channel.

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "module/udp_transport/source/UdpSocketManagerPosix.h"
#include "module/udp_transport/source/UdpTransportImpl.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"

namespace {

using tessaromedia::SocketAddress;

// A fake socket factory takes the place of the network: each turn of the loop reads one sender and
// one payload from the input and hands them to a fake socket, and what the transport lets through
// ends in CheckingData, which reads it to its last byte. Setup has a fixed order: IP version,
// receive sockets, start, then filters. Input yields zeros once it is used up, so a datagram cut
// short is filled out rather than dropped.
class CheckingData : public tessaromedia::UdpTransportData {
 public:
  void IncomingRTPPacket(const int8_t* packet, int32_t length, const char* fromIP,
                         uint16_t) override {
    Check(packet, length, fromIP);
  }
  void IncomingRTCPPacket(const int8_t* packet, int32_t length, const char* fromIP,
                          uint16_t) override {
    Check(packet, length, fromIP);
  }

 private:
  static void Check(const int8_t* packet, int32_t length, const char* fromIP) {
    // strnlen stops at 64, so a sender text with no terminator in its first 64 bytes aborts here;
    // 63 characters is the longest accepted.
    if (packet == nullptr || length <= 0 || strnlen(fromIP, 64) > 63) std::abort();
    // Touches the last byte that length promises; volatile keeps the compiler from removing the
    // read, so a length past the buffer can show under a memory checker.
    volatile int8_t last = packet[length - 1];
    (void)last;
  }
};

// Reads the input front to back; zeros once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return position_ >= size_; }
  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>((Byte() << 8) | Byte()); }
  void Bytes(void* out, size_t count) {
    for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(out)[i] = Byte();
  }
  std::string Text(size_t maxLength) {
    std::string text;
    // The + 1 makes the full length reachable: with a maximum of 45, a byte of 45 gives 45
    // characters and a byte of 46 gives none.
    const size_t length = Byte() % (maxLength + 1);
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  tessaromedia::UdpSocketManagerPosix manager;  // never started: the fake sockets need no thread
  auto factory = std::make_unique<tessaromedia::test::FakeSocketFactory>();
  // Taken before the factory is moved into the transport; the loop uses it to reach the sockets
  // made since.
  const auto sockets = factory->made_;
  tessaromedia::UdpTransportImpl transport(1, std::move(factory), &manager);
  const uint8_t setup = input.Byte();
  if ((setup & 1) != 0) transport.EnableIpV6();
  CheckingData sink;
  if (transport.InitializeReceiveSockets(&sink, 5000) != 0 || transport.StartReceiving(0) != 0) {
    return 0;
  }
  if ((setup & 2) != 0) transport.SetFilterIP(input.Text(45).c_str());
  if ((setup & 4) != 0) transport.SetFilterPorts(input.Word(), input.Word());

  while (!input.Empty()) {
    const uint8_t control = input.Byte();
    SocketAddress from{};
    switch (control & 3) {
      case 0:
        from.family = AF_INET;
        break;
      case 1:
        from.family = AF_INET6;
        break;
      default:
        from.family = input.Word();
    }
    from.port = input.Word();
    // Filled whatever the family, so arbitrary address bytes come with unknown families too.
    input.Bytes(&from.v6, sizeof(from.v6));
    std::vector<uint8_t> bytes(input.Byte());
    input.Bytes(bytes.data(), bytes.size());
    // Bit 2 asks for the second socket; the size test below drops the datagram when there is no
    // such socket.
    const size_t socket = (control & 4) != 0 ? 1 : 0;
    if (socket < sockets->size()) (*sockets)[socket]->Deliver(bytes, from);
  }
  return 0;
}
