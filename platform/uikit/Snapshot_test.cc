/*
 * Draws views off screen and compares single pixels, ink counts or whole pictures with what the
 * view tree should produce. A sign-in screen, with its background picture generated on disk by the
 * fixture, covers typing, tapping and a full window drawn to a PNG; the later tests use small
 * hand-built trees for borders, opacity, content at the edge of the drawn area, placeholders and
 * malformed text. Expected coordinates are derived from the frames and the scale, so changing a
 * frame means recomputing the pixels sampled.
 */
#include "platform/uikit/Snapshot.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/foundation/Settings.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/internal/TextLayout.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

namespace fs = std::filesystem;
using platform::uikit::Snapshot;
using platform::uikit::TestUser;

// Both colours are written as byte values over 255, so `argb` can turn them back into the exact
// bytes expected in the picture.
const UIColor kBackdrop(40 / 255.0, 80 / 255.0, 160 / 255.0, 1);
const UIColor kAccent(0x4A / 255.0, 0xC2 / 255.0, 0xFA / 255.0, 1);
constexpr const char* kTitle = "手机号登录";
const CGRect kCard = CGRectMake(24, 160, 327, 270);
constexpr CGFloat kCardRadius = 12;

// A small sign-in screen: a background picture, a title, a rounded white card with two fields
// and a button whose action reads what was typed.
class LoginScreen : public UIViewController {
 public:
  void viewDidLoad() override {
    std::shared_ptr<UIView> root = view();
    auto background = std::make_shared<UIImageView>(root->bounds());
    background->image = UIImage::imageNamed("login_bg");
    root->addSubview(background);

    title = std::make_shared<UILabel>(CGRectMake(0, 100, 375, 30));
    title->setText(kTitle);
    title->font = UIFont::boldSystemFontOfSize(24);
    title->textColor = UIColor::whiteColor();
    title->textAlignment = NSTextAlignmentCenter;
    root->addSubview(title);

    auto card = std::make_shared<UIView>(kCard);
    card->backgroundColor = UIColor::whiteColor();
    card->layer().cornerRadius = kCardRadius;
    card->setClipsToBounds(true);
    root->addSubview(card);

    phone = std::make_shared<UITextField>(CGRectMake(12, 20, 303, 50));
    phone->placeholder = "手机号码";
    phone->keyboardType = UIKeyboardTypeNumberPad;
    phone->borderStyle = UITextBorderStyleRoundedRect;
    // `loginTapped` finds the fields by the tags 100 and 101 and casts without a check, so these
    // tags must stay on text fields.
    phone->tag = 100;
    card->addSubview(phone);

    password = std::make_shared<UITextField>(CGRectMake(12, 90, 303, 50));
    password->placeholder = "登录密码";
    password->secureTextEntry = true;
    password->borderStyle = UITextBorderStyleRoundedRect;
    password->tag = 101;
    card->addSubview(password);

    login = UIButton::buttonWithType(UIButtonTypeCustom);
    // Frames inside the card are relative to it: this button starts at window position (24 + 12,
    // 160 + 180) = (36, 340).
    login->setFrame(CGRectMake(12, 180, 303, 60));
    login->backgroundColor = kAccent;
    login->layer().cornerRadius = 6;
    login->setTitle("登录", UIControlStateNormal);
    login->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    login->addTarget([this] { loginTapped(); }, UIControlEventTouchUpInside);
    card->addSubview(login);
  }

  // Reads the text through the view tree rather than the members, so the test also covers finding
  // views by tag.
  void loginTapped() {
    auto phoneField = std::static_pointer_cast<UITextField>(view()->viewWithTag(100));
    auto passwordField = std::static_pointer_cast<UITextField>(view()->viewWithTag(101));
    submitted.push_back(phoneField->text() + "/" + passwordField->text());
  }

  std::shared_ptr<UILabel> title;
  std::shared_ptr<UITextField> phone;
  std::shared_ptr<UITextField> password;
  std::shared_ptr<UIButton> login;
  std::vector<std::string> submitted;
};

// Supplies the background picture from a temporary resource folder, so the pixel checks can count
// on one known colour behind the card.
class LoginScreenTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    resources_ = fs::path(::testing::TempDir()) / ("uikit-login-" + std::to_string(::getpid()));
    fs::create_directories(resources_);
    writeBackdrop(resources_ / "login_bg.png");
    platform::Settings::set("resources", resources_.string());
    // The cache is emptied once the setting points to the new folder, so an earlier result for
    // "login_bg" is not reused.
    UIImage::clearNamedCache();
    ScreenTest::SetUp();
  }
  void TearDown() override {
    ScreenTest::TearDown();
    platform::Settings::clear("resources");
    // Cleared again so later tests do not get a picture from the folder removed below.
    UIImage::clearNamedCache();
    fs::remove_all(resources_);
  }

  static void writeBackdrop(const fs::path& path) {
    // Opaque at scale 1, so the file is 375 by 667 pixels, the size of the window picture checked
    // below.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(375, 667), true, 1);
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), kBackdrop);
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 375, 667));
    std::vector<uint8_t> png =
        UIImagePNGRepresentation(UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsEndImageContext();
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // screen loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }

  fs::path resources_;
};

// Packs a colour as 0xAARRGGBB, the layout the `pixelAt` checks use; `kBackdrop` becomes
// 0xFF2850A0. Rounding matters because 40 / 255.0 * 255 may land just below 40, and truncation
// would then give 39.
uint32_t argb(const UIColor& c) {
  auto byte = [](CGFloat v) { return uint32_t(std::lround(v * 255)); };
  return (byte(c.alpha()) << 24) | (byte(c.red()) << 16) | (byte(c.green()) << 8) | byte(c.blue());
}

TEST_F(LoginScreenTest, TypedTextReachesTheButtonsAction) {
  auto screen = std::make_shared<LoginScreen>();
  show(screen);

  ASSERT_TRUE(TestUser::tap(*screen->phone));
  EXPECT_TRUE(screen->phone->isFirstResponder());
  ASSERT_TRUE(TestUser::type(*screen->phone, "13912345678"));
  // The password field is not tapped first: typing itself has to move the focus, as the next two
  // checks confirm. The outer spaces must arrive untrimmed.
  ASSERT_TRUE(TestUser::type(*screen->password, " pass 1 "));
  EXPECT_TRUE(screen->password->isFirstResponder());
  EXPECT_FALSE(screen->phone->isFirstResponder());

  ASSERT_TRUE(TestUser::tap(*screen->login));
  ASSERT_EQ(screen->submitted.size(), 1u);
  EXPECT_EQ(screen->submitted[0], "13912345678/ pass 1 ");

  // A view on top of the button takes the touch: the action does not run.
  auto cover = std::make_shared<UIView>(screen->view()->bounds());
  screen->view()->addSubview(cover);
  // The cover spans the whole screen view and was added last, so it lies over the button. The
  // count stays at the 1 from the earlier tap.
  EXPECT_FALSE(TestUser::tap(*screen->login));
  EXPECT_EQ(screen->submitted.size(), 1u);
}

TEST_F(LoginScreenTest, DrawsTheScreenWithItsColoursCornersAndChineseText) {
  auto screen = std::make_shared<LoginScreen>();
  show(screen);
  TestUser::type(*screen->phone, "13912345678");

  std::string path = artifactPath("login.png");
  // Written at the default scale of 1, so a pixel coordinate below equals a window point.
  ASSERT_TRUE(Snapshot::writePNG(*window, path));
  std::shared_ptr<UIImage> picture = UIImage::imageWithContentsOfFile(path);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->pixelWidth(), 375);
  ASSERT_EQ(picture->pixelHeight(), 667);

  EXPECT_EQ(picture->pixelAt(5, 5), argb(kBackdrop));
  // Five points below the card's top edge at 160 and above the phone field, which starts at 180,
  // so nothing but the card's white is there.
  EXPECT_EQ(picture->pixelAt(200, 165), 0xFFFFFFFFu);  // inside the card
  // The card's rounded corner lets the background through where a square corner would not.
  EXPECT_EQ(picture->pixelAt(int(kCard.origin.x) + 1, int(kCard.origin.y) + 1), argb(kBackdrop));
  // The corner circle has its centre 12 points in from both edges. Pixel (25, 161) lies about 14.8
  // from it, outside the radius, while (36, 161) lies about 10.5 away and is filled.
  EXPECT_EQ(picture->pixelAt(int(kCard.origin.x) + int(kCardRadius), int(kCard.origin.y) + 1),
            0xFFFFFFFFu);
  // The button's fill, left of its title.
  EXPECT_EQ(picture->pixelAt(int(kCard.origin.x) + 20, int(kCard.origin.y) + 210), argb(kAccent));

  // The Chinese title is drawn in white ink over the background, by the CJK family.
  int ink = 0;
  // Scans the title label's 30 rows and counts pixels that differ from the backdrop, blended glyph
  // edges included. The limit of 300 among 11250 pixels shows that text was drawn without fixing
  // its exact shape.
  for (int y = 100; y < 130; ++y) {
    for (int x = 0; x < 375; ++x) {
      if (picture->pixelAt(x, y) != argb(kBackdrop)) ++ink;
    }
  }
  EXPECT_GT(ink, 300);
  platform::uikit::FontCoverage coverage =
      platform::uikit::fontCoverage(kTitle, UIFont::boldSystemFontOfSize(24));
  EXPECT_EQ(coverage.unknownGlyphs, 0);
  // Without this check an empty list would let the loop below pass without comparing anything.
  ASSERT_FALSE(coverage.families.empty());
  for (const std::string& family : coverage.families) {
    EXPECT_EQ(family, platform::uikit::kDrawingFontFamily);
  }
}

TEST(Snapshot, DrawsBordersOverContentAlphaAndSkipsHiddenViews) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  root->backgroundColor = UIColor::whiteColor();
  auto framed = std::make_shared<UIView>(CGRectMake(10, 10, 50, 50));
  framed->backgroundColor = UIColor::blueColor();
  framed->layer().borderWidth = 4;
  framed->layer().borderColor = UIColor::redColor();
  // Fills the framed view completely, so its blue background must not show at either point sampled
  // in it.
  auto inner = std::make_shared<UIView>(CGRectMake(0, 0, 50, 50));
  inner->backgroundColor = UIColor::greenColor();
  framed->addSubview(inner);  // the border stays on top of subviews
  auto faded = std::make_shared<UIView>(CGRectMake(70, 10, 20, 20));
  faded->backgroundColor = UIColor::blackColor();
  faded->alpha = 0.5;
  auto hidden = std::make_shared<UIView>(CGRectMake(70, 70, 20, 20));
  hidden->backgroundColor = UIColor::blackColor();
  hidden->hidden = true;
  for (const auto& v : {framed, faded, hidden}) root->addSubview(v);

  std::shared_ptr<UIImage> picture = Snapshot::imageOfView(*root, 2);
  ASSERT_EQ(picture->pixelWidth(), 200);
  // Point 11 lies in the left border, which runs from 10 to 14. Coordinates are doubled because
  // the picture has 2 pixels per point.
  EXPECT_EQ(picture->pixelAt(2 * 11, 2 * 30), 0xFFFF0000u);  // border
  EXPECT_EQ(picture->pixelAt(2 * 30, 2 * 30), 0xFF00FF00u);  // subview inside the border
  uint32_t grey = picture->pixelAt(2 * 80, 2 * 20);
  // Black at half opacity over white gives 127.5, so the check allows 2 either way for rounding.
  EXPECT_NEAR(double((grey >> 16) & 0xFF), 128, 2);
  // The centre of the hidden view still shows the root's white.
  EXPECT_EQ(picture->pixelAt(2 * 80, 2 * 80), 0xFFFFFFFFu);
}

// Content beyond the drawn area is skipped, but what spills over a view's bounds into it is not.
TEST(Snapshot, ContentSpillingIntoTheAreaFromAViewOutsideItIsDrawn) {
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(60, 60), /*opaque=*/false, 1);
  CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::redColor());
  UIRectFill(CGRectMake(0, 0, 60, 60));
  std::shared_ptr<UIImage> red = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  root->backgroundColor = UIColor::whiteColor();
  // Bounds 20 to the left of the area; the centred picture reaches 10 points into it.
  auto spilling = std::make_shared<UIImageView>(CGRectMake(-30, 10, 20, 20));
  // The 60-point picture is centred on x = -20, so it spans -50 to 10 and overflows the 20-point
  // view on both sides.
  spilling->contentMode = UIViewContentModeCenter;
  spilling->image = red;
  root->addSubview(spilling);
  auto far = std::make_shared<UILabel>(CGRectMake(5000, 5000, 100, 20));
  far->setText("far away");
  root->addSubview(far);

  std::shared_ptr<UIImage> picture = Snapshot::imageOfView(*root, 1);
  // x = 5 lies inside the overflow, which ends at 10; x = 15 lies past it and stays white.
  EXPECT_EQ(picture->pixelAt(5, 20), 0xFFFF0000u);
  EXPECT_EQ(picture->pixelAt(15, 20), 0xFFFFFFFFu);
}

// Views outside the drawn area skip their background and border; those reaching into it by a
// fraction of a point, or scrolled into it, keep theirs.
TEST(Snapshot, BackgroundsAndBordersReachingIntoTheAreaAreDrawn) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  root->backgroundColor = UIColor::whiteColor();
  // Spans x from -9.5 to 0.5, so it covers half of pixel column 0.
  auto edge = std::make_shared<UIView>(CGRectMake(-9.5, 0, 10, 10));
  edge->backgroundColor = UIColor::blueColor();
  root->addSubview(edge);
  auto list = std::make_shared<UIScrollView>(CGRectMake(0, 50, 100, 50));
  list->contentSize = CGSizeMake(100, 1000);
  auto far = std::make_shared<UIView>(CGRectMake(10, 810, 40, 40));
  far->backgroundColor = UIColor::greenColor();
  far->layer().borderWidth = 4;
  far->layer().borderColor = UIColor::redColor();
  far->layer().cornerRadius = 10;
  list->addSubview(far);
  root->addSubview(list);

  std::shared_ptr<UIImage> before = Snapshot::imageOfView(*root, 1);
  // Unscrolled, the far view would start at 50 + 810 = 860, well below the 100-point picture, so
  // the list area is still white.
  EXPECT_EQ(before->pixelAt(30, 70), 0xFFFFFFFFu);
  // Scrolling by 800 brings the far view to y = 50 + 810 - 800 = 60. Row 61 then falls in its
  // 4-point top border and row 80 in its background, both at x = 30, clear of the rounded corners.
  list->setContentOffset(CGPointMake(0, 800));
  std::shared_ptr<UIImage> picture = Snapshot::imageOfView(*root, 1);
  EXPECT_NE(picture->pixelAt(0, 5), 0xFFFFFFFFu);    // half covered: blended, not skipped
  EXPECT_EQ(picture->pixelAt(30, 61), 0xFFFF0000u);  // border
  EXPECT_EQ(picture->pixelAt(30, 80), 0xFF00FF00u);  // background
}

// Pixels of the placeholder's grey name ink (equal channels, darker than the outline) in a box.
int nameInk(const UIImage& picture, int x0, int y0, int x1, int y1) {
  // The box is half open: x1 and y1 are not counted. Coloured text fails the equal-channel test,
  // so a red label adds nothing.
  int ink = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      uint32_t p = picture.pixelAt(x, y);
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r == g && g == b && r < 140) ++ink;
    }
  }
  return ink;
}

// A missing picture shows its name where nothing covers it; behind a label (or another view's
// content), also inside a faded view, only its outline is drawn.
TEST(Snapshot, APlaceholderBehindContentDrawsItsOutlineOnly) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 300, 60));
  root->backgroundColor = UIColor::whiteColor();
  auto faded = std::make_shared<UIView>(CGRectMake(200, 0, 100, 60));
  faded->alpha = 0.8;
  root->addSubview(faded);
  // Column 0 has a bare placeholder, column 1 one behind a label, and column 2 the same pair
  // inside the faded view.
  for (int column = 0; column < 3; ++column) {
    UIView& parent = column == 2 ? *faded : *root;
    // The faded view already starts at x = 200, so its children start at 0 to land in the third
    // column.
    const CGRect area = CGRectMake(column == 2 ? 0 : 100 * column, 0, 100, 60);
    auto picture = std::make_shared<UIImageView>(area);
    picture->image = UIImage::placeholderNamed("bubble_bg");
    parent.addSubview(picture);
    if (column == 0) continue;
    auto label = std::make_shared<UILabel>(area);
    label->setText("hello there");
    label->textColor = UIColor::redColor();
    label->textAlignment = NSTextAlignmentCenter;
    parent.addSubview(label);
  }

  std::shared_ptr<UIImage> picture = Snapshot::imageOfView(*root, 2);
  // At scale 2 a column is 200 pixels wide. The boxes stay 8 pixels inside its edges, so the
  // outline is not counted as name ink.
  EXPECT_GT(nameInk(*picture, 8, 8, 192, 112), 40);  // uncovered: its name
  EXPECT_EQ(nameInk(*picture, 208, 8, 392, 112), 0);
  EXPECT_EQ(nameInk(*picture, 408, 8, 592, 112), 0);
  // The outlines are there all the same, and so is the labels' text.
  EXPECT_EQ(picture->pixelAt(200, 60), picture->pixelAt(0, 60));
  // Two equal pixels could both be blank, so this one must also differ from the white background.
  EXPECT_NE(picture->pixelAt(200, 60), 0xFFFFFFFFu);
  int red = 0;
  // Walks row 60, halfway down the 120-pixel picture, across the second column. Strong red with
  // little blue picks out label ink and rejects white and the greys of the outline.
  for (int x = 200; x < 400; ++x)
    red += (picture->pixelAt(x, 60) >> 16 & 0xFF) > 200 && (picture->pixelAt(x, 60) & 0xFF) < 100;
  EXPECT_GT(red, 5);
}

// The text layout's warnings (pango logs them through GLib's writer, which a process sets once).
std::atomic<int> g_layoutWarnings{0};

// Counts messages whose domain is Pango and whose level is warning or critical, then passes them
// to GLib's default writer so they are still logged.
GLogWriterOutput countLayoutWarnings(GLogLevelFlags level, const GLogField* fields, gsize count,
                                     gpointer) {
  for (gsize i = 0; i < count; ++i) {
    // GLib marks a null-terminated string value with a negative length; checking that first keeps
    // `strcmp` off binary fields.
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0 &&
        std::strcmp(static_cast<const char*>(fields[i].value), "Pango") == 0 &&
        (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) != 0) {
      ++g_layoutWarnings;
    }
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

// Received text may hold bytes that are not UTF-8: each is drawn as U+FFFD, at the width and in
// the pixels of that character, and the text layout is never handed the bytes (it warns).
TEST(Snapshot, InvalidUtf8IsDrawnAsReplacementCharacters) {
  // Guards against a second installation when the test is repeated in one process, which GLib
  // treats as an error.
  static std::once_flag installed;
  std::call_once(installed, [] { g_log_set_writer_func(countLayoutWarnings, nullptr, nullptr); });
  // The counter is never reset, so the test compares it with its starting value.
  const int warningsBefore = g_layoutWarnings.load();
  struct Case {
    const char* what;
    std::string received;
    std::string shown;
  };
  // The replacement is per byte, not per broken sequence: the two bytes left of a cut character
  // give two U+FFFD, and the three bytes of a surrogate give three. The first literal is split
  // because "\x80b" would be read as one longer hex escape.
  const Case cases[] = {
      {"a lone continuation byte", "a\x80" "b", "a\uFFFDb"},
      {"a character cut at the end", "你好\xE4\xB8", "你好\uFFFD\uFFFD"},
      {"an overlong slash", "x\xC0\xAFy", "x\uFFFD\uFFFDy"},
      {"a surrogate", "\xED\xA0\x80z", "\uFFFD\uFFFD\uFFFDz"},
  };
  // Builds a fresh label for each text, so the two results being compared share no state, and
  // returns both the measured size and the picture.
  const auto drawn = [](const std::string& text) {
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 120, 30));
    label->backgroundColor = UIColor::whiteColor();
    label->setText(text);
    return std::make_pair(label->sizeThatFits(CGSizeMake(120, 30)),
                          Snapshot::imageOfView(*label, 2));
  };
  for (const Case& c : cases) {
    // Adds the case's description to a failure message, since the loop runs the same checks for
    // each entry.
    SCOPED_TRACE(c.what);
    const auto [receivedSize, received] = drawn(c.received);
    const auto [shownSize, shown] = drawn(c.shown);
    EXPECT_EQ(receivedSize, shownSize);
    // Stops here if the widths differ, because the pixel loop uses the expected picture's
    // dimensions for both.
    ASSERT_EQ(received->pixelWidth(), shown->pixelWidth());
    int differing = 0;
    for (int64_t y = 0; y < shown->pixelHeight(); ++y) {
      for (int64_t x = 0; x < shown->pixelWidth(); ++x) {
        // The comparison adds 1 for a mismatch and 0 otherwise, so a failure reports how many
        // pixels differ.
        differing += received->pixelAt(x, y) != shown->pixelAt(x, y);
      }
    }
    EXPECT_EQ(differing, 0);
  }
  // Covers both the measuring and the drawing of the cases above.
  EXPECT_EQ(g_layoutWarnings.load() - warningsBefore, 0);
}

}  // namespace
