/*
 * Builds the controls of a room-creation form and turns their state into values. Each choice
 * control carries a tag that addChoices sets and choiceOf later reads, so one `changed` handler
 * can serve both. A check button keeps its mark in its own tag: addCheckButton sets it, toggle
 * flips it, and nothing is stored here between calls.
 */
#include "app/ChatRoom/MeetingRoomForm.h"

#include <vector>

#include "app/ChatRoom/RoomScreenTools.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISegmentedControl.h"

namespace MeetingRoomForm {

namespace {
constexpr double kChoiceGap = 40;
constexpr int64_t kVoiceModes = 3;
}  // namespace

Choice choiceOf(const UISegmentedControl& control) {
  const int64_t index = control.selectedSegmentIndex();
  Choice choice;
  // The bounds leave the choice empty for a negative index or one past the third segment. Segment
  // 0 gives mode 1 and segment 2 gives mode 3.
  if (control.tag == kVoiceModeTag && index >= 0 && index < kVoiceModes) {
    choice.voiceMod = index + 1;
  } else if (control.tag == kRoomTypeTag && (index == 0 || index == 1)) {
    choice.autoDelete = index == 0;
  }
  return choice;
}

void addChoices(UIView& parent, double top, UIColor labelColor, int64_t voiceSegment,
                int64_t typeSegment, std::optional<UIColor> tint,
                std::function<void(UISegmentedControl&)> changed) {
  struct Row {
    const char* label;
    std::vector<std::string> segments;
    int64_t tag;
    int64_t selected;
  };
  const Row rows[] = {
      {"声音设置", {"仅有背景音", "全部提示音", "无声"}, kVoiceModeTag, voiceSegment},
      {"房间类型", {"自动删除房间", "不自动删除"}, kRoomTypeTag, typeSegment},
  };
  // With `top` 100 the voice-mode control sits at y 100 and the room-type one at 140, their labels
  // at 105 and 145.
  double y = top;
  for (const Row& row : rows) {
    auto label = std::make_shared<UILabel>(CGRectMake(10, y + 5, 80, 20));
    label->setText(row.label);
    label->textColor = labelColor;
    label->backgroundColor = UIColor::clearColor();
    parent.addSubview(label);
    auto control = std::make_shared<UISegmentedControl>(row.segments);
    control->setFrame(CGRectMake(90, y, 220, 35));
    control->tag = row.tag;
    // The starting segment is set before the handler is attached, so `changed` does not hear it.
    control->setSelectedSegmentIndex(row.selected);
    if (tint) control->tintColor = *tint;
    control->addTarget(
        [changed](UIControl& sender) { changed(static_cast<UISegmentedControl&>(sender)); },
        UIControlEventValueChanged);
    parent.addSubview(control);
    y += kChoiceGap;
  }
}

std::shared_ptr<UIButton> addCheckButton(UIView& parent, CGRect frame, bool on,
                                         const std::string& title, UIColor titleColor,
                                         std::function<void(UIButton&)> tapped) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  // Tag and picture must start out agreeing, because toggle reads only the tag and sets the
  // picture from it.
  button->tag = on ? 1 : 0;
  button->setImage(UIImage::imageNamed(on ? "choose_on.png" : "choose.png"), UIControlStateNormal);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(titleColor, UIControlStateNormal);
  button->titleLabel()->font = UIFont::systemFontOfSize(17);
  button->addTarget([tapped](UIControl& sender) { tapped(static_cast<UIButton&>(sender)); },
                    UIControlEventTouchUpInside);
  parent.addSubview(button);
  return button;
}

bool toggle(UIButton& button) {
  // A tag other than 0 counts as on.
  const bool wasOn = button.tag != 0;
  button.tag = wasOn ? 0 : 1;
  button.setImage(UIImage::imageNamed(wasOn ? "choose.png" : "choose_on.png"),
                  UIControlStateNormal);
  return !wasOn;
}

bool checkName(UIView& view, const std::string& name) {
  if (!name.empty()) return true;
  RoomScreenTools::showToast(view, "请输入会议名称");
  return false;
}

}  // namespace MeetingRoomForm
