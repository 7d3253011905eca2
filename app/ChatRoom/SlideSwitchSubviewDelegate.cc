/*
 * Forwards a home page's pushes and toasts to its weakly held host, dropping them when there is
 * none, and keeps one navigation bar bottom shared by the whole program.
 */
#include "app/ChatRoom/SlideSwitchSubviewDelegate.h"

void ChatHomePage::pushThroughHost(const std::shared_ptr<UIViewController>& controller,
                                   bool animated) {
  if (auto host = mainView.lock()) host->pushViewController(controller, animated);
}

void ChatHomePage::toastThroughHost(const std::string& text) {
  if (auto host = mainView.lock()) host->showToast(text);
}

namespace ChatHomeLayout {
namespace {
double bottom = 64;
}

double navigationBarBottom() { return bottom; }
void setNavigationBarBottom(double points) { bottom = points; }

}  // namespace ChatHomeLayout
