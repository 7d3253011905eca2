/*
 * Stateless helpers that keep nothing between calls: what they build belongs to the caller or to
 * the view it is added to. Notices and the busy state are overlays put on a given view, which
 * hideBusy takes off again. List screens combine the header, the empty panel and rowCell, whose
 * frames are laid out for a width of 320 points. A drop-down menu takes two steps,
 * makeDropDownMenu to build it and showDropDownMenu to attach it to the window, and the caller
 * removes it.
 */
#include "app/ChatRoom/RoomScreenTools.h"

#include <algorithm>

#include "app/ChatRoom/ErrorCodeText.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace RoomScreenTools {

namespace {
constexpr int64_t kMenuListTag = 50;
constexpr double kMenuEntryHeight = 40;
constexpr double kConferenceNoticeMargin = 30;
constexpr double kConferenceNoticeSeconds = 1;
}  // namespace

// Looked up afresh on each call, so a caller doesn't hold on to the manager of an earlier device;
// the result has to be tested for null.
std::shared_ptr<ECMeetingManager> meetingManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->meetingManager : nullptr;
}

std::shared_ptr<ECVoIPManager> voipManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->VoIPManager : nullptr;
}

std::shared_ptr<UIAlertView> showAlert(const std::string& title, const std::string& message,
                                       std::weak_ptr<UIAlertViewDelegate> delegate,
                                       std::optional<std::string> cancelButton,
                                       std::vector<std::string> otherButtons, int64_t tag) {
  auto alert = std::make_shared<UIAlertView>(title, message, std::move(delegate),
                                             std::move(cancelButton), std::move(otherButtons));
  // Set before the alert appears, so a delegate serving several alerts can tell by the tag which
  // one it hears from.
  alert->tag = tag;
  alert->show();
  return alert;
}

void showBusy(UIView& view) { GroupScreenTools::showWaiting(view, kWaiting); }

// Takes a shared pointer so that an answer callback can pass the result of weak_ptr::lock()
// directly, as the creation form does.
void hideBusy(const std::shared_ptr<UIView>& view) {
  if (view) ProgressHUD::hideHUDForView(*view, true);
}

void showToast(UIView& view, const std::string& text) {
  GroupScreenTools::showToast(view, text, /*asDetail=*/false);
}

void showConferenceNotice(UIView& view, const std::string& text, bool staying) {
  std::shared_ptr<ProgressHUD> hud = ProgressHUD::showHUDAddedTo(view, true);
  hud->mode = ProgressHUDModeText;
  hud->labelText = text;
  hud->margin = kConferenceNoticeMargin;
  // Without this a hidden overlay would remain among the subviews of `view`, one more for each
  // notice.
  hud->removeFromSuperViewOnHide = true;
  // A staying notice has no timer, so the caller has to hide it.
  if (!staying) hud->hide(true, kConferenceNoticeSeconds);
}

void showErrorToast(UIView& view, const ECError& error) {
  showToast(view, ErrorCodeText::of(error));
}

double topOffset() {
  // Compared as a number because text order would put "10.3" before "7".
  const double version = platform::Text::doubleValue(UIDevice::currentDevice()->systemVersion);
  return version >= 7 ? 64 : 0;
}

std::string lastCharacters(const std::string& text, size_t count) {
  std::u16string units = platform::Text::utf16(text);
  // Also protects the subtraction below: with fewer units than `count` the unsigned difference
  // would wrap. With a count of 4, "12345678" gives "5678" and "1234" comes back whole.
  if (units.size() <= count) return text;
  return platform::Text::utf8(std::u16string_view(units).substr(units.size() - count));
}

// Works out the text the edit would leave and measures that. With a limit of 8, inserting "8" at
// location 7 of "1234567" leaves 8 units and is taken; one more digit would leave 9 and is
// refused.
bool acceptsEdit(const std::string& text, uint64_t location, uint64_t length,
                 const std::string& replacement, size_t maxUnits) {
  // Comes before any counting, so a backspace works even in a text that is already over the limit.
  // The replacement isn't looked at: putting "xy" in place of one unit is taken at the limit too.
  if (length == 1) return true;
  std::u16string units = platform::Text::utf16(text);
  // A location past the end would make replace throw; one exactly at the end is a normal append.
  if (location > units.size()) return false;
  // Cuts the range to the text: 5 units, location 3 and length 10 replace 2 units. Subtracting
  // can't wrap after the check above, whereas location + length could.
  const size_t replaced = std::min<size_t>(length, units.size() - location);
  units.replace(location, replaced, platform::Text::utf16(replacement));
  return units.size() <= maxUnits;
}

void addListHeader(UIView& view, const std::string& text) {
  auto strip = std::make_shared<UIImageView>(CGRectMake(0, 0, 320, 29));
  strip->image = UIImage::imageNamed("point_bg.png");
  view.addSubview(strip);
  // Added after the strip and with a clear background, so the text is drawn over the picture.
  auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 320, 29));
  label->setText(text);
  label->font = UIFont::systemFontOfSize(13);
  label->textColor = UIColor::whiteColor();
  label->backgroundColor = UIColor::clearColor();
  label->textAlignment = NSTextAlignmentCenter;
  view.addSubview(label);
}

std::shared_ptr<UIView> makeEmptyPanel(const std::string& text, const std::string& buttonTitle,
                                       std::function<void()> action) {
  // Starts at 29, the height of the strip made by addListHeader, so the two meet without a gap.
  auto panel = std::make_shared<UIView>(CGRectMake(0, 29, 320, 480));
  auto label = std::make_shared<UILabel>(CGRectMake(0, 30, 320, 25));
  label->setText(text);
  label->font = UIFont::systemFontOfSize(15);
  label->textAlignment = NSTextAlignmentCenter;
  label->textColor = UIColor(150 / 255.0, 150 / 255.0, 150 / 255.0, 1);
  panel->addSubview(label);
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(82, 70, 136, 38));
  button->setTitle(buttonTitle, UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->setBackgroundImage(UIImage::imageNamed("button03_off.png"), UIControlStateNormal);
  button->setBackgroundImage(UIImage::imageNamed("button03_on.png"), UIControlStateHighlighted);
  // The button keeps `action` for as long as the panel lives. A screen that holds the panel should
  // capture itself weakly in it.
  button->addTarget(std::move(action), UIControlEventTouchUpInside);
  panel->addSubview(button);
  return panel;
}

void showListOrPanel(UIView& table, UIView& panel, bool any) {
  // Both views stay in the hierarchy and keep their state; UIKit sends no touches to a view with
  // zero alpha, so the hidden one can't be tapped.
  table.alpha = any ? 1 : 0;
  panel.alpha = any ? 0 : 1;
}

std::shared_ptr<UITableViewCell> rowCell(UITableView& table, const std::string& identifier,
                                         bool& made) {
  std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCellWithIdentifier(identifier);
  // A reused row still carries the subviews of its earlier use, so the caller should add its own
  // only when `made` is true and otherwise just refill them.
  made = !cell;
  if (cell) return cell;
  cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, identifier);
  cell->accessoryType = UITableViewCellAccessoryNone;
  // Copied before the loop, since each removal changes the content view's own list.
  const std::vector<std::shared_ptr<UIView>> old = cell->contentView()->subviews();
  for (const auto& subview : old) subview->removeFromSuperview();
  return cell;
}

std::shared_ptr<UIImageView> addPicture(UIView& parent, const std::string& name, double centreX,
                                        double centreY, int64_t tag) {
  auto picture = std::make_shared<UIImageView>(UIImage::imageNamed(name));
  picture->setCenter(CGPointMake(centreX, centreY));
  picture->tag = tag;
  parent.addSubview(picture);
  return picture;
}

std::shared_ptr<UIView> makeDropDownMenu(const std::vector<std::string>& entries,
                                         std::function<void(UIButton& entry)> chosen,
                                         std::function<void()> clear) {
  auto menu = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
  menu->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(std::move(clear)));
  auto list =
      std::make_shared<UIView>(CGRectMake(160, 64, 150, kMenuEntryHeight * double(entries.size())));
  list->tag = kMenuListTag;
  list->backgroundColor = UIColor::blackColor();
  menu->addSubview(list);
  for (size_t i = 0; i < entries.size(); ++i) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, kMenuEntryHeight * double(i), 150, kMenuEntryHeight));
    button->setTitle(entries[i], UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->tag = int64_t(i);
    // Each button gets its own copy of `chosen`, which has to outlive this call. The cast holds
    // because the sender is the button the closure was added to.
    button->addTarget([chosen](UIControl& sender) { chosen(static_cast<UIButton&>(sender)); },
                      UIControlEventTouchUpInside);
    list->addSubview(button);
  }
  return menu;
}

void showDropDownMenu(UIViewController& screen, const std::shared_ptr<UIView>& menu) {
  // A second call while the menu is up does nothing, so a screen may call this on each tap of its
  // menu button.
  if (!menu || menu->superview()) return;
  // A screen that isn't in a window shows nothing. Since the menu hangs on the window and not on
  // the screen's view, it covers the navigation bar too, and popping the screen doesn't take it
  // away.
  if (UIWindow* window = screen.view()->window()) window->addSubview(menu);
}

}  // namespace RoomScreenTools
