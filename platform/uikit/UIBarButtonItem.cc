/*
 * Builds a bar item from one kind of content (image, title, system item or custom view) and runs
 * its action. Image and title are fields of the base class, so the constructors assign them in
 * their bodies rather than in the initialiser list. A system item gets an ordinary title from the
 * text table, and sendAction hands the item itself to the action as sender.
 */
#include "platform/uikit/UIBarButtonItem.h"

UIBarButtonItem::UIBarButtonItem(std::shared_ptr<UIImage> itemImage, UIBarButtonItemStyle itemStyle,
                                 Action itemAction)
    : style(itemStyle), action(std::move(itemAction)) {
  image = std::move(itemImage);
}

UIBarButtonItem::UIBarButtonItem(std::string itemTitle, UIBarButtonItemStyle itemStyle,
                                 Action itemAction)
    : style(itemStyle), action(std::move(itemAction)) {
  title = std::move(itemTitle);
}

UIBarButtonItem::UIBarButtonItem(UIBarButtonSystemItem item, Action itemAction)
    : systemItem(item), action(std::move(itemAction)) {
  // Copied once: changing systemItem later leaves the title as it is.
  title = titleOfSystemItem(item);
}

UIBarButtonItem::UIBarButtonItem(std::shared_ptr<UIView> view) : customView(std::move(view)) {}

void UIBarButtonItem::sendAction() {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!enabled || !action) return;
  Action copy = action;  // the action may replace itself
  copy(*this);
}

std::string UIBarButtonItem::titleOfSystemItem(UIBarButtonSystemItem item) {
  switch (item) {
    case UIBarButtonSystemItemDone: return "Done";
    case UIBarButtonSystemItemCancel: return "Cancel";
    case UIBarButtonSystemItemEdit: return "Edit";
    case UIBarButtonSystemItemSave: return "Save";
    case UIBarButtonSystemItemAdd: return "+";
    case UIBarButtonSystemItemCompose: return "Compose";
    case UIBarButtonSystemItemReply: return "Reply";
    case UIBarButtonSystemItemAction: return "Action";
    case UIBarButtonSystemItemOrganize: return "Organize";
    case UIBarButtonSystemItemBookmarks: return "Bookmarks";
    case UIBarButtonSystemItemSearch: return "Search";
    case UIBarButtonSystemItemRefresh: return "Refresh";
    case UIBarButtonSystemItemStop: return "Stop";
    case UIBarButtonSystemItemCamera: return "Camera";
    case UIBarButtonSystemItemTrash: return "Trash";
    case UIBarButtonSystemItemPlay: return "Play";
    case UIBarButtonSystemItemPause: return "Pause";
    case UIBarButtonSystemItemRewind: return "Rewind";
    case UIBarButtonSystemItemFastForward: return "Forward";
    // Flexible and fixed spaces end here, as does a value outside the enum.
    default: return "";
  }
}
