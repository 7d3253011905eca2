// Video through two modules: every frame a module sends comes back from the other byte for byte,
// with its key, first-packet and marker flags, whatever the MTU, with FEC or without, across
// sequence number and timestamp wraps.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/rtp_rtcp/test/ModulePair.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"

namespace tessaromedia {
namespace {

using VideoRtpRoundTripBytes = std::vector<uint8_t>;
using Payload = test::RecordingCallbacks::Payload;
using test::kH264PayloadType;
using test::kRedPayloadType;
using test::kUlpfecPayloadType;
using test::kVp8PayloadType;

// Sends synthetic VP8 frames and H.264 units from module A to module B and compares what B's
// callbacks recorded with what went in. Each test builds a new VideoPair for every MTU and FEC
// setting, sends one frame or picture at a time and drains it with Delivered before the next, so a
// drained batch belongs to the data just sent. Sequence numbers and capture time run on across all
// the frames of a pair, which carries both over their wraps. SendAndCheckVp8 and CheckUnit hold
// the expectations, and the tests choose sizes, descriptor fields and unit types at the edges.
const VideoRtpRoundTripBytes kStartCode = {0, 0, 0, 1};

struct VideoPair {
  VideoPair(uint16_t mtu, bool fec) : pair(/*audio=*/false) {
    for (RtpRtcp* module : {pair.a.get(), pair.b.get()}) test::RegisterVideoPayloads(*module);
    EXPECT_EQ(pair.a->SetMaxTransferUnit(mtu), 0);
    if (fec) {
      EXPECT_EQ(pair.a->SetGenericFECStatus(true, kRedPayloadType, kUlpfecPayloadType), 0);
      const FecParameters params{128, false, 1};
      EXPECT_EQ(pair.a->SetFecParameters(&params, &params), 0);
    }
    // 65500 to 65535 leaves 36 numbers, so the 37th packet is already past the wrap. The timestamp
    // starts 20000 short of its maximum: with steps of 3000, six frames reach 18000 and the
    // seventh, at 21000, wraps.
    pair.a->SetSequenceNumber(65500);
    pair.a->SetStartTimestamp(0xFFFFFFFFu - 20000);
  }
  // What B handed on since the last call, without the empty deliveries of FEC packets and
  // without copies: an FEC packet over a group longer than the receive window rebuilds its
  // first packets again, already delivered.
  std::vector<Payload> Delivered() {
    pair.Pump();
    std::vector<Payload> out;
    // The set lives for one call only, so a number counts as a copy just within one batch. The
    // same 16-bit number in a later batch would be kept.
    std::set<uint16_t> seen;
    for (Payload& payload : pair.callbacksB.Payloads()) {
      // Tested before the insert below, so that an empty delivery does not leave its number in the
      // set.
      if (payload.header.frameType == kFrameEmpty) continue;
      if (!seen.insert(payload.header.sequenceNumber).second) continue;
      out.push_back(std::move(payload));
    }
    // The payloads were moved from above, and clearing the record keeps the next call from seeing
    // this batch again.
    pair.callbacksB.Clear();
    return out;
  }

  test::ModulePair pair;
  uint32_t captureTime = 0;
};

// One VP8 descriptor variant.
struct Vp8Variant {
  const char* what;
  int16_t pictureId;
  int16_t tl0PicIdx;
  uint8_t temporalIdx;
  bool layerSync;
  int32_t keyIdx;
};

// Counts the bytes the VP8 payload descriptor takes for this variant: one mandatory byte, one
// extension byte as soon as an optional field is present, then the fields. The temporal layer and
// key index share a byte, and layerSync adds none. "every field" gives 2 + 1 + 1 = 4, so 1 + 4 + 1
// = 6 bytes; "plain" gives 1.
int DescriptorBytes(const Vp8Variant& v) {
  int extension = v.pictureId < 0 ? 0 : (v.pictureId <= 127 ? 1 : 2);
  extension += v.tl0PicIdx >= 0 ? 1 : 0;
  extension += (v.temporalIdx != kNoTemporalIdx || v.keyIdx >= 0) ? 1 : 0;
  return 1 + (extension > 0 ? extension + 1 : 0);
}

// Sends one frame, then checks each packet's header and the joined bytes. A failed ASSERT leaves
// only this function, so the caller goes on with its next frame.
void SendAndCheckVp8(VideoPair& video, const VideoRtpRoundTripBytes& frame, bool key,
                     const Vp8Variant& variant, uint16_t partitions) {
  RTPVideoHeader header{};
  header.codec = kRTPVideoVP8;
  RTPVideoHeaderVP8& vp8 = header.codecHeader.VP8;
  vp8.InitRTPVideoHeaderVP8();
  vp8.pictureId = variant.pictureId;
  vp8.tl0PicIdx = variant.tl0PicIdx;
  vp8.temporalIdx = variant.temporalIdx;
  vp8.layerSync = variant.layerSync;
  vp8.keyIdx = variant.keyIdx;
  RTPFragmentationHeader fragmentation;
  fragmentation.VerifyAndAllocateFragmentationHeader(partitions);
  for (uint16_t p = 0; p < partitions; ++p) {
    // Multiplying before dividing makes the partitions cover the frame without gap or overlap,
    // even when it does not divide evenly. 65536 bytes in 3 partitions give offsets 0, 21845 and
    // 43690 and lengths 21845, 21845 and 21846.
    fragmentation.fragmentationOffset[p] = static_cast<uint32_t>(frame.size() * p / partitions);
    fragmentation.fragmentationLength[p] =
        static_cast<uint32_t>(frame.size() * (p + 1) / partitions - frame.size() * p / partitions);
  }
  video.captureTime += 3000;
  ASSERT_EQ(video.pair.a->SendOutgoingData(key ? kVideoFrameKey : kVideoFrameDelta,
                                           kVp8PayloadType, video.captureTime, frame.data(),
                                           static_cast<uint32_t>(frame.size()), &fragmentation,
                                           &header),
            0);
  const std::vector<Payload> delivered = video.Delivered();
  ASSERT_FALSE(delivered.empty());
  VideoRtpRoundTripBytes joined;
  for (size_t i = 0; i < delivered.size(); ++i) {
    const ParsedRtpHeader& h = delivered[i].header;
    EXPECT_EQ(h.type.Video.isFirstPacket, i == 0) << i;
    EXPECT_EQ(h.markerBit, i + 1 == delivered.size()) << i;
    // VP8 carries its key frame bit in the frame's own header, which only the first packet holds,
    // so later packets of a key frame are expected as delta.
    EXPECT_EQ(h.frameType, key && i == 0 ? kVideoFrameKey : kVideoFrameDelta) << i;
    EXPECT_EQ(h.timestamp, delivered[0].header.timestamp);
    // The cast wraps the sum as the 16-bit field does: after a first number of 65530, packet 10
    // must carry 4.
    EXPECT_EQ(h.sequenceNumber, static_cast<uint16_t>(delivered[0].header.sequenceNumber + i));
    const RTPVideoHeaderVP8& got = h.type.Video.codecHeader.VP8;
    EXPECT_EQ(got.pictureId, variant.pictureId);
    // Absence is tested first because masking -1 would give 255, which is a valid index.
    EXPECT_EQ(got.tl0PicIdx, variant.tl0PicIdx >= 0 ? variant.tl0PicIdx & 0xFF : -1);
    EXPECT_EQ(got.temporalIdx, variant.temporalIdx);
    EXPECT_EQ(got.layerSync, variant.layerSync);
    EXPECT_EQ(got.keyIdx, variant.keyIdx);
    joined.insert(joined.end(), delivered[i].bytes.begin(), delivered[i].bytes.end());
  }
  EXPECT_EQ(joined, frame);
}

TEST(VideoRtpRoundTrip, Vp8FramesComeBackWhole) {
  const Vp8Variant plain{"plain", kNoPictureId, kNoTl0PicIdx, kNoTemporalIdx, false, kNoKeyIdx};
  const Vp8Variant variants[] = {
      plain,
      {"picture id 127", 127, kNoTl0PicIdx, kNoTemporalIdx, false, kNoKeyIdx},
      {"picture id 128", 128, kNoTl0PicIdx, kNoTemporalIdx, false, kNoKeyIdx},
      {"tl0picidx", kNoPictureId, 9, kNoTemporalIdx, false, kNoKeyIdx},
      {"base layer", kNoPictureId, kNoTl0PicIdx, 0, false, kNoKeyIdx},
      {"layer 2, sync", kNoPictureId, kNoTl0PicIdx, 2, true, kNoKeyIdx},
      {"key index", kNoPictureId, kNoTl0PicIdx, kNoTemporalIdx, false, 17},
      {"every field", 0x7FFF, 255, 1, false, 31},
  };
  for (uint16_t mtu : {200, 576, 1200, 1500}) {
    for (bool fec : {false, true}) {
      SCOPED_TRACE(testing::Message() << "MTU " << mtu << (fec ? " with FEC" : ""));
      VideoPair video(mtu, fec);
      uint32_t seed = 1;
      for (const Vp8Variant& variant : variants) {
        SCOPED_TRACE(variant.what);
        // The frame bytes that fit beside this variant's descriptor in one packet. The sizes below
        // are thus the smallest frame, the largest for one packet, the first that needs two, and a
        // longer one.
        const size_t room = video.pair.a->MaxDataPayloadLength() - DescriptorBytes(variant);
        for (size_t size : {size_t{1}, room, room + 1, 3 * room}) {
          SCOPED_TRACE(size);
          SendAndCheckVp8(video, test::Vp8Frame(size, false, seed++), false, variant, 1);
        }
      }
      for (uint16_t partitions = 1; partitions <= 8; ++partitions) {
        SCOPED_TRACE(testing::Message() << "64 KB key frame of " << partitions << " partitions");
        // The remainder pairs each partition count with another variant: 1 to 7 take those
        // entries, and 8 falls back to entry 0, "plain".
        SendAndCheckVp8(video, test::Vp8Frame(65536, true, seed++), true,
                        variants[partitions % 8], partitions);
      }
    }
  }
}

// What B must hand on for one NAL unit of a picture.
void CheckUnit(const Payload& got, const VideoRtpRoundTripBytes& unit, bool lastUnit) {
  EXPECT_EQ(got.bytes, [&] {
    VideoRtpRoundTripBytes expected = kStartCode;
    expected.insert(expected.end(), unit.begin(), unit.end());
    return expected;
  }());
  // The low five bits of a NAL unit's first byte are its type: 0x67 gives 7 (SPS), 0x65 gives 5
  // (IDR slice) and 0x41 gives 1 (other slice). SPS and PPS therefore count as delta here, though
  // they travel in a key picture.
  const uint8_t type = unit[0] & 0x1F;
  const bool key = type == 5;
  const bool fua = unit.size() > test::kH264SingleUnitLimit;
  EXPECT_EQ(got.header.frameType, key ? kVideoFrameKey : kVideoFrameDelta);
  // An SPS opens a key picture, so none of its slices may be flagged again. In other pictures the
  // first slice is the one with the top bit of its second byte set, which codes macroblock 0; the
  // size test keeps a one-byte unit from being read past its end.
  EXPECT_EQ(got.header.type.Video.isFirstPacket,
            type == 7 || (!key && unit.size() > 1 && (unit[1] & 0x80) != 0));
  EXPECT_EQ(got.header.markerBit, lastUnit);
  EXPECT_EQ(got.header.isFUA, fua);
  // FU-A does not repeat the unit's own header byte in the data, hence the first minus one. Adding
  // the fragment size less one rounds up, so that a short last fragment counts.
  const size_t fragments = fua ? (unit.size() - 1 + test::kH264FragmentBytes - 1) /
                                     test::kH264FragmentBytes
                               : 1;
  // A rebuilt unit carries its last fragment's number, so last - first + 1 counts its packets. The
  // cast keeps this right over the wrap: first 65534 and last 2 give 5.
  EXPECT_EQ(static_cast<uint16_t>(got.header.sequenceNumber -
                                  got.header.fuaFirstSequenceNumber + 1),
            fragments);
}

TEST(VideoRtpRoundTrip, H264UnitsComeBackWhole) {
  for (uint16_t mtu : {200, 576, 1200, 1500}) {
    for (bool fec : {false, true}) {
      SCOPED_TRACE(testing::Message() << "MTU " << mtu << (fec ? " with FEC" : ""));
      VideoPair video(mtu, fec);
      uint32_t seed = 1;
      for (int picture = 0; picture < 8; ++picture) {
        SCOPED_TRACE(testing::Message() << "picture " << picture);
        const bool key = picture % 4 == 0;
        std::vector<VideoRtpRoundTripBytes> units;
        if (key) {
          units.push_back(test::H264Unit(12, 0x67, seed++));  // SPS
          units.push_back(test::H264Unit(4, 0x68, seed++));   // PPS
        }
        for (size_t size : {size_t{1}, size_t{2}, size_t{1400}, size_t{1401}, size_t{2797},
                            size_t{60000}}) {
          units.push_back(test::H264Unit(size, key ? 0x65 : 0x41, seed++));
        }
        // Both indexes pick the two-byte unit: a key picture has SPS, PPS and the one-byte slice
        // before it, a delta picture only the latter. The one-byte unit has no second byte to set.
        units[key ? 3 : 1][1] |= 0x80;  // the picture's first slice
        video.captureTime += 3000;
        ASSERT_EQ(test::SendH264Picture(*video.pair.a, video.captureTime, units,
                                        key ? kVideoFrameKey : kVideoFrameDelta),
                  0);
        const std::vector<Payload> delivered = video.Delivered();
        // One delivery per unit, however many packets it took: B joins the fragments before
        // handing them on.
        ASSERT_EQ(delivered.size(), units.size());
        for (size_t u = 0; u < units.size(); ++u) {
          SCOPED_TRACE(u);
          CheckUnit(delivered[u], units[u], u + 1 == units.size());
        }
      }
      // An aggregation packet of SPS and PPS.
      const VideoRtpRoundTripBytes sps = test::H264Unit(10, 0x67, seed++);
      const VideoRtpRoundTripBytes pps = test::H264Unit(5, 0x68, seed++);
      // 0x78 has type 24, STAP-A. Each unit follows a 16-bit big-endian length, whose high byte
      // can be a plain 0 as the units are only 10 and 5 bytes long.
      VideoRtpRoundTripBytes stap = {0x78, 0, static_cast<uint8_t>(sps.size())};
      stap.insert(stap.end(), sps.begin(), sps.end());
      stap.insert(stap.end(), {0, static_cast<uint8_t>(pps.size())});
      stap.insert(stap.end(), pps.begin(), pps.end());
      RTPVideoHeader header{};
      header.codecHeader.H264.marker = false;
      // The capture time is not advanced, so this packet shares the last picture's timestamp.
      ASSERT_EQ(video.pair.a->SendOutgoingData(kVideoFrameKey, kH264PayloadType, video.captureTime,
                                               stap.data(), static_cast<uint32_t>(stap.size()),
                                               nullptr, &header),
                0);
      const std::vector<Payload> delivered = video.Delivered();
      ASSERT_EQ(delivered.size(), 1u);
      // B hands on both units as one payload, with the lengths replaced by start codes: 4 + 10 + 4
      // + 5 = 23 bytes.
      VideoRtpRoundTripBytes expected = kStartCode;
      expected.insert(expected.end(), sps.begin(), sps.end());
      expected.insert(expected.end(), kStartCode.begin(), kStartCode.end());
      expected.insert(expected.end(), pps.begin(), pps.end());
      EXPECT_EQ(delivered[0].bytes, expected);
      EXPECT_TRUE(delivered[0].header.type.Video.isFirstPacket);
      EXPECT_FALSE(delivered[0].header.isFUA);
    }
  }
}

}  // namespace
}  // namespace tessaromedia
