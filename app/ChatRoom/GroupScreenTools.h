#pragma once

#include <functional>
#include <memory>
#include <string>

class ECError;
class ProgressHUD;
class UIBarButtonItem;
class UIView;
class UIViewController;

// Small pieces the group, notice and settings screens share: their overlays, their back item and
// the replacement of the navigation stack by a chat. Main thread only.
namespace GroupScreenTools {

// The top offset of forms laid out under the navigation bar.
inline constexpr double kTopOffset = 64;

// A waiting overlay on `view` with `text`, removed from its superview when hidden.
std::shared_ptr<ProgressHUD> showWaiting(UIView& view, const std::string& text);
// Hides every overlay on `view`.
void hideAllOverlays(UIView& view, bool animated);
// A text-only overlay on `view` that hides itself after `seconds`; the text is its main label,
// or its detail label (smaller, several lines) when `asDetail`.
void showToast(UIView& view, const std::string& text, bool asDetail, double seconds = 2);
// The toast of an engine failure: "errorCode:%d%@" as ErrorCodeText writes it.
void showErrorToast(UIView& view, const ECError& error, bool asDetail);
// The "title_bar_back" item drawn in its own colours, calling `action`.
std::shared_ptr<UIBarButtonItem> backItem(std::function<void()> action);
// The stack of `screen`'s navigation controller becomes its first screen followed by the chat of
// `sessionId`; false without a navigation controller.
bool openChatOverFirstScreen(UIViewController& screen, const std::string& sessionId,
                             bool animated = true);

}  // namespace GroupScreenTools
