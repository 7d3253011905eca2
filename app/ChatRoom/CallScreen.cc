/*
 * Climbs from the presenter to its outermost container, closes a finished call's screen shown
 * there, then presents the new one.
 */
#include "app/ChatRoom/CallScreen.h"

#include "platform/uikit/UIViewController.h"

bool CallScreen::present(UIViewController& presenter,
                         const std::shared_ptr<UIViewController>& screen) {
  if (!screen) return false;
  // A screen presents from its rootmost container, which holds what is presented.
  UIViewController* host = &presenter;
  while (std::shared_ptr<UIViewController> parent = host->parentViewController()) {
    host = parent.get();
  }
  if (std::shared_ptr<UIViewController> shown = host->presentedViewController()) {
    auto* call = dynamic_cast<CallScreen*>(shown.get());
    if (call && call->callOver()) call->closeNow();
  }
  presenter.presentViewController(screen, /*animated=*/true);
  // Success is read back from the screen itself: it has a presenter only once it was really
  // presented.
  return screen->presentingViewController() != nullptr;
}
