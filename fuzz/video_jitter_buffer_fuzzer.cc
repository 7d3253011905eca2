// Received video packets from outside into a primary and a dual receiver: random numbers,
// timestamps, marker and first flags, frame kinds, codecs (VP8, raw, H.264, others), FU-A units,
// VP8 layer fields and sizes (with and without data), between hand-outs, NACK lists and mode
// switches, on a moving clock. The frame buffers must stay within their memory budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "module/interface/ParsedRtpHeader.h"
#include "module/video_coding/main/source/VCMEncodedFrame.h"
#include "module/video_coding/main/source/VCMPacket.h"
#include "module/video_coding/main/source/VCMReceiver.h"
#include "module/video_coding/main/source/VCMTiming.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace {

using namespace tessaromedia;

// Two receivers share one clock and one decode error flag, and the dual one's timing is built on
// the primary's. The high half of each op byte picks the action and the low half moves the clock
// first. Packets go to the primary and, unless it is passive, to the dual as well; TakeFrame draws
// frames out again. This limit is given to both receivers and compared with what their buffers
// hold after each operation.
constexpr uint64_t kBudgetBytes = 8 * 1024 * 1024;

RtpVideoCodecTypes CodecOf(uint8_t byte) {
  switch (byte % 4) {
    case 0:
      return kRTPVideoVP8;
    case 1:
      return kRTPVideoI420;
    case 2:
      return kRTPVideoH264;
    default:
      return static_cast<RtpVideoCodecTypes>(byte);
  }
}

VCMNackMode ModeOf(uint8_t byte) {
  switch (byte % 3) {
    case 0:
      return VCMNackMode::kNackAlways;
    case 1:
      return VCMNackMode::kNackHybrid;
    default:
      return VCMNackMode::kNackOff;
  }
}

// A null frame means that nothing is ready and leaves nothing to release. Any other frame must go
// back to the receiver it came from, and only after its bytes have been read.
void TakeFrame(VCMReceiver& receiver, VCMReceiver* dual, bool renderTiming) {
  int64_t nextRenderMs = 0;
  VCMEncodedFrame* frame = receiver.FrameForDecoding(0, nextRenderMs, renderTiming, dual);
  if (frame == nullptr) return;
  // Read the whole frame as a decoder would.
  volatile uint8_t sink = 0;
  // The volatile sink forces a real read of each byte up to Length(), so a length beyond the
  // buffer can show.
  for (uint32_t i = 0; i < frame->Length(); ++i) sink = sink + frame->Buffer()[i];
  (void)sink;
  receiver.ReleaseFrame(frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in(data, size);
  // The clock and both timings come before the receivers that refer to them, and so are destroyed
  // after them.
  testbed::SettableClock clock(1000000);
  VCMTiming timing(&clock, 0, 1);
  VCMTiming dualTiming(&clock, 0, 2, &timing);
  VCMDecodeErrorFlag flag{false};
  VCMReceiver primary(timing, &clock, 0, 1, true, &flag, kBudgetBytes);
  VCMReceiver dual(dualTiming, &clock, 0, 2, false, &flag, kBudgetBytes);
  primary.Initialize();
  dual.Initialize();
  dual.SetNackMode(VCMNackMode::kNackAlways);
  std::vector<uint8_t> payload;
  std::vector<uint16_t> nackList(450);

  while (!in.Done()) {
    const uint8_t op = in.Byte();
    // The low four bits do double duty: op 0x05 advances the clock by 5 ms and, through bit 0,
    // asks for render timing in case 0.
    clock.AdvanceMs(op & 0x0F);
    // Values 6 to 15 all fall to the default, so ten of the sixteen choices insert a packet.
    switch (op >> 4) {
      case 0:
        TakeFrame(primary, &dual, (op & 1) != 0);
        break;
      case 1:
        TakeFrame(dual, nullptr, true);
        break;
      case 2: {
        uint16_t room = static_cast<uint16_t>(in.Byte() * 2);
        primary.NackList(nackList.data(), room);
        room = 450;
        dual.NackList(nackList.data(), room);
        break;
      }
      case 3:
        primary.SetNackMode(ModeOf(in.Byte()));
        break;
      case 4:
        primary.UpdateRtt(in.Word());
        break;
      case 5:
        // Only a zero byte resets, so state usually builds up over many operations.
        if (in.Byte() == 0) primary.Reset();
        break;
      default: {
        ParsedRtpHeader header;
        header.sequenceNumber = in.Word();
        header.timestamp = in.Long();
        const uint8_t flags = in.Byte();
        header.markerBit = flags & 1;
        header.isFUA = (flags & 2) != 0;
        header.frameType = static_cast<PayloadFrameType>(in.Byte() % 8);
        RTPVideoHeader& video = header.type.Video;
        video.isFirstPacket = (flags & 4) != 0;
        video.codec = CodecOf(in.Byte());
        video.width = (flags & 8) ? in.Word() : 0;
        video.height = (flags & 8) ? in.Word() : 0;
        if (video.codec == kRTPVideoVP8) {
          video.codecHeader.VP8.InitRTPVideoHeaderVP8();
          // The mask leaves 0 to 32767, so -1 is the only negative value possible: a word of 0
          // with flag 16 set. tl0PicIdx below reaches -1 in the same way through flag 32.
          video.codecHeader.VP8.pictureId = static_cast<int16_t>(in.Word() & 0x7FFF) - (flags & 16 ? 1 : 0);
          video.codecHeader.VP8.temporalIdx = in.Byte();
          video.codecHeader.VP8.tl0PicIdx = static_cast<int16_t>(in.Byte()) - (flags & 32 ? 1 : 0);
          video.codecHeader.VP8.layerSync = (flags & 64) != 0;
          video.codecHeader.VP8.keyIdx = static_cast<int8_t>(in.Byte());
        } else if (video.codec == kRTPVideoH264) {
          video.codecHeader.H264.InitRTPVideoHeaderH264();
          video.codecHeader.H264.pictureId = static_cast<int16_t>(in.Word());
        }
        const uint16_t length = static_cast<uint16_t>(in.Word() % 4096);
        payload.assign(length, op);
        // Flag 128 with a length above zero yields a packet that states its size but has a null
        // data pointer: length 100 arrives as null and 100. An empty packet also carries null.
        const bool withData = (flags & 128) == 0 || length == 0;
        // The unit may start up to 255 packets back, wrapping at 16 bits: 10 less 20 gives 65526.
        header.fuaFirstSequenceNumber = static_cast<uint16_t>(header.sequenceNumber - in.Byte());
        const VCMPacket packet(withData && length > 0 ? payload.data() : nullptr, length, header);
        // Both receivers get the same packet object, whose data pointer refers to payload; the
        // next packet overwrites that buffer.
        if (dual.State() != kPassive) dual.InsertPacket(packet, video.width, video.height);
        primary.InsertPacket(packet, video.width, video.height);
        break;
      }
    }
    // Checked after every operation, not just inserts, and for each receiver on its own: the limit
    // is not shared between them.
    if (primary.JitterBufferForTest().AllocatedBytes() > kBudgetBytes ||
        dual.JitterBufferForTest().AllocatedBytes() > kBudgetBytes) {
      std::abort();
    }
  }
  return 0;
}
