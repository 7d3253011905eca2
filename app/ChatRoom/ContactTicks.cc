/*
 * Builds the shared layout of the contact-ticking screens and keeps their ticks. A screen calls
 * build once, fills its rows with fill, and passes each tap to toggle, which changes the screen's
 * own list of selected contacts and then the row's image and the count. Nothing is stored here:
 * the list of selected contacts is the one record of what is ticked, and a row's image has to be
 * filled from it. The tick image's tag links fill and toggle, so both must be given the same row
 * number.
 */
#include "app/ChatRoom/ContactTicks.h"

#include <algorithm>

#include "app/ChatRoom/AddressBook.h"
#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/InviteJoinListViewCell.h"
#include "app/ChatRoom/InviteJoinViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

namespace ContactTicks {

Controls build(UIViewController& screen, const std::string& hint,
               std::weak_ptr<UITableViewDataSource> dataSource,
               std::weak_ptr<UITableViewDelegate> delegate, std::function<void()> action) {
  // Positions come from the screen's height, not the view's. At 568 points the table runs from 50
  // to 508 and the bottom bar from 444 to 504; the bar is added after the table and so lies over
  // it.
  const CGFloat height = UIScreen::mainScreen()->bounds().size.height;
  auto line = std::make_shared<UILabel>(CGRectMake(0, 0, 320, 50));
  line->setText(hint);
  line->backgroundColor = UIColor(0.97, 0.97, 0.97, 1);
  screen.view()->addSubview(line);

  Controls controls;
  controls.table =
      std::make_shared<UITableView>(CGRectMake(0, 50, 320, height - 110), UITableViewStylePlain);
  controls.table->setTableFooterView(std::make_shared<UIView>());
  controls.table->autoresizingMask = UIViewAutoresizingFlexibleHeight;
  // Both are weak, so the caller has to keep them alive for as long as the table is shown.
  controls.table->setDataSource(std::move(dataSource));
  controls.table->setDelegate(std::move(delegate));
  controls.table->sectionIndexColor = UIColor::redColor();
  screen.view()->addSubview(controls.table);

  controls.countLabel = std::make_shared<UILabel>(CGRectMake(0, height - 124, 160, 60));
  controls.countLabel->setText("一共勾选了0个人");
  controls.countLabel->textColor = UIColor::whiteColor();
  controls.countLabel->backgroundColor = UIColor(0.2, 0.2, 0.2, 1);
  screen.view()->addSubview(controls.countLabel);

  controls.button = UIButton::buttonWithType(UIButtonTypeCustom);
  controls.button->setFrame(CGRectMake(160, height - 124, 160, 60));
  controls.button->setBackgroundImage(CommonTools::createImageWithColor(UIColor::redColor()),
                                      UIControlStateNormal);
  // The button keeps the action and the screen's view keeps the button, so an action should hold
  // its screen weakly to avoid a cycle.
  controls.button->addTarget(std::move(action), UIControlEventTouchUpInside);
  screen.view()->addSubview(controls.button);
  return controls;
}

// Numbers are compared as whole strings, so both sides need the same format. A key whose last
// contact is removed stays in the grouping with an empty list. Contacts must not be null.
void removeContactWithNumber(AddressBookManager::Grouping& grouping, const std::string& number) {
  for (auto& [key, contacts] : grouping) {
    for (auto it = contacts.begin(); it != contacts.end(); ++it) {
      const auto& phones = (*it)->phones;
      const bool owns = std::any_of(phones.begin(), phones.end(),
                                    [&](const auto& phone) { return phone.second == number; });
      if (owns) {
        contacts.erase(it);
        // Erasing ends the validity of the iterator, so the loops must not go on.
        return;
      }
    }
  }
}

// Sets every part on each call, so a reused cell shows nothing of its former contact. Row 7 gets
// the tag 1007.
void fill(InviteJoinListViewCell& cell, const AddressBook& contact, int64_t row, bool ticked) {
  cell.portraitImg->image = contact.head;
  cell.nameLabel->setText(contact.name().value_or(""));
  cell.numberLabel->setText(InviteJoinViewController::numberOf(contact));
  cell.selecImage->tag = kTickTagBase + row;
  cell.selecImage->image =
      UIImage::imageNamed(ticked ? "select_account_list_checked" : "select_account_list_unchecked");
}

// Contacts are matched by pointer, so the list and the rows must share the same objects. The tap
// has to sit on the tick image's direct parent, as deeper views are not searched. Without an image
// the selection and the count still change.
void toggle(std::vector<std::shared_ptr<AddressBook>>& selected,
            const std::shared_ptr<AddressBook>& contact, UIGestureRecognizer& tap, int64_t row,
            UILabel& countLabel) {
  std::shared_ptr<UIImageView> check;
  if (UIView* content = tap.view()) {
    for (const auto& subview : content->subviews()) {
      if (subview->tag >= kTickTagBase + row) {
        check = std::dynamic_pointer_cast<UIImageView>(subview);
        if (check) break;
      }
    }
  }
  auto found = std::find(selected.begin(), selected.end(), contact);
  // The new state, not the old one: a contact not yet in the list is about to be ticked.
  const bool ticked = found == selected.end();
  if (ticked) {
    selected.push_back(contact);
  } else {
    selected.erase(found);
  }
  if (check) {
    check->image = UIImage::imageNamed(ticked ? "select_account_list_checked"
                                              : "select_account_list_unchecked");
  }
  countLabel.setText("一共勾选了" + std::to_string(selected.size()) + "个人");
}

}  // namespace ContactTicks
