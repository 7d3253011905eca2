#pragma once

#include <functional>
#include <memory>

#include "platform/uikit/UIBarItem.h"
#include "platform/uikit/UIColor.h"

class UIView;

enum UIBarButtonItemStyle {
  UIBarButtonItemStylePlain = 0,
  UIBarButtonItemStyleBordered = 1,
  UIBarButtonItemStyleDone = 2,
};

enum UIBarButtonSystemItem {
  UIBarButtonSystemItemDone = 0,
  UIBarButtonSystemItemCancel = 1,
  UIBarButtonSystemItemEdit = 2,
  UIBarButtonSystemItemSave = 3,
  UIBarButtonSystemItemAdd = 4,
  UIBarButtonSystemItemFlexibleSpace = 5,
  UIBarButtonSystemItemFixedSpace = 6,
  UIBarButtonSystemItemCompose = 7,
  UIBarButtonSystemItemReply = 8,
  UIBarButtonSystemItemAction = 9,
  UIBarButtonSystemItemOrganize = 10,
  UIBarButtonSystemItemBookmarks = 11,
  UIBarButtonSystemItemSearch = 12,
  UIBarButtonSystemItemRefresh = 13,
  UIBarButtonSystemItemStop = 14,
  UIBarButtonSystemItemCamera = 15,
  UIBarButtonSystemItemTrash = 16,
  UIBarButtonSystemItemPlay = 17,
  UIBarButtonSystemItemPause = 18,
  UIBarButtonSystemItemRewind = 19,
  UIBarButtonSystemItemFastForward = 20,
};

// A button of a navigation bar: an image, a title, a system item or a custom view, and the
// action its tap runs (the platform's target and selector). The bar shows it as a button; a test
// taps it through platform::uikit::TestUser or runs `action` itself. Main thread only.
class UIBarButtonItem : public UIBarItem {
 public:
  using Action = std::function<void(UIBarButtonItem& sender)>;

  UIBarButtonItem() = default;
  UIBarButtonItem(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style, Action action);
  UIBarButtonItem(std::string title, UIBarButtonItemStyle style, Action action);
  UIBarButtonItem(UIBarButtonSystemItem systemItem, Action action);
  explicit UIBarButtonItem(std::shared_ptr<UIView> customView);

  UIBarButtonItemStyle style = UIBarButtonItemStylePlain;
  std::optional<UIBarButtonSystemItem> systemItem;
  std::shared_ptr<UIView> customView;
  std::optional<UIColor> tintColor;
  CGFloat width = 0;
  Action action;

  // Runs the action when the item is enabled and has one.
  void sendAction();
  // The text a system item shows ("Done", "Search", ...; empty for spaces).
  static std::string titleOfSystemItem(UIBarButtonSystemItem item);
};
