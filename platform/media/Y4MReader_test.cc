/*
 * Checks the reader on streams built in memory: frames come in order and loop, malformed headers
 * give no reader, and a frame that is cut short or wrongly marked is refused without touching the
 * caller's buffer.
 */
#include "platform/media/Y4MReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace platform::media {
namespace {

std::unique_ptr<Y4MReader> Read(const std::string& bytes) {
  return Y4MReader::Open(std::make_unique<std::istringstream>(bytes));
}

std::string Frame(size_t size, char value) { return "FRAME\n" + std::string(size, value); }

TEST(Y4MReader, ReadsFramesAndLoops) {
  // 3 x 3: 9 luma bytes and two 2 x 2 chroma planes, 17 in all.
  auto reader = Read("YUV4MPEG2 W3 H3 F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG\n" +
                     Frame(17, 'a') + Frame(17, 'b'));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->width(), 3);
  EXPECT_EQ(reader->height(), 3);
  EXPECT_EQ(reader->rateNumerator(), 30000);
  EXPECT_EQ(reader->rateDenominator(), 1001);
  EXPECT_EQ(reader->frameSize(), 17u);
  std::vector<uint8_t> frame;
  std::string seen;
  // Five reads of two frames pass the end twice. Byte 16 is the last of the 17, so it also shows
  // that the picture was read to its end.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(reader->ReadFrame(frame));
    ASSERT_EQ(frame.size(), 17u);
    seen += static_cast<char>(frame[16]);
  }
  EXPECT_EQ(seen, "ababa");
}

TEST(Y4MReader, RefusesWhatIsNotA420Stream) {
  // Each header breaks one rule. W16385 is one past the largest side, F30 lacks the colon, and the
  // padded line exceeds kMaxHeaderLine although its fields are valid.
  const std::string cases[] = {
      "",
      "YUV4MPEG W3 H3\n",
      "YUV4MPEG2 W3\n",
      "YUV4MPEG2 W3 H3 C444\n",
      "YUV4MPEG2 W0 H3\n",
      "YUV4MPEG2 W16385 H2\n",
      "YUV4MPEG2 W-3 H3\n",
      "YUV4MPEG2 W3x H3\n",
      "YUV4MPEG2 W3 H3 F30\n",
      "YUV4MPEG2 W3 H3" + std::string(2000, ' ') + "\n",
      "YUV4MPEG2 W3 H3",  // no end of line
  };
  for (const std::string& header : cases) {
    SCOPED_TRACE(header.substr(0, 40));
    EXPECT_EQ(Read(header), nullptr);
  }
}

TEST(Y4MReader, ABrokenFrameIsNotRead) {
  std::vector<uint8_t> frame{42};
  // Only 10 of the 17 bytes are there, so the retry from the first frame fails as well.
  auto truncated = Read("YUV4MPEG2 W3 H3\n" + Frame(10, 'a'));
  ASSERT_NE(truncated, nullptr);
  EXPECT_FALSE(truncated->ReadFrame(frame));
  EXPECT_EQ(frame, std::vector<uint8_t>{42}) << "untouched";
  auto noMarker = Read("YUV4MPEG2 W3 H3\nFRAMX\n" + std::string(17, 'a'));
  EXPECT_FALSE(noMarker->ReadFrame(frame));
  // The header promises 402653184 bytes a picture, but reading stops in the first 1 MiB piece.
  auto huge = Read("YUV4MPEG2 W16384 H16384\n" + Frame(100, 'a'));
  ASSERT_NE(huge, nullptr);
  EXPECT_FALSE(huge->ReadFrame(frame)) << "a short stream costs no picture-sized allocation";
}

}  // namespace
}  // namespace platform::media
