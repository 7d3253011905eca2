/*
 * Runs a page's two requests, opening a screen and showing a toast, first without a host, then
 * with one, then after the host is destroyed. Host records what reaches it, and Page gives the
 * test a way to call the base's forwarding methods. Requests must arrive while the host lives and
 * do nothing otherwise.
 */
#include "app/ChatRoom/SlideSwitchSubviewDelegate.h"

#include <gtest/gtest.h>

namespace {

class Host : public SlideSwitchSubviewDelegate {
 public:
  void pushViewController(const std::shared_ptr<UIViewController>& controller,
                          bool /*animated*/) override {
    pushed.push_back(controller);
  }
  void showToast(const std::string& text) override { toasts.push_back(text); }
  std::vector<std::shared_ptr<UIViewController>> pushed;
  std::vector<std::string> toasts;
};

class Page : public ChatHomePage {
 public:
  void open(const std::shared_ptr<UIViewController>& screen) { pushThroughHost(screen, true); }
  void say(const std::string& text) { toastThroughHost(text); }
};

TEST(ChatHomePage, OpensThroughItsHostOnly) {
  EXPECT_EQ(ChatHomeLayout::navigationBarBottom(), 64);
  auto page = std::make_shared<Page>();
  auto screen = std::make_shared<UIViewController>();
  page->open(screen);  // no host: nothing, no crash
  page->say("暂无");

  auto host = std::make_shared<Host>();
  page->mainView = host;
  page->open(screen);
  page->say("已删除");
  EXPECT_EQ(host->pushed, std::vector<std::shared_ptr<UIViewController>>{screen});
  EXPECT_EQ(host->toasts, std::vector<std::string>{"已删除"});

  // The host is not kept alive by its page.
  std::weak_ptr<Host> gone = host;
  host.reset();
  EXPECT_TRUE(gone.expired());
  // mainView was set and its host is destroyed by now, unlike the first call, where it had never
  // been set.
  page->open(screen);
}

}  // namespace
