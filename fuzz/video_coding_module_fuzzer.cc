// Received packets from outside through the video coding module: random headers (payload types,
// numbers, timestamps, flags, frame kinds, codecs, FU-A spans, sizes) into IncomingPacket, with
// Decode(0), Process on a moving clock and protection and robustness switches in between, real
// VP8 and H.264 decoders behind it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "module/interface/ParsedRtpHeader.h"
#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace {

using namespace tessaromedia;

// Turns the input into a series of operations on one module: each op byte picks a packet, a
// decode, a clock step or a setting, and the bytes after it supply the arguments. The receiver is
// initialised and two receive codecs are registered before the loop, and module and clock then
// keep their state from one operation to the next until the input ends.
RtpVideoCodecTypes CodecOf(uint8_t byte) {
  switch (byte % 4) {
    case 0:
      return kRTPVideoVP8;
    case 1:
      return kRTPVideoH264;
    case 2:
      return kRTPVideoI420;
    default:
      // The raw byte is kept, so values such as 7 or 255 reach the module as codecs whether or not
      // the enumeration names them.
      return static_cast<RtpVideoCodecTypes>(byte);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader reader(data, size);
  // Declared before the module that is given its address, so that it is destroyed after it.
  testbed::SettableClock clock(1000000);
  VideoCodingModuleImpl module(1, &clock);
  module.InitializeReceiver();
  for (uint8_t listId = 0; listId < 2; ++listId) {
    VideoCodec codec{};
    VideoCodingModule::Codec(listId, &codec);
    module.RegisterReceiveCodec(&codec, 1, (reader.Byte() & 1) != 0);
  }
  const bool shield = (reader.Byte() & 1) != 0;
  while (!reader.Done()) {
    const uint8_t op = reader.Byte();
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {
        ParsedRtpHeader header;
        header.payloadType = (reader.Byte() & 1) != 0 ? 120 : 96;
        // The top bit of op does not affect op % 8: 0x80 is still case 0, but the payload type may
        // now be any byte instead of 120 or 96.
        if ((op & 0x80) != 0) header.payloadType = reader.Byte();
        header.sequenceNumber = reader.Word();
        header.timestamp = reader.Long();
        const uint8_t flags = reader.Byte();
        header.markerBit = (flags & 1) != 0;
        header.frameType = static_cast<int32_t>(flags >> 5);
        header.type.Video.codec = CodecOf(reader.Byte());
        header.type.Video.isFirstPacket = (flags & 2) != 0;
        header.type.Video.width = (flags & 4) != 0 ? reader.Word() : 0;
        header.type.Video.height = (flags & 4) != 0 ? reader.Word() : 0;
        if (header.type.Video.codec == kRTPVideoVP8) {
          RTPVideoHeaderVP8& vp8 = header.type.Video.codecHeader.VP8;
          vp8.InitRTPVideoHeaderVP8();
          vp8.pictureId = static_cast<int16_t>(reader.Word() & 0x7FFF);
          vp8.beginningOfPartition = (flags & 8) != 0;
          vp8.partitionId = (flags & 16) != 0 ? 1 : 0;
        }
        // Bit 3 also marks the start of a VP8 partition; the two uses cannot clash, as a packet
        // has one codec.
        header.isFUA = header.type.Video.codec == kRTPVideoH264 && (flags & 8) != 0;
        // The unit starts up to seven packets back, and the cast wraps at 16 bits: sequence number
        // 2 less 5 gives 65533.
        header.fuaFirstSequenceNumber =
            header.isFUA ? static_cast<uint16_t>(header.sequenceNumber - reader.Byte() % 8)
                         : header.sequenceNumber;
        const std::vector<uint8_t> payload = reader.Bytes(reader.Word() % 2000);
        module.IncomingPacket(payload.empty() ? nullptr : payload.data(),
                              static_cast<uint32_t>(payload.size()), header);
        break;
      }
      case 3:
        module.Decode(0, shield);
        break;
      case 4:
        // Steps of 0 to 1020 ms; Process runs only once the module says that it is due.
        clock.AdvanceMs(reader.Byte() * 4);
        if (module.TimeUntilNextProcess() <= 0) module.Process();
        break;
      case 5:
        module.SetVideoProtection(static_cast<VCMVideoProtection>(reader.Byte() % 9),
                                  (op & 0x80) != 0);
        break;
      case 6:
        module.SetReceiverRobustnessMode(static_cast<ReceiverRobustness>(reader.Byte() % 5),
                                         static_cast<DecodeErrors>(reader.Byte() % 2));
        break;
      default:
        module.DecodeDualFrame(0);
        module.SetReceiveChannelParameters(reader.Byte());
        break;
    }
  }
  return 0;
}
