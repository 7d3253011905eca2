/*
 * Runs the encoder on synthetic pictures, writing into temporary folders. The picture test sends
 * each file back through JpegDecoder and compares the planes with the source; the other tests look
 * at return codes and at which files exist afterwards.
 */
#include "module/videojpegyuv/source/JpegEncoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "module/interface/EncodedImage.h"
#include "module/interface/RawImage.h"
#include "module/videojpegyuv/source/JpegDecoder.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/foundation/testing/TemporaryFolder.h"

namespace tessaromedia {
namespace {

using test::I420Picture;

// A file that cannot be opened gives an empty vector, since the stream iterator then starts at its
// end.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

RawImage ImageOf(I420Picture& picture) {
  // The same byte count fills both counts that Encode compares with the layout.
  RawImage image(picture.bytes.data(), static_cast<uint32_t>(picture.bytes.size()),
                 static_cast<uint32_t>(picture.bytes.size()));
  image.width = picture.width;
  image.height = picture.height;
  return image;
}

// Encodes and decodes `picture` with ours; the decoded picture, cut to the source's size.
I420Picture RoundTrip(I420Picture& picture, const std::string& path) {
  JpegEncoder encoder;
  EXPECT_EQ(encoder.SetFileName(path.c_str()), 0);
  EXPECT_EQ(encoder.Encode(ImageOf(picture)), 0);
  std::vector<uint8_t> jpeg = ReadFile(path);
  EncodedImage encoded(jpeg.data(), static_cast<uint32_t>(jpeg.size()),
                       static_cast<uint32_t>(jpeg.size()));
  RawImage decoded;
  JpegDecoder decoder;
  EXPECT_EQ(decoder.Decode(encoded, decoded), 0);
  I420Picture cut(picture.width, picture.height);
  // The failed expectation is already recorded; returning the fresh picture avoids reading through
  // a null buffer.
  if (decoded.buffer == nullptr) return cut;
  // Rows are stepped by the decoded width and cut to the source's, so a decoded picture wider than
  // the source still lines up. The chroma offsets below halve the decoded sides and therefore rely
  // on them being even.
  const int stride = static_cast<int>(decoded.width);
  for (int row = 0; row < picture.height; ++row) {
    std::copy_n(decoded.buffer + row * stride, picture.width, cut.Y() + row * picture.width);
  }
  const uint8_t* u = decoded.buffer + decoded.width * decoded.height;
  const uint8_t* v = u + (decoded.width / 2) * (decoded.height / 2);
  for (int row = 0; row < cut.ChromaHeight(); ++row) {
    std::copy_n(u + row * (stride / 2), cut.ChromaWidth(), cut.U() + row * cut.ChromaWidth());
    std::copy_n(v + row * (stride / 2), cut.ChromaWidth(), cut.V() + row * cut.ChromaWidth());
  }
  delete[] decoded.buffer;
  return cut;
}

TEST(JpegEncoder, SizesThatAreNotBlockMultiplesKeepTheirPicture) {
  // 640 x 360 goes through a 368-row copy; 641 x 481 and 161 x 121 through a copy padded both
  // ways; 640 x 480 is written from its own buffer.
  platform::test::TemporaryFolder folder;
  // 3 x 3 is the extreme case: a single 16 x 16 band in which most pixels are repeated edge.
  for (auto [width, height] : {std::pair{640, 480}, std::pair{640, 360}, std::pair{641, 481},
                               std::pair{161, 121}, std::pair{3, 3}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    I420Picture picture = test::Gradient(width, height);
    const I420Picture back = RoundTrip(picture, folder.file("picture.jpg"));
    // JPEG loses detail, so the test asks for closeness, not equal bytes. A shifted plane or wrong
    // stride would lower the ratio.
    EXPECT_GE(test::Psnr(picture, back), 35.0);
  }
}

TEST(JpegEncoder, RefusesPicturesItCannotRead) {
  platform::test::TemporaryFolder folder;
  I420Picture picture = test::Gradient(16, 16);
  struct Case {
    const char* what;
    uint32_t width, height, length;
    bool buffer;
  };
  // 16 x 16 takes 256 + 2 x 64 = 384 bytes, so 383 is one short. 3 x 3 takes 17, while width x
  // height x 3 / 2 in whole numbers gives 13, a length that forgets the rounded-up chroma.
  const Case cases[] = {
      {"no buffer", 16, 16, 384, false},
      {"no width", 0, 16, 384, true},
      {"shorter than its size", 16, 16, 383, true},
      {"a 3 x 3 picture in 13 bytes", 3, 3, 13, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JpegEncoder encoder;
    ASSERT_EQ(encoder.SetFileName(folder.file("refused.jpg").c_str()), 0);
    RawImage image(c.buffer ? picture.bytes.data() : nullptr, c.length, c.length);
    image.width = c.width;
    image.height = c.height;
    EXPECT_EQ(encoder.Encode(image), -1);
  }
  // Holds for all the cases together, because Encode returns before it opens the file.
  EXPECT_FALSE(std::filesystem::exists(folder.file("refused.jpg")));
}

TEST(JpegEncoder, FileNames) {
  platform::test::TemporaryFolder folder;
  JpegEncoder encoder;
  EXPECT_EQ(encoder.SetFileName(nullptr), -1);
  I420Picture picture = test::Gradient(16, 16);
  // fopen creates no folders, so a valid picture still ends in -2.
  ASSERT_EQ(encoder.SetFileName(folder.file("no-such-folder/a.jpg").c_str()), 0);
  EXPECT_EQ(encoder.Encode(ImageOf(picture)), -2);

  std::string name = folder.path() + "/";
  const size_t kept = JpegEncoder::kMaxFileNameLength;
  // Fills the path to exactly 256 characters, then adds 44 more for a total of 300. The folder's
  // path must itself be shorter than 256, or the subtraction would wrap around.
  name += std::string(kept - name.size(), 'k');
  const std::string longName = name + std::string(300 - kept, 'x');
  ASSERT_EQ(encoder.SetFileName(longName.c_str()), 0);
  ASSERT_EQ(encoder.Encode(ImageOf(picture)), 0);
  EXPECT_TRUE(std::filesystem::exists(name)) << "the first 256 characters name the file";
}

}  // namespace
}  // namespace tessaromedia
