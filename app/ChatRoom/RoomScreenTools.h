#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ECError;
class ECMeetingManager;
class ECVoIPManager;
class UIAlertView;
class UIAlertViewDelegate;
class UIButton;
class UIImageView;
class UITableView;
class UITableViewCell;
class UIView;
class UIViewController;

// Small pieces the voice room and intercom screens share: their alerts, overlays, titles and the
// drop-down menu over the window. Main thread only.
namespace RoomScreenTools {

inline constexpr const char* kWaiting = "请稍后...";

// The engine's meeting and call managers; null while there is none.
std::shared_ptr<ECMeetingManager> meetingManager();
std::shared_ptr<ECVoIPManager> voipManager();

// An alert with `tag`, shown at once; `delegate` hears its buttons.
std::shared_ptr<UIAlertView> showAlert(const std::string& title, const std::string& message,
                                       std::weak_ptr<UIAlertViewDelegate> delegate,
                                       std::optional<std::string> cancelButton,
                                       std::vector<std::string> otherButtons = {}, int64_t tag = 0);
// The busy overlay "请稍后..." on `view`, removed from it when hidden.
void showBusy(UIView& view);
// Hides the newest overlay on `view`; nothing when the view is gone.
void hideBusy(const std::shared_ptr<UIView>& view);
// The text notice of the room screens: `text` in a text-only overlay, margin 10, for 2 seconds.
void showToast(UIView& view, const std::string& text);
// The video conference screens' notice: `text` in a text-only overlay with margin 30, hiding
// itself after a second unless `staying`.
void showConferenceNotice(UIView& view, const std::string& text, bool staying = false);
// The text notice of an engine failure ("errorCode:%d%@").
void showErrorToast(UIView& view, const ECError& error);
// 64 under the navigation bar from system version 7 on, else 0.
double topOffset();
// The last `count` characters of `text` when it has more than `count`, else the whole text.
std::string lastCharacters(const std::string& text, size_t count);

// The length rule of the room forms: an edit replacing exactly one unit (a backspace) is taken;
// any other when the text it leaves has at most `maxUnits` UTF-16 units.
bool acceptsEdit(const std::string& text, uint64_t location, uint64_t length,
                 const std::string& replacement, size_t maxUnits);

// The lists' header: the "point_bg.png" strip at the top of `view` with `text` centred on it.
void addListHeader(UIView& view, const std::string& text);
// The lists' empty panel under the header: `text` in grey and a red button titled
// `buttonTitle` calling `action`.
std::shared_ptr<UIView> makeEmptyPanel(const std::string& text, const std::string& buttonTitle,
                                       std::function<void()> action);
// Shows the table when `any`, else the empty panel (by their opacity).
void showListOrPanel(UIView& table, UIView& panel, bool any);
// A row of `identifier` from `table`, or a new value-1 row without accessory whose content is
// emptied; `made` tells which.
std::shared_ptr<UITableViewCell> rowCell(UITableView& table, const std::string& identifier,
                                         bool& made);
// The picture `name` at its own size centred on `centre`, with `tag`, added to `parent`.
std::shared_ptr<UIImageView> addPicture(UIView& parent, const std::string& name, double centreX,
                                        double centreY, int64_t tag = 0);

// A drop-down menu over the window of `screen`'s view: a transparent view over the main screen's
// bounds (a tap on it calls `clear`) holding a black list (tag 50) at (160, 64) of one 40-point
// white-titled button per entry, tagged with its index, calling `chosen` on touch up inside.
std::shared_ptr<UIView> makeDropDownMenu(const std::vector<std::string>& entries,
                                         std::function<void(UIButton& entry)> chosen,
                                         std::function<void()> clear);
// Adds `menu` to the window of `screen`'s view unless it has a parent.
void showDropDownMenu(UIViewController& screen, const std::shared_ptr<UIView>& menu);

}  // namespace RoomScreenTools
