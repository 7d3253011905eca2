#pragma once

#include <functional>
#include <memory>
#include <string>

class ECError;
class ProgressHUD;
class UIBarButtonItem;
class UILabel;
class UITableView;
class UITableViewCell;
class UITableViewDataSource;
class UITableViewDelegate;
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

// A plain table filling `screen`'s view (flexible width and height), with an empty footer, an
// empty background view and a white background, added to the view.
std::shared_ptr<UITableView> addMemberTable(UIViewController& screen,
                                            std::weak_ptr<UITableViewDataSource> dataSource,
                                            std::weak_ptr<UITableViewDelegate> delegate);
// A row's name label at (70, 10), `nameWidth` by 25, and under it the number label as wide and
// 15 high in grey 13-point text, both of flexible width, added to the cell's content.
void addNameAndNumberLabels(UITableViewCell& cell, double nameWidth,
                            std::shared_ptr<UILabel>& nameLabel,
                            std::shared_ptr<UILabel>& numberLabel);

}  // namespace GroupScreenTools
