#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/AddressBookManager.h"

class AddressBook;
class InviteJoinListViewCell;
class UIButton;
class UIGestureRecognizer;
class UILabel;
class UITableView;
class UITableViewDataSource;
class UITableViewDelegate;
class UIViewController;

// What the screens that tick address-book contacts share (the group invitation and the intercom
// creation): their layout, the removal of contacts already present, the rows and the ticks.
// Main thread only.
namespace ContactTicks {

inline constexpr int64_t kTickTagBase = 1000;

struct Controls {
  std::shared_ptr<UITableView> table;
  std::shared_ptr<UILabel> countLabel;
  std::shared_ptr<UIButton> button;
};
// Lays out `screen`: the grey hint line, the table under it (with a red section index), and at
// the bottom the count "一共勾选了0个人" beside the red button calling `action`.
Controls build(UIViewController& screen, const std::string& hint,
               std::weak_ptr<UITableViewDataSource> dataSource,
               std::weak_ptr<UITableViewDelegate> delegate, std::function<void()> action);
// Removes from `grouping` the first contact one of whose numbers is `number`.
void removeContactWithNumber(AddressBookManager::Grouping& grouping, const std::string& number);
// Fills a tick row: the contact's picture, name and number, and the tick (tagged with the row).
void fill(InviteJoinListViewCell& cell, const AddressBook& contact, int64_t row, bool ticked);
// Ticks `contact` or takes its tick away, on the row's tick image found from `tap`; the count
// label follows.
void toggle(std::vector<std::shared_ptr<AddressBook>>& selected,
            const std::shared_ptr<AddressBook>& contact, UIGestureRecognizer& tap, int64_t row,
            UILabel& countLabel);

}  // namespace ContactTicks
