#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIColor.h"

class UIButton;
class UISegmentedControl;
class UIView;
struct CGRect;

// The form logic the voice room and the video conference creation screens share: the voice-mode
// and room-type choices with their values, the check buttons that carry their mark in their tag,
// and the empty-name check. Main thread only.
namespace MeetingRoomForm {

inline constexpr int64_t kVoiceModeTag = 1001;
inline constexpr int64_t kRoomTypeTag = 1002;

// What a segment of either choice sets: voice mode 1 to 3 by segment, or automatic deletion
// (segment 0 on, 1 off); nothing for any other segment or control.
struct Choice {
  std::optional<int64_t> voiceMod;
  std::optional<bool> autoDelete;
};
Choice choiceOf(const UISegmentedControl& control);

// The two choices with their labels ("声音设置", "房间类型") in `parent`: the voice-mode control
// at (90, top, 220, 35) with segment `voiceSegment` selected, the room-type control 40 points
// lower with `typeSegment`; each label 5 points below its control's top at x 10. `changed` hears
// both controls' value changes; `tint` colours the controls when given.
void addChoices(UIView& parent, double top, UIColor labelColor, int64_t voiceSegment,
                int64_t typeSegment, std::optional<UIColor> tint,
                std::function<void(UISegmentedControl&)> changed);

// A check button in `parent`: its tag is its mark (1 on, 0 off), its picture "choose_on.png" or
// "choose.png" follows it, titled `title` in 17-point `titleColor`; `tapped` on touch up inside.
std::shared_ptr<UIButton> addCheckButton(UIView& parent, CGRect frame, bool on,
                                         const std::string& title, UIColor titleColor,
                                         std::function<void(UIButton&)> tapped);
// Flips the button's mark and picture; the new mark.
bool toggle(UIButton& button);

// False, with the notice "请输入会议名称" on `view`, when `name` is empty. A name of blanks passes.
bool checkName(UIView& view, const std::string& name);

}  // namespace MeetingRoomForm
