/*
 * Runs the picture cache against a local HTTP server that counts requests, so a test can tell a
 * download from a memory or disk hit. The fixture gives each test its own folder, server and
 * application home, and load() makes the asynchronous call a blocking one by pumping the main run
 * loop. The tests then compare the counter, the files and the returned bytes.
 */
#include "platform/net/ImageCache.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "testing/appserver/ServerThread.h"

namespace {

using platform::ImageCache;

constexpr auto kImageCacheWait = std::chrono::seconds(20);

class ImageCacheTest : public ::testing::Test {
 protected:
  ImageCacheTest() {
    server.Get("/pictures/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
      // Counted before the 404 branch, so failed requests count too.
      ++downloads;
      if (request.matches[1] == "missing.png") {
        response.status = 404;
        return;
      }
      response.set_content("PNG:" + std::string(request.matches[1]), "image/png");
    });
    thread = std::make_unique<testbed::ServerThread>(server);
    // Process id and test name keep parallel runs apart; a folder left by an earlier run is
    // removed before use.
    folder = std::filesystem::temp_directory_path() /
             ("image-cache-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
  }
  ~ImageCacheTest() override {
    platform::RunLoop::main().resetForTest();
    std::filesystem::remove_all(folder);
  }

  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(thread->port()) + "/pictures/" + name;
  }

  // Loads `address` and pumps the main loop until the completion ran.
  std::shared_ptr<const std::string> load(ImageCache& cache, const std::string& address) {
    bool done = false;
    std::shared_ptr<const std::string> result;
    cache.loadImageWithURL(address, [&](std::shared_ptr<const std::string> data) {
      done = true;
      result = std::move(data);
    });
    EXPECT_FALSE(done);  // never inside the call
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, kImageCacheWait));
    return result;
  }

  platform::test::ScopedTemporaryHome home;  // downloads go through its tmp folder
  httplib::Server server;
  // Atomic because the handler runs on the server's threads while the test reads the count.
  std::atomic<int> downloads{0};
  // Declared after `server`, so it is destroyed first, while the server it refers to still exists.
  std::unique_ptr<testbed::ServerThread> thread;
  std::filesystem::path folder;
};

TEST_F(ImageCacheTest, DownloadsOnceThenServesFromMemoryAndDisk) {
  ImageCache cache(folder);
  auto first = load(cache, url("a.png"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, "PNG:a.png");
  EXPECT_TRUE(std::filesystem::exists(cache.defaultCachePathForKey(url("a.png"))));
  EXPECT_EQ(*load(cache, url("a.png")), "PNG:a.png");
  cache.clearMemory();
  EXPECT_EQ(cache.imageFromMemoryCacheForKey(url("a.png")), nullptr);
  // Memory is empty here, so the bytes come from the file, and the load fills memory again.
  EXPECT_EQ(*load(cache, url("a.png")), "PNG:a.png");
  // A new cache on the same folder finds the stored picture too.
  ImageCache again(folder);
  EXPECT_EQ(*load(again, url("a.png")), "PNG:a.png");
  EXPECT_EQ(downloads, 1);
}

TEST_F(ImageCacheTest, ConcurrentLoadsShareOneDownload) {
  ImageCache cache(folder);
  int done = 0;
  for (int i = 0; i < 3; ++i) {
    // The first call starts the load and the next two join its list, since the completions wait
    // for the loop pumped below. A failed ASSERT leaves the lambda before ++done, and the wait
    // then times out.
    cache.loadImageWithURL(url("b.png"), [&](std::shared_ptr<const std::string> data) {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(*data, "PNG:b.png");
      ++done;
    });
  }
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done == 3; }, kImageCacheWait));
  EXPECT_EQ(downloads, 1);
}

TEST_F(ImageCacheTest, FailedDownloadStoresNothing) {
  ImageCache cache(folder);
  EXPECT_EQ(load(cache, url("missing.png")), nullptr);
  EXPECT_FALSE(std::filesystem::exists(cache.defaultCachePathForKey(url("missing.png"))));
  EXPECT_EQ(load(cache, url("missing.png")), nullptr);
  EXPECT_EQ(downloads, 2);  // a failure is not remembered
}

TEST_F(ImageCacheTest, CleanDiskRemovesOnlyExpiredPictures) {
  ImageCache cache(folder);
  ASSERT_NE(load(cache, url("old.png")), nullptr);
  ASSERT_NE(load(cache, url("new.png")), nullptr);
  auto old = cache.defaultCachePathForKey(url("old.png"));
  auto fresh = cache.defaultCachePathForKey(url("new.png"));
  auto now = std::filesystem::file_time_type::clock::now();
  // One minute on either side of the age limit: the first file is removed and the second kept,
  // provided the clean-up computes its cutoff within a minute of `now`.
  std::filesystem::last_write_time(old, now - ImageCache::kMaxCacheAge - std::chrono::minutes(1));
  std::filesystem::last_write_time(fresh, now - ImageCache::kMaxCacheAge + std::chrono::minutes(1));
  bool cleaned = false;
  cache.cleanDisk([&] { cleaned = true; });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return cleaned; }, kImageCacheWait));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  // The memory cache is left alone.
  EXPECT_NE(cache.imageFromMemoryCacheForKey(url("old.png")), nullptr);
}

}  // namespace
