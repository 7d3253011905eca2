/*
 * Measures a receiving module's preferred buffer size by sending it RTP packets over loopback UDP
 * in real time. The calling thread sends a packet every second tick and pulls a playout block each
 * tick, while a reader thread receives the packets and inserts them into the same module. A mutex
 * serialises the two threads' calls to the module, and the atomic running flag ends the reader.
 * The statistics are read after the reader has been joined, so they need no lock.
 */
#include "module/audio_coding/main/test/PreferredJitterBuffer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/source/NetworkStatisticsReport.h"
#include "module/interface/AudioFrame.h"
#include "module/interface/CodecInst.h"
#include "module/interface/ParsedRtpHeader.h"

namespace testbed {
namespace {

using tessaromedia::AudioCodingModule;

constexpr auto kBlockPeriod = std::chrono::milliseconds(10);
constexpr size_t kPacketSamples = 160;  // 20 ms at 8 kHz
constexpr uint8_t kPcmuSilence = 0x90;

sockaddr_in LoopbackAt(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A UDP socket on 127.0.0.1 at a kernel-chosen port (written to `port`).
int LoopbackSocket(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  sockaddr_in address = LoopbackAt(0);
  socklen_t length = sizeof(address);
  // Binding to port 0 makes the kernel pick a free port, which getsockname then reads back; on
  // failure the descriptor is closed and port keeps its old value.
  if (fd == -1 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd != -1) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// Blocks for about the given length; returns -1 when a socket cannot be set up.
int PreferredJitterBufferMs(std::chrono::milliseconds length) {
  uint16_t senderPort = 0;
  uint16_t receiverPort = 0;
  const int senderFd = LoopbackSocket(senderPort);
  const int receiverFd = LoopbackSocket(receiverPort);
  if (senderFd == -1 || receiverFd == -1) {
    if (senderFd != -1) close(senderFd);
    if (receiverFd != -1) close(receiverFd);
    return -1;
  }
  // A 20 ms receive timeout: without it recv could block for good once sending stops, the reader
  // would not see running turn false, and join would hang.
  timeval wait{0, 20000};
  setsockopt(receiverFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  std::unique_ptr<AudioCodingModule, void (*)(AudioCodingModule*)> receiver(
      AudioCodingModule::Create(1), AudioCodingModule::Destroy);
  tessaromedia::CodecInst pcmu;
  AudioCodingModule::Codec("PCMU", pcmu, 8000, 1);
  receiver->InitializeReceiver();
  receiver->RegisterReceiveCodec(pcmu);
  std::mutex lock;
  std::atomic<bool> running{true};
  std::thread reader([&] {
    uint8_t packet[2048];
    while (running) {
      const ssize_t got = recv(receiverFd, packet, sizeof(packet), 0);
      // Covers the timeout's -1 as well as a datagram too short for the 12-byte RTP header.
      if (got < 12) continue;
      tessaromedia::ParsedRtpHeader header;
      header.Clear();
      header.payloadType = 0;
      // The header fields are in network byte order: bytes 0x01 and 0x02 give sequence number 258.
      header.sequenceNumber = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
      header.timestamp = static_cast<uint32_t>(packet[4]) << 24 | packet[5] << 16 |
                         packet[6] << 8 | packet[7];
      header.ssrc = 1;
      header.headerLength = 12;
      std::lock_guard<std::mutex> hold(lock);
      receiver->IncomingPacket(packet + 12, static_cast<int32_t>(got - 12), header, 0);
    }
  });
  const sockaddr_in to = LoopbackAt(receiverPort);
  uint16_t sequenceNumber = 0;
  const auto start = std::chrono::steady_clock::now();
  // One 10 ms block per tick; a packet every other tick.
  int tick = 0;
  // The due time advances from start and not from the moment of waking, so a late tick does not
  // push back the later ones. A length of one second gives 100 ticks and 50 packets.
  for (auto due = start; due < start + length; due += kBlockPeriod) {
    if (tick++ % 2 == 0) {
      // 0x80 is RTP version 2 with no padding, extension or contributing sources; the zero after
      // it is payload type 0, PCMU, with the marker clear.
      uint8_t packet[12 + kPacketSamples] = {0x80, 0};
      packet[2] = static_cast<uint8_t>(sequenceNumber >> 8);
      packet[3] = static_cast<uint8_t>(sequenceNumber);
      // Counts samples: the packet numbered 2 carries 320, written high byte first below.
      const uint32_t timestamp = static_cast<uint32_t>(kPacketSamples) * sequenceNumber++;
      for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
      std::fill(packet + 12, packet + sizeof(packet), kPcmuSilence);
      sendto(senderFd, packet, sizeof(packet), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof(to));
    }
    {
      tessaromedia::AudioFrame frame;
      // Held for the playout call alone, so the reader can insert packets during the sleep.
      std::lock_guard<std::mutex> hold(lock);
      receiver->PlayoutData10Ms(8000, frame);
    }
    std::this_thread::sleep_until(due + kBlockPeriod);
  }
  running = false;
  reader.join();
  tessaromedia::NetworkStatisticsReport report;
  receiver->NetworkStatistics(report);
  close(senderFd);
  close(receiverFd);
  return report.preferredBufferSizeMs;
}

}  // namespace testbed
