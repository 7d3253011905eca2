// Reading a JPEG's scans from its markers alone: the scans libjpeg itself reads, through stray
// bytes, fill bytes, odd segment lengths and scan data full of stuffed bytes and restart markers;
// the blocks of libjpeg's own progressive script; the bounds at their edges.

#include "platform/foundation/JpegScanWork.h"

#include <gtest/gtest.h>

// After <cstdio>, which jpeglib.h needs.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "testing/hostile/PictureBombs.h"

namespace {

using platform::JpegScanWork;

// libjpeg's error manager, its fatal errors jumping back; warnings pass.
struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }
void quiet(j_common_ptr) {}

// The scans libjpeg reads of `jpeg`, all its input consumed; -1 where it fails.
int scansLibjpegReads(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct info;
  Errors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpBack;
  errors.manager.output_message = quiet;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return -1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.buffered_image = TRUE;
  jpeg_start_decompress(&info);
  while (jpeg_consume_input(&info) != JPEG_REACHED_EOI) {
  }
  const int scans = info.input_scan_number;
  jpeg_destroy_decompress(&info);
  return scans;
}

// `jpeg` with `bytes` put before each of its markers after the first (found by libjpeg's own
// rule here: an 0xFF neither stuffed nor a restart, outside segments).
std::vector<uint8_t> withBeforeMarkers(const std::vector<uint8_t>& jpeg,
                                       const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  size_t at = 2;
  while (at < jpeg.size()) {
    const bool marker = jpeg[at] == 0xFF && at + 1 < jpeg.size() && jpeg[at + 1] != 0 &&
                        (jpeg[at + 1] & 0xF8) != 0xD0;
    if (!marker) {  // scan data
      out.push_back(jpeg[at++]);
      continue;
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    size_t end = at + 2;
    if (jpeg[at + 1] != 0xD9) end += (size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
    out.insert(out.end(), jpeg.begin() + ptrdiff_t(at), jpeg.begin() + ptrdiff_t(end));
    at = end;
  }
  return out;
}

std::vector<uint8_t> withAfterStart(const std::vector<uint8_t>& jpeg,
                                    const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out = jpeg;
  out.insert(out.begin() + 2, bytes.begin(), bytes.end());
  return out;
}

// `jpeg` with `count` scan headers more before its end marker, each naming a component the frame
// lacks and holding no data.
std::vector<uint8_t> withEmptyScans(std::vector<uint8_t> jpeg, int count) {
  const std::vector<uint8_t> scan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x09, 0x00, 0x00, 0x3F, 0x00};
  for (int i = 0; i < count; ++i) jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
  return jpeg;
}

TEST(JpegScanWork, CountsTheScansLibjpegReads) {
  const std::vector<uint8_t> progressive =
      testbed::JpegWithScans(testbed::GreyJpeg(64, 48), testbed::JpegScans::kProgressive);
  const std::vector<uint8_t> noisy = testbed::NoisyJpeg(64, 48);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> pastTheEnd = progressive;
  pastTheEnd.insert(pastTheEnd.end(), progressive.begin() + 2, progressive.end());
  const Case cases[] = {
      {"libjpeg's progressive scans", progressive},
      {"scan data of stuffed bytes and restart markers", noisy},
      {"stray bytes, a stuffed pair and fill bytes before every marker",
       withBeforeMarkers(noisy, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF})},
      {"a segment whose length is 0", withAfterStart(progressive, {0xFF, 0xE1, 0x00, 0x00})},
      {"a segment whose length is 1", withAfterStart(progressive, {0xFF, 0xE1, 0x00, 0x01})},
      {"a comment holding a scan header",
       withAfterStart(progressive, {0xFF, 0xFE, 0x00, 0x0C, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01,
                                    0x00, 0x00, 0x3F, 0x00})},
      {"a scan repeated", testbed::JpegWithScanRepeated(progressive, 3, 5)},
      {"scans past the end marker", pastTheEnd},
      {"one scan per component",
       testbed::JpegWithScans(testbed::GreyJpeg(64, 48), testbed::JpegScans::kOnePerComponent)},
      {"one interleaved scan", testbed::GreyJpeg(64, 48)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int read = scansLibjpegReads(c.bytes);
    ASSERT_GT(read, 0);
    EXPECT_EQ(JpegScanWork::of(c.bytes.data(), c.bytes.size()).scans, uint32_t(read));
  }
}

// 64 x 48 in 4:2:0 has 48 luma blocks and 12 of each chroma, 72 in all. libjpeg's colour script:
// the DC of all three, luma AC 1-5, each chroma's AC, luma AC 6-63, luma AC refined, the DC
// refined, each chroma's AC refined, luma AC refined again.
TEST(JpegScanWork, BlocksOfLibjpegsProgressiveScript) {
  const std::vector<uint8_t> progressive =
      testbed::JpegWithScans(testbed::GreyJpeg(64, 48), testbed::JpegScans::kProgressive);
  const JpegScanWork work = JpegScanWork::of(progressive.data(), progressive.size());
  EXPECT_EQ(work.scans, 10u);
  EXPECT_EQ(work.pictureBlocks, 72u);
  EXPECT_EQ(work.scanBlocks, 72u + 48 + 12 + 12 + 48 + 48 + 72 + 12 + 12 + 48);
  EXPECT_TRUE(JpegScanWork::allowed(progressive.data(), progressive.size()));
}

TEST(JpegScanWork, BoundsAtTheirEdges) {
  // One scan per component: 72 blocks; the first chroma scan, 12 of them, again 90 times makes
  // 16 times the picture's blocks.
  const std::vector<uint8_t> sequential =
      testbed::JpegWithScans(testbed::GreyJpeg(64, 48), testbed::JpegScans::kOnePerComponent);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool allowed;
  };
  const Case cases[] = {
      {"16 passes", testbed::JpegWithScanRepeated(sequential, 1, 90), true},
      {"one chroma scan more", testbed::JpegWithScanRepeated(sequential, 1, 91), false},
      {"100 scans", withEmptyScans(sequential, 97), true},
      {"101 scans", withEmptyScans(sequential, 98), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JpegScanWork::allowed(c.bytes.data(), c.bytes.size()), c.allowed);
  }
}

}  // namespace
