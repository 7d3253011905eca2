#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/VideoCodec.h"
#include "module/rtp_rtcp/test/VideoFixtures.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/UdpSocketTable.h"
#include "video_engine/test/ViETestSupport.h"

namespace vietest {

// Whether a UDP socket of this process or another is bound to `port`.
inline bool UdpPortBound(uint16_t port) { return testbed::UdpSocketAt(port).has_value(); }

// Replays RTP packets (VP8 as payload type 120, H.264 as 96) to ffmpeg, which reads them through
// an SDP file and writes what it decodes as I420 pictures of `width` x `height`; those pictures.
inline std::vector<std::vector<uint8_t>> ReplayToFfmpeg(
    const platform::test::TemporaryFolder& folder, const std::vector<std::vector<uint8_t>>& packets,
    tessaromedia::VideoCodecType codec, uint32_t width, uint32_t height) {
  const std::vector<uint16_t> ports = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
  if (ports.size() != 2) return {};
  const std::string sdp_path = folder.file("call.sdp");
  const std::string yuv_path = folder.file("call.yuv");
  {
    std::ofstream sdp(sdp_path);
    sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    if (codec == tessaromedia::kVideoCodecVP8) {
      sdp << "m=video " << ports[0] << " RTP/AVP 120\r\na=rtpmap:120 VP8/90000\r\n";
    } else {
      sdp << "m=video " << ports[0] << " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
          << "a=fmtp:96 packetization-mode=1\r\n";
    }
  }
  // ffmpeg waits for packets until it is told to stop; its process id comes back in a file.
  const std::string pid_path = folder.file("ffmpeg.pid");
  std::thread ffmpeg([&] {
    testbed::CommandOutput(
        "timeout -s INT 120 ffmpeg -v error -y -protocol_whitelist file,udp,rtp "
        "-reorder_queue_size 2000 -buffer_size 8000000 -i " +
        sdp_path + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + yuv_path +
        " & echo $! > " + pid_path + "; wait");
  });
  const bool listening =
      WaitUntil([&] { return UdpPortBound(ports[0]); }, std::chrono::seconds(20));
  if (listening) {
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(ports[0]);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::vector<uint8_t>& packet : packets) {
      sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof(to));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // within ffmpeg's pace
    }
    close(fd);
    // Once its output stops growing, ffmpeg has decoded what came.
    size_t written = 0;
    WaitUntil(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          std::error_code error;
          const uintmax_t size = std::filesystem::file_size(yuv_path, error);
          const size_t now = error ? 0 : static_cast<size_t>(size);
          const bool still = now == written && now > 0;
          written = now;
          return still;
        },
        std::chrono::seconds(30));
  }
  // The `timeout` wrapper passes the interrupt on to ffmpeg, which ends its file and exits.
  WaitUntil([&] { return std::ifstream(pid_path).peek() != EOF; }, std::chrono::seconds(10));
  int timeout_pid = 0;
  std::ifstream(pid_path) >> timeout_pid;
  if (timeout_pid > 0) kill(timeout_pid, SIGINT);
  ffmpeg.join();
  const std::vector<uint8_t> bytes = tessaromedia::test::ReadFileBytes(yuv_path);
  const size_t pictureBytes = platform::media::I420Size(width, height);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + pictureBytes <= bytes.size(); at += pictureBytes) {
    frames.emplace_back(bytes.begin() + static_cast<long>(at),
                        bytes.begin() + static_cast<long>(at + pictureBytes));
  }
  return frames;
}

}  // namespace vietest
