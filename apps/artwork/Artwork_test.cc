/*
 * Checks the list parser on good and bad lines, the renderer by reading single pixels of a small
 * made-up SVG, and then the application's real pictures. The rendering tests write their source
 * into a temporary folder and describe pictures as list lines, so they pass through the parser as
 * well. The last test compares the list and the PNG files of the resources folder in both
 * directions and needs the source tree, found through an environment variable or the working
 * directory.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "apps/artwork/ArtworkList.h"
#include "apps/artwork/ArtworkRenderer.h"

namespace {

namespace fs = std::filesystem;

// Without the variable the tests have to run from the root of the source tree.
std::string sourceDir() {
  const char* dir = std::getenv("PALVOR_SOURCE_DIR");
  return dir ? dir : ".";
}

TEST(ArtworkList, ReadsEveryOptionAndNamesTheLineItCannotRead) {
  std::string error;
  auto pictures = ArtworkList::parse(
      "# a comment\n"
      "\n"
      "排行榜 已关注 = follow.svg 30x30 #1E9FEA\n"
      "chatto_bg_focused.png = bubble.svg 40x36 stretch\n"
      "表情1-3 = face.svg 64x72 #FFC828 drawn 30.5x30.5 turn -12.5\n"
      "guide_01 = guide.svg 375x667 label 看看 远方\n",
      &error);
  ASSERT_TRUE(pictures) << error;
  ASSERT_EQ(pictures->size(), 4u);
  const auto& follow = (*pictures)[0];
  EXPECT_EQ(follow.name, "排行榜 已关注");
  EXPECT_EQ(follow.source, "follow.svg");
  EXPECT_EQ(follow.size.width, 30);
  EXPECT_EQ(follow.colour, "#1E9FEA");
  EXPECT_FALSE(follow.stretch || follow.drawn || follow.turn || follow.label);
  EXPECT_EQ((*pictures)[1].name, "chatto_bg_focused");
  EXPECT_TRUE((*pictures)[1].stretch);
  const auto& frame = (*pictures)[2];
  ASSERT_TRUE(frame.drawn && frame.turn);
  EXPECT_EQ(frame.drawn->height, 30.5);
  EXPECT_EQ(*frame.turn, -12.5);
  EXPECT_EQ((*pictures)[3].label, "看看 远方");

  // Each bad line has one fault, and the reason is only the part of the message that identifies
  // it.
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {{"back back.svg 24x24", "no ' = '"},
               {"back = ../back.svg 24x24", "no SVG file beside the list"},
               {"back = back.svg 24", "no size"},
               {"back = back.svg 0x24", "no size"},
               {"back = back.svg 24x24 red", "cannot read 'red'"},
               {"back = back.svg 24x24 drawn", "'drawn' wants"},
               {"back = back.svg 24x24 label", "'label' wants"},
               {"a/b = back.svg 24x24", "no usable name"}};
  for (const Case& c : cases) {
    // Cleared so that a message left by the case before cannot satisfy the checks.
    error.clear();
    // The good first line shows two things: one bad line costs the whole result, and the number
    // reported is 2, not 1.
    EXPECT_FALSE(ArtworkList::parse(std::string("ok = ok.svg 1x1\n") + c.line, &error)) << c.line;
    EXPECT_NE(error.find("line 2: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

class ArtworkRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders, which TearDown deletes.
    folder_ = fs::path(::testing::TempDir()) /
              ("artwork-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    // A 10 x 10 square in the picture's colour with a black bar in its upper half's middle
    // that turns, and a text.
    std::ofstream(folder_ / "square.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" "
           "viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\" fill=\"currentColor\"/>"
           "<g transform=\"translate(5 5)\"><g class=\"turn\">"
           "<rect x=\"-0.5\" y=\"-5\" width=\"1\" height=\"5\" fill=\"#000000\"/></g></g>"
           "<text x=\"0\" y=\"9\" font-size=\"4\">LABEL</text></svg>";
  }
  void TearDown() override { fs::remove_all(folder_); }

  ArtworkList::Picture picture(const std::string& line) {
    std::string error;
    auto pictures = ArtworkList::parse(line, &error);
    EXPECT_TRUE(pictures && pictures->size() == 1) << error;
    // The empty picture lets the test go on to report its own failures after the one recorded
    // above.
    return pictures ? pictures->front() : ArtworkList::Picture{};
  }
  // 0xAARRGGBB, premultiplied, of the rendered picture at pixel (x, y).
  static uint32_t pixel(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride is in bytes, so the row is found before the cast and x then counts whole pixels.
    return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface))[x];
  }

  fs::path folder_;
};

TEST_F(ArtworkRendering, KeepsProportionsStretchesColoursAndTurns) {
  const ArtworkRenderer renderer(folder_.string());
  std::string error;
  // Twice as wide as the source: drawn 10 x 10 in the middle, at two pixels a point.
  auto fitted = renderer.render(picture("a = square.svg 20x10 #FF0000"), &error);
  ASSERT_TRUE(fitted) << error;
  EXPECT_EQ(cairo_image_surface_get_width(fitted.get()), 40);
  EXPECT_EQ(cairo_image_surface_get_height(fitted.get()), 20);
  // The square covers x from 10 to 29 of the 40 pixels.
  EXPECT_EQ(pixel(fitted.get(), 5, 15), 0u);  // left of the square: clear
  EXPECT_EQ(pixel(fitted.get(), 14, 3), 0xFFFF0000u);
  // The bar is one point wide around the picture's middle, so it fills pixels 19 and 20 in the
  // upper half.
  EXPECT_EQ(pixel(fitted.get(), 20, 4), 0xFF000000u);  // the bar, upright

  auto stretched = renderer.render(picture("a = square.svg 20x10 stretch #0000FF"), &error);
  ASSERT_TRUE(stretched) << error;
  // Stretched, the square reaches the left edge; fitted, this pixel would be clear.
  EXPECT_EQ(pixel(stretched.get(), 2, 3), 0xFF0000FFu);

  // Turned a quarter: the bar lies on the right of the middle.
  auto turned = renderer.render(picture("a = square.svg 10x10 #FF0000 turn 90"), &error);
  ASSERT_TRUE(turned) << error;
  // The upright bar would cover this pixel, so red here shows that it has moved and not been drawn
  // twice.
  EXPECT_EQ(pixel(turned.get(), 10, 4), 0xFFFF0000u);
  EXPECT_EQ(pixel(turned.get(), 15, 10), 0xFF000000u);

  // Drawn smaller in the middle of the picture.
  auto small = renderer.render(picture("a = square.svg 10x10 #FF0000 drawn 4x4"), &error);
  ASSERT_TRUE(small) << error;
  // 4 of 10 points leave a margin of 3, so the square covers pixels 6 to 13: (4, 4) is outside and
  // (12, 7) inside, right of the bar.
  EXPECT_EQ(pixel(small.get(), 4, 4), 0u);
  EXPECT_EQ(pixel(small.get(), 12, 7), 0xFFFF0000u);

  // The label's text is drawn where LABEL stood; without one the word is drawn as it is.
  auto ink = [](cairo_surface_t* s) {
    int dark = 0;
    // The picture is 40 pixels high and the bar ends at row 20, so the lower half holds black from
    // the text alone.
    for (int y = 20; y < 40; ++y) {
      // Counts pixels that are black but not clear: a clear one is 0 in all channels and would
      // pass the colour test by itself. The white square adds nothing.
      for (int x = 0; x < 40; ++x) dark += (pixel(s, x, y) & 0xFFFFFF) == 0 && pixel(s, x, y);
    }
    return dark;
  };
  auto labelled = renderer.render(picture("a = square.svg 20x20 #FFFFFF label i"), &error);
  auto word = renderer.render(picture("a = square.svg 20x20 #FFFFFF"), &error);
  ASSERT_TRUE(labelled && word) << error;
  // "LABEL" has far more ink than "i", so the word must be gone from the labelled picture; the
  // next check makes sure that something was drawn in its place.
  EXPECT_GT(ink(word.get()), 2 * ink(labelled.get()));
  EXPECT_GT(ink(labelled.get()), 0);

  EXPECT_FALSE(renderer.render(picture("a = missing.svg 10x10"), &error));
  EXPECT_NE(error.find("missing.svg"), std::string::npos);
}

TEST_F(ArtworkRendering, AKeptPictureDiffersWhenItsSourceChanged) {
  const ArtworkRenderer renderer(folder_.string());
  const auto red = picture("a = square.svg 10x10 #FF0000");
  const std::string into = (folder_ / "out").string();
  // write does not create the folder it writes into.
  fs::create_directories(into);
  EXPECT_NE(renderer.differs(red, into).value_or(""), "");  // not written yet
  std::string error;
  ASSERT_TRUE(renderer.write(red, into, &error)) << error;
  EXPECT_TRUE(fs::exists(folder_ / "out" / "a@2x.png"));
  EXPECT_EQ(renderer.differs(red, into), std::nullopt);
  // One channel is 4 off, just above the slack of 2 that differs allows, so even a slight change
  // of colour is noticed.
  EXPECT_NE(renderer.differs(picture("a = square.svg 10x10 #FF0400"), into), std::nullopt);
  // One point more in height makes 22 rows of pixels against the 20 kept, which is found before
  // any pixel is compared.
  EXPECT_NE(renderer.differs(picture("a = square.svg 10x11 #FF0000"), into), std::nullopt);
}

// Every picture of the application is kept in resources/ as its source renders it, and every
// PNG there is made from a source.
TEST(Artwork, TheKeptPicturesAreWhatTheirSourcesRenderTo) {
  const fs::path art = fs::path(sourceDir()) / "resources" / "art";
  std::ifstream in(art / "pictures.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::string error;
  auto pictures = ArtworkList::parse(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), &error);
  ASSERT_TRUE(pictures) << error;
  const ArtworkRenderer renderer(art.string());
  const std::string resources = (fs::path(sourceDir()) / "resources").string();
  std::set<std::string> made;
  for (const ArtworkList::Picture& picture : *pictures) {
    EXPECT_TRUE(made.insert(ArtworkRenderer::fileName(picture)).second)
        << "twice: " << picture.name;
    if (auto reason = renderer.differs(picture, resources)) {
      // Records the failure and goes on, so one run lists all pictures that are out of date.
      ADD_FAILURE() << "\"" << picture.name << "\": " << *reason
                    << " (scripts/render-art renders it again)";
    }
  }
  // The other direction: a PNG without a line in the list fails. Subfolders are not entered, so
  // only files directly in resources count.
  for (const auto& entry : fs::directory_iterator(resources)) {
    if (entry.path().extension() != ".png") continue;
    EXPECT_TRUE(made.count(entry.path().filename().string()))
        << entry.path().filename() << " has no line in resources/art/pictures.txt";
  }
}

}  // namespace
