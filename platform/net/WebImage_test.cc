/*
 * Runs the picture loading end to end: a local HTTP server hands out small pictures, an ImageCache
 * in a temporary home fetches them, and the test pumps the main run loop until the result shows.
 * The two pictures differ in width, 2 and 1 pixels, which tells the tests which one arrived. Where
 * the view is expected to stay unchanged, a test waits for the data to reach the memory cache
 * instead, then runs one more pass for callbacks still queued.
 */
#include "platform/net/WebImage.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/ImageCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "testing/appserver/ServerThread.h"

namespace {

// An upper limit for a failing test; a wait ends as soon as its condition holds.
constexpr auto kWait = std::chrono::seconds(20);

// A 2 x 1 and a 1 x 1 PNG picture.
const std::string kWidePng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x01\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\x00\x04\xff\x01\x07\x00\x01\xff\xe2\x23\x9e\x59\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60"
    "\x82",
    70);
// The length is given because the data contains zero bytes, and a string built from the bare
// literal would end at the first one. It must be changed together with the bytes.
const std::string kSmallPng("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\xf8\xcf\x00\x00\x02\x02\x01\x00\x7b\x09\x81\x78\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 69);

// Member order matters: members are destroyed in reverse, so the cache goes before the home
// directory that holds its files, and the server thread goes before the server it runs.
class WebImageTest : public ::testing::Test {
 protected:
  WebImageTest() {
    server.Get("/pictures/(.*)", [](const httplib::Request& request, httplib::Response& response) {
      std::string name = request.matches[1];
      if (name == "wide.png") response.set_content(kWidePng, "image/png");
      if (name == "small.png") response.set_content(kSmallPng, "image/png");
      // Delivered successfully and labelled as a PNG, so the failure comes from decoding and not
      // from the download.
      if (name == "broken.png") response.set_content("not a picture", "image/png");
    });
    // Started after the route is registered, so the handler table is not changed while the server
    // is running.
    thread = std::make_unique<testbed::ServerThread>(server);
  }
  // The destructor body runs before the members are destroyed, so callbacks still queued are
  // dropped while the cache and the server exist.
  ~WebImageTest() override { platform::RunLoop::main().resetForTest(); }

  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(thread->port()) + "/pictures/" + name;
  }
  bool pumpUntil(const std::function<bool()>& predicate) {
    return platform::RunLoop::main().runUntil(predicate, kWait);
  }

  platform::test::ScopedTemporaryHome home;
  httplib::Server server;
  std::unique_ptr<testbed::ServerThread> thread;
  platform::ImageCache cache{std::filesystem::path(home.path()) / "images"};
  // Tests compare this pointer, so "still the placeholder" means the very same object.
  std::shared_ptr<UIImage> placeholder = UIImage::placeholderNamed("morentupian", {});
};

TEST_F(WebImageTest, PlaceholderFirstThenThePicture) {
  auto view = std::make_shared<UIImageView>();
  platform::setImageWithURL(view, url("wide.png"), placeholder, cache);
  EXPECT_EQ(view->image, placeholder);
  ASSERT_TRUE(pumpUntil([&] { return view->image != placeholder; }));
  EXPECT_EQ(view->image->pixelWidth(), 2);
}

TEST_F(WebImageTest, NewestRequestForAViewWins) {
  auto view = std::make_shared<UIImageView>();
  platform::setImageWithURL(view, url("wide.png"), placeholder, cache);
  platform::setImageWithURL(view, url("small.png"), placeholder, cache);
  // Waits for both downloads, whichever finishes first, so the older picture has had its chance to
  // show wrongly.
  ASSERT_TRUE(pumpUntil([&] {
    return cache.imageFromMemoryCacheForKey(url("wide.png")) &&
           cache.imageFromMemoryCacheForKey(url("small.png")) && view->image != placeholder;
  }));
  platform::RunLoop::main().runOnce();
  EXPECT_EQ(view->image->pixelWidth(), 1);
}

// One view gets data that is no picture, the other no address at all. The first needs a wait on
// the cache, which keeps the raw bytes even though they cannot be decoded.
TEST_F(WebImageTest, UnreadablePictureOrAddressKeepsThePlaceholder) {
  auto broken = std::make_shared<UIImageView>();
  auto invalid = std::make_shared<UIImageView>();
  platform::setImageWithURL(broken, url("broken.png"), placeholder, cache);
  platform::setImageWithURL(invalid, std::nullopt, placeholder, cache);
  ASSERT_TRUE(pumpUntil([&] { return cache.imageFromMemoryCacheForKey(url("broken.png")) != nullptr; }));
  platform::RunLoop::main().runOnce();
  EXPECT_EQ(broken->image, placeholder);
  EXPECT_EQ(invalid->image, placeholder);
}

// The placeholder is checked before the run loop is pumped, so it must be set within the call
// itself.
TEST_F(WebImageTest, ButtonBackgroundForOneState) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  auto head = UIImage::placeholderNamed("morentouxiang", {});
  platform::setBackgroundImageWithURL(button, url("small.png"), UIControlStateNormal, head, cache);
  EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal), head);
  ASSERT_TRUE(pumpUntil([&] { return button->backgroundImageForState(UIControlStateNormal) != head; }));
  EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal)->pixelWidth(), 1);
}

// A reused row's button filled again for a host without a picture: the earlier host's picture,
// arriving later, must not show.
TEST_F(WebImageTest, NoAddressDropsTheEarlierLoadOfTheSameTarget) {
  auto head = UIImage::placeholderNamed("morentouxiang", {});
  // A missing address and an empty one must act alike, so both go through the same steps, with a
  // fresh button and view each time.
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    auto view = std::make_shared<UIImageView>();
    platform::setBackgroundImageWithURL(button, url("small.png"), UIControlStateNormal, head,
                                        cache);
    platform::setImageWithURL(view, url("small.png"), head, cache);
    // The second call has its own placeholder, different from head, so the checks below tell its
    // result from both the first placeholder and the loaded picture.
    platform::setBackgroundImageWithURL(button, none, UIControlStateNormal, placeholder, cache);
    platform::setImageWithURL(view, none, placeholder, cache);
    // The dropped load still fills the cache, which shows that the picture did arrive and was
    // ignored.
    ASSERT_TRUE(
        pumpUntil([&] { return cache.imageFromMemoryCacheForKey(url("small.png")) != nullptr; }));
    platform::RunLoop::main().runOnce();
    EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal), placeholder);
    EXPECT_EQ(view->image, placeholder);
  }
}

TEST_F(WebImageTest, ViewGoneBeforeThePictureIsLeftAlone) {
  auto view = std::make_shared<UIImageView>();
  platform::setImageWithURL(view, url("wide.png"), placeholder, cache);
  // Releases the test's own reference, which leaves the pending callback with a weak pointer that
  // no longer locks. There is nothing to compare afterwards; the test passes if the late callback
  // runs without touching the view.
  view.reset();
  ASSERT_TRUE(pumpUntil([&] { return cache.imageFromMemoryCacheForKey(url("wide.png")) != nullptr; }));
  platform::RunLoop::main().runOnce();
}

}  // namespace
