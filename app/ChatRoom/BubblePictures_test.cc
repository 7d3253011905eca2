// Covers the pictures kept for picture bubbles: the most recently used within the byte budget,
// and none for a source stamped anew.

#include "app/ChatRoom/BubblePictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/uikit/UIImage.h"

namespace {

// A picture of `megabytes` MiB of pixels.
std::shared_ptr<UIImage> pictureOf(int megabytes) {
  return UIImage::imageWithPixels(1024, 256 * megabytes,
                                  std::vector<uint32_t>(size_t(1024) * 256 * megabytes, ~0u));
}

TEST(BubblePictures, KeepsTheMostRecentlyUsedWithinItsBytes) {
  BubblePictures kept;
  kept.keep("a", "1", pictureOf(3));
  kept.keep("b", "1", pictureOf(3));
  ASSERT_TRUE(kept.find("a", "1"));
  kept.keep("c", "1", pictureOf(3));  // 9 MiB: the least recently used goes
  EXPECT_FALSE(kept.find("b", "1"));
  EXPECT_TRUE(kept.find("a", "1"));
  EXPECT_TRUE(kept.find("c", "1"));
  kept.keep("d", "1", pictureOf(9));  // larger than the whole budget: not kept, nothing goes
  EXPECT_FALSE(kept.find("d", "1"));
  EXPECT_TRUE(kept.find("a", "1"));
  // Asked with another stamp, the source is forgotten.
  EXPECT_FALSE(kept.find("a", "2"));
  EXPECT_FALSE(kept.find("a", "1"));
}

TEST(BubblePictures, AFileSavedAgainIsStampedAnew) {
  platform::test::TemporaryFolder folder;
  const std::string path = folder.path() + "/p.jpg";
  auto write = [](const std::string& to, char fill) { std::ofstream(to) << std::string(100, fill); };
  EXPECT_EQ(BubblePictures::stampOfFile(path), "");
  write(path, 'a');
  const std::string first = BubblePictures::stampOfFile(path);
  EXPECT_NE(first, "");
  EXPECT_EQ(BubblePictures::stampOfFile(path), first);
  // Saved again as pictures are: written aside, then renamed over it, the same size at once.
  write(path + ".part", 'b');
  std::filesystem::rename(path + ".part", path);
  EXPECT_NE(BubblePictures::stampOfFile(path), first);
}

}  // namespace
