#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIKeyboard.h"

class UIButton;
class UIImageView;
class UILabel;
class UITextField;
class UIView;

// The pieces the account screens (phone login, registration, personal details) share: the blue
// background, the back button, the white title, the white card with its bordered rows, the
// "+86" area label, separators, and the line with the card's bottom button. Every size is in
// points of a 375-point-wide screen, scaled by the screen width / 375. Main thread only.
namespace AccountForm {

inline const UIColor kAccent(0.29, 0.76, 0.98, 1);
inline const UIColor kRowBorder(0.75, 0.76, 0.76, 1);
inline const UIColor kGreyText(0.54, 0.55, 0.55, 1);
inline constexpr double kCardWidth = 328;
inline constexpr double kCardHeight = 270;
inline constexpr double kCardCornerRadius = 6;
inline constexpr double kRowInset = 12;
inline constexpr double kRowHeight = 50;
inline constexpr double kRowGap = 20;
inline constexpr double kFontSize = 18;

// The screen width / 375.
double s();

// A full-screen image view "blue_bg" at the back of `root`.
void addBackground(UIView& root);
// A button with `image` (as background image when `asBackground`) at (x, y), side x side.
std::shared_ptr<UIButton> addBackButton(UIView& root, const std::string& image, bool asBackground,
                                        double x, double y, double side,
                                        std::function<void()> action);
// The white title "TrebuchetMS-Bold" 20, centred, full width, 20 high, at `top`.
std::shared_ptr<UILabel> addTitle(UIView& root, const std::string& text, double top);
// The white card, centred horizontally, 20 below `title`, corner radius 6, clipping.
std::shared_ptr<UIView> addCard(UIView& root, const UILabel& title);
// A bordered row of the card at `top`, 12 from its sides, 50 high.
std::shared_ptr<UIView> addRow(UIView& card, double top);
// The country row at the top of the card, showing "中国".
std::shared_ptr<UIView> addCountryRow(UIView& card);
// A label at the row's left, `width` wide, in the accent colour (the "+86" of a phone row).
std::shared_ptr<UILabel> addRowLabel(UIView& row, const std::string& text, double width);
// A 1-point vertical separator at `x` of the row.
void addSeparator(UIView& row, double x);
// A text field in the row from `x` to its right edge.
std::shared_ptr<UITextField> addField(UIView& row, double x, int64_t tag,
                                      const std::string& placeholder, UIKeyboardType keyboard);
// The phone row at `top`: `areaLabel` "+86", a separator and the number field tagged `tag`
// (number pad). Returns the row.
std::shared_ptr<UIView> addPhoneRow(UIView& card, double top, int64_t tag,
                                    const std::string& placeholder,
                                    std::shared_ptr<UILabel>& areaLabel,
                                    std::shared_ptr<UITextField>* field = nullptr);
// The code row at `top`: `codeLabel` "获取验证码" (a tap runs `tap`), a separator and the code
// field tagged `tag` "短信验证码" (number pad). Returns the row.
std::shared_ptr<UIView> addCodeRow(UIView& card, double top, int64_t tag, std::function<void()> tap,
                                   std::shared_ptr<UILabel>& codeLabel);
// A 1-point line across the card at `lineTop`, and under it the button `title` filling the rest
// of the card.
std::shared_ptr<UIButton> addBottomButton(UIView& card, double lineTop, const std::string& title,
                                          std::function<void()> action);

}  // namespace AccountForm
