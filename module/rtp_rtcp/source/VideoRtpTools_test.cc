// Video RTP against other tools: tshark reads both directions of a call, and ffmpeg streams to a
// module and reads a module's stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "module/rtp_rtcp/test/VideoCall.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/PcapWriter.h"

namespace tessaromedia {
namespace {

using test::ClipCodec;
using test::VideoCall;

// Holds the module's video RTP against tshark and ffmpeg, once for VP8 and once for H.264 in each
// test, and skips where the tools are not installed. The capture test runs a VideoCall with RED,
// FEC and feedback, writes both taps to a pcap, and has tshark dissect it with the port and
// payload type mapping built here, where ports at an even distance from the first are RTP and the
// others RTCP. The other two tests use a ToolSide: in one, ffmpeg streams to the module and keeps
// a file of the same encoding as reference; in the other, the module sends a clip, and ffmpeg's
// copy is compared with the original.
std::string Decode(const std::string& path, const VideoCall& call) {
  std::string command = "tshark -r " + path;
  for (uint16_t port : call.ports) {
    command += " -d udp.port==" + std::to_string(port) + ((port - call.ports[0]) % 2 ? ",rtcp" : ",rtp");
  }
  return command + " -d rtp.pt==120,vp8 -d rtp.pt==96,h264 -d rtp.pt==116,rtp_rfc2198";
}

TEST(VideoRtpTools, TsharkReadsRedFecVp8FuAAndFeedbackWithoutComplaint) {
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  if (test::Vp8Clip().empty() || test::H264Clip().empty()) {
    GTEST_SKIP() << "ffmpeg with libvpx and libx264 is not installed";
  }
  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("video.pcap");
  std::string decode;
  for (ClipCodec codec : {ClipCodec::kVp8, ClipCodec::kH264}) {
    SCOPED_TRACE(codec == ClipCodec::kVp8 ? "VP8" : "H.264");
    VideoCall call(testbed::Impairment{}, 5);
    ASSERT_TRUE(call.ok);
    ASSERT_EQ(call.a.module->SetGenericFECStatus(true, test::kRedPayloadType,
                                                 test::kUlpfecPayloadType),
              0);
    const FecParameters params{64, false, 1};
    ASSERT_EQ(call.a.module->SetFecParameters(&params, &params), 0);
    ASSERT_EQ(call.b.module->SetREMBStatus(true), 0);
    ASSERT_EQ(call.b.module->SetKeyFrameRequestMethod(kKeyFrameReqFirRtp), 0);
    for (size_t i = 0; i < 150; ++i) {
      ASSERT_TRUE(call.SendFrame(codec, i));
      // True for frames 10, 40, 70, 100 and 130, so five estimates are set, from 810000 to 930000.
      // The check below asks for at least one REMB packet, not for one per call.
      if (i % 30 == 10) {
        const uint32_t ssrc = call.a.module->SSRC();
        ASSERT_EQ(call.b.module->SetREMBData(800000 + 1000 * static_cast<uint32_t>(i), 1, &ssrc),
                  0);
      }
      // Asked for once in the call, which is why exactly one request is expected in the capture.
      if (i == 75) {
        ASSERT_EQ(call.b.module->RequestKeyFrame(), 0);
      }
    }
    {
      // The block ends the writer's life before tshark opens the file.
      testbed::PcapWriter pcap(path);
      ASSERT_TRUE(pcap.ok());
      // One start time for both taps puts the two directions on a common time axis in the capture.
      const auto start = std::chrono::system_clock::now();
      test::CaptureTap(pcap, *call.a.tap, call.ports[0], call.ports[2], start);
      test::CaptureTap(pcap, *call.b.tap, call.ports[2], call.ports[0], start);
    }
    decode = Decode(path, call);
    // Standard error is merged in, so that what tshark prints there is searched as well.
    const auto summary = testbed::CommandOutput(decode + " -q -z expert,warn -z rtp,streams 2>&1");
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->find("Malformed"), std::string::npos) << *summary;
    EXPECT_EQ(summary->find("Error"), std::string::npos) << *summary;
    // One stream, without loss or a sequence problem (an "X" at the end of its line).
    EXPECT_EQ(summary->find("X\n"), std::string::npos) << *summary;
    // The space before the 0 matters: without it, "10 (0.0%)" would match too.
    EXPECT_NE(summary->find(" 0 (0.0%)"), std::string::npos) << *summary;
    // Per packet: the payload types (a RED packet's own, then its block's), the VP8 S bit, the
    // FU-A start and end bits and the RTCP packet types.
    const auto fields = testbed::CommandOutput(
        decode + " -T fields -E separator=\\; -e rtp.p_type -e vp8.pld.s -e h264.start.bit " +
        "-e h264.end.bit -e rtcp.pt 2>/dev/null");
    ASSERT_TRUE(fields.has_value());
    // A field that occurs twice in a packet is printed with a comma between its values, so a RED
    // packet with a VP8 block begins "116,120;" and one with an FEC block "116,117;".
    const std::string media = codec == ClipCodec::kVp8 ? "116,120;" : "116,96;";
    size_t mediaBlocks = 0, fecBlocks = 0, frameStarts = 0, fuaStarts = 0, fuaEnds = 0;
    size_t remb = 0, fir = 0;
    std::istringstream lines(*fields);
    std::string line;
    while (std::getline(lines, line)) {
      // rfind with position 0 can match only at the start of the line, which makes it a prefix
      // test.
      mediaBlocks += line.rfind(media, 0) == 0 ? 1 : 0;
      fecBlocks += line.rfind("116,117;", 0) == 0 ? 1 : 0;
      frameStarts += line.rfind(media + "1;", 0) == 0 ? 1 : 0;
      // An H.264 line has an empty VP8 field, so a start fragment reads "116,96;;1;0;" and an end
      // fragment "116,96;;0;1;". A middle fragment, with 0;0, counts as neither.
      fuaStarts += line.find(";1;0;") != std::string::npos ? 1 : 0;
      fuaEnds += line.find(";0;1;") != std::string::npos ? 1 : 0;
      // 206 is the RTCP type for payload-specific feedback, in which REMB travels. RTP payload
      // types end at 127, so searching the whole line does not confuse the two; it also finds 206
      // inside a compound packet.
      remb += line.find("206") != std::string::npos ? 1 : 0;
      // Four empty fields and then 192: the whole line is compared, so only a packet holding
      // nothing but this request counts.
      fir += line == ";;;;192" ? 1 : 0;
    }
    EXPECT_GT(mediaBlocks, 150u);
    EXPECT_GT(fecBlocks, 10u);
    if (codec == ClipCodec::kVp8) {
      EXPECT_EQ(frameStarts, 150u) << "the first packet of each frame";
    } else {
      EXPECT_GT(fuaStarts, 0u) << "FU-A start fragments decode";
      EXPECT_GT(fuaEnds, 0u) << "FU-A end fragments decode";
    }
    EXPECT_GE(remb, 1u) << "REMB";
    EXPECT_EQ(fir, 1u) << "the full intra request on the RTP path";
  }
}

// ---- ffmpeg ----

// The MD5 column of ffmpeg's framemd5 of a file's decoded frames.
std::vector<std::string> FrameMd5(const std::string& path) {
  const auto output = testbed::CommandOutput("ffmpeg -nostdin -loglevel error -threads 1 -i " +
                                             path + " -f framemd5 - 2>/dev/null");
  std::vector<std::string> md5s;
  // A command without output gives an empty list, not a failure, so callers must check the count
  // before they compare two lists.
  if (!output.has_value()) return md5s;
  std::istringstream lines(*output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last column. A line without a space is kept whole, because npos + 1 is 0.
    md5s.push_back(line.substr(line.find_last_of(' ') + 1));
  }
  return md5s;
}

// One module that receives or sends, on a free port pair, with the system's time.
struct ToolSide {
  // A constructor cannot use ASSERT, so the outcome is left in ok, which a test must check before
  // it uses the ports or the side.
  ToolSide() : side(1, /*audio=*/false, clock, 3) {
    test::RegisterVideoPayloads(*side.module);
    // Four in a row make two RTP and RTCP pairs: the module listens from the first, and the
    // sending test gives ffmpeg the third.
    ports = test::FreePorts(4, /*consecutive=*/true);
    // The size is tested first, so that ports[0] is not read from an empty list.
    ok = ports.size() == 4 && side.Listen(ports[0]);
  }
  // Declared before side, which is constructed with it: members are built in this order and
  // destroyed in reverse, so the clock also outlives its user.
  RtpSystemClock clock;
  test::UdpSide side;
  std::vector<uint16_t> ports;
  bool ok = false;
};

// The frames a module handed on: payloads joined per RTP timestamp, in order.
std::vector<std::vector<uint8_t>> JoinedFrames(const test::RecordingCallbacks& callbacks) {
  std::vector<std::vector<uint8_t>> frames;
  bool haveTimestamp = false;
  uint32_t timestamp = 0;
  for (const auto& payload : callbacks.Payloads()) {
    if (payload.header.frameType == kFrameEmpty) continue;
    // A frame begins wherever the timestamp differs from the payload before: 0, 0, 3000 gives two
    // frames. The flag is needed because a first timestamp of 0 would equal the initial value and
    // leave frames.back() without an element. Payloads must already be in order, as a timestamp
    // that returns later opens another frame.
    if (!haveTimestamp || payload.header.timestamp != timestamp) frames.emplace_back();
    haveTimestamp = true;
    timestamp = payload.header.timestamp;
    frames.back().insert(frames.back().end(), payload.bytes.begin(), payload.bytes.end());
  }
  return frames;
}

TEST(VideoRtpTools, ModuleRebuildsWhatFfmpegStreamsFrameForFrame) {
  if (!testbed::ProgramPresent("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  for (ClipCodec codec : {ClipCodec::kVp8, ClipCodec::kH264}) {
    SCOPED_TRACE(codec == ClipCodec::kVp8 ? "VP8" : "H.264");
    platform::test::TemporaryFolder folder;
    ToolSide tool;
    ASSERT_TRUE(tool.ok);
    const std::string file = folder.file(codec == ClipCodec::kVp8 ? "out.ivf" : "out.h264");
    const std::string url = "rtp://127.0.0.1:" + std::to_string(tool.ports[0]);
    // The tee muxer sends a single encoding both to the module and to the file, so the two can be
    // compared byte for byte; two encoder runs would not guarantee that. For H.264, slices may
    // reach 1200 bytes while packets stop at 1000, which forces FU-A fragments, and small units
    // leave room for STAP-A.
    const std::string encoder =
        codec == ClipCodec::kVp8
            ? "-c:v libvpx -b:v 1M -deadline realtime -cpu-used 8 -threads 1 -f tee -map 0:v "
              "\"[f=rtp:payload_type=120]" + url + "|[f=ivf]" + file + "\""
            : "-pix_fmt yuv420p -c:v libx264 -profile:v baseline -tune zerolatency -b:v 1M "
              "-x264-params slice-max-size=1200 -threads 1 -f tee -map 0:v "
              "\"[f=rtp:payload_type=96:pkt_size=1000]" + url + "|[f=h264]" + file + "\"";
    // Blocks until ffmpeg has sent everything, paced in real time by -re. 4 seconds at 30 frames
    // per second make the 120 frames expected below.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -re -f lavfi -i "
                           "testsrc=size=640x480:rate=30 -t 4 " +
                           encoder + " > /dev/null")
                              .c_str()),
              0);
    const std::vector<uint8_t> bytes = test::ReadFileBytes(file);
    if (codec == ClipCodec::kVp8) {
      const std::vector<test::Vp8EncodedFrame> expected = test::ParseIvf(bytes);
      ASSERT_EQ(expected.size(), 120u);
      // ffmpeg's exit does not mean that the module has handled the last datagrams, so the test
      // waits for the frame count before comparing.
      ASSERT_TRUE(tool.side.callbacks.WaitFor(
          [&] { return JoinedFrames(tool.side.callbacks).size() >= expected.size(); }));
      const auto frames = JoinedFrames(tool.side.callbacks);
      for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(frames[i], expected[i].bytes) << i;
    } else {
      const std::vector<test::NalUnit> expected = test::ParseAnnexB(bytes);
      ASSERT_GT(expected.size(), 120u);
      std::vector<test::NalUnit> got;
      // The predicate fills got anew at each try, so after the wait it holds the units of the
      // successful one. Comparing parsed units instead of raw streams leaves the length of the
      // start codes out of it.
      ASSERT_TRUE(tool.side.callbacks.WaitFor([&] {
        std::vector<uint8_t> stream;
        for (const auto& frame : JoinedFrames(tool.side.callbacks)) {
          stream.insert(stream.end(), frame.begin(), frame.end());
        }
        got = test::ParseAnnexB(stream);
        return got.size() >= expected.size();
      }));
      EXPECT_EQ(got, expected);
      size_t fua = 0, stap = 0;
      for (const auto& payload : tool.side.callbacks.Payloads()) {
        fua += payload.header.isFUA ? 1 : 0;
        size_t codes = 0;
        // Written as i + 3 < size because size - 3 would wrap to a huge value for a payload
        // shorter than three bytes.
        for (size_t i = 0; i + 3 < payload.bytes.size(); ++i) {
          codes += payload.bytes[i] == 0 && payload.bytes[i + 1] == 0 && payload.bytes[i + 2] == 0 &&
                   payload.bytes[i + 3] == 1;
        }
        // B puts a start code before each unit it hands on, so more than one in a payload means
        // that several units came in one packet.
        stap += codes > 1 ? 1 : 0;
      }
      EXPECT_GT(fua, 0u) << "FU-A units";
      EXPECT_GT(stap, 0u) << "STAP-A packets";
    }
  }
}

// What may wait unread in ffmpeg's socket before the next frame goes out: well under the
// 208 KiB receive buffer Linux gives a socket by default.
constexpr uint64_t kFfmpegBacklogBytes = 48 * 1024;

TEST(VideoRtpTools, FfmpegCopiesOutWhatAModuleSends) {
  if (!testbed::ProgramPresent("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  for (ClipCodec codec : {ClipCodec::kVp8, ClipCodec::kH264}) {
    SCOPED_TRACE(codec == ClipCodec::kVp8 ? "VP8" : "H.264");
    platform::test::TemporaryFolder folder;
    const bool vp8 = codec == ClipCodec::kVp8;
    const std::string original = folder.file(vp8 ? "in.ivf" : "in.h264");
    ASSERT_TRUE(vp8 ? test::EncodeVp8(original, 4) : test::EncodeH264(original, 4, 1200));
    const std::vector<uint8_t> bytes = test::ReadFileBytes(original);
    ToolSide tool;
    ASSERT_TRUE(tool.ok);
    const std::string sdp = folder.file("s.sdp");
    const std::string copy = folder.file(vp8 ? "copy.ivf" : "copy.h264");
    const std::string log = folder.file("ffmpeg.log");
    {
      std::ofstream file(sdp);
      // The SDP tells ffmpeg its port and how to read the payload type. packetization-mode=1 is
      // the mode that allows FU-A and STAP-A packets.
      file << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           << "m=video " << tool.ports[2] << " RTP/AVP " << (vp8 ? 120 : 96) << "\r\n"
           << (vp8 ? "a=rtpmap:120 VP8/90000\r\n"
                   : "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n");
    }
    // The thread is joined on destruction, so a failed ASSERT further down waits for ffmpeg to
    // end; the 60 second timeout bounds that wait. The strings captured by reference are declared
    // earlier and so outlive the thread.
    std::jthread ffmpeg([&] {
      std::system(("timeout 60 ffmpeg -nostdin -loglevel warning -protocol_whitelist "
                   "file,udp,rtp -i " +
                   sdp + " -c copy -y " + (vp8 ? "-f ivf " : "-f h264 ") + copy + " 2> " + log)
                      .c_str());
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Datagrams sent before ffmpeg has bound its port would be lost, and with them the first key
    // frame.
    while (!test::UdpPortBound(tool.ports[2]) && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // ffmpeg starting up
    }
    ASSERT_TRUE(test::UdpPortBound(tool.ports[2]));
    ASSERT_EQ(tool.side.udp->InitializeSendSockets("127.0.0.1", tool.ports[2]), 0);
    tool.side.module->SetCNAME("module@127.0.0.1");
    tool.side.module->SetSendingStatus(true);
    // At the frames' own pace, and each frame only once ffmpeg has read most of what came
    // before: a busy machine may leave ffmpeg behind, and its socket would overflow.
    auto next = std::chrono::steady_clock::now();
    uint32_t timestamp = 0;
    const auto readByFfmpeg = [&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // An unreadable queue length counts as empty. The wait ends after 20 seconds at the latest,
      // so a stuck ffmpeg cannot hang the test here.
      while (test::UdpReceiveQueueBytes(tool.ports[2]).value_or(0) > kFfmpegBacklogBytes &&
             std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // After a stall the schedule restarts from now. Otherwise the overdue frames would go out in
      // a burst, without the pauses between them.
      next = std::max(next, std::chrono::steady_clock::now());
    };
    if (vp8) {
      for (const test::Vp8EncodedFrame& frame : test::ParseIvf(bytes)) {
        readByFfmpeg();
        RTPVideoHeader header{};
        header.codec = kRTPVideoVP8;
        header.codecHeader.VP8.InitRTPVideoHeaderVP8();
        ASSERT_EQ(tool.side.module->SendOutgoingData(
                      frame.key ? kVideoFrameKey : kVideoFrameDelta, test::kVp8PayloadType,
                      timestamp, frame.bytes.data(), static_cast<uint32_t>(frame.bytes.size()),
                      nullptr, &header),
                  0);
        // 3000 ticks of the 90 kHz video clock are one frame at 30 per second, about 33 ms, which
        // matches the pause below.
        timestamp += 3000;
        tool.side.module->Process();
        next += std::chrono::milliseconds(33);
        std::this_thread::sleep_until(next);
      }
    } else {
      for (const test::H264Picture& picture : test::GroupPictures(test::ParseAnnexB(bytes))) {
        readByFfmpeg();
        ASSERT_EQ(test::SendH264Picture(*tool.side.module, timestamp, picture), 0);
        timestamp += 3000;
        tool.side.module->Process();
        next += std::chrono::milliseconds(33);
        std::this_thread::sleep_until(next);
      }
    }
    tool.side.module->SetSendingStatus(false);  // the BYE ends ffmpeg's input
    // Only after ffmpeg has exited is the copy complete, so the join must come before the file is
    // read.
    ffmpeg.join();
    const std::vector<uint8_t> copied = test::ReadFileBytes(copy);
    if (vp8) {
      const auto expected = test::ParseIvf(bytes);
      const auto got = test::ParseIvf(copied);
      ASSERT_EQ(got.size(), expected.size());
      // Only the frames' bytes are compared, not the IVF headers around them, which ffmpeg writes
      // itself.
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, expected[i].bytes) << i;
    } else {
      EXPECT_EQ(test::ParseAnnexB(copied), test::ParseAnnexB(bytes));
    }
    const std::vector<std::string> md5 = FrameMd5(copy);
    // This count also gives the next comparison its meaning: if decoding failed for both files,
    // two empty lists would be equal.
    EXPECT_EQ(md5.size(), 120u);
    EXPECT_EQ(md5, FrameMd5(original));
    const auto complaints = testbed::CommandOutput("cat " + log);
    ASSERT_TRUE(complaints.has_value());
    // Only messages that mention RTP count as failures; the log may hold other warnings.
    EXPECT_EQ(complaints->find("RTP"), std::string::npos) << *complaints;
  }
}

}  // namespace
}  // namespace tessaromedia
