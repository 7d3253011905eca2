/*
 * Feeds hand-built byte payloads to the RTP payload parser and compares the record it fills with
 * values worked out from the bits. A helper builds a fresh parser per call, so whatever carries
 * over from one payload to the next sits in the caller's record and fragment list. No sequence
 * numbers are passed, so FU-A fragments count as consecutive in call order and the order of calls
 * within a test matters. The VP8 cases need no list, while the H.264 ones share a list across
 * calls to show joining, dropping and bounds.
 */
#include "module/rtp_rtcp/source/RtpPayloadParser.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaromedia {
namespace {

using RtpPayloadParserBytes = std::vector<uint8_t>;
using ModuleRTPUtility::kIFrame;
using ModuleRTPUtility::kPFrame;

// A VP8 record points into `payload`, so the vector must outlive any use of `record.VP8.data`; a
// temporary is fine only where that pointer is not read afterwards.
bool RtpPayloadParserParse(RtpVideoCodecKind kind, const RtpPayloadParserBytes& payload,
                           ParsedRtpPayload& record, H264FragmentList* list = nullptr) {
  // The length is narrowed to 16 bits, so a payload above 65535 bytes would wrap to a short one.
  // The largest used here is 60000.
  RtpPayloadParser parser(kind, payload.data(), static_cast<uint16_t>(payload.size()), 7);
  return parser.Parse(record, list);
}

RtpPayloadParserBytes Concat(std::initializer_list<RtpPayloadParserBytes> parts) {
  RtpPayloadParserBytes all;
  for (const RtpPayloadParserBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Expected in front of a unit in the H.264 output and counted in `dataLength`, so a 4-byte unit
// gives 8.
const RtpPayloadParserBytes kStartCode = {0, 0, 0, 1};

// VP8 ---------------------------------------------------------------------------------------------

TEST(RtpPayloadParserVP8, ReadsTheDescriptorAndPointsPastIt) {
  // 0x90 sets X and S with partition 0, and 0x80 sets I. The top bit of 0x81 marks a two-byte
  // picture id, leaving 0x0123 once it is masked off. The descriptor thus takes 4 bytes and 3
  // remain.
  const RtpPayloadParserBytes payload = {0x90, 0x80, 0x81, 0x23, 0x01, 0xAA, 0xBB};
  ParsedRtpPayload record;
  ASSERT_TRUE(RtpPayloadParserParse(kRtpVp8Video, payload, record));
  EXPECT_EQ(record.type, kRtpVp8Video);
  EXPECT_TRUE(record.VP8.beginningOfPartition);
  EXPECT_TRUE(record.VP8.hasPictureID);
  EXPECT_EQ(record.VP8.pictureID, 0x0123);
  EXPECT_EQ(record.VP8.tl0PicIdx, -1);
  EXPECT_EQ(record.VP8.data, payload.data() + 4);
  EXPECT_EQ(record.VP8.dataLength, 3);
  EXPECT_EQ(record.frameType, kPFrame) << "frame tag bit 0 set";
}

TEST(RtpPayloadParserVP8, ReadsEachOptionalFieldInOrder) {
  // X, N, partition 2; I L T K; 7-bit picture id 0x11; TL0PICIDX 0x22; TID 2, Y, KEYIDX 5.
  const RtpPayloadParserBytes payload = {0xA2, 0xF0, 0x11, 0x22, 0xA5, 0x00};
  ParsedRtpPayload record;
  ASSERT_TRUE(RtpPayloadParserParse(kRtpVp8Video, payload, record));
  EXPECT_TRUE(record.VP8.nonReferenceFrame);
  EXPECT_EQ(record.VP8.partitionID, 2);
  // The top bit of 0x11 is clear, so the id is one byte and 0x22 already belongs to the next
  // field.
  EXPECT_EQ(record.VP8.pictureID, 0x11);
  EXPECT_EQ(record.VP8.tl0PicIdx, 0x22);
  EXPECT_EQ(record.VP8.tID, 2);
  EXPECT_TRUE(record.VP8.layerSync);
  EXPECT_EQ(record.VP8.keyIdx, 5);
  EXPECT_EQ(record.VP8.dataLength, 1);
  // The remaining byte is 0x00, whose clear bit 0 would mean a key frame in a frame tag. Without S
  // and partition 0 it is not a tag, so the frame type must stay delta.
  EXPECT_EQ(record.frameType, kPFrame) << "not the first partition";
}

TEST(RtpPayloadParserVP8, KeyFrameGivesItsSize) {
  // S, partition 0; frame tag with key bit clear; width 640 and height 480 with scale bits set.
  const RtpPayloadParserBytes payload = {0x10, 0x00, 0x00, 0x00, 0x9D, 0x01,
                                         0x2A, 0x80, 0xC2, 0xE0, 0x41};
  ParsedRtpPayload record;
  ASSERT_TRUE(RtpPayloadParserParse(kRtpVp8Video, payload, record));
  EXPECT_EQ(record.frameType, kIFrame);
  // Sizes are little-endian with the scale in the top two bits: 0x80 0xC2 is 0xC280, and masking
  // with 0x3FFF gives 0x0280, or 640. Likewise 0x41E0 gives 0x01E0, or 480.
  EXPECT_EQ(record.VP8.frameWidth, 640u);
  EXPECT_EQ(record.VP8.frameHeight, 480u);
}

TEST(RtpPayloadParserVP8, RefusesMalformedDescriptors) {
  struct Case {
    const char* what;
    RtpPayloadParserBytes payload;
  };
  // Most cases cut the payload just before a byte that an earlier flag promised. "Descriptor only"
  // is complete but leaves nothing to decode, and the last case has 8 bytes after its descriptor.
  const Case cases[] = {
      {"empty", {}},
      {"partition id 9", {0x19, 0x01}},
      {"descriptor only", {0x90, 0x80, 0x81, 0x23}},
      {"extension byte missing", {0x80}},
      {"second picture id byte missing", {0x80, 0x80, 0x81}},
      {"TL0PICIDX missing", {0x80, 0x40}},
      {"TID byte missing", {0x80, 0x20}},
      {"key frame shorter than ten bytes", {0x10, 0x00, 0x00, 0x00, 0x9D, 0x01, 0x2A, 0x80, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedRtpPayload record;
    EXPECT_FALSE(RtpPayloadParserParse(kRtpVp8Video, c.payload, record));
  }
  ParsedRtpPayload record;
  // The bytes have the shape of a small VP8 delta frame, so the codec kind alone is the ground for
  // refusal.
  EXPECT_FALSE(RtpPayloadParserParse(kRtpGenericVideo, {0x10, 0x01}, record)) << "no video type";
}

// H.264 -------------------------------------------------------------------------------------------

TEST(RtpPayloadParserH264, SingleUnitBecomesAStartCodeStream) {
  const RtpPayloadParserBytes idr = {0x65, 0x88, 0x84, 0x21};
  ParsedRtpPayload record;
  H264FragmentList list;
  ASSERT_TRUE(RtpPayloadParserParse(kRtpH264Video, idr, record, &list));
  EXPECT_EQ(record.frameType, kIFrame);
  EXPECT_EQ(record.H264.nalType, 5u);
  EXPECT_EQ(record.H264.NRI, 3u);
  EXPECT_EQ(record.H264.nalHeader, 0x65);
  EXPECT_FALSE(record.H264.nonReference);
  EXPECT_EQ(record.H264.data, Concat({kStartCode, idr}));
  EXPECT_EQ(record.H264.dataLength, 8);

  const RtpPayloadParserBytes slice = {0x01, 0x9A};
  ASSERT_TRUE(RtpPayloadParserParse(kRtpH264Video, slice, record, &list));
  EXPECT_EQ(record.frameType, kPFrame);
  EXPECT_TRUE(record.H264.nonReference);
  EXPECT_EQ(record.H264.data, Concat({kStartCode, slice})) << "the earlier output is replaced";
}

TEST(RtpPayloadParserH264, EscapesStartCodesInsideTheUnit) {
  struct Case {
    const char* what;
    RtpPayloadParserBytes unit;
    RtpPayloadParserBytes expected;
  };
  // An 0x03 goes in after two zeros when the next byte is 3 or less, and the zero count then
  // restarts: four zeros and 0x02 become 00 00 03 00 00 03 02. Input that already begins with a
  // start code passes through unchanged.
  const Case cases[] = {
      {"00 00 01 in the body",
       {0x65, 0xAA, 0x00, 0x00, 0x01, 0xBB, 0xCC, 0xDD},
       {0, 0, 0, 1, 0x65, 0xAA, 0x00, 0x00, 0x03, 0x01, 0xBB, 0xCC, 0xDD}},
      {"runs of zeros",
       {0x41, 0x00, 0x00, 0x00, 0x00, 0x02, 0x09, 0x09, 0x09},
       {0, 0, 0, 1, 0x41, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02, 0x09, 0x09, 0x09}},
      {"the last three bytes are copied",
       {0x41, 0x07, 0x00, 0x00, 0x01},
       {0, 0, 0, 1, 0x41, 0x07, 0x00, 0x00, 0x01}},
      {"already a start-code stream", {0, 0, 0, 1, 0x67, 0x42}, {0, 0, 0, 1, 0x67, 0x42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedRtpPayload record;
    H264FragmentList list;
    ASSERT_TRUE(RtpPayloadParserParse(kRtpH264Video, c.unit, record, &list));
    EXPECT_EQ(record.H264.data, c.expected);
  }
}

TEST(RtpPayloadParserH264, UnitWhoseOutputPassesSixteenBitsIsDropped) {
  // The input fits in 16 bits, but an 0x03 after every second zero adds nearly 30000 bytes, taking
  // the output to about 90000, more than `dataLength` can hold.
  RtpPayloadParserBytes zeros(60000, 0x00);
  zeros[0] = 0x41;
  ParsedRtpPayload record;
  H264FragmentList list;
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, zeros, record, &list));
  EXPECT_TRUE(record.H264.data.empty());
  EXPECT_EQ(record.H264.dataLength, 0);
}

TEST(RtpPayloadParserH264, FuAFragmentsJoinIntoOneUnitWithItsHeaderRebuilt) {
  // FU indicator: F 0, NRI 3, type 28. FU header: S/E bits, type 5.
  const RtpPayloadParserBytes start = {0x7C, 0x85, 0x88, 0x84};
  const RtpPayloadParserBytes middle = {0x7C, 0x05, 0x21, 0x22};
  const RtpPayloadParserBytes end = {0x7C, 0x45, 0x23};
  ParsedRtpPayload record;
  H264FragmentList list;
  // False here means only that no whole unit is ready; the list count below shows the fragment was
  // kept.
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, start, record, &list));
  EXPECT_EQ(record.H264.nalType, 28u);
  EXPECT_EQ(record.frameType, kIFrame);
  EXPECT_EQ(list.Fragments(), 1u);
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, middle, record, &list));
  EXPECT_EQ(record.H264.dataLength, 0);
  ASSERT_TRUE(RtpPayloadParserParse(kRtpH264Video, end, record, &list));
  // The rebuilt header takes its top three bits from the indicator and its type from the FU
  // header: 0x60 from 0x7C joined with 5 from 0x85 gives 0x65. The two FU bytes themselves do not
  // appear in the output.
  EXPECT_EQ(record.H264.data, Concat({kStartCode, {0x65, 0x88, 0x84, 0x21, 0x22, 0x23}}));
  EXPECT_TRUE(list.Empty());
}

TEST(RtpPayloadParserH264, FuAWithoutItsStartOrTooShortIsRefused) {
  ParsedRtpPayload record;
  H264FragmentList list;
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, {0x7C, 0x45, 0x23}, record, &list))
      << "end without start";
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, {0x7C, 0x05, 0x23}, record, &list))
      << "middle without start";
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, {0x7C}, record, &list)) << "no FU header";
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, {0x7C, 0xC5, 0x23}, record, nullptr))
      << "no list";
  EXPECT_TRUE(list.Empty());

  // A new start drops the unfinished unit.
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, {0x7C, 0x85, 0x01}, record, &list));
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, {0x5C, 0x81, 0x02}, record, &list));
  // Only the second unit may come out: 0x5C carries NRI 2, so its header is 0x40 with type 1, or
  // 0x41, and the earlier 0x01 byte is gone.
  ASSERT_TRUE(RtpPayloadParserParse(kRtpH264Video, {0x5C, 0x41, 0x03}, record, &list));
  EXPECT_EQ(record.H264.data, Concat({kStartCode, {0x41, 0x02, 0x03}}));
  EXPECT_EQ(record.frameType, kPFrame);
}

TEST(RtpPayloadParserH264, FuAListIsBoundedInFragmentsAndBytes) {
  ParsedRtpPayload record;
  H264FragmentList list;
  ASSERT_FALSE(RtpPayloadParserParse(kRtpH264Video, {0x7C, 0x81, 0x01}, record, &list));
  const RtpPayloadParserBytes middle = {0x7C, 0x01, 0x02};
  // Counting from 1 leaves room for the start fragment, so the list ends exactly full and the end
  // fragment is the one too many.
  for (size_t i = 1; i < H264FragmentList::kMaxFragments; ++i) {
    ASSERT_FALSE(RtpPayloadParserParse(kRtpH264Video, middle, record, &list));
  }
  EXPECT_EQ(list.Fragments(), H264FragmentList::kMaxFragments);
  EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, {0x7C, 0x41, 0x03}, record, &list));
  EXPECT_TRUE(list.Empty()) << "one fragment too many drops the unit";

  RtpPayloadParserBytes big(1400, 0x11);
  big[0] = 0x7C;
  big[1] = 0x81;
  ASSERT_FALSE(RtpPayloadParserParse(kRtpH264Video, big, record, &list));
  big[1] = 0x01;
  size_t appended = 0;
  // Fragments carry 1398 bytes after their two FU bytes. With the rebuilt header, 46 of them make
  // 64309 bytes and a 47th passes 65535, so the list should empty on the 46th append. The limit of
  // 100 ends the loop if the bound fails.
  while (!list.Empty() && appended < 100) {
    RtpPayloadParserParse(kRtpH264Video, big, record, &list);
    ++appended;
  }
  EXPECT_TRUE(list.Empty()) << "a unit over 64 KiB is dropped";
  EXPECT_LT(appended, 100u);
}

TEST(RtpPayloadParserH264, StapAUnitsEachGetTheirOwnStartCode) {
  // After the 0x78 header, units follow a two-byte big-endian size: 3, 2 and 3 bytes here.
  const RtpPayloadParserBytes stap = {0x78, 0x00, 0x03, 0x67, 0x42, 0x00, 0x00, 0x02,
                                      0x68, 0xCE, 0x00, 0x03, 0x65, 0x88, 0x84};
  ParsedRtpPayload record;
  H264FragmentList list;
  ASSERT_TRUE(RtpPayloadParserParse(kRtpH264Video, stap, record, &list));
  EXPECT_EQ(record.H264.nalType, 24u);
  EXPECT_EQ(record.frameType, kIFrame) << "one unit is an IDR slice";
  EXPECT_EQ(record.H264.data, Concat({kStartCode,
                                      {0x67, 0x42, 0x00},
                                      kStartCode,
                                      {0x68, 0xCE},
                                      kStartCode,
                                      {0x65, 0x88, 0x84}}));

  struct Case {
    const char* what;
    RtpPayloadParserBytes payload;
  };
  const Case malformed[] = {
      {"unit longer than the packet", {0x78, 0x00, 0x05, 0x67, 0x42}},
      {"size cut", {0x78, 0x00, 0x02, 0x67, 0x42, 0x00}},
      {"empty unit", {0x78, 0x00, 0x00}},
      {"no unit", {0x78}},
  };
  for (const Case& c : malformed) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(RtpPayloadParserParse(kRtpH264Video, c.payload, record, &list));
    // The record still held the good packet's output, so this also shows that a refusal clears it.
    // In "size cut" the first unit is whole, yet it is not delivered either.
    EXPECT_TRUE(record.H264.data.empty());
  }
}

}  // namespace
}  // namespace tessaromedia
