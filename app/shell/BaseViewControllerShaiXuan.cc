// The filter panel of BaseViewController.
#include <vector>

#include "app/shell/BaseViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/SmallCardView.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"

namespace {

// An option's index in the list is also its value, and its button's tag is tagBase plus that
// index.
struct Section {
  const char* title;
  int64_t tagBase;
  std::vector<const char*> options;
};

const Section& sexSection() {
  // The order is part of the meaning: the index goes to sxBlock as the chosen value, so reordering
  // the options would change what gets saved.
  static const Section section{"性别", BaseViewController::kSexTagBase, {"女", "男", "全部"}};
  return section;
}
const Section& yuYueSection() {
  static const Section section{"预约", BaseViewController::kYuYueTagBase, {"全部", "有空位"}};
  return section;
}

constexpr const char* kGreyText = "666666";
constexpr const char* kRowColor = "D7D7D7";
constexpr const char* kChosenColor = "00bbfe";
constexpr const char* kChosenPicture = "Line5";
// Index of "全部" in the sex options above; the two have to change together.
constexpr int64_t kSexAll = 2;

void markChosen(UIButton& button, bool chosen) {
  button.backgroundColor =
      chosen ? Helper::colorWithHexString(kChosenColor, 1) : UIColor::whiteColor();
  button.setImage(UIImage::imageNamed(chosen ? kChosenPicture : ""), UIControlStateNormal);
}

}  // namespace

void BaseViewController::createShaiXuanViewSex(int64_t sex, int64_t yuyue) {
  UIWindow* window = appWindow();
  if (window == nullptr) return;
  // The small card and this panel share the same background, view and close button members, so
  // whatever is open comes down first. The gauges must be stopped while _isSmallCard still tells
  // that a card was up.
  if (_isSmallCard) stopGauges();
  removeCardViews();
  _isSmallCard = false;
  // Choices are kept as button tags, so a tap can compare them directly with the sender's tag.
  // With a tag base of 10, sex 2 is kept as 12, and saveButtonClick takes the base off again.
  _chooseSex = sex + kSexTagBase;
  _chooseYuYue = yuyue + kYuYueTagBase;

  const CGSize viewSize = view()->bounds().size;
  _smallCardBGView = std::make_shared<UIView>(CGRectMake(0, 0, viewSize.width, viewSize.height));
  _smallCardBGView->backgroundColor = UIColor::blackColor();
  _smallCardBGView->alpha = 0.5;
  window->addSubview(_smallCardBGView);

  _smallCardView = std::make_shared<SmallCardView>(
      CGRectMake(65 * s(), (viewSize.height - 402 * s()) / 2, 245 * s(), 402 * s()));
  _smallCardView->backgroundColor = UIColor::whiteColor();
  _smallCardView->layer().cornerRadius = 10 * s();
  _smallCardView->setClipsToBounds(true);
  window->addSubview(_smallCardView);

  const Section* sections[] = {&sexSection(), &yuYueSection()};
  for (int j = 0; j < 2; ++j) {
    const Section& section = *sections[j];
    // At a scale of 1 the titles sit at 32 and 206. Rows start 30 below their title and are 48
    // apart, so the second booking row is at 206 + 30 + 48 = 284.
    const double titleTop = 32 * s() + j * 174 * s();
    auto title = std::make_shared<UILabel>(CGRectMake(32 * s(), titleTop, 30 * s(), 14 * s()));
    title->font = UIFont::systemFontOfSize(14 * s());
    title->textColor = Helper::colorWithHexString(kGreyText, 1);
    title->setText(section.title);
    _smallCardView->addSubview(title);
    const int64_t value = j == 0 ? sex : yuyue;
    for (size_t i = 0; i < section.options.size(); ++i) {
      const int64_t option = static_cast<int64_t>(i);
      bool chosen = value == option;
      // Values beyond the table choose "全部" (sex) and "有空位" (booking).
      if (j == 0 && option == kSexAll && value > kSexAll) chosen = true;
      // Agrees with saveButtonClick, which hands over 1 for any booking value other than 0.
      if (j == 1 && option == 1 && value != 0) chosen = true;
      createChooseViewWith(
          section.options[i], chosen,
          CGRectMake(22.5 * s(), titleTop + 30 * s() + option * 48 * s(), 200 * s(), 32 * s()),
          section.tagBase + option);
    }
  }

  // The screen owns the panel and the panel owns its buttons, so a strong pointer in a button's
  // action would close a cycle and keep the screen alive.
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  auto save = UIButton::buttonWithType(UIButtonTypeCustom);
  save->setFrame(CGRectMake(62.5 * s(), 348 * s(), 120 * s(), 32 * s()));
  save->setTitle("保存", UIControlStateNormal);
  save->setTitleColor(Helper::colorWithHexString(kGreyText, 1), UIControlStateNormal);
  save->titleLabel()->font = UIFont::systemFontOfSize(14 * s());
  save->layer().cornerRadius = 16 * s();
  save->setClipsToBounds(true);
  save->layer().borderWidth = 2 * s();
  save->layer().borderColor = Helper::colorWithHexString("00BBFE", 1);
  save->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->saveButtonClick();
      },
      UIControlEventTouchUpInside);
  _smallCardView->addSubview(save);

  closeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  closeButton_->setImage(UIImage::imageNamed("关闭5"), UIControlStateNormal);
  closeButton_->backgroundColor = Helper::colorWithHexString(kRowColor, 1);
  closeButton_->layer().cornerRadius = 16 * s();
  closeButton_->setClipsToBounds(true);
  // saveButtonClick finds the button in the window by this tag.
  closeButton_->tag = kFilterCloseTag;
  // Centred on the panel's upper right corner. On a view 375 wide at scale 1 it spans 294 to 326,
  // around the panel's right edge at 65 + 245 = 310.
  closeButton_->setFrame(CGRectMake(
      viewSize.width - 81 * s(), _smallCardView->frame().origin.y - 16 * s(), 32 * s(), 32 * s()));
  closeButton_->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->cancelSmallCardView(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  // Goes into the window and not into the panel, which clips to its bounds and would cut off the
  // part that sticks out.
  window->addSubview(closeButton_);
}

void BaseViewController::createChooseViewWith(const std::string& text, bool chosen, CGRect frame,
                                              int64_t tag) {
  auto row = std::make_shared<UIView>(frame);
  row->backgroundColor = Helper::colorWithHexString(kRowColor, 1);
  row->layer().cornerRadius = 16 * s();
  row->setClipsToBounds(true);
  // The row's tag is offset from its button's, so a search for one does not return the other.
  row->tag = tag + kRowTagOffset;
  _smallCardView->addSubview(row);

  auto label = std::make_shared<UILabel>(CGRectMake(24 * s(), 0, 50 * s(), 32 * s()));
  label->textColor = Helper::colorWithHexString(kGreyText, 1);
  label->font = UIFont::systemFontOfSize(14 * s());
  label->setText(text);
  row->addSubview(label);

  auto check = UIButton::buttonWithType(UIButtonTypeCustom);
  check->setFrame(CGRectMake(170 * s(), 4 * s(), 24 * s(), 24 * s()));
  check->layer().cornerRadius = 12 * s();
  check->setClipsToBounds(true);
  check->tag = tag;
  markChosen(*check, chosen);
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  check->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->chooseButtonClick(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  row->addSubview(check);
}

void BaseViewController::chooseButtonClick(UIButton& sender) {
  // The tag alone tells the section, so sex tags have to stay below kYuYueTagBase. The reference
  // lets the rest of the method work the same for both.
  int64_t& choice = sender.tag >= kYuYueTagBase ? _chooseYuYue : _chooseSex;
  // An option cannot be switched off by tapping it again; only choosing another one replaces it.
  if (sender.tag == choice) return;
  markChosen(sender, true);
  if (_smallCardView) {
    // With 12 chosen and a tap on 11, the row of 12 is found by its offset tag, and the button
    // inside it loses its mark.
    if (auto oldRow = _smallCardView->viewWithTag(choice + kRowTagOffset)) {
      if (auto old = std::dynamic_pointer_cast<UIButton>(oldRow->viewWithTag(choice))) {
        markChosen(*old, false);
      }
    }
  }
  // Written last, because the lookup above still needs the old tag.
  choice = sender.tag;
}

void BaseViewController::saveButtonClick() {
  // The values are handed over before the panel closes. The sex goes out as it came in if no
  // option was tapped, so 7 stays 7, while the booking filter is reduced to 0 or 1.
  if (sxBlock) sxBlock(_chooseSex - kSexTagBase, _chooseYuYue != kYuYueTagBase ? 1 : 0);
  UIWindow* window = appWindow();
  if (window == nullptr) return;
  // Saving closes the panel through the same path as the close button, so both leave the same
  // state behind.
  if (auto close = std::dynamic_pointer_cast<UIButton>(window->viewWithTag(kFilterCloseTag))) {
    cancelSmallCardView(*close);
  }
}
